/*
 * Implements the ribbon, a self-drawn child window. Its top row holds the application button,
 * category tabs from the left, and extra buttons and drop-downs from the right. Its body shows the
 * panels and large buttons of the active category, and a popup application menu hangs from it.
 * RecalcLayout measures text in the regular font and stores every element's rectangle; painting,
 * hit testing, tool tips and key tips all read those stored rectangles, so it must run after any
 * change of content, size, category or look. Clicks and key tips end as WM_COMMAND messages posted
 * to the owner frame. The frame passes keys to PreTranslateMessage, which drives key-tip mode and
 * the menu's keys; the menu reports closing by posting WM_RIBBON_MENU_CLOSED, on which the ribbon
 * destroys it.
 */
#include "shell/framework/ribbon_bar.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cwctype>

#include "shell/messages.h"

namespace vexilor {
namespace {

constexpr wchar_t kRibbonClass[] = L"VexilorRibbonBar";
constexpr wchar_t kApplicationMenuClass[] = L"VexilorApplicationMenu";

// Sizes at 96 DPI.
constexpr int kTabRowHeight = 26;
// Together with the tab row this gives Height(): 26 + 94 = 120 pixels at 96 DPI.
constexpr int kBodyHeight = 94;
constexpr int kPanelCaptionHeight = 17;
constexpr int kSeparatorWidth = 9;
constexpr int kLargeButtonMinWidth = 46;
constexpr int kKeyTipSize = 17;

// Every layout and drawing size goes through this, so all the constants here scale with the
// screen's DPI.
int S(int pixels) { return ScaleForDpi(pixels); }

// "Text\nk" into its text and key tip.
void SplitKeyTip(const std::wstring& textAndKeyTip, std::wstring& text, std::wstring& keyTip) {
    // "Open\nO" gives "Open" and "O". Without a line feed, substr(0, npos) keeps the whole text
    // and the key tip is empty.
    const size_t lineFeed = textAndKeyTip.find(L'\n');
    text = textAndKeyTip.substr(0, lineFeed);
    keyTip = lineFeed == std::wstring::npos ? std::wstring() : textAndKeyTip.substr(lineFeed + 1);
}

SIZE TextExtent(HDC dc, const std::wstring& text) {
    RECT rect{0, 0, 0, 0};
    // DT_CALCRECT only measures, using the font selected in `dc`; callers must select the font
    // they will paint with.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_SINGLELINE);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// A large button's label in at most two lines, split at the blank that
// keeps the wider line narrowest.
std::pair<std::wstring, std::wstring> SplitLabel(HDC dc, const std::wstring& text) {
    // The whole label on one line is the starting choice. A split at a blank is taken only when it
    // strictly narrows the wider line. A label with no blank keeps an empty second line.
    std::pair<std::wstring, std::wstring> best{text, L""};
    LONG bestWidth = TextExtent(dc, text).cx;
    for (size_t blank = text.find(L' '); blank != std::wstring::npos; blank = text.find(L' ', blank + 1)) {
        const std::wstring first = text.substr(0, blank);
        const std::wstring second = text.substr(blank + 1);
        const LONG width = std::max(TextExtent(dc, first).cx, TextExtent(dc, second).cx);
        if (width < bestWidth) {
            bestWidth = width;
            best = {first, second};
        }
    }
    return best;
}

void DrawTextIn(HDC dc, const std::wstring& text, RECT rect, UINT format, Rgb color) {
    SetTextColor(dc, ToColorRef(color));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

bool IsLetterOrDigitKey(WPARAM key) { return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'); }

// The small triangle of a drop-down.
void DrawDropArrow(HDC dc, int centerX, int centerY, Rgb color) {
    for (int row = 0; row < S(3); ++row) {
        // At 96 DPI this draws three rows. Row 0 runs from centerX - 3 to centerX + 4; LineTo
        // skips the end point, so that is 7 pixels. Rows 1 and 2 are 5 and 3 pixels, each one
        // pixel lower, making a downward triangle.
        DrawLine(dc, centerX - S(3) + row, centerY + row - 1, centerX + S(3) - row + 1, centerY + row - 1, color);
    }
}

}  // namespace

CRibbonCategory::CRibbonCategory(std::wstring name, UINT smallImagesId, UINT largeImagesId, SIZE smallSize,
                                 SIZE largeSize)
    : name_(std::move(name)) {
    // A failed load leaves the strip empty; its Count is then 0 and Draw paints nothing, so
    // buttons show no image.
    smallImages_.Load(smallImagesId, smallSize);
    largeImages_.Load(largeImagesId, largeSize);
}

CRibbonPanel& CRibbonCategory::AddPanel(std::wstring name) {
    // Panels are held through unique_ptr, so the returned reference stays valid while more panels
    // are added.
    panels_.push_back(std::make_unique<CRibbonPanel>(std::move(name)));
    return *panels_.back();
}

CRibbonMainCategory::CRibbonMainCategory(std::wstring name, UINT smallImagesId, UINT largeImagesId, SIZE smallSize,
                                         SIZE largeSize)
    : name_(std::move(name)) {
    smallImages_.Load(smallImagesId, smallSize);
    largeImages_.Load(largeImagesId, largeSize);
}

// Until SetScheme is called, the ribbon uses the Office 2007 silver scheme.
CRibbonBar::CRibbonBar() : scheme_(&SchemeFor(VisualManager::kOffice2007, Office2007Style::kSilver)) {}

CRibbonBar::~CRibbonBar() {
    // The menu is destroyed before anything else is released.
    applicationMenu_.reset();
    if (orb_ != nullptr) DeleteObject(orb_);
}

bool CRibbonBar::Create(HWND frame, UINT id) {
    // The frame is the window that receives every WM_COMMAND posted by the ribbon and its menu.
    owner_ = frame;
    WindowClassInfo info;
    info.Name = kRibbonClass;
    // CS_DBLCLKS makes fast second clicks arrive as WM_LBUTTONDBLCLK, which HandleMessage treats
    // as another press.
    info.Style = CS_DBLCLKS;
    // Created with an empty rectangle; the frame's layout gives it its place and height.
    if (!CWindow::Create(info, 0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, L"", RECT{0, 0, 0, 0},
                         frame, id)) {
        return false;
    }
    toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                               0, 0, Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    // A maximum width lets long tool tips wrap instead of running across the screen.
    if (toolTip_ != nullptr) SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, S(300));
    return true;
}

int CRibbonBar::Height() const { return S(kTabRowHeight + kBodyHeight); }

void CRibbonBar::SetApplicationButton(UINT bitmapId, SIZE size, std::wstring toolTip, std::wstring textAndKeyTip) {
    applicationImage_.Load(bitmapId, size);
    applicationSize_ = size;
    applicationToolTip_ = std::move(toolTip);
    std::wstring text;
    // Only the key tip is kept; the text part is dropped.
    SplitKeyTip(textAndKeyTip, text, applicationKeyTip_);
    RecalcLayout();
}

CRibbonMainCategory& CRibbonBar::AddMainCategory(std::wstring name, UINT smallImagesId, UINT largeImagesId,
                                                 SIZE smallSize, SIZE largeSize) {
    // A second call replaces the earlier main category.
    mainCategory_ =
        std::make_unique<CRibbonMainCategory>(std::move(name), smallImagesId, largeImagesId, smallSize, largeSize);
    return *mainCategory_;
}

CRibbonCategory& CRibbonBar::AddCategory(std::wstring name, UINT smallImagesId, UINT largeImagesId, SIZE smallSize,
                                         SIZE largeSize) {
    categories_.push_back(
        std::make_unique<CRibbonCategory>(std::move(name), smallImagesId, largeImagesId, smallSize, largeSize));
    return *categories_.back();
}

void CRibbonBar::AddTabDropDown(UINT id, std::wstring textAndKeyTip, UINT menuId) {
    // PanelImage -1 means the drop-down shows no image.
    TabRowElement element{true, id, L"", L"", menuId, -1};
    SplitKeyTip(textAndKeyTip, element.Text, element.KeyTip);
    tabRow_.push_back(element);
    RecalcLayout();
}

void CRibbonBar::SetPanelImages(UINT bitmapId, SIZE size) { panelImages_.Load(bitmapId, size); }

void CRibbonBar::AddTabButton(UINT id, std::wstring textAndKeyTip, int panelImage) {
    TabRowElement element{false, id, L"", L"", 0, panelImage};
    SplitKeyTip(textAndKeyTip, element.Text, element.KeyTip);
    tabRow_.push_back(element);
    RecalcLayout();
}

void CRibbonBar::SetScheme(const ColorScheme& scheme) {
    scheme_ = &scheme;
    // The orb is built from the scheme's colours, so it is dropped here and rebuilt on the next
    // paint.
    if (orb_ != nullptr) DeleteObject(orb_);
    orb_ = nullptr;
    if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

// Passing false for `recalculate` lets the caller change more before doing the layout and repaint
// itself.
void CRibbonBar::SetWindows7Look(bool on, bool recalculate) {
    windows7_ = on;
    if (recalculate) {
        RecalcLayout();
        if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
    }
}

size_t CRibbonBar::DropDownCount() const {
    return static_cast<size_t>(
        std::count_if(tabRow_.begin(), tabRow_.end(), [](const TabRowElement& e) { return e.DropDown; }));
}

HMENU CRibbonBar::BuildDropDownMenu(size_t index) const {
    const TabRowElement* element = nullptr;
    for (const TabRowElement& e : tabRow_) {
        // The post-decrement runs only for drop-downs, so `index` counts drop-downs alone. With
        // the row [button, drop-down, drop-down], index 1 picks the third element.
        if (e.DropDown && index-- == 0) {
            element = &e;
            break;
        }
    }
    if (element == nullptr) return nullptr;
    HMENU resource = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(element->MenuId));
    if (resource == nullptr) return nullptr;
    // The items are the resource's first popup.
    HMENU popup = GetSubMenu(resource, 0);
    // The popup is detached before the resource menu is destroyed, so it outlives its parent; the
    // caller owns it and must destroy it.
    if (popup != nullptr) RemoveMenu(resource, 0, MF_BYPOSITION);
    DestroyMenu(resource);
    if (popup == nullptr) return nullptr;
    const int count = GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
        const UINT id = GetMenuItemID(popup, i);
        // Separators (id 0) and kNoCommand items keep their resource state, and so does every item
        // when no state source is set.
        if (id == 0 || id == kNoCommand || !stateSource_) continue;
        const RibbonCommandState state = stateSource_(id);
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        item.fMask = MIIM_FTYPE | MIIM_STATE;
        GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &item);
        // Every item with a command gets the radio-check style, so a checked item shows a bullet;
        // enabled and checked come from the state source.
        item.fType |= MFT_RADIOCHECK;
        item.fState = (state.RadioChecked ? MFS_CHECKED : MFS_UNCHECKED) | (state.Enabled ? MFS_ENABLED : MFS_GRAYED);
        SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &item);
    }
    return popup;
}

