// CWindow: the base of every window Vexilor creates from a window class of
// its own. The object is bound to its window at WM_NCCREATE (the pointer
// travels in the creation parameter and is kept in GWLP_USERDATA) and
// unbound at WM_NCDESTROY, so no message reaches a destroyed object.
// Subclasses handle messages by overriding HandleMessage with a switch that
// calls their member handlers; what they do not handle goes to
// DefaultHandling.
#pragma once

#include <windows.h>

namespace vexilor {

struct WindowClassInfo {
    const wchar_t* Name = nullptr;
    UINT Style = 0;
    LPCWSTR Cursor = IDC_ARROW;  // a system cursor id
    HBRUSH Background = nullptr;
    HICON Icon = nullptr;
    HICON SmallIcon = nullptr;
};

class CWindow {
public:
    CWindow() = default;
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;
    // Destroys the window if it still exists.
    virtual ~CWindow();

    // Registers the class (once per process) and creates the window bound
    // to this object. False when either fails.
    bool Create(const WindowClassInfo& windowClass, DWORD exStyle, DWORD style, const wchar_t* title, const RECT& rect,
                HWND parent, UINT_PTR idOrMenu);
    void Destroy();

    HWND Handle() const { return handle_; }
    // The object bound to a window of a Vexilor class; null for other windows.
    static CWindow* FromHandle(HWND window);

protected:
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);
    // Called once the window is gone (after WM_NCDESTROY).
    virtual void OnFinalDestroy() {}

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
};

}  // namespace vexilor
