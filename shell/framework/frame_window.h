// CFrameWindow: the base of the main window. It lays out its parts (the
// ribbon along the top, the status bar along the bottom, docked panes above
// the status bar, the view in what is left), sees every message of the
// thread before dispatch (key tips, then its accelerator table), routes
// WM_COMMAND to OnCommand and then to the application object, turns the
// status bar's grip into its sizing corner and ends the message loop when
// it is the application's main window and is destroyed.
#pragma once

#include <windows.h>

#include <vector>

#include "shell/framework/window.h"

namespace vexilor {

class CRibbonBar;
class CStatusBar;
class CDockablePane;

class CFrameWindow : public CWindow {
public:
    ~CFrameWindow() override;

    bool LoadAcceleratorTable(UINT id);
    // True when the message was used up and must not be dispatched.
    virtual bool PreTranslateMessage(MSG& message);
    void RecalcLayout();

    HWND ViewWindow() const { return view_; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A command (menu, accelerator, ribbon); false passes it on to the
    // application object.
    virtual bool OnCommand(UINT id, UINT notification) { return false; }

    // The parts the layout places, set as they are created.
    void SetRibbonBar(CRibbonBar* ribbon) { ribbon_ = ribbon; }
    void SetStatusBar(CStatusBar* statusBar) { statusBar_ = statusBar; }
    void DockPane(CDockablePane* pane);
    void SetViewWindow(HWND view) { view_ = view; }

private:
    HACCEL accelerators_ = nullptr;
    CRibbonBar* ribbon_ = nullptr;
    CStatusBar* statusBar_ = nullptr;
    std::vector<CDockablePane*> panes_;
    HWND view_ = nullptr;
};

}  // namespace vexilor
