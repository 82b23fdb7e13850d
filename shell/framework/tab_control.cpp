/*
 * Keeps a list of tabs, each a page window with a caption, plus an active index. The strip of
 * captions runs below the pages. RecalcLayout sizes the active page into the area above the strip
 * and measures every caption into a rectangle on the strip. Paint draws from those rectangles, and
 * a click on one makes its tab active. Switching tabs lays out and shows the new page before
 * hiding the old one. WM_COMMAND and WM_NOTIFY from the pages go on to the control's parent.
 */
#include "shell/framework/tab_control.h"

#include <windowsx.h>

namespace vexilor {
namespace {

constexpr wchar_t kClassName[] = L"VexilorTabControl";
constexpr int kStripHeight = 22;

int S(int pixels) { return ScaleForDpi(pixels); }

}  // namespace

bool CTabControl::Create(HWND parent, UINT id, const RECT& rect) {
    WindowClassInfo info;
    info.Name = kClassName;
    return CWindow::Create(info, 0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, L"", rect, parent, id);
}

void CTabControl::AddTab(HWND page, std::wstring text) {
    tabs_.push_back(Tab{page, std::move(text)});
    // The first tab becomes active and its page is left as it is; each later page is hidden until
    // it is chosen.
    if (active_ < 0) {
        active_ = 0;
    } else {
        ShowWindow(page, SW_HIDE);
    }
    // The repaint does not erase, because Paint fills the whole client area itself.
    RecalcLayout();
    InvalidateRect(Handle(), nullptr, FALSE);
}

std::wstring CTabControl::TabText(int index) const {
    // Any index outside 0 to TabCount()-1, including -1, gives an empty text; TabWindow and
    // TabRect answer null and an empty rectangle in the same way.
    return index >= 0 && index < TabCount() ? tabs_[static_cast<size_t>(index)].Text : std::wstring();
}

HWND CTabControl::TabWindow(int index) const {
    return index >= 0 && index < TabCount() ? tabs_[static_cast<size_t>(index)].Page : nullptr;
}

RECT CTabControl::TabRect(int index) const {
    return index >= 0 && index < TabCount() ? tabs_[static_cast<size_t>(index)].Rect : RECT{};
}

bool CTabControl::SetActiveTab(int index) {
    if (index < 0 || index >= TabCount()) return false;
    // Choosing the tab that is already active changes nothing and still counts as success.
    if (index == active_) return true;
    const int previous = active_;
    active_ = index;
    // Layout runs first, so the new page has its size and place before it is shown.
    RecalcLayout();
    ShowWindow(tabs_[static_cast<size_t>(index)].Page, SW_SHOW);
    if (previous >= 0) ShowWindow(tabs_[static_cast<size_t>(previous)].Page, SW_HIDE);
    InvalidateRect(Handle(), nullptr, FALSE);
    return true;
}

void CTabControl::SetScheme(const ColorScheme& scheme, bool threeDimensionalTabs) {
    scheme_ = &scheme;
    threeD_ = threeDimensionalTabs;
    if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, FALSE);
}

// With a 300 by 200 client and S returning its input, the page spans 1,1 to 299,178 and the strip
// takes the 22 rows below.
RECT CTabControl::PageRect() const {
    RECT client{};
    GetClientRect(Handle(), &client);
    // A one-pixel frame around the page.
    return RECT{1, 1, client.right - 1, client.bottom - S(kStripHeight)};
}

