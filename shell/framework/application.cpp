/*
 * Runs the program's application object. Construction registers the object as the current one. Run
 * loads the title, calls InitInstance, pumps messages with the main window's PreTranslateMessage
 * first, and finishes in ExitInstance. The free functions load string-table text and show message
 * boxes captioned with that title.
 */
#include "shell/framework/application.h"

#include "shell/framework/frame_window.h"

namespace vexilor {

CApplication::CApplication() { current_ = this; }

CApplication::~CApplication() {
    // The pointer is cleared only while it still names this object, so destroying an older object
    // does not unregister a newer one.
    if (current_ == this) current_ = nullptr;
}

int CApplication::Run(int showCommand) {
    showCommand_ = showCommand;
    // The title is loaded before InitInstance, so message boxes shown during start-up already
    // carry it as their caption.
    title_ = LoadResourceString(IDS_APPLICATION_TITLE);
    if (!InitInstance()) return ExitInstance(1);

    MSG message;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop; after WM_QUIT,
    // wParam holds the code given to PostQuitMessage.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (mainWindow_ != nullptr && mainWindow_->PreTranslateMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return ExitInstance(static_cast<int>(message.wParam));
}

bool CApplication::OnCommand(UINT id) {
    if (id != kAppExitCommand) return false;
    // Posting WM_CLOSE lets the main window go through its normal close handling instead of the
    // loop being ended directly.
    if (mainWindow_ != nullptr && mainWindow_->Handle() != nullptr) PostMessageW(mainWindow_->Handle(), WM_CLOSE, 0, 0);
    return true;
}

void CApplication::SetRegistryKey(const wchar_t* name) { settings_ = CSettingsStore(name, title_); }

std::wstring LoadResourceString(UINT id) {
    const wchar_t* text = nullptr;
    // With a zero buffer length LoadStringW hands out the resource's own text.
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text != nullptr ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

int AppMessageBox(HWND owner, const std::wstring& text, UINT type) {
    CApplication* application = CApplication::Current();
    if (owner == nullptr && application != nullptr && application->MainWindow() != nullptr) {
        owner = application->MainWindow()->Handle();
    }
    const std::wstring caption = application != nullptr ? application->Title() : std::wstring();
    return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

int AppMessageBox(UINT stringId, UINT type) { return AppMessageBox(nullptr, LoadResourceString(stringId), type); }

}  // namespace vexilor
