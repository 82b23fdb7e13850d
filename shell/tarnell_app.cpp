#include "shell/tarnell_app.h"

#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shobjidl.h>

#include "process/win32/win32_system.h"
#include "res/resource.h"
#include "shell/about_dialog.h"
#include "shell/main_frame.h"

static_assert(ID_APP_EXIT == vexilor::kAppExitCommand);
static_assert(AFX_IDS_APP_TITLE == vexilor::IDS_APPLICATION_TITLE);

namespace vexilor {

CTarnellApp::CTarnellApp() = default;
CTarnellApp::~CTarnellApp() = default;

CTarnellApp& TheApp() { return *static_cast<CTarnellApp*>(CApplication::Current()); }

bool CTarnellApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    // Restart after a crash or an update, and group the taskbar buttons of
    // every version under one id.
    RegisterApplicationRestart(nullptr, 0);
    SetCurrentProcessExplicitAppUserModelID(L"Vexilor.AppID.NoVersion");

    if (FAILED(OleInitialize(nullptr))) {
        AppMessageBox(IDP_OLE_INIT_FAILED, MB_OK);
        return false;
    }
    oleInitialized_ = true;

    SetRegistryKey(L"Vexilor App");

    frame_ = std::make_unique<CMainFrame>();
    if (!frame_->Create()) return false;
    SetMainWindow(frame_.get());
    ShowWindow(frame_->Handle(), ShowCommand());
    UpdateWindow(frame_->Handle());
    frame_->LoadAcceleratorTable(IDR_MAINFRAME);

    // The debug privilege lets Vexilor read processes of other users;
    // without it (no right to it) those stay closed.
    CWin32System system;
    system.EnableThreadDebugPrivilege();
    system.EnableProcessDebugPrivilege(system.CurrentProcess());

    if (CTarnellView* view = frame_->ActiveView()) view->OpenProcessInteractive();
    return true;
}

int CTarnellApp::ExitInstance(int exitCode) {
    SetMainWindow(nullptr);
    frame_.reset();
    if (oleInitialized_) OleUninitialize();
    return exitCode;
}

bool CTarnellApp::OnCommand(UINT id) {
    switch (id) {
    case ID_APP_ABOUT: OnAppAbout(); return true;
    default: return CApplication::OnCommand(id);
    }
}

void CTarnellApp::OnAppAbout() {
    CAboutDlg dialog;
    dialog.DoModal(MainWindow() != nullptr ? MainWindow()->Handle() : nullptr);
}

}  // namespace vexilor