void CRibbonBar::RecalcLayout() {
    if (Handle() == nullptr) return;
    RECT client{};
    GetClientRect(Handle(), &client);
    HDC dc = GetDC(Handle());
    HGDIOBJ oldFont = SelectObject(dc, RegularFont());

    if (windows7_) {
        // The Windows 7 look uses a fixed 54-pixel button inside the tab row.
        applicationRect_ = RECT{S(3), S(4), S(3) + S(54), S(kTabRowHeight)};
    } else {
        // Other looks take the image's own size, so a tall orb reaches down into the body.
        applicationRect_ = RECT{S(3), S(1), S(3) + applicationSize_.cx, S(1) + applicationSize_.cy};
    }

    // Category tabs run left to right after the application button, each as wide as its name plus
    // 26 pixels.
    int x = applicationRect_.right + (windows7_ ? S(4) : S(8));
    for (auto& category : categories_) {
        const SIZE text = TextExtent(dc, category->name_);
        category->tabRect_ = RECT{x, S(4), x + text.cx + S(26), S(kTabRowHeight)};
        x = category->tabRect_.right + S(2);
    }

    int right = client.right - S(4);
    // Tab-row elements are placed from the right edge inward, so the last one added ends up
    // rightmost.
    for (auto it = tabRow_.rbegin(); it != tabRow_.rend(); ++it) {
        int width = TextExtent(dc, it->Text).cx + S(14);
        if (it->DropDown) width += S(10);
        // Width example at 96 DPI: a 40-pixel label gives 54 pixels, a drop-down makes it 64, and
        // a 16-pixel panel image adds 20 more, for 84. Elements are 2 pixels apart.
        if (it->PanelImage >= 0) width += panelImages_.ImageSize().cx + S(4);
        it->Rect = RECT{right - width, S(4), right, S(kTabRowHeight) - S(2)};
        right -= width + S(2);
    }

    // Panels of the active category, after the application button when it
    // reaches into the body.
    const int bodyTop = S(kTabRowHeight);
    // In the Windows 7 look the button sits in the tab row, so the panels start at the left edge.
    int panelX = windows7_ ? S(4) : applicationRect_.right + S(6);
    const int panelTop = bodyTop + S(3);
    const int panelBottom = bodyTop + S(kBodyHeight) - S(4);
    if (activeCategory_ < categories_.size()) {
        for (auto& panel : categories_[activeCategory_]->panels_) {
            int itemX = panelX + S(3);
            const int itemTop = panelTop + S(3);
            const int itemBottom = panelBottom - S(kPanelCaptionHeight) - S(2);
            for (auto& item : panel->items_) {
                int width = S(kSeparatorWidth);
                if (!item.Separator) {
                    const auto lines = SplitLabel(dc, item.Button.Text);
                    // A large button is as wide as its wider label line plus 12 pixels, at least
                    // 46; separators are 9.
                    width = std::max<int>(S(kLargeButtonMinWidth),
                                          std::max(TextExtent(dc, lines.first).cx, TextExtent(dc, lines.second).cx) +
                                              S(12));
                }
                item.Rect = RECT{itemX, itemTop, itemX + width, itemBottom};
                // Buttons leave a one-pixel gap between them; a separator leaves none.
                itemX += width + (item.Separator ? 0 : S(1));
            }
            const int nameWidth = TextExtent(dc, panel->name_).cx + S(16);
            // A panel widens to fit its caption. A name 60 pixels wide needs 76, even for a single
            // narrow button.
            const int panelRight = std::max(itemX + S(3), panelX + nameWidth);
            panel->rect_ = RECT{panelX, panelTop, panelRight, panelBottom};
            panelX = panelRight + S(3);
        }
    }
    SelectObject(dc, oldFont);
    ReleaseDC(Handle(), dc);
    // The tool-tip areas follow the rectangles just computed.
    UpdateToolTips();
}

