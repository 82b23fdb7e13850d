// CRibbonBar: a custom-drawn ribbon. Its parts, left to right and top to
// bottom: the application button (a round or square face with an image,
// opening the application menu of the main category), the tab row with the
// category tabs and, at its right end, elements of their own (a drop-down
// filled from a menu resource, buttons with a small image), and the body of
// the active category: panels of large buttons and separators, each panel
// with its name in a band along the bottom. Commands are posted to the
// owner (the frame) as WM_COMMAND. Pressing Alt shows the key tips; their
// letter then activates the element. Colours come from the current look.
//
// Texts written "Text\nk" carry their key tip after the line feed, as the
// resource conventions of ribbon elements do.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/framework/drawing.h"
#include "shell/framework/window.h"

namespace vexilor {

class CRibbonApplicationMenu;

inline constexpr UINT kNoCommand = static_cast<UINT>(-1);

struct RibbonButton {
    UINT Id = kNoCommand;
    std::wstring Text;  // "Text\nk": the key tip after the line feed
    int LargeImage = -1;
    int SmallImage = -1;
    std::wstring ToolTip;
};

class CRibbonPanel {
public:
    explicit CRibbonPanel(std::wstring name) : name_(std::move(name)) {}
    void Add(const RibbonButton& button) { items_.push_back(Item{false, button}); }
    void AddSeparator() { items_.push_back(Item{true, {}}); }

private:
    friend class CRibbonBar;
    struct Item {
        bool Separator;
        RibbonButton Button;
        RECT Rect{};
    };
    std::wstring name_;
    std::vector<Item> items_;
    RECT rect_{};
};

class CRibbonCategory {
public:
    CRibbonCategory(std::wstring name, UINT smallImagesId, UINT largeImagesId, SIZE smallSize, SIZE largeSize);
    CRibbonPanel& AddPanel(std::wstring name);

private:
    friend class CRibbonBar;
    std::wstring name_;
    CImageStrip smallImages_;
    CImageStrip largeImages_;
    std::vector<std::unique_ptr<CRibbonPanel>> panels_;
    RECT tabRect_{};
};

// The application menu: the main category's commands.
class CRibbonMainCategory {
public:
    CRibbonMainCategory(std::wstring name, UINT smallImagesId, UINT largeImagesId, SIZE smallSize, SIZE largeSize);
    void Add(const RibbonButton& button) { commands_.push_back(button); }
    const std::vector<RibbonButton>& Commands() const { return commands_; }

private:
    std::wstring name_;
    CImageStrip smallImages_;
    CImageStrip largeImages_;
    std::vector<RibbonButton> commands_;
};

// The state a command shows in the ribbon's menus (radio mark, enabled).
struct RibbonCommandState {
    bool Enabled = true;
    bool RadioChecked = false;
};

class CRibbonBar : public CWindow {
public:
    CRibbonBar();
    ~CRibbonBar() override;

    // A child of the frame along its top edge.
    bool Create(HWND frame, UINT id);
    int Height() const;

    // Building.
    void SetApplicationButton(UINT bitmapId, SIZE size, std::wstring toolTip, std::wstring textAndKeyTip);
    CRibbonMainCategory& AddMainCategory(std::wstring name, UINT smallImagesId, UINT largeImagesId, SIZE smallSize,
                                         SIZE largeSize);
    CRibbonCategory& AddCategory(std::wstring name, UINT smallImagesId, UINT largeImagesId, SIZE smallSize,
                                 SIZE largeSize);
    // On the tab row: a drop-down whose items come from a menu resource.
    void AddTabDropDown(UINT id, std::wstring textAndKeyTip, UINT menuId);
    void SetPanelImages(UINT bitmapId, SIZE size);
    // On the tab row: a button with an image of the panel images.
    void AddTabButton(UINT id, std::wstring textAndKeyTip, int panelImage);

    // How the menus show a command; asked each time a menu opens.
    void SetCommandStateSource(std::function<RibbonCommandState(UINT id)> source) { stateSource_ = std::move(source); }

    void SetScheme(const ColorScheme& scheme);
    void SetWindows7Look(bool on, bool recalculate);
    // Places the elements again (after a change of size or font).
    void RecalcLayout();
    bool IsWindows7Look() const { return windows7_; }

