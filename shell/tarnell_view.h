// CTarnellView: the view of the main frame, the area under the ribbon where
// the disassembly listing will be drawn. For now it owns nothing: opening a
// process and going to an address do nothing until their dialogs exist; it
// already takes the focus when asked (WM_ACTIVATE_LISTING).
#pragma once

#include <windows.h>

#include "shell/framework/window.h"

namespace vexilor {

class CTarnellView : public CWindow {
public:
    bool Create(HWND frame, UINT id);

    // The process selection dialog, then the chosen process; nothing yet.
    void OpenProcessInteractive() {}
    // The go-to dialog, then the jump; nothing yet.
    void GoToInteractive() {}

    // How often WM_ACTIVATE_LISTING arrived (for the frame's inspection).
    unsigned Activations() const { return activations_; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    unsigned activations_ = 0;
};

}  // namespace vexilor
