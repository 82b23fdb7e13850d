// CDockablePane: a pane docked along the frame's bottom edge, with a
// caption (small icon, title, close button) and a splitter edge above it
// that resizes it by dragging. Caption and splitter are the pane's
// non-client area, so its client area is all content. Closing hides the
// pane; the frame lays out the rest again. The frame places docked panes
// (CFrameWindow::DockPane); floating and auto-hide are not offered.
#pragma once

#include <windows.h>

#include <string>

#include "shell/framework/drawing.h"
#include "shell/framework/window.h"

namespace vexilor {

// Pane styles, in the low word of the pane's window style.
inline constexpr DWORD kPaneAlignBottom = 0x8000;  // docked along the frame's bottom edge
inline constexpr DWORD kPaneBorderTop = 0x0200;    // the splitter edge along the top
inline constexpr DWORD kPaneFloatMulti = 0x0040;   // may float with other panes; panes here stay docked

class CDockablePane : public CWindow {
public:
    CDockablePane();
    // `style` holds the window styles (child, visible, clip flags); the pane
    // is created inside `frame` with `rect` as its first rectangle.
    bool Create(const std::wstring& caption, HWND frame, const RECT& rect, UINT id, DWORD style);

    void SetIcon(HICON smallIcon);
    HICON Icon() const { return icon_; }
    const std::wstring& Caption() const { return caption_; }

    // The height the frame gives the pane (caption and splitter included).
    int DockedHeight() const { return dockedHeight_; }
    void SetDockedHeight(int height) { dockedHeight_ = height; }
    int MinimumHeight() const;

    void SetScheme(const ColorScheme& scheme);
    // The close button, in window coordinates.
    RECT CloseButtonRect() const { return CloseRect(); }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The pane's content is created here (the window exists); false fails
    // the pane's creation.
    virtual bool OnCreateContent() { return true; }
    // The client area has a new size.
    virtual void OnSize(int width, int height) {}

    const ColorScheme& Scheme() const { return *scheme_; }

private:
    enum class Part { kNone, kSplitter, kCaption, kClose };
    // Parts in window coordinates.
    RECT SplitterRect() const;
    RECT CaptionRect() const;
    RECT CloseRect() const;
    Part PartAt(POINT screenPoint) const;
    void PaintNonClient();
    void ClosePane();
    void RelayoutFrame();

    std::wstring caption_;
    HICON icon_ = nullptr;
    const ColorScheme* scheme_;
    int dockedHeight_ = 0;
    bool closeHot_ = false;
    bool closePressed_ = false;
    bool dragging_ = false;
    int dragStartY_ = 0;
    int dragStartHeight_ = 0;
};

}  // namespace vexilor
