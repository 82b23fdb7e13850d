// CTarnellApp: the application object and its start-up.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/framework/application.h"

namespace vexilor {

class CMainFrame;

class CTarnellApp : public CApplication {
public:
    CTarnellApp();
    ~CTarnellApp() override;

    // The current application look, a command id from 205 to 219.
    std::uint32_t AppLook = 0;
    // Use the high-colour variants of icons and images.
    bool HiColorIcons = true;

    bool OnCommand(UINT id) override;

protected:
    bool InitInstance() override;
    int ExitInstance(int exitCode) override;

private:
    void OnAppAbout();

    std::unique_ptr<CMainFrame> frame_;
    bool oleInitialized_ = false;
};

// The one application object.
CTarnellApp& TheApp();

}  // namespace vexilor
