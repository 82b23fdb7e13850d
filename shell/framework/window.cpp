/*
 * Ties Win32 windows to CWindow objects. Create registers each class once with a shared window
 * procedure and passes the object as the creation parameter. WM_NCCREATE stores the object in the
 * window's user data, and every later message goes to the virtual HandleMessage. DefaultHandling
 * answers WM_SETCURSOR with the wait cursor while a guard is shown, otherwise it falls back to
 * DefWindowProcW. At WM_NCDESTROY the link is cut and OnFinalDestroy runs.
 */
#include "shell/framework/window.h"

#include "shell/framework/wait_cursor.h"

namespace vexilor {

CWindow::~CWindow() { Destroy(); }

void CWindow::Destroy() {
    if (handle_ != nullptr) DestroyWindow(handle_);
}

bool CWindow::Create(const WindowClassInfo& windowClass, DWORD exStyle, DWORD style, const wchar_t* title,
                     const RECT& rect, HWND parent, UINT_PTR idOrMenu) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    // A class that is already registered is reused as it is, so the first Create for a name fixes
    // its style, cursor, icons and background.
    if (!GetClassInfoExW(instance, windowClass.Name, &existing)) {
        WNDCLASSEXW info{};
        info.cbSize = sizeof(info);
        info.style = windowClass.Style;
        info.lpfnWndProc = WindowProcedure;
        info.hInstance = instance;
        info.hCursor = LoadCursorW(nullptr, windowClass.Cursor);
        info.hbrBackground = windowClass.Background;
        info.hIcon = windowClass.Icon;
        info.hIconSm = windowClass.SmallIcon;
        info.lpszClassName = windowClass.Name;
        if (RegisterClassExW(&info) == 0) return false;
    }
    HWND window = CreateWindowExW(exStyle, windowClass.Name, title, style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(idOrMenu), instance, this);
    return window != nullptr;
}

CWindow* CWindow::FromHandle(HWND window) {
    if (window == nullptr) return nullptr;
    // The class's procedure, not the window's: tooltips subclass the windows they serve.
    if (GetClassLongPtrW(window, GCLP_WNDPROC) != reinterpret_cast<ULONG_PTR>(&WindowProcedure)) return nullptr;
    // Only windows whose class uses this procedure are turned into objects; any other window gives
    // null.
    return reinterpret_cast<CWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultHandling(message, wParam, lParam);
}

LRESULT CWindow::DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
    // Returning TRUE stops DefWindowProcW from putting the class cursor back over the wait cursor.
    if (message == WM_SETCURSOR && CWaitCursor::IsShown()) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

LRESULT CALLBACK CWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWindow* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<CWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<CWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, have no object yet and get
    // default handling.
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);

    LRESULT result = self->HandleMessage(message, wParam, lParam);
    // The handler still sees handle_ during WM_NCDESTROY. Clearing it afterwards turns a later
    // Destroy into a no-op, and nothing touches self after OnFinalDestroy returns.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->handle_ = nullptr;
        self->OnFinalDestroy();
    }
    return result;
}

}  // namespace vexilor
