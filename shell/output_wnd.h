// COutputWnd: the docked "Output" pane. A tab control with flat tabs along
// the bottom fills it, holding the log list ("Log") and the scan's result
// tree ("Scan result").
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

#include "shell/framework/dockable_pane.h"
#include "shell/framework/tab_control.h"

namespace vexilor {

class COutputWnd : public CDockablePane {
public:
    // The log list keeps at most this many characters of a line.
    static constexpr size_t kLogLineCharacters = 254;

    // printf-style, with the system's wide-character conventions (%s is a
    // wide string); the line is cut to kLogLineCharacters.
    void AddLogLine(const wchar_t* format, ...);
    void AddLogLineV(const wchar_t* format, va_list arguments);
    // Gives the log list and the result tree the regular user-interface font.
    void UpdateFonts();
    void SetLook(const ColorScheme& scheme, bool threeDimensionalTabs);

    HWND LogList() const { return log_; }
    HWND ResultTree() const { return tree_; }
    const CTabControl& Tabs() const { return tabs_; }
    CTabControl& Tabs() { return tabs_; }
    unsigned FontUpdates() const { return fontUpdates_; }

protected:
    bool OnCreateContent() override;
    void OnSize(int width, int height) override;

private:
    CTabControl tabs_;
    HWND log_ = nullptr;
    HWND tree_ = nullptr;
    int logExtent_ = 0;
    unsigned fontUpdates_ = 0;
};

}  // namespace vexilor