    // The drop-down's menu as it would open now (the caller destroys it);
    // null when there is no such drop-down.
    HMENU BuildDropDownMenu(size_t index) const;
    size_t DropDownCount() const;

    // Key tips: called by the frame for every message before dispatch.
    bool PreTranslateMessage(const MSG& message);
    // The key tips on show, in the ribbon's order ("" when hidden).
    std::wstring VisibleKeyTips() const;
    void HideKeyTips();

    // Names and rectangles (client coordinates) of the clickable elements,
    // for the frame's inspection interface: "app", "tab:<name>", a command
    // id in decimal, or the text of an element without a command.
    std::vector<std::pair<std::wstring, RECT>> ElementRects() const;
    CRibbonApplicationMenu* OpenApplicationMenu() const { return applicationMenu_.get(); }

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    enum class ElementKind { kNone, kApplicationButton, kCategoryTab, kPanelButton, kTabDropDown, kTabButton };
    struct HitElement {
        ElementKind Kind = ElementKind::kNone;
        size_t Index = 0;     // category, tab-row element, or panel
        size_t SubIndex = 0;  // item of a panel
        bool operator==(const HitElement&) const = default;
    };
    struct TabRowElement {
        bool DropDown;
        UINT Id;
        std::wstring Text;
        std::wstring KeyTip;
        UINT MenuId;
        int PanelImage;
        RECT Rect{};
    };

    void Paint(HDC dc, const RECT& client);
    void PaintApplicationButton(HDC dc);
    void PaintTabs(HDC dc);
    void PaintPanels(HDC dc);
    void PaintTabRowElements(HDC dc);
    void PaintKeyTips(HDC dc);
    void PaintButtonFace(HDC dc, const RECT& rect, bool hot, bool pressed);
    HitElement HitTest(POINT point) const;
    RECT ElementRect(const HitElement& element) const;
    void Activate(const HitElement& element);
    void OpenDropDown(size_t index);
    void ShowApplicationMenu();
    void UpdateToolTips();
    void InvalidateElement(const HitElement& element);
    void OnMouseMove(POINT point);
    void OnLeftButtonDown(POINT point);
    void OnLeftButtonUp(POINT point);
    void ShowKeyTips();
    bool ActivateKeyTip(wchar_t letter);

    const ColorScheme* scheme_;
    bool windows7_ = false;
    HWND owner_ = nullptr;

    CImageStrip applicationImage_;
    SIZE applicationSize_{45, 45};
    std::wstring applicationToolTip_;
    std::wstring applicationKeyTip_;
    RECT applicationRect_{};
    HBITMAP orb_ = nullptr;

    std::unique_ptr<CRibbonMainCategory> mainCategory_;
    std::vector<std::unique_ptr<CRibbonCategory>> categories_;
    size_t activeCategory_ = 0;
    std::vector<TabRowElement> tabRow_;
    CImageStrip panelImages_;

    std::function<RibbonCommandState(UINT)> stateSource_;
    HitElement hot_;
    HitElement pressed_;
    bool tracking_ = false;
    HWND toolTip_ = nullptr;
    size_t toolCount_ = 0;
    bool keyTipsShown_ = false;
    bool altAlone_ = false;
    std::unique_ptr<CRibbonApplicationMenu> applicationMenu_;
};

// The application menu's window: a popup under the application button
// listing the main category's commands. It keeps the mouse captured while
// open and closes on a click outside, Escape, or losing the capture.
class CRibbonApplicationMenu : public CWindow {
public:
    CRibbonApplicationMenu(HWND owner, const CRibbonMainCategory& category, const ColorScheme& scheme,
                           std::function<void()> onClosed);
    bool Show(POINT screenTopLeft);
    void Close();
    // Keys while open: mnemonics, Up, Down, Enter, Escape. True when used.
    bool HandleKey(UINT key);
    // Command ids and their rectangles in this window's client coordinates.
    std::vector<std::pair<UINT, RECT>> ItemRects() const;

protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc, const RECT& client);
    int ItemAt(POINT point) const;
    void Choose(int item);

    HWND owner_;
    std::vector<RibbonButton> commands_;
    const ColorScheme& scheme_;
    std::function<void()> onClosed_;
    std::vector<RECT> itemRects_;
    int hot_ = -1;
    HWND toolTip_ = nullptr;
    bool closing_ = false;
};

}  // namespace vexilor
