/*
 * Binds a CDialog object to a modal dialog window. DoModal passes the object as the creation
 * parameter, and DialogProcedure stores it in DWLP_USER at WM_INITDIALOG. Every later message is
 * routed to HandleMessage, which centres the dialog and calls OnInitDialog, or decodes WM_COMMAND
 * for OnCommand. The binding is dropped at WM_NCDESTROY.
 */
#include "shell/framework/dialog.h"

#include <algorithm>

namespace vexilor {

INT_PTR CDialog::DoModal(HWND owner) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), owner, DialogProcedure,
                           reinterpret_cast<LPARAM>(this));
}

bool CDialog::OnCommand(WORD id, WORD notification, HWND) {
    // Only a click notification ends the dialog, and the control id becomes DoModal's result.
    if ((id == IDOK || id == IDCANCEL) && notification == BN_CLICKED) {
        EndDialog(id);
        return true;
    }
    return false;
}

bool CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_INITDIALOG:
        CenterOverOwner();
        result = OnInitDialog() ? TRUE : FALSE;
        return true;
    case WM_COMMAND:
        result = 0;
        // Whether the command counts as handled depends on OnCommand alone; the result stays 0.
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    default:
        return false;
    }
}

void CDialog::CenterOverOwner() {
    RECT dialog{};
    GetWindowRect(handle_, &dialog);
    HWND owner = GetWindow(handle_, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : handle_, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT area = monitor.rcWork;
    // A hidden or minimised owner has no useful rectangle, so the monitor's work area is used in
    // its place.
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &area);
    const int width = dialog.right - dialog.left;
    const int height = dialog.bottom - dialog.top;
    // Centred over the owner, but whole on its monitor.
    int x = (area.left + area.right - width) / 2;
    int y = (area.top + area.bottom - height) / 2;
    // Example: for a work area 0..1920 and a dialog 400 wide, a centred x of 1700 becomes
    // min(1700, 1520) = 1520, so the right edge stays at 1920; a negative x is raised to the work
    // area's left edge.
    x = std::max<int>(monitor.rcWork.left, std::min<int>(x, monitor.rcWork.right - width));
    y = std::max<int>(monitor.rcWork.top, std::min<int>(y, monitor.rcWork.bottom - height));
    SetWindowPos(handle_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CDialog::EndDialog(INT_PTR result) {
    if (handle_ != nullptr) ::EndDialog(handle_, result);
}

INT_PTR CALLBACK CDialog::DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog*>(lParam);
        self->handle_ = window;
        SetWindowLongPtrW(window, DWLP_USER, lParam);
    } else {
        self = reinterpret_cast<CDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    // Messages that arrive before WM_INITDIALOG find no stored object and are left to the dialog
    // manager.
    if (self == nullptr) return FALSE;

    INT_PTR result = 0;
    bool handled = self->HandleMessage(message, wParam, lParam, result);
    // The binding is cleared after HandleMessage, so the subclass still sees WM_NCDESTROY with its
    // handle, and any later message finds null.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->handle_ = nullptr;
    }
    if (!handled) return FALSE;
    // Messages that return a value of their own; the rest report it through
    // DWLP_MSGRESULT.
    switch (message) {
    case WM_INITDIALOG:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        return result;
    default:
        // For the remaining messages, the procedure's return only signals handled; the actual
        // value has to be placed in DWLP_MSGRESULT.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
        return TRUE;
    }
}

}  // namespace vexilor