void CRibbonBar::UpdateToolTips() {
    if (toolTip_ == nullptr) return;
    // Tools were added with ids 0 to toolCount_ - 1, so deleting by those ids clears all of them.
    for (size_t i = 0; i < toolCount_; ++i) {
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = Handle();
        tool.uId = i;
        SendMessageW(toolTip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    toolCount_ = 0;
    auto add = [&](const RECT& rect, const std::wstring& text) {
        if (text.empty()) return;
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = Handle();
        // Ids are counted only for tools actually added, since empty texts are skipped, so an id
        // is not an item index. TTF_SUBCLASS lets the tool tip watch the ribbon's mouse messages
        // itself.
        tool.uId = toolCount_++;
        tool.rect = rect;
        tool.lpszText = const_cast<wchar_t*>(text.c_str());
        SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    };
    add(applicationRect_, applicationToolTip_);
    if (activeCategory_ < categories_.size()) {
        for (auto& panel : categories_[activeCategory_]->panels_) {
            for (auto& item : panel->items_) {
                if (!item.Separator) add(item.Rect, item.Button.ToolTip);
            }
        }
    }
}

CRibbonBar::HitElement CRibbonBar::HitTest(POINT point) const {
    // The checks run in this order and the first match wins, so the application button takes any
    // point it shares with a panel.
    if (PtInRect(&applicationRect_, point)) return {ElementKind::kApplicationButton};
    for (size_t i = 0; i < categories_.size(); ++i) {
        if (PtInRect(&categories_[i]->tabRect_, point)) return {ElementKind::kCategoryTab, i};
    }
    for (size_t i = 0; i < tabRow_.size(); ++i) {
        if (PtInRect(&tabRow_[i].Rect, point)) {
            return {tabRow_[i].DropDown ? ElementKind::kTabDropDown : ElementKind::kTabButton, i};
        }
    }
    if (activeCategory_ < categories_.size()) {
        const auto& panels = categories_[activeCategory_]->panels_;
        for (size_t p = 0; p < panels.size(); ++p) {
            for (size_t i = 0; i < panels[p]->items_.size(); ++i) {
                const auto& item = panels[p]->items_[i];
                if (!item.Separator && PtInRect(&item.Rect, point)) return {ElementKind::kPanelButton, p, i};
            }
        }
    }
    return {};
}

RECT CRibbonBar::ElementRect(const HitElement& element) const {
    switch (element.Kind) {
    case ElementKind::kApplicationButton: return applicationRect_;
    case ElementKind::kCategoryTab: return categories_[element.Index]->tabRect_;
    case ElementKind::kTabDropDown:
    case ElementKind::kTabButton: return tabRow_[element.Index].Rect;
    case ElementKind::kPanelButton:
        // For panel buttons, Index is the panel and SubIndex the item, both within the active
        // category.
        return categories_[activeCategory_]->panels_[element.Index]->items_[element.SubIndex].Rect;
    case ElementKind::kNone: break;
    }
    return RECT{};
}

std::vector<std::pair<std::wstring, RECT>> CRibbonBar::ElementRects() const {
    std::vector<std::pair<std::wstring, RECT>> rects;
    // Names: "app", "tab:" plus the category name, a command id as decimal text, or the text of a
    // tab-row element that has no command.
    rects.emplace_back(L"app", applicationRect_);
    for (const auto& category : categories_) rects.emplace_back(L"tab:" + category->name_, category->tabRect_);
    if (activeCategory_ < categories_.size()) {
        for (const auto& panel : categories_[activeCategory_]->panels_) {
            for (const auto& item : panel->items_) {
                if (!item.Separator) rects.emplace_back(std::to_wstring(item.Button.Id), item.Rect);
            }
        }
    }
    for (const TabRowElement& element : tabRow_) {
        rects.emplace_back(element.Id == kNoCommand ? element.Text : std::to_wstring(element.Id), element.Rect);
    }
    return rects;
}

void CRibbonBar::InvalidateElement(const HitElement& element) {
    if (element.Kind == ElementKind::kNone || Handle() == nullptr) return;
    RECT rect = ElementRect(element);
    // Grown by 2 pixels so borders and faces drawn at the rectangle's edge are repainted too.
    InflateRect(&rect, S(2), S(2));
    InvalidateRect(Handle(), &rect, FALSE);
}

void CRibbonBar::Activate(const HitElement& element) {
    switch (element.Kind) {
    case ElementKind::kApplicationButton: ShowApplicationMenu(); break;
    case ElementKind::kCategoryTab:
        // A new category brings other panels, so the layout and tool tips are rebuilt before the
        // repaint.
        if (activeCategory_ != element.Index) {
            activeCategory_ = element.Index;
            RecalcLayout();
            InvalidateRect(Handle(), nullptr, FALSE);
        }
        break;
    case ElementKind::kTabDropDown: {
        size_t dropDown = 0;
        // Converts the element's position in the tab row into its drop-down number. In [button,
        // drop-down, button, drop-down], Index 3 gives 1.
        for (size_t i = 0; i < element.Index; ++i) dropDown += tabRow_[i].DropDown ? 1 : 0;
        OpenDropDown(dropDown);
        break;
    }
    case ElementKind::kTabButton:
        if (tabRow_[element.Index].Id != kNoCommand) {
            // Commands are posted, not sent, so they run after the current mouse or key handling
            // has returned.
            PostMessageW(owner_, WM_COMMAND, MAKEWPARAM(tabRow_[element.Index].Id, 0), 0);
        }
        break;
    case ElementKind::kPanelButton: {
        const UINT id = categories_[activeCategory_]->panels_[element.Index]->items_[element.SubIndex].Button.Id;
        if (id != kNoCommand) PostMessageW(owner_, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        break;
    }
    case ElementKind::kNone: break;
    }
}

void CRibbonBar::OpenDropDown(size_t index) {
    HMENU menu = BuildDropDownMenu(index);
    if (menu == nullptr) return;
    size_t element = 0;
    // The reverse of the count in Activate: finds the tab-row position of drop-down number
    // `index`.
    for (size_t seen = 0; element < tabRow_.size(); ++element) {
        if (tabRow_[element].DropDown && seen++ == index) break;
    }
    const HitElement dropDown{ElementKind::kTabDropDown, element};
    pressed_ = dropDown;
    InvalidateElement(dropDown);
    // Paints the pressed look at once, because TrackPopupMenuEx then runs its own modal loop until
    // the menu closes.
    UpdateWindow(Handle());
    RECT rect = tabRow_[element].Rect;
    MapWindowPoints(Handle(), nullptr, reinterpret_cast<POINT*>(&rect), 2);
    // The menu opens below the element's left edge, in screen coordinates. TPM_RETURNCMD makes the
    // call return the chosen id, 0 when dismissed, instead of sending WM_COMMAND to the ribbon.
    const UINT command = static_cast<UINT>(
        TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_LEFTBUTTON, rect.left, rect.bottom,
                         Handle(), nullptr));
    DestroyMenu(menu);
    pressed_ = {};
    InvalidateElement(dropDown);
    // A chosen id is forwarded to the frame as an ordinary command.
    if (command != 0) PostMessageW(owner_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void CRibbonBar::ShowApplicationMenu() {
    // Only one menu at a time, and none without a main category.
    if (mainCategory_ == nullptr || applicationMenu_ != nullptr) return;
    // The close callback posts rather than acting directly, so the menu is destroyed later from
    // the ribbon's own message handling, not inside a call into the menu.
    applicationMenu_ = std::make_unique<CRibbonApplicationMenu>(
        owner_, *mainCategory_, *scheme_, [this] { PostMessageW(Handle(), WM_RIBBON_MENU_CLOSED, 0, 0); });
    pressed_ = {ElementKind::kApplicationButton};
    InvalidateElement(pressed_);
    // The Windows 7 look opens below the button; other looks open below the tab row.
    POINT topLeft{applicationRect_.left, windows7_ ? applicationRect_.bottom : S(kTabRowHeight)};
    ClientToScreen(Handle(), &topLeft);
    // If the popup can't be created, the menu object and the pressed look are dropped.
    if (!applicationMenu_->Show(topLeft)) {
        applicationMenu_.reset();
        pressed_ = {};
    }
}

void CRibbonBar::OnMouseMove(POINT point) {
    // Mouse tracking is requested once per entry, so WM_MOUSELEAVE arrives; HandleMessage clears
    // tracking_ on leave so the next move asks again.
    if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, Handle(), 0};
        tracking_ = TrackMouseEvent(&track) != FALSE;
    }
    const HitElement hot = HitTest(point);
    // Both the old and the new hot element are repainted.
    if (!(hot == hot_)) {
        InvalidateElement(hot_);
        hot_ = hot;
        InvalidateElement(hot_);
    }
}

void CRibbonBar::OnLeftButtonDown(POINT point) {
    // Any click inside the ribbon ends key-tip mode.
    HideKeyTips();
    const HitElement element = HitTest(point);
    switch (element.Kind) {
    case ElementKind::kApplicationButton:
    case ElementKind::kTabDropDown:
    case ElementKind::kCategoryTab:
        // Menus open on the press, as menu bars do.
        Activate(element);
        break;
    case ElementKind::kPanelButton:
    case ElementKind::kTabButton:
        // Buttons capture the mouse and fire on release, in OnLeftButtonUp.
        pressed_ = element;
        SetCapture(Handle());
        InvalidateElement(element);
        break;
    case ElementKind::kNone: break;
    }
}

void CRibbonBar::OnLeftButtonUp(POINT point) {
    // Only a pressed button or tab-row button ends here; menus and tabs already acted on the
    // press.
    if (pressed_.Kind != ElementKind::kPanelButton && pressed_.Kind != ElementKind::kTabButton) return;
    const HitElement pressed = pressed_;
    // pressed_ is cleared before ReleaseCapture, so the WM_CAPTURECHANGED this causes finds
    // nothing pressed.
    pressed_ = {};
    if (GetCapture() == Handle()) ReleaseCapture();
    InvalidateElement(pressed);
    // The command fires only when the button is released over the element it was pressed on;
    // dragging off it cancels.
    if (HitTest(point) == pressed) Activate(pressed);
}

void CRibbonBar::ShowKeyTips() {
    if (keyTipsShown_) return;
    keyTipsShown_ = true;
    InvalidateRect(Handle(), nullptr, FALSE);
}

void CRibbonBar::HideKeyTips() {
    // Any hide also ends a pending Alt-alone press.
    altAlone_ = false;
    if (!keyTipsShown_) return;
    keyTipsShown_ = false;
    if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, FALSE);
}

std::wstring CRibbonBar::VisibleKeyTips() const {
    // The application's tip comes first, then the tab row's, joined by commas, as in "F,H"; the
    // result is empty while tips are hidden.
    if (!keyTipsShown_) return L"";
    std::wstring tips = applicationKeyTip_;
    for (const TabRowElement& element : tabRow_) {
        if (element.KeyTip.empty()) continue;
        if (!tips.empty()) tips += L",";
        tips += element.KeyTip;
    }
    return tips;
}

bool CRibbonBar::ActivateKeyTip(wchar_t key) {
    // Virtual-key codes of letters and digits are their upper-case characters;
    // other keys (F4 is 0x73, an 's') are no key tips.
    if (!IsLetterOrDigitKey(key)) return false;
    const wchar_t letter = static_cast<wchar_t>(std::towlower(key));
    // Only one-character tips match, compared without regard to case.
    auto matches = [&](const std::wstring& tip) { return tip.size() == 1 && std::towlower(tip[0]) == letter; };
    if (matches(applicationKeyTip_)) {
        HideKeyTips();
        ShowApplicationMenu();
        return true;
    }
    for (size_t i = 0; i < tabRow_.size(); ++i) {
        if (!matches(tabRow_[i].KeyTip)) continue;
        HideKeyTips();
        if (tabRow_[i].DropDown) {
            // Opened from the keyboard: start on the first item.
            PostMessageW(Handle(), WM_KEYDOWN, VK_DOWN, 0);
        }
        // For a drop-down, the posted VK_DOWN is already waiting in the queue when the drop-down's
        // menu loop starts.
        Activate({tabRow_[i].DropDown ? ElementKind::kTabDropDown : ElementKind::kTabButton, i});
        return true;
    }
    return false;
}

bool CRibbonBar::PreTranslateMessage(const MSG& message) {
    if (Handle() == nullptr) return false;
    switch (message.message) {
    case WM_KEYDOWN:
        // While the application menu is open, it gets every key; HandleKey always reports the key
        // as used.
        if (applicationMenu_ != nullptr) return applicationMenu_->HandleKey(static_cast<UINT>(message.wParam));
        if (keyTipsShown_) {
            // In key-tip mode every key is used up; one that matches no tip also leaves the mode.
            if (!ActivateKeyTip(static_cast<wchar_t>(message.wParam))) HideKeyTips();
            return true;
        }
        return false;
    case WM_SYSKEYDOWN:
        if (message.wParam == VK_MENU) {
            // Bit 30 is set on auto-repeats, so only the first Alt press counts. The message still
            // goes on to dispatch.
            if ((message.lParam & (1 << 30)) == 0) {
                altAlone_ = true;
                if (applicationMenu_ == nullptr) ShowKeyTips();
            }
            return false;
        }
        // Alt together with another key is not Alt alone; a matching tip is activated and used up,
        // and anything else ends key-tip mode.
        altAlone_ = false;
        if (keyTipsShown_ && ActivateKeyTip(static_cast<wchar_t>(message.wParam))) return true;
        HideKeyTips();
        return false;
    case WM_SYSKEYUP:
        if (message.wParam == VK_MENU && altAlone_ && keyTipsShown_) {
            // Alt alone: stay in key-tip mode instead of entering the
            // window menu.
            altAlone_ = false;
            return true;
        }
        // Alt released after Alt plus another key, or without tips shown, ends key-tip mode and
        // passes on.
        if (message.wParam == VK_MENU) HideKeyTips();
        return false;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
        // A click anywhere in the frame's windows ends key-tip mode without using up the click.
        HideKeyTips();
        return false;
    default:
        return false;
    }
}

void CRibbonBar::PaintButtonFace(HDC dc, const RECT& rect, bool hot, bool pressed) {
    // An idle element paints no face, so the background shows through.
    if (!hot && !pressed) return;
    if (scheme_->Classic3D) {
        // In the classic look, hot draws a raised edge and pressed a sunken one.
        Draw3DEdge(dc, rect, !pressed);
        return;
    }
    if (pressed) {
        DrawSoftBox(dc, rect, scheme_->PressedTop, scheme_->PressedBottom, scheme_->PressedBorder);
    } else {
        DrawSoftBox(dc, rect, scheme_->HotTop, scheme_->HotBottom, scheme_->HotBorder);
    }
}

void CRibbonBar::PaintApplicationButton(HDC dc) {
    const RECT& r = applicationRect_;
    const bool hot = hot_.Kind == ElementKind::kApplicationButton;
    const bool pressed = pressed_.Kind == ElementKind::kApplicationButton;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (windows7_) {
        Rgb top = scheme_->AppButtonTop;
        Rgb bottom = scheme_->AppButtonBottom;
        // Hot lightens the face by 18 percent white, pressed by only 5.
        if (hot || pressed) {
            top = MixColors(top, 0xFFFFFF, pressed ? 5 : 18);
            bottom = MixColors(bottom, 0xFFFFFF, pressed ? 5 : 18);
        }
        // One pixel taller, so the box reaches over the line at the top of the body.
        DrawSoftBox(dc, RECT{r.left, r.top, r.right, r.bottom + 1}, top, bottom, scheme_->AppButtonBorder);
        // The image with a drop-down mark beside it, both centred.
        const int image = std::min(height - S(4), S(22));
        const int arrow = S(8);
        // Example at 96 DPI: the button is {3, 4, 57, 26}, so 54 by 22. The image is min(18, 22) =
        // 18 pixels, and the image, a 2-pixel gap and the 8-pixel arrow start at 3 + (54 - 18 - 2
        // - 8) / 2 = 16.
        const int left = r.left + (width - image - S(2) - arrow) / 2;
        applicationImage_.Draw(dc, 0, left, r.top + (height - image) / 2, SIZE{image, image});
        DrawDropArrow(dc, left + image + S(2) + arrow / 2, r.top + height / 2 + 1, 0xFFFFFF);
        return;
    }
    if (scheme_->AppButton == AppButtonShape::kOrb) {
        // The orb is built on first paint and kept until the scheme changes or the ribbon is
        // destroyed.
        if (orb_ == nullptr) {
            orb_ = CreateOrbBitmap(std::min(width, height), scheme_->AppButtonTop, scheme_->AppButtonBottom,
                                   scheme_->AppButtonBorder);
        }
        DrawAlphaBitmap(dc, orb_, r.left, r.top);
        if (hot || pressed) {
            // A warm glow over the face while the mouse is on it.
            HBITMAP glow = CreateOrbBitmap(std::min(width, height) - S(6), pressed ? scheme_->PressedTop : 0xFFF3C8,
                                           pressed ? scheme_->PressedBottom : 0xFFCF5A,
                                           pressed ? scheme_->PressedBottom : 0xFFCF5A);
            // A smaller orb, 6 pixels narrower and inset by 3, is built for each hot or pressed
            // paint and deleted right after.
            DrawAlphaBitmap(dc, glow, r.left + S(3), r.top + S(3));
            if (glow != nullptr) DeleteObject(glow);
        }
    } else {
        RECT face = r;
        if (scheme_->Classic3D) {
            FillSolid(dc, face, scheme_->AppButtonTop);
            Draw3DEdge(dc, face, !pressed);
        } else if (hot || pressed) {
            PaintButtonFace(dc, face, hot, pressed);
        } else {
            DrawSoftBox(dc, face, scheme_->AppButtonTop, scheme_->AppButtonBottom, scheme_->AppButtonBorder);
        }
    }
    // The image is drawn over the face at its own size.
    applicationImage_.Draw(dc, 0, r.left, r.top);
}

void CRibbonBar::PaintTabs(HDC dc) {
    for (size_t i = 0; i < categories_.size(); ++i) {
        const auto& category = *categories_[i];
        RECT rect = category.tabRect_;
        const bool active = i == activeCategory_;
        if (active) {
            if (scheme_->Classic3D) {
                FillSolid(dc, rect, scheme_->BodyTop);
                DrawLine(dc, rect.left, rect.bottom, rect.left, rect.top, 0xFFFFFF);
                DrawLine(dc, rect.left, rect.top, rect.right - 1, rect.top, 0xFFFFFF);
                DrawLine(dc, rect.right - 1, rect.top, rect.right - 1, rect.bottom, 0x808080);
            } else {
                // The fill runs one row past the tab's bottom and no bottom border is drawn, so
                // the active tab joins the body.
                FillVerticalGradient(dc, RECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom + 1},
                                     scheme_->ActiveTabTop, scheme_->BodyTop);
                DrawLine(dc, rect.left, rect.bottom, rect.left, rect.top + 1, scheme_->ActiveTabBorder);
                DrawLine(dc, rect.left + 1, rect.top, rect.right - 1, rect.top, scheme_->ActiveTabBorder);
                DrawLine(dc, rect.right - 1, rect.top + 1, rect.right - 1, rect.bottom + 1, scheme_->ActiveTabBorder);
            }
        } else if (hot_.Kind == ElementKind::kCategoryTab && hot_.Index == i) {
            // Inactive tabs get a face only while hot.
            DrawSoftBox(dc, rect, MixColors(scheme_->TabRowTop, 0xFFFFFF, 40), scheme_->TabRowBottom,
                        scheme_->ActiveTabBorder);
        }
        DrawTextIn(dc, category.name_, rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                   active ? scheme_->ActiveTabText : scheme_->TabText);
    }
}

