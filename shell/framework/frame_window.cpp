/*
 * Implements the main window's behaviour: it owns the accelerator table, filters the thread's
 * messages before dispatch, lays out its parts and routes commands. The ribbon, status bar, panes
 * and view are raw pointers set by the derived frame. RecalcLayout reads their heights and moves
 * them all in one deferred batch on every WM_SIZE and on each docking. PreTranslateMessage gives
 * the ribbon first pick of a message, for key tips and the application menu, and only then tries
 * the accelerators. WM_COMMAND goes to OnCommand, then to the current application object, then to
 * default handling.
 */
#include "shell/framework/frame_window.h"

#include <windowsx.h>

#include <algorithm>

#include "shell/framework/application.h"
#include "shell/framework/dockable_pane.h"
#include "shell/framework/drawing.h"
#include "shell/framework/ribbon_bar.h"
#include "shell/framework/status_bar.h"

namespace vexilor {

CFrameWindow::~CFrameWindow() {
    // The frame owns the accelerator table, so it is destroyed with the frame.
    if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
}

bool CFrameWindow::LoadAcceleratorTable(UINT id) {
    HACCEL table = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
    if (table == nullptr) return false;
    // If the load fails, the current table stays in place.
    if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
    accelerators_ = table;
    return true;
}

bool CFrameWindow::PreTranslateMessage(MSG& message) {
    if (Handle() == nullptr) return false;
    // A message belongs to this frame when it is aimed at the frame, at one of its descendants, or
    // at a popup whose root owner is the frame, such as the ribbon's application menu.
    const bool ours = message.hwnd == Handle() || IsChild(Handle(), message.hwnd) ||
                      GetAncestor(message.hwnd, GA_ROOTOWNER) == Handle();
    if (!ours) return false;
    // The ribbon goes first so that key-tip and menu keys are used up before they can match an
    // accelerator.
    if (ribbon_ != nullptr && ribbon_->PreTranslateMessage(message)) return true;
    if (accelerators_ != nullptr && message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST &&
        TranslateAcceleratorW(Handle(), accelerators_, &message)) {
        return true;
    }
    return false;
}

// Panes are not owned by the frame. Each newly docked pane is laid out at once and sits above the
// panes docked before it.
void CFrameWindow::DockPane(CDockablePane* pane) {
    panes_.push_back(pane);
    RecalcLayout();
}

void CFrameWindow::RecalcLayout() {
    if (Handle() == nullptr) return;
    RECT client{};
    GetClientRect(Handle(), &client);
    int top = client.top;
    int bottom = client.bottom;
    // Room for one position per pane plus the ribbon, the status bar and the view.
    HDWP positions = BeginDeferWindowPos(static_cast<int>(panes_.size()) + 3);
    auto place = [&](HWND window, int y, int height) {
        // When DeferWindowPos fails it returns null; every later placement is then skipped, and
        // EndDeferWindowPos is not called.
        if (positions != nullptr) {
            positions = DeferWindowPos(positions, window, nullptr, client.left, y, client.right - client.left,
                                       std::max(0, height), SWP_NOZORDER | SWP_NOACTIVATE);
        }
    };
    if (ribbon_ != nullptr && ribbon_->Handle() != nullptr) {
        place(ribbon_->Handle(), top, ribbon_->Height());
        top += ribbon_->Height();
    }
    if (statusBar_ != nullptr && statusBar_->Handle() != nullptr) {
        place(statusBar_->Handle(), bottom - statusBar_->Height(), statusBar_->Height());
        bottom -= statusBar_->Height();
    }
    // Panes stack upward from the status bar in docking order, so the first docked pane is lowest.
    // Panes that are not created or not visible take no room.
    for (CDockablePane* pane : panes_) {
        if (pane->Handle() == nullptr || !IsWindowVisible(pane->Handle())) continue;
        // A pane never takes the whole room from the view.
        const int room = std::max(pane->MinimumHeight(), (bottom - top) - ScaleForDpi(60));
        const int height = std::clamp(pane->DockedHeight(), pane->MinimumHeight(), room);
        place(pane->Handle(), bottom - height, height);
        bottom -= height;
    }
    // The view gets whatever height is left; `place` turns a negative height into 0.
    if (view_ != nullptr) place(view_, top, bottom - top);
    if (positions != nullptr) EndDeferWindowPos(positions);
}

LRESULT CFrameWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        RecalcLayout();
        return 0;
    case WM_SETFOCUS:
        // Keyboard focus given to the frame is passed on to the view.
        if (view_ != nullptr) SetFocus(view_);
        return 0;
    case WM_ACTIVATE:
        // Key tips are hidden when the frame is deactivated, and activation still goes to the
        // default handling.
        if (LOWORD(wParam) == WA_INACTIVE && ribbon_ != nullptr) ribbon_->HideKeyTips();
        return DefaultHandling(message, wParam, lParam);
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        const UINT notification = HIWORD(wParam);
        // Menus (0) and accelerators (1) bring commands; controls bring
        // notifications, which go to the default handling.
        if (lParam != 0 && notification > 1) return DefaultHandling(message, wParam, lParam);
        if (OnCommand(id, notification)) return 0;
        if (CApplication* application = CApplication::Current(); application != nullptr && application->OnCommand(id)) {
            return 0;
        }
        return DefaultHandling(message, wParam, lParam);
    }
    case WM_NCHITTEST: {
        // Only HTCLIENT results are checked, so borders and caption keep their usual meaning.
        // lParam is in screen coordinates and is converted into the status bar's client
        // coordinates before being compared with GripRect. HTBOTTOMRIGHT makes dragging the grip
        // size the frame like its corner.
        const LRESULT hit = DefaultHandling(message, wParam, lParam);
        if (hit == HTCLIENT && statusBar_ != nullptr && statusBar_->Handle() != nullptr) {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(statusBar_->Handle(), &point);
            const RECT grip = statusBar_->GripRect();
            if (PtInRect(&grip, point)) return HTBOTTOMRIGHT;
        }
        return hit;
    }
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // The smallest size the user can drag the frame to: 420 by 320 at 96 DPI, scaled for the
        // screen.
        info->ptMinTrackSize = POINT{ScaleForDpi(420), ScaleForDpi(320)};
        return 0;
    }
    case WM_DESTROY:
        // Only the application's main window ends the message loop; other frames simply close.
        if (CApplication* application = CApplication::Current();
            application != nullptr && application->MainWindow() == this) {
            PostQuitMessage(0);
        }
        return 0;
    default: return DefaultHandling(message, wParam, lParam);
    }
}

}  // namespace vexilor
