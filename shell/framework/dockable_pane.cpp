/*
 * Draws and drives a pane docked in a frame window, whose own non-client area holds a resize
 * strip, a caption and a close button. WM_NCCALCSIZE reserves the strip and caption above the
 * client area, and WM_NCHITTEST maps points to those parts through PartAt. The mouse handlers turn
 * the parts into a height drag, a close click or focus for the content. Each change of height or
 * visibility asks the parent frame to lay out again through RecalcLayout. The close button's hot
 * and pressed flags and the colour scheme feed PaintNonClient, which runs again whenever one of
 * them changes.
 */
#include "shell/framework/dockable_pane.h"

#include <windowsx.h>

#include <algorithm>

#include "shell/framework/frame_window.h"
#include "shell/framework/wait_cursor.h"

namespace vexilor {
namespace {

constexpr wchar_t kClassName[] = L"VexilorDockablePane";
// These sizes are in unscaled pixels; every use goes through S, so they grow with the display DPI.
constexpr int kSplitterHeight = 5;
constexpr int kCaptionHeight = 22;
constexpr int kCloseSize = 16;

int S(int pixels) { return ScaleForDpi(pixels); }

}  // namespace

CDockablePane::CDockablePane() : scheme_(&SchemeFor(VisualManager::kOffice2007, Office2007Style::kSilver)) {}

bool CDockablePane::Create(const std::wstring& caption, HWND frame, const RECT& rect, UINT id, DWORD style) {
    caption_ = caption;
    // Each Create resets the docked height to 200 scaled pixels, the starting value that the
    // splitter drag later changes.
    dockedHeight_ = S(200);
    WindowClassInfo info;
    info.Name = kClassName;
    info.Background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    return CWindow::Create(info, 0, style, caption.c_str(), rect, frame, id);
}

void CDockablePane::SetIcon(HICON smallIcon) {
    icon_ = smallIcon;
    if (Handle() != nullptr) PaintNonClient();
}

// The strip and caption plus 30 pixels of content, which is 57 pixels at 100% scaling; a drag
// never makes the pane shorter than this.
int CDockablePane::MinimumHeight() const { return S(kSplitterHeight + kCaptionHeight + 30); }

void CDockablePane::SetScheme(const ColorScheme& scheme) {
    scheme_ = &scheme;
    if (Handle() != nullptr) PaintNonClient();
}

// The part rectangles are in window coordinates with the pane's top-left corner at (0,0).
// PaintNonClient draws through the window DC, and PartAt converts screen points to that same
// origin.
RECT CDockablePane::SplitterRect() const {
    RECT window{};
    GetWindowRect(Handle(), &window);
    return RECT{0, 0, window.right - window.left, S(kSplitterHeight)};
}

RECT CDockablePane::CaptionRect() const {
    RECT window{};
    GetWindowRect(Handle(), &window);
    return RECT{0, S(kSplitterHeight), window.right - window.left, S(kSplitterHeight + kCaptionHeight)};
}

RECT CDockablePane::CloseRect() const {
    const RECT caption = CaptionRect();
    // At 100% scaling the caption spans y 5..27, so the 16-pixel button starts at 5 + (22 - 16) /
    // 2 = 8 and sits 4 pixels in from the right edge.
    const int top = caption.top + (caption.bottom - caption.top - S(kCloseSize)) / 2;
    return RECT{caption.right - S(4) - S(kCloseSize), top, caption.right - S(4), top + S(kCloseSize)};
}

CDockablePane::Part CDockablePane::PartAt(POINT screenPoint) const {
    RECT window{};
    GetWindowRect(Handle(), &window);
    const POINT point{screenPoint.x - window.left, screenPoint.y - window.top};
    const RECT splitter = SplitterRect();
    const RECT close = CloseRect();
    const RECT caption = CaptionRect();
    // The close button is tested before the caption that contains it, so a point on the button
    // counts as the button.
    if (PtInRect(&splitter, point)) return Part::kSplitter;
    if (PtInRect(&close, point)) return Part::kClose;
    if (PtInRect(&caption, point)) return Part::kCaption;
    return Part::kNone;
}

void CDockablePane::PaintNonClient() {
    HDC windowDc = GetWindowDC(Handle());
    if (windowDc == nullptr) return;
    const ColorScheme& s = *scheme_;
    const RECT splitter = SplitterRect();
    const RECT caption = CaptionRect();
    // Only the window's top band, down to the caption's bottom, is drawn; caption.right equals the
    // window's width.
    const int width = caption.right;
    const int height = caption.bottom;
    // The parts are drawn over each other in an off-screen bitmap and copied in one BitBlt, so the
    // band appears at once without flicker.
    HDC dc = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, width, height);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, RegularFont());
    SetBkMode(dc, TRANSPARENT);

    FillSolid(dc, splitter, s.FrameBackground);
    if (s.Classic3D) {
        FillVerticalGradient(dc, caption, s.CaptionTop, s.CaptionBottom);
    } else {
        FillVerticalGradient(dc, caption, s.CaptionTop, s.CaptionBottom);
        DrawFrame(dc, caption, s.CaptionBorder);
    }
    RECT text = caption;
    text.left += S(6);
    if (icon_ != nullptr) {
        const int size = GetSystemMetrics(SM_CXSMICON);
        const int top = caption.top + (caption.bottom - caption.top - size) / 2;
        DrawIconEx(dc, text.left, top, icon_, size, size, 0, nullptr, DI_NORMAL);
        text.left += size + S(5);
    }
    // The text ends 4 scaled pixels before the close button, and DT_END_ELLIPSIS shortens a
    // caption that would run into the button.
    text.right = CloseRect().left - S(4);
    SetTextColor(dc, ToColorRef(s.CaptionText));
    DrawTextW(dc, caption_.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

    const RECT close = CloseRect();
    if (closePressed_ || closeHot_) {
        if (s.Classic3D) {
            FillSolid(dc, close, 0xD4D0C8);
            Draw3DEdge(dc, close, !closePressed_);
        } else {
            if (closePressed_) {
                DrawSoftBox(dc, close, s.PressedTop, s.PressedBottom, s.PressedBorder);
            } else {
                DrawSoftBox(dc, close, s.HotTop, s.HotBottom, s.HotBorder);
            }
        }
    }
    // The cross of the close button, two pixels wide.
    const Rgb glyph = closeHot_ || closePressed_ ? 0x000000 : s.CaptionText;
    const int inset = S(4);
    // Each pass shifts both diagonals one pixel to the right, which gives the two-pixel stroke.
    for (int d = 0; d < 2; ++d) {
        DrawLine(dc, close.left + inset + d, close.top + inset, close.right - inset + d, close.bottom - inset, glyph);
        DrawLine(dc, close.left + inset + d, close.bottom - inset - 1, close.right - inset + d, close.top + inset - 1,
                 glyph);
    }

    BitBlt(windowDc, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    // The old font and bitmap are selected back first, because a bitmap still selected into a DC
    // must not be deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(Handle(), windowDc);
}

void CDockablePane::RelayoutFrame() {
    // The dynamic_cast turns this into a no-op when the parent has no CFrameWindow object.
    if (auto* frame = dynamic_cast<CFrameWindow*>(CWindow::FromHandle(GetParent(Handle())))) frame->RecalcLayout();
}

void CDockablePane::ClosePane() {
    ShowWindow(Handle(), SW_HIDE);
    RelayoutFrame();
}

LRESULT CDockablePane::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Returning -1 from WM_CREATE makes window creation fail when the content cannot be created.
    case WM_CREATE: return OnCreateContent() ? 0 : -1;
    case WM_SIZE: OnSize(LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_NCCALCSIZE: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        // Moving the proposed client top down leaves the strip and caption as non-client area. The
        // bottom is clamped so that a very short pane gets an empty client area instead of a
        // negative height.
        rect->top += S(kSplitterHeight + kCaptionHeight);
        if (rect->bottom < rect->top) rect->bottom = rect->top;
        return 0;
    }
    case WM_NCPAINT: PaintNonClient(); return 0;
    case WM_NCHITTEST: {
        switch (PartAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
        case Part::kSplitter: return HTTOP;
        case Part::kClose: return HTCLOSE;
        case Part::kCaption: return HTCAPTION;
        case Part::kNone: break;
        }
        return HTCLIENT;
    }
    case WM_NCMOUSEMOVE: {
        // The hot state follows the hit-test code the system passes. TrackMouseEvent must be armed
        // again on each move for WM_NCMOUSELEAVE to arrive when the pointer leaves.
        const bool hot = wParam == HTCLOSE;
        if (hot != closeHot_) {
            closeHot_ = hot;
            PaintNonClient();
        }
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE | TME_NONCLIENT, Handle(), 0};
        TrackMouseEvent(&track);
        return 0;
    }
    case WM_NCMOUSELEAVE:
        if (closeHot_) {
            closeHot_ = false;
            PaintNonClient();
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTTOP) {
            dragging_ = true;
            dragStartY_ = GET_Y_LPARAM(lParam);
            // The drag keeps the screen y and the height from its start, so each move computes the
            // height from the total offset instead of adding up steps.
            dragStartHeight_ = dockedHeight_;
            // While the window has capture, the following moves and the button release arrive as
            // client messages; that is why the drag and the close click finish in WM_MOUSEMOVE and
            // WM_LBUTTONUP.
            SetCapture(Handle());
        } else if (wParam == HTCLOSE) {
            closePressed_ = true;
            SetCapture(Handle());
            PaintNonClient();
        } else if (wParam == HTCAPTION) {
            // The caption gives the content the focus; panes do not float.
            HWND child = GetWindow(Handle(), GW_CHILD);
            SetFocus(child != nullptr ? child : Handle());
        }
        return 0;
    // Double clicks on the caption are swallowed, so default handling does not treat them as
    // title-bar double clicks.
    case WM_NCLBUTTONDBLCLK: return 0;
    case WM_MOUSEMOVE:
        if (dragging_) {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(Handle(), &point);
            // Dragging the strip up makes the pane taller. Example: a start height of 200, a start
            // y of 600 and a pointer at 550 give 200 - (550 - 600) = 250.
            dockedHeight_ = std::max<int>(MinimumHeight(), dragStartHeight_ - (point.y - dragStartY_));
            RelayoutFrame();
        }
        return 0;
    case WM_LBUTTONUP: {
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(Handle(), &point);
        // The pane closes only when the button is released over the close button it was pressed
        // on; releasing elsewhere cancels the close.
        const bool close = closePressed_ && PartAt(point) == Part::kClose;
        dragging_ = false;
        closePressed_ = false;
        if (GetCapture() == Handle()) ReleaseCapture();
        PaintNonClient();
        if (close) ClosePane();
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing capture to another window abandons a drag or a pressed close button without
        // closing the pane.
        dragging_ = false;
        closePressed_ = false;
        return 0;
    case WM_SETCURSOR:
        // The sizing cursor is not set while a wait cursor is shown, so the wait cursor stays in
        // place.
        if (LOWORD(lParam) == HTTOP && !CWaitCursor::IsShown()) {
            SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
            return TRUE;
        }
        return DefaultHandling(message, wParam, lParam);
    default: return DefaultHandling(message, wParam, lParam);
    }
}

}  // namespace vexilor
