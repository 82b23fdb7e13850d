// CStatusBar: a custom-drawn status bar along the frame's bottom edge.
// Regular elements sit at the left, one after the other; extended elements
// at the right end, on a background of their own. Each pane is a static
// text pane whose width follows its width-defining text. A size grip sits
// at the right end; the frame turns it into its own sizing corner.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "shell/framework/drawing.h"
#include "shell/framework/window.h"

namespace vexilor {

class CStatusBar : public CWindow {
public:
    enum class Alignment { kDefault, kLeft, kCenter, kRight };

    struct Pane {
        UINT Id;
        bool Extended;
        Alignment TextAlignment;
        std::wstring Text;
        std::wstring AlmostText;  // the text that defines the pane's width
        bool Visible = true;
        RECT Rect{};
    };

    // A child of the frame along its bottom edge.
    bool Create(HWND frame, UINT id);
    int Height() const;

    void AddElement(UINT id, Alignment alignment);
    void AddExtendedElement(UINT id, Alignment alignment);
    Pane* FindPane(UINT id);
    const Pane* FindPane(UINT id) const;

    void RecalcLayout();
    void SetScheme(const ColorScheme& scheme);

    // The size grip in client coordinates (empty when the frame is maximised).
    RECT GripRect() const;
    // How many times the bar has been painted (for the frame's inspection).
    unsigned PaintCount() const { return paintCount_; }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc, const RECT& client);

    const ColorScheme* scheme_ = &SchemeFor(VisualManager::kOffice2007, Office2007Style::kSilver);
    std::vector<Pane> panes_;
    int extendedLeft_ = 0;
    unsigned paintCount_ = 0;
};

}  // namespace vexilor
