// CAboutDlg: the about box (dialog IDD_ABOUTBOX), showing the program's
// product version from its own version resource.
#pragma once

#include <string>

#include "shell/framework/dialog.h"

namespace vexilor {

class CAboutDlg : public CDialog {
public:
    CAboutDlg();

    // "Vexilor, Version a.b.c.d" from this module's version resource; empty
    // when the resource cannot be read.
    static std::wstring VersionText();

protected:
    bool OnInitDialog() override;
};

}  // namespace vexilor
