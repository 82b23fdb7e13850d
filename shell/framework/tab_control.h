// CTabControl: a custom-drawn tab control with its tabs along the bottom
// edge, flat (or raised, for looks that want three-dimensional tabs). Each
// tab shows one child window of the control above the tab strip; only the
// active tab's window is visible.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "shell/framework/drawing.h"
#include "shell/framework/window.h"

namespace vexilor {

class CTabControl : public CWindow {
public:
    bool Create(HWND parent, UINT id, const RECT& rect);

    // `page` must be a child of this control.
    void AddTab(HWND page, std::wstring text);
    int TabCount() const { return static_cast<int>(tabs_.size()); }
    std::wstring TabText(int index) const;
    HWND TabWindow(int index) const;
    int ActiveTab() const { return active_; }
    // A tab's rectangle on the strip, in client coordinates.
    RECT TabRect(int index) const;
    bool SetActiveTab(int index);

    void SetScheme(const ColorScheme& scheme, bool threeDimensionalTabs);
    // Places the tabs and the active page again (after a change of size or font).
    void RecalcLayout();

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Tab {
        HWND Page;
        std::wstring Text;
        RECT Rect{};
    };
    void Paint(HDC dc, const RECT& client);
    RECT PageRect() const;

    std::vector<Tab> tabs_;
    int active_ = -1;
    const ColorScheme* scheme_ = &SchemeFor(VisualManager::kOffice2007, Office2007Style::kSilver);
    bool threeD_ = false;
};

}  // namespace vexilor