void CRibbonBar::PaintPanels(HDC dc) {
    if (activeCategory_ >= categories_.size()) return;
    const CRibbonCategory& category = *categories_[activeCategory_];
    for (size_t p = 0; p < category.panels_.size(); ++p) {
        const CRibbonPanel& panel = *category.panels_[p];
        const RECT& pr = panel.rect_;
        // The caption strip fills the lowest 17 pixels inside the panel's border.
        const RECT caption{pr.left + 1, pr.bottom - S(kPanelCaptionHeight), pr.right - 1, pr.bottom - 1};
        if (scheme_->Classic3D) {
            Draw3DEdge(dc, pr, true);
            FillSolid(dc, caption, scheme_->PanelCaptionTop);
        } else {
            // The panel face is a lighter form of the body's gradient.
            DrawSoftBox(dc, pr, MixColors(scheme_->BodyTop, 0xFFFFFF, 35), MixColors(scheme_->BodyBottom, 0xFFFFFF, 20),
                        scheme_->PanelSeparator);
            FillVerticalGradient(dc, caption, scheme_->PanelCaptionTop, scheme_->PanelCaptionBottom);
        }
        DrawTextIn(dc, panel.name_, caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                   scheme_->PanelCaptionText);

        for (size_t i = 0; i < panel.items_.size(); ++i) {
            const auto& item = panel.items_[i];
            const RECT& r = item.Rect;
            if (item.Separator) {
                const int x = (r.left + r.right) / 2;
                DrawLine(dc, x, r.top + S(2), x, r.bottom - S(2), scheme_->PanelSeparator);
                // Outside the classic look, a white line beside the separator makes it look
                // etched.
                if (!scheme_->Classic3D) DrawLine(dc, x + 1, r.top + S(2), x + 1, r.bottom - S(2), 0xFFFFFF);
                continue;
            }
            const HitElement self{ElementKind::kPanelButton, p, i};
            PaintButtonFace(dc, r, hot_ == self, pressed_ == self);
            const SIZE imageSize = category.largeImages_.ImageSize();
            // The large image is centred across the button, 4 pixels below its top; an index
            // outside the strip draws nothing.
            category.largeImages_.Draw(dc, item.Button.LargeImage, (r.left + r.right - imageSize.cx) / 2, r.top + S(4));
            const auto lines = SplitLabel(dc, item.Button.Text);
            // "Ag" has both tall and descending letters, which gives a full line height for the
            // two label lines.
            const int lineHeight = TextExtent(dc, L"Ag").cy;
            RECT line{r.left, r.top + S(4) + imageSize.cy + S(3), r.right, 0};
            line.bottom = line.top + lineHeight;
            DrawTextIn(dc, lines.first, line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX, scheme_->ButtonText);
            OffsetRect(&line, 0, lineHeight);
            DrawTextIn(dc, lines.second, line, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX, scheme_->ButtonText);
        }
    }
}

