// CApplication: the one application object. It owns the per-user settings
// store, knows the main window and runs the message loop, in which the main
// window sees every message first (PreTranslateMessage: key tips, its
// accelerator table). Commands the main window does not handle reach
// OnCommand. Also: the resource strings and the message boxes that carry
// the application's title as their caption.
#pragma once

#include <windows.h>

#include <string>

#include "shell/framework/settings_store.h"

namespace vexilor {

class CFrameWindow;

// The string table entry of the application's title.
inline constexpr UINT IDS_APPLICATION_TITLE = 57344;
// The standard exit command: close the main window, which ends the program.
inline constexpr UINT kAppExitCommand = 57665;

class CApplication {
public:
    CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;
    virtual ~CApplication();

    // The application object; null before it is constructed.
    static CApplication* Current() { return current_; }

    // Start-up, then the message loop until the main window is gone. The
    // result is the process's exit code.
    int Run(int showCommand);

    const std::wstring& Title() const { return title_; }
    int ShowCommand() const { return showCommand_; }

    // Names the settings store: HKEY_CURRENT_USER\Software\<name>\<title>.
    void SetRegistryKey(const wchar_t* name);
    const CSettingsStore& Settings() const { return settings_; }

    CFrameWindow* MainWindow() const { return mainWindow_; }
    void SetMainWindow(CFrameWindow* frame) { mainWindow_ = frame; }

    // A command that the main window did not handle; true when handled.
    // The base handles kAppExitCommand.
    virtual bool OnCommand(UINT id);

protected:
    // False ends the program before the message loop.
    virtual bool InitInstance() = 0;
    // After the message loop; the result is the exit code.
    virtual int ExitInstance(int exitCode) { return exitCode; }

private:
    static inline CApplication* current_ = nullptr;
    std::wstring title_;
    int showCommand_ = SW_SHOWNORMAL;
    CSettingsStore settings_;
    CFrameWindow* mainWindow_ = nullptr;
};

// A string of the program's string table; empty when there is none.
std::wstring LoadResourceString(UINT id);

// A message box over `owner` (the main window when null) with the
// application's title as its caption.
int AppMessageBox(HWND owner, const std::wstring& text, UINT type);
int AppMessageBox(UINT stringId, UINT type);

}  // namespace vexilor
