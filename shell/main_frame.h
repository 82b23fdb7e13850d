// CMainFrame: the main window. It builds the ribbon, the status bar, the
// view and the docked output pane, routes the commands (to the view, the
// looks, the application object), applies and remembers the application
// look, and offers SetStatusPaneText and AppendOutputLine to the rest of
// the program. Its title is the application's and never changes.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/framework/frame_window.h"
#include "shell/framework/ribbon_bar.h"
#include "shell/framework/status_bar.h"
#include "shell/model/app_look.h"
#include "shell/output_wnd.h"
#include "shell/tarnell_view.h"

namespace vexilor {

class CMainFrame : public CFrameWindow {
public:
    // Reads the stored look (default kDefaultAppLook) into the application.
    CMainFrame();
    ~CMainFrame() override;

    bool Create();

    void ApplyAppLook(std::uint32_t lookId);
    // Shows `text` in the main pane, or the extended one; nothing when the
    // pane already shows exactly that text.
    void SetStatusPaneText(bool extended, const std::wstring& text);
    // One line into the output pane's log (printf-style, cut to 254 characters).
    void AppendOutputLine(const wchar_t* format, ...);

    CTarnellView* ActiveView() { return view_.Handle() != nullptr ? &view_ : nullptr; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(UINT id, UINT notification) override;

private:
    bool OnCreate();
    void BuildRibbon();
    void OnSettingChange();
    // The inspection interface (shell/messages.h).
    std::wstring DescribeState() const;
    void OnInspect(HWND requester);
    bool OnCopyData(const COPYDATASTRUCT& data);

    CRibbonBar ribbon_;
    CStatusBar statusBar_;
    COutputWnd output_;
    CTarnellView view_;
    Office2007Style office2007Style_ = Office2007Style::kBlue;
    bool threeDimensionalTabs_ = false;
    std::vector<UINT> commands_;  // every command received, for the inspection
    HICON paneIcon_ = nullptr;
    UINT paneIconId_ = 0;
};

}  // namespace vexilor