void CRibbonBar::PaintTabRowElements(HDC dc) {
    for (size_t i = 0; i < tabRow_.size(); ++i) {
        const TabRowElement& element = tabRow_[i];
        const HitElement self{element.DropDown ? ElementKind::kTabDropDown : ElementKind::kTabButton, i};
        PaintButtonFace(dc, element.Rect, hot_ == self, pressed_ == self);
        RECT content = element.Rect;
        // Content starts 7 pixels in; an image, when present, moves the text right by the image
        // width plus 4.
        content.left += S(7);
        if (element.PanelImage >= 0) {
            const SIZE image = panelImages_.ImageSize();
            panelImages_.Draw(dc, element.PanelImage, content.left, (content.top + content.bottom - image.cy) / 2);
            content.left += image.cx + S(4);
        }
        DrawTextIn(dc, element.Text, content, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, scheme_->TabText);
        if (element.DropDown) {
            DrawDropArrow(dc, element.Rect.right - S(10), (element.Rect.top + element.Rect.bottom) / 2,
                          scheme_->TabText);
        }
    }
}

void CRibbonBar::PaintKeyTips(HDC dc) {
    if (!keyTipsShown_) return;
    auto tip = [&](const std::wstring& text, int centerX, int centerY) {
        if (text.empty()) return;
        std::wstring upper = text;
        for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
        const int size = S(kKeyTipSize);
        // A square of 17 pixels at 96 DPI, centred on the given point.
        const RECT box{centerX - size / 2, centerY - size / 2, centerX - size / 2 + size, centerY - size / 2 + size};
        DrawSoftBox(dc, box, scheme_->KeyTipTop, scheme_->KeyTipBottom, scheme_->KeyTipBorder);
        DrawTextIn(dc, upper, box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, scheme_->KeyTipText);
    };
    tip(applicationKeyTip_, (applicationRect_.left + applicationRect_.right) / 2,
        (applicationRect_.top + applicationRect_.bottom) / 2);
    for (const TabRowElement& element : tabRow_) {
        // Tab-row tips are centred on the element's bottom edge, so they straddle it.
        tip(element.KeyTip, (element.Rect.left + element.Rect.right) / 2, element.Rect.bottom);
    }
}

