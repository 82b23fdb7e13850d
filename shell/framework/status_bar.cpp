/*
 * Lays out and paints a status bar made of text panes. Adding a pane, or a layout message, runs
 * RecalcLayout. It measures each visible pane's AlmostText in the regular font and stores the
 * pane's rectangle, along with extendedLeft_, the boundary between the regular and extended areas.
 * Paint draws the backgrounds, separator, texts and grip from those stored values. A change to a
 * pane's AlmostText or Visible made through FindPane shows only after the next RecalcLayout.
 */
#include "shell/framework/status_bar.h"

#include <windowsx.h>

#include <algorithm>

namespace vexilor {
namespace {

constexpr wchar_t kClassName[] = L"VexilorStatusBar";
constexpr int kHeight = 23;
constexpr int kPanePadding = 8;
constexpr int kGripWidth = 14;

int S(int pixels) { return ScaleForDpi(pixels); }

}  // namespace

bool CStatusBar::Create(HWND frame, UINT id) {
    WindowClassInfo info;
    info.Name = kClassName;
    return CWindow::Create(info, 0, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, L"", RECT{0, 0, 0, 0}, frame, id);
}

int CStatusBar::Height() const { return S(kHeight); }

void CStatusBar::AddElement(UINT id, Alignment alignment) {
    // RecalcLayout returns at once while there is no window, so panes added before Create keep
    // empty rectangles until a later layout.
    panes_.push_back(Pane{id, false, alignment, L"", L""});
    RecalcLayout();
}

void CStatusBar::AddExtendedElement(UINT id, Alignment alignment) {
    panes_.push_back(Pane{id, true, alignment, L"", L""});
    RecalcLayout();
}

CStatusBar::Pane* CStatusBar::FindPane(UINT id) {
    for (Pane& pane : panes_) {
        if (pane.Id == id) return &pane;
    }
    return nullptr;
}

const CStatusBar::Pane* CStatusBar::FindPane(UINT id) const {
    // The non-const overload only reads, so the cast changes no state.
    return const_cast<CStatusBar*>(this)->FindPane(id);
}

void CStatusBar::SetScheme(const ColorScheme& scheme) {
    // Only the pointer is kept, so the scheme must stay alive as long as the bar uses it.
    scheme_ = &scheme;
    if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

RECT CStatusBar::GripRect() const {
    RECT client{};
    if (Handle() == nullptr) return client;
    GetClientRect(Handle(), &client);
    HWND frame = GetParent(Handle());
    // An empty rectangle hides the grip in Paint and also stops WM_NCHITTEST from handing the
    // corner to the frame.
    if (frame != nullptr && IsZoomed(frame)) return RECT{};
    // With a 600-pixel client and S returning 14, the grip spans x 586 to 600.
    return RECT{client.right - S(kGripWidth), client.top, client.right, client.bottom};
}

void CStatusBar::RecalcLayout() {
    if (Handle() == nullptr) return;
    RECT client{};
    GetClientRect(Handle(), &client);
    HDC dc = GetDC(Handle());
    HGDIOBJ oldFont = SelectObject(dc, RegularFont());
    // The width comes from AlmostText plus padding on both sides, so a pane keeps its width while
    // its shown Text changes.
    auto width = [&](const Pane& pane) {
        RECT rect{0, 0, 0, 0};
        DrawTextW(dc, pane.AlmostText.c_str(), static_cast<int>(pane.AlmostText.size()), &rect,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        return rect.right - rect.left + 2 * S(kPanePadding);
    };
    // Extended panes from the right end (left of the grip) leftwards.
    int right = client.right - S(kGripWidth);
    // Walking backwards keeps the extended panes in the order they were added, read left to right.
    for (auto it = panes_.rbegin(); it != panes_.rend(); ++it) {
        if (!it->Extended || !it->Visible) continue;
        const int w = width(*it);
        it->Rect = RECT{right - w, 0, right, client.bottom};
        right -= w;
    }
    // With a 600-pixel client, a 14-pixel grip and extended panes 80 and 60 wide, the second takes
    // 526 to 586, the first 446 to 526, and extendedLeft_ becomes 446.
    extendedLeft_ = right;
    // Regular panes from the left; the last one takes what is left.
    int left = 0;
    Pane* last = nullptr;
    for (Pane& pane : panes_) {
        if (pane.Extended || !pane.Visible) continue;
        const int w = width(pane);
        // The right edge is clipped at extendedLeft_, so a pane that finds no room left gets zero
        // width rather than overlapping the extended area.
        pane.Rect = RECT{left, 0, std::min(left + w, extendedLeft_), client.bottom};
        left = pane.Rect.right;
        last = &pane;
    }
    // The last regular pane stretches to extendedLeft_, and max leaves it unchanged if it already
    // reaches that far.
    if (last != nullptr) last->Rect.right = std::max<LONG>(last->Rect.right, extendedLeft_);
    SelectObject(dc, oldFont);
    ReleaseDC(Handle(), dc);
}

void CStatusBar::Paint(HDC dc, const RECT& client) {
    ++paintCount_;
    const ColorScheme& s = *scheme_;
    // The split uses extendedLeft_ from the last layout, so the extended background also covers
    // the grip.
    FillVerticalGradient(dc, RECT{0, 0, extendedLeft_, client.bottom}, s.StatusTop, s.StatusBottom);
    FillVerticalGradient(dc, RECT{extendedLeft_, 0, client.right, client.bottom}, s.StatusExtendedTop,
                         s.StatusExtendedBottom);
    if (s.Classic3D) {
        DrawLine(dc, 0, 0, client.right, 0, 0xFFFFFF);
    } else {
        DrawLine(dc, 0, 0, client.right, 0, s.StatusBorder);
        DrawLine(dc, 0, 1, client.right, 1, MixColors(s.StatusTop, 0xFFFFFF, 50));
    }
    // When no extended pane is visible, extendedLeft_ equals the grip's left edge and no separator
    // is drawn.
    if (extendedLeft_ < client.right - S(kGripWidth)) {
        DrawLine(dc, extendedLeft_, S(3), extendedLeft_, client.bottom - S(3), s.StatusBorder);
    }
    SetTextColor(dc, ToColorRef(s.StatusText));
    for (const Pane& pane : panes_) {
        if (!pane.Visible) continue;
        RECT text = pane.Rect;
        // This takes the padding off both sides, matching what the width measurement added.
        InflateRect(&text, -S(kPanePadding), 0);
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        switch (pane.TextAlignment) {
        case Alignment::kCenter: format |= DT_CENTER; break;
        case Alignment::kRight: format |= DT_RIGHT; break;
        case Alignment::kLeft:
        case Alignment::kDefault: format |= DT_LEFT; break;
        }
        DrawTextW(dc, pane.Text.c_str(), static_cast<int>(pane.Text.size()), &text, format);
    }
    // The size grip: three rows of dots.
    const RECT grip = GripRect();
    if (grip.right > grip.left) {
        const int dot = std::max(1, S(2));
        // With S returning its input, dot is 2 and step is 4, so the columns sit 14, 10 and 6
        // pixels left of the grip's right edge.
        const int step = dot + std::max(1, S(1)) + 1;
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
                // The three upper-left cells of the 3 by 3 grid are skipped, leaving six dots.
                if (column + row < 2) continue;  // a triangle in the corner
                const int x = grip.right - S(2) - (3 - column) * step;
                const int y = grip.bottom - S(2) - (3 - row) * step;
                // A white dot one pixel down and right sits under each coloured dot.
                FillSolid(dc, RECT{x + 1, y + 1, x + 1 + dot, y + 1 + dot}, 0xFFFFFF);
                FillSolid(dc, RECT{x, y, x + dot, y + dot}, MixColors(s.StatusText, s.StatusBottom, 45));
            }
        }
    }
}

LRESULT CStatusBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT drawn = 0;
    // When the shared helper takes the message, using RecalcLayout and Paint as its callbacks, its
    // answer is returned as is.
    if (HandleSelfDrawnMessage(
            Handle(), message, wParam, [this] { RecalcLayout(); },
            [this](HDC memory, const RECT& client) { Paint(memory, client); }, drawn)) {
        return drawn;
    }
    switch (message) {
    case WM_NCHITTEST: {
        // The grip belongs to the frame, which answers with its sizing corner.
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(Handle(), &point);
        const RECT grip = GripRect();
        // HTTRANSPARENT hands the hit test to the window underneath, which is the frame.
        if (PtInRect(&grip, point)) return HTTRANSPARENT;
        return DefaultHandling(message, wParam, lParam);
    }
    default: return DefaultHandling(message, wParam, lParam);
    }
}

}  // namespace vexilor