void CTabControl::RecalcLayout() {
    if (Handle() == nullptr) return;
    const RECT page = PageRect();
    if (active_ >= 0) {
        // When the control is shorter than the strip, the height would be negative, so it is
        // clamped to zero.
        SetWindowPos(tabs_[static_cast<size_t>(active_)].Page, nullptr, page.left, page.top, page.right - page.left,
                     page.bottom > page.top ? page.bottom - page.top : 0, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HDC dc = GetDC(Handle());
    HGDIOBJ oldFont = SelectObject(dc, RegularFont());
    // Captions start 4 pixels in, and each takes its text width plus 20. For example, texts 30 and
    // 50 wide give tabs from 4 to 54 and from 54 to 124.
    int x = S(4);
    for (Tab& tab : tabs_) {
        RECT text{0, 0, 0, 0};
        DrawTextW(dc, tab.Text.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        const int width = text.right + S(20);
        // Tabs hang from the page's bottom edge and are 2 pixels shorter than the strip.
        tab.Rect = RECT{x, page.bottom, x + width, page.bottom + S(kStripHeight) - S(2)};
        x += width;
    }
    SelectObject(dc, oldFont);
    ReleaseDC(Handle(), dc);
}

void CTabControl::Paint(HDC dc, const RECT& client) {
    const ColorScheme& s = *scheme_;
    const RECT page = PageRect();
    FillSolid(dc, client, s.PaneTabStrip);
    // The frame reaches one row past page.bottom, the row where the tabs begin. The active tab's
    // fill later covers that row, which joins the tab to the page.
    DrawFrame(dc, RECT{0, 0, client.right, page.bottom + 1}, s.PaneTabBorder);
    for (int i = 0; i < TabCount(); ++i) {
        const Tab& tab = tabs_[static_cast<size_t>(i)];
        const RECT& r = tab.Rect;
        const bool active = i == active_;
        if (active) {
            // The active tab joins the page above it.
            FillSolid(dc, RECT{r.left, r.top, r.right, r.bottom}, s.PaneTabActive);
            if (threeD_) {
                DrawLine(dc, r.left, r.top, r.left, r.bottom, 0xFFFFFF);
                DrawLine(dc, r.left, r.bottom - 1, r.right - 1, r.bottom - 1, 0x808080);
                DrawLine(dc, r.right - 1, r.bottom - 1, r.right - 1, r.top - 1, 0x404040);
            } else {
                DrawLine(dc, r.left, r.top, r.left, r.bottom - 1, s.PaneTabBorder);
                DrawLine(dc, r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1, s.PaneTabBorder);
                DrawLine(dc, r.right - 1, r.bottom - 1, r.right - 1, r.top - 1, s.PaneTabBorder);
            }
        } else {
            // Inactive tabs are filled one pixel inside their rectangle, leaving a rim of strip
            // colour.
            FillSolid(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, s.PaneTabInactive);
            if (threeD_) {
                Draw3DEdge(dc, RECT{r.left, r.top + 1, r.right, r.bottom}, true);
            } else if (i + 1 != active_) {
                DrawLine(dc, r.right - 1, r.top + S(4), r.right - 1, r.bottom - S(3), s.PaneTabBorder);
            }
        }
        RECT text = r;
        SetTextColor(dc, ToColorRef(s.PaneTabText));
        // Captions are centred in the full tab rectangle and are not shortened with an ellipsis.
        DrawTextW(dc, tab.Text.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

LRESULT CTabControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT drawn = 0;
    if (HandleSelfDrawnMessage(
            Handle(), message, wParam, [this] { RecalcLayout(); },
            [this](HDC memory, const RECT& client) { Paint(memory, client); }, drawn)) {
        return drawn;
    }
    switch (message) {
    case WM_LBUTTONDOWN: {
        // The point is in client coordinates, the same as the stored tab rectangles.
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        for (int i = 0; i < TabCount(); ++i) {
            if (PtInRect(&tabs_[static_cast<size_t>(i)].Rect, point)) {
                SetActiveTab(i);
                // Focus moves to the clicked page even when that tab was already active.
                SetFocus(tabs_[static_cast<size_t>(i)].Page);
                break;
            }
        }
        return 0;
    }
    case WM_COMMAND:
    case WM_NOTIFY:
        // The pages' notifications go on to the pane that owns the control.
        return SendMessageW(GetParent(Handle()), message, wParam, lParam);
    default: return DefaultHandling(message, wParam, lParam);
    }
}

}  // namespace vexilor