void CRibbonBar::Paint(HDC dc, const RECT& client) {
    const int bodyTop = S(kTabRowHeight);
    // Order matters: each part is drawn over the ones before it, so the application button covers
    // tabs and panels and key tips end up on top.
    FillVerticalGradient(dc, RECT{0, 0, client.right, bodyTop}, scheme_->TabRowTop, scheme_->TabRowBottom);
    const RECT body{0, bodyTop, client.right, client.bottom};
    if (scheme_->Classic3D) {
        FillSolid(dc, body, scheme_->BodyTop);
        DrawLine(dc, 0, bodyTop, client.right, bodyTop, 0xFFFFFF);
    } else {
        FillVerticalGradient(dc, body, scheme_->BodyTop, scheme_->BodyBottom);
        DrawLine(dc, 0, bodyTop, client.right, bodyTop, scheme_->ActiveTabBorder);
    }
    // The body's bottom border line.
    DrawLine(dc, 0, client.bottom - 1, client.right, client.bottom - 1, scheme_->BodyBorder);
    PaintPanels(dc);
    PaintTabs(dc);
    PaintTabRowElements(dc);
    PaintApplicationButton(dc);
    PaintKeyTips(dc);
}

LRESULT CRibbonBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT drawn = 0;
    // Size, erase and paint messages are handled first by the shared self-drawn code; the rest
    // continue below.
    if (HandleSelfDrawnMessage(
            Handle(), message, wParam, [this] { RecalcLayout(); },
            [this](HDC memory, const RECT& client) { Paint(memory, client); }, drawn)) {
        return drawn;
    }
    switch (message) {
    case WM_MOUSEMOVE: OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_MOUSELEAVE:
        // Cleared so the next mouse move requests WM_MOUSELEAVE again.
        tracking_ = false;
        InvalidateElement(hot_);
        hot_ = {};
        return 0;
    case WM_LBUTTONDOWN:
    // A double click counts as a second press, so fast repeated clicks are not lost.
    case WM_LBUTTONDBLCLK: OnLeftButtonDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_LBUTTONUP: OnLeftButtonUp(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_CAPTURECHANGED:
        // Capture taken away by another window cancels a pressed button without running its
        // command.
        if (pressed_.Kind == ElementKind::kPanelButton || pressed_.Kind == ElementKind::kTabButton) {
            InvalidateElement(pressed_);
            pressed_ = {};
        }
        return 0;
    case WM_RIBBON_MENU_CLOSED:
        // The menu posted this from its Close. Destroying it here happens outside the menu's own
        // calls.
        applicationMenu_.reset();
        InvalidateElement({ElementKind::kApplicationButton});
        if (pressed_.Kind == ElementKind::kApplicationButton) pressed_ = {};
        return 0;
    default: return DefaultHandling(message, wParam, lParam);
    }
}

