// CDialog: the base of Vexilor's dialogs, each built from a dialog resource
// whose id the subclass names beside itself. DoModal runs the dialog; the
// object is bound to its window at WM_INITDIALOG and unbound at
// WM_NCDESTROY. Subclasses override OnInitDialog and OnCommand (decoded by
// both control id and notification code), or HandleMessage for the rest.
#pragma once

#include <windows.h>

namespace vexilor {

class CDialog {
public:
    explicit CDialog(UINT templateId) : templateId_(templateId) {}
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    virtual ~CDialog() = default;

    // Runs the dialog modally over `owner` (centred over it); the value given to EndDialog, or
    // -1 when the dialog could not be created.
    INT_PTR DoModal(HWND owner);

    HWND Handle() const { return handle_; }

protected:
    // True lets the system give the focus to the default control.
    virtual bool OnInitDialog() { return true; }
    // The default ends the dialog with IDOK or IDCANCEL for those buttons.
    virtual bool OnCommand(WORD id, WORD notification, HWND control);
    // Answers a message; false leaves it to the dialog manager.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);
    void EndDialog(INT_PTR result);

private:
    void CenterOverOwner();
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    UINT templateId_;
    HWND handle_ = nullptr;
};

}  // namespace vexilor
