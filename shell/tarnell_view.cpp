#include "shell/tarnell_view.h"

#include "shell/messages.h"

namespace vexilor {

bool CTarnellView::Create(HWND frame, UINT id) {
    WindowClassInfo info;
    info.Name = L"VexilorView";
    info.Style = CS_DBLCLKS;
    info.Cursor = IDC_ARROW;
    info.Background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    return CWindow::Create(info, WS_EX_CLIENTEDGE, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, L"",
                           RECT{0, 0, 0, 0}, frame, id);
}

LRESULT CTarnellView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ACTIVATE_LISTING: {
        ++activations_;
        HWND frame = GetAncestor(Handle(), GA_ROOT);
        if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
        SetForegroundWindow(frame);
        SetFocus(Handle());
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        SetFocus(Handle());
        return 0;
    default: return DefaultHandling(message, wParam, lParam);
    }
}

}  // namespace vexilor