// ---- The application menu ----

namespace {
// Sizes at 96 DPI.
constexpr int kMenuItemHeight = 30;
constexpr int kMenuWidth = 220;
constexpr int kMenuMargin = 6;
}  // namespace

CRibbonApplicationMenu::CRibbonApplicationMenu(HWND owner, const CRibbonMainCategory& category,
                                               const ColorScheme& scheme, std::function<void()> onClosed)
    : owner_(owner), commands_(category.Commands()), scheme_(scheme), onClosed_(std::move(onClosed)) {}

bool CRibbonApplicationMenu::Show(POINT topLeft) {
    itemRects_.clear();
    int y = S(kMenuMargin);
    for (size_t i = 0; i < commands_.size(); ++i) {
        // Items stack 30 pixels apart. With three commands they start at 6, 36 and 66, and the
        // window is 96 + 6 = 102 pixels tall.
        itemRects_.push_back(RECT{S(kMenuMargin), y, S(kMenuWidth) - S(kMenuMargin), y + S(kMenuItemHeight)});
        y += S(kMenuItemHeight);
    }
    const int height = y + S(kMenuMargin);
    WindowClassInfo info;
    info.Name = kApplicationMenuClass;
    // CS_DROPSHADOW gives the popup a shadow.
    info.Style = CS_DROPSHADOW;
    // A topmost tool window owned by the frame, placed at `topLeft` in screen coordinates.
    if (!Create(info, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP, L"", RECT{topLeft.x, topLeft.y,
                topLeft.x + S(kMenuWidth), topLeft.y + height}, owner_, 0)) {
        return false;
    }
    toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                               0, 0, Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    for (size_t i = 0; i < commands_.size() && toolTip_ != nullptr; ++i) {
        if (commands_[i].ToolTip.empty()) continue;
        TOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = Handle();
        // Here tool ids are command indexes.
        tool.uId = i;
        tool.rect = itemRects_[i];
        tool.lpszText = const_cast<wchar_t*>(commands_[i].ToolTip.c_str());
        SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // Shown without activation, so the frame stays active and keys keep reaching the menu through
    // the ribbon's PreTranslateMessage.
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    // Capture makes clicks outside the menu arrive here, where they close it.
    SetCapture(Handle());
    return true;
}

void CRibbonApplicationMenu::Close() {
    // closing_ stops a second run. ReleaseCapture sends WM_CAPTURECHANGED, which calls Close
    // again.
    if (closing_ || Handle() == nullptr) return;
    closing_ = true;
    if (GetCapture() == Handle()) ReleaseCapture();
    ShowWindow(Handle(), SW_HIDE);
    // The window is only hidden here; the owner's callback arranges for the menu to be destroyed.
    onClosed_();
}

// Pairs each command's id with its item rectangle.
std::vector<std::pair<UINT, RECT>> CRibbonApplicationMenu::ItemRects() const {
    std::vector<std::pair<UINT, RECT>> rects;
    for (size_t i = 0; i < commands_.size() && i < itemRects_.size(); ++i) {
        rects.emplace_back(commands_[i].Id, itemRects_[i]);
    }
    return rects;
}

int CRibbonApplicationMenu::ItemAt(POINT point) const {
    for (size_t i = 0; i < itemRects_.size(); ++i) {
        if (PtInRect(&itemRects_[i], point)) return static_cast<int>(i);
    }
    return -1;
}

void CRibbonApplicationMenu::Choose(int item) {
    // Invalid item numbers, including -1 for no hot item, do nothing.
    if (item < 0 || static_cast<size_t>(item) >= commands_.size()) return;
    const UINT id = commands_[static_cast<size_t>(item)].Id;
    // The menu closes before the command is posted.
    Close();
    if (id != kNoCommand) PostMessageW(owner_, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

bool CRibbonApplicationMenu::HandleKey(UINT key) {
    const int count = static_cast<int>(commands_.size());
    switch (key) {
    case VK_ESCAPE: Close(); return true;
    // Arrows wrap around. With four commands and no hot item, Down gives 0, Up from 0 gives 3, and
    // Down from 3 gives 0 again.
    case VK_DOWN: hot_ = count > 0 ? (hot_ + 1) % count : -1; break;
    case VK_UP: hot_ = count > 0 ? (hot_ + count - 1) % count : -1; break;
    case VK_RETURN: Choose(hot_); return true;
    default:
        // Keys that are not letters or digits are used up and ignored.
        if (!IsLetterOrDigitKey(key)) return true;
        // The mnemonic: the letter after the ampersand.
        for (int i = 0; i < count; ++i) {
            const std::wstring& text = commands_[static_cast<size_t>(i)].Text;
            // Only the first ampersand counts: "E&xit" answers to X.
            const size_t amp = text.find(L'&');
            if (amp != std::wstring::npos && amp + 1 < text.size() &&
                std::towupper(text[amp + 1]) == std::towupper(static_cast<wint_t>(key))) {
                Choose(i);
                return true;
            }
        }
        // A letter with no matching mnemonic is still used up.
        return true;
    }
    // Only arrow keys get here, to show the new hot item.
    InvalidateRect(Handle(), nullptr, FALSE);
    return true;
}

void CRibbonApplicationMenu::Paint(HDC dc, const RECT& client) {
    FillVerticalGradient(dc, client, scheme_.BodyTop, scheme_.BodyBottom);
    DrawFrame(dc, client, scheme_.BodyBorder);
    RECT inner = client;
    // The white area sits inside the margin less 2 pixels: 4 pixels in at 96 DPI.
    InflateRect(&inner, -S(kMenuMargin) + 2, -S(kMenuMargin) + 2);
    FillSolid(dc, inner, 0xFFFFFF);
    // A column on the left, where menu items keep their images.
    const int column = inner.left + S(30);
    FillSolid(dc, RECT{inner.left, inner.top, column, inner.bottom}, MixColors(scheme_.BodyTop, 0xFFFFFF, 40));
    DrawLine(dc, column, inner.top, column, inner.bottom, MixColors(scheme_.PanelSeparator, 0xFFFFFF, 40));
    DrawFrame(dc, inner, scheme_.PanelSeparator);
    for (size_t i = 0; i < itemRects_.size(); ++i) {
        RECT r = itemRects_[i];
        InflateRect(&r, -2, -1);
        if (static_cast<int>(i) == hot_) {
            if (scheme_.Classic3D) {
                FillSolid(dc, r, 0x0A246A);
            } else {
                DrawSoftBox(dc, r, scheme_.HotTop, scheme_.HotBottom, scheme_.HotBorder);
            }
        }
        RECT text = r;
        // Text starts 38 pixels in, clear of the image column.
        text.left += S(38);
        // In the classic look the hot item's text is white; otherwise all item text is black.
        SetTextColor(dc, ToColorRef(static_cast<int>(i) == hot_ && scheme_.Classic3D ? 0xFFFFFF : 0x000000));
        DrawTextW(dc, commands_[i].Text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
}

LRESULT CRibbonApplicationMenu::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Nothing to erase: PaintBuffered covers the whole client area.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(Handle(), &paint);
        PaintBuffered(Handle(), dc, [this](HDC memory, const RECT& client) { Paint(memory, client); });
        EndPaint(Handle(), &paint);
        return 0;
    }
    // Clicks don't activate the menu, so the frame keeps activation and focus.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_MOUSEMOVE: {
        // With capture held, mouse positions outside the menu still come here, and ItemAt then
        // finds no item.
        const int hot = ItemAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (hot != hot_) {
            hot_ = hot;
            InvalidateRect(Handle(), nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT client{};
        GetClientRect(Handle(), &client);
        // Under capture, coordinates are relative to the client area even outside it, so PtInRect
        // separates inside from outside.
        if (!PtInRect(&client, point)) Close();  // a click outside ends the menu
        return 0;
    }
    case WM_LBUTTONUP: {
        // Releasing over an item chooses it; releasing elsewhere does nothing.
        const int item = ItemAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (item >= 0) Choose(item);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // lParam names the window gaining capture; losing capture to any other window closes the
        // menu.
        if (reinterpret_cast<HWND>(lParam) != Handle()) Close();
        return 0;
    case WM_DESTROY:
        // The tool tip is owned by the menu window, so it is destroyed with it.
        if (toolTip_ != nullptr) DestroyWindow(toolTip_);
        toolTip_ = nullptr;
        return 0;
    default: return DefaultHandling(message, wParam, lParam);
    }
}

}  // namespace vexilor
