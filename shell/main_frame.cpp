/*
 * Implements the main frame. Create centres the window on the work area, and WM_CREATE builds the
 * view, ribbon, status bar and output pane in that order, failing creation if any child fails. The
 * look read in the constructor is applied once the children exist and is written back to the
 * Workspace section on every change. The ribbon reads the current look through a callback to place
 * its radio mark. Each command is recorded before dispatch, and DescribeState turns the frame's
 * state into name=value lines that OnInspect returns through WM_COPYDATA, while OnCopyData routes
 * incoming texts to the status panes and the log.
 */
#include "shell/main_frame.h"

#include <algorithm>

#include "res/resource.h"
#include "shell/framework/application.h"
#include "shell/framework/drawing.h"
#include "shell/framework/wait_cursor.h"
#include "shell/messages.h"
#include "shell/tarnell_app.h"

namespace vexilor {
namespace {

constexpr wchar_t kFrameClass[] = L"VexilorMainFrame";
constexpr wchar_t kSettingsSection[] = L"Workspace";
constexpr wchar_t kAppLookSetting[] = L"ApplicationLook";

// The output pane: child, visible, clip siblings and children, docked at
// the bottom with its splitter along the top, floating in a multi-pane
// frame where panes can float (here they stay docked).
constexpr DWORD kOutputPaneStyle = 0x56008240;
static_assert(kOutputPaneStyle == (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | kPaneAlignBottom |
                                   kPaneBorderTop | kPaneFloatMulti));

static_assert(ID_VIEW_APPLOOK_WIN_2000 == kLookWindows2000 && ID_VIEW_APPLOOK_WINDOWS_7 == kLookWindows7 &&
              ID_VIEW_APPLOOK_OFF_2007_SILVER == kLookOffice2007Silver);

// Formats as left,top,right,bottom: {10,20,110,220} gives "10,20,110,220".
std::wstring RectText(const RECT& rect) {
    return std::to_wstring(rect.left) + L"," + std::to_wstring(rect.top) + L"," + std::to_wstring(rect.right) + L"," +
           std::to_wstring(rect.bottom);
}

// Gives "face,height", or an empty text when WM_GETFONT returns null (the control uses the system
// font) or GetObjectW fails.
std::wstring FontText(HWND window) {
    LOGFONTW font{};
    auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (handle == nullptr || GetObjectW(handle, sizeof(font), &font) == 0) return L"";
    return std::wstring(font.lfFaceName) + L"," + std::to_wstring(font.lfHeight);
}

// One line per value: line breaks in texts become blanks.
std::wstring OneLine(std::wstring text) {
    std::replace(text.begin(), text.end(), L'\n', L' ');
    std::replace(text.begin(), text.end(), L'\r', L' ');
    return text;
}

}  // namespace

// The stored look is only read here; OnCreate applies it once the children exist.
CMainFrame::CMainFrame() {
    CTarnellApp& app = TheApp();
    app.AppLook = app.Settings().ReadInt(kSettingsSection, kAppLookSetting, kDefaultAppLook);
}

// Only paneIcon_ is destroyed; the class icons come from LoadIconW and a LR_SHARED LoadImageW and
// are not owned by the frame.
CMainFrame::~CMainFrame() {
    if (paneIcon_ != nullptr) DestroyIcon(paneIcon_);
}

bool CMainFrame::Create() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WindowClassInfo info;
    info.Name = kFrameClass;
    info.Icon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    info.SmallIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                   LR_SHARED));
    // The title is the first field of the main frame's string; the document
    // name is never added to it.
    std::wstring title = LoadResourceString(IDR_MAINFRAME);
    // Without a newline, find gives npos and the whole string is kept.
    title = title.substr(0, title.find(L'\n'));

    // This is the fallback if SPI_GETWORKAREA fails. The size is clamped to the work area and
    // centred in it: with a scaled width of 1040 and a work area from 0 to 1920, x = (1920 - 1040)
    // / 2 = 440.
    RECT work{0, 0, 1280, 1024};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = std::min<int>(ScaleForDpi(1040), work.right - work.left);
    const int height = std::min<int>(ScaleForDpi(720), work.bottom - work.top);
    const int x = work.left + (work.right - work.left - width) / 2;
    const int y = work.top + (work.bottom - work.top - height) / 2;
    return CFrameWindow::Create(info, 0, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, title.c_str(),
                                RECT{x, y, x + width, y + height}, nullptr, 0);
}

// A false return makes HandleMessage answer WM_CREATE with -1, which aborts window creation. The
// view is registered as the frame's view window before any bar is added.
bool CMainFrame::OnCreate() {
    if (!view_.Create(Handle(), ID_VIEW_PANE)) return false;
    SetViewWindow(view_.Handle());

    if (!ribbon_.Create(Handle(), ID_RIBBON_BAR)) return false;
    BuildRibbon();
    SetRibbonBar(&ribbon_);

    if (!statusBar_.Create(Handle(), ID_STATUS_BAR)) return false;
    statusBar_.AddElement(ID_STATUSBAR_PANE1, CStatusBar::Alignment::kLeft);
    statusBar_.AddExtendedElement(ID_STATUSBAR_PANE2, CStatusBar::Alignment::kDefault);
    SetStatusBar(&statusBar_);

    if (!output_.Create(LoadResourceString(IDS_OUTPUT_WND), Handle(), RECT{0, 0, 100, 100}, ID_OUTPUT_PANE,
                        kOutputPaneStyle)) {
        return false;
    }
    // The id is kept so DescribeState can report which icon was loaded. The icon is loaded without
    // LR_SHARED, so the destructor must destroy it.
    paneIconId_ = TheApp().HiColorIcons ? IDI_OUTPUT_WND_HC : IDI_OUTPUT_WND;
    paneIcon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(paneIconId_), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    output_.SetIcon(paneIcon_);
    DockPane(&output_);

    // AppLook still holds the value read in the constructor; applying it also writes it back to
    // the settings.
    ApplyAppLook(TheApp().AppLook);
    return true;
}

void CMainFrame::BuildRibbon() {
    const std::wstring& title = TheApp().Title();
    ribbon_.SetApplicationButton(IDB_MAIN, SIZE{45, 45}, L"File", L"\nf");

    CRibbonMainCategory& main =
        ribbon_.AddMainCategory(L"File", IDB_SMALL_IMAGES, IDB_LARGE_IMAGES, SIZE{16, 16}, SIZE{32, 32});
    main.Add(RibbonButton{ID_APP_EXIT, L"E&xit", -1, -1, L"Quit the application"});

    CRibbonCategory& category =
        ribbon_.AddCategory(title, IDB_SMALL_IMAGES, IDB_LARGE_IMAGES, SIZE{16, 16}, SIZE{32, 32});
    CRibbonPanel& panel = category.AddPanel(L"");
    panel.Add(RibbonButton{ID_OPEN_PROCESS, L"Open process", 0, -1, L"Open process"});
    panel.AddSeparator();
    panel.Add(RibbonButton{ID_SCAN_PROCESS, L"Scan", 1, -1, L"Scan process for hooks"});
    panel.Add(RibbonButton{ID_SCAN_ALL, L"Scan all", 2, -1, L"Scan all processes for hooks"});
    panel.AddSeparator();
    panel.Add(RibbonButton{ID_GOTO_ADDRESS, L"Goto", 3, -1, L"Go to a specified address"});

    ribbon_.AddTabDropDown(kNoCommand, L"Style\ns", IDR_THEME_MENU);
    ribbon_.SetPanelImages(IDB_BUTTONS, SIZE{16, 16});
    ribbon_.AddTabButton(ID_APP_ABOUT, L"About\na", 0);

    // The callback reads AppLook whenever the ribbon asks, so the radio mark follows ApplyAppLook
    // without rebuilding the ribbon. Ids outside the look range get a default state.
    ribbon_.SetCommandStateSource([](UINT id) {
        RibbonCommandState state;
        if (id >= kFirstLookCommand && id <= kLastLookCommand) {
            state.RadioChecked = IsAppLookMarked(id, TheApp().AppLook);
        }
        return state;
    });
}

// Any id of the look range arrives here from OnCommand, including 211 to 214, and is stored as it
// is, so the next start reads back exactly this id.
void CMainFrame::ApplyAppLook(std::uint32_t lookId) {
    CWaitCursor wait;
    CTarnellApp& app = TheApp();
    app.AppLook = lookId;

    // The current style is passed in so that an id naming no look keeps it; for example, 212
    // leaves kBlue in place when kBlue was current.
    const AppLookChoice choice = ChooseAppLook(lookId, office2007Style_);
    office2007Style_ = choice.Style;
    threeDimensionalTabs_ = choice.ThreeDTabs;
    // One scheme is shared by the ribbon, the status bar and the output pane, so all three change
    // together.
    const ColorScheme& scheme = SchemeFor(choice.Manager, choice.Style);
    ribbon_.SetScheme(scheme);
    statusBar_.SetScheme(scheme);
    output_.SetLook(scheme, choice.ThreeDTabs);
    ribbon_.SetWindows7Look(choice.Windows7Ribbon, true);

    output_.UpdateFonts();
    // RDW_FRAME and RDW_ALLCHILDREN cover the non-client area and every child, and RDW_UPDATENOW
    // repaints before returning.
    RedrawWindow(Handle(), nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
    app.Settings().WriteInt(kSettingsSection, kAppLookSetting, app.AppLook);
}

void CMainFrame::SetStatusPaneText(bool extended, const std::wstring& text) {
    CStatusBar::Pane* pane = statusBar_.FindPane(extended ? ID_STATUSBAR_PANE2 : ID_STATUSBAR_PANE1);
    if (pane == nullptr || pane->Text == text) return;
    pane->AlmostText = text;
    pane->Text = text;
    // Layout runs before the repaint, so the repaint uses rectangles computed with the new text.
    statusBar_.RecalcLayout();
    RedrawWindow(statusBar_.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CMainFrame::AppendOutputLine(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    output_.AddLogLineV(format, arguments);
    va_end(arguments);
}

// Every id is recorded first, including ones this frame does not handle. View commands return true
// even with no view, so they count as handled; false means the id is not the frame's.
bool CMainFrame::OnCommand(UINT id, UINT notification) {
    commands_.push_back(id);
    if (id >= kFirstLookCommand && id <= kLastLookCommand) {
        ApplyAppLook(id);
        return true;
    }
    CTarnellView* view = ActiveView();
    switch (id) {
    case ID_OPEN_PROCESS:
        if (view != nullptr) view->OpenProcessInteractive();
        return true;
    case ID_GOTO_ADDRESS:
        if (view != nullptr) view->GoToInteractive();
        return true;
    case ID_ACTIVATE_VIEW:
        // Posted rather than sent, so the activation runs after this command handler has returned.
        if (view != nullptr) PostMessageW(view->Handle(), WM_ACTIVATE_LISTING, 0, 0);
        return true;
    case ID_SCAN_PROCESS: {
        CWaitCursor wait;  // the scan of the open process comes here
        return true;
    }
    case ID_SCAN_ALL:       // the scan of all processes comes here
    case ID_MEMORY_MAP:     // the memory map dialog comes here
        return true;
    default: return false;
    }
}

// Fonts are recreated first, then every child and the frame are re-laid out and invalidated. The
// retired fonts are deleted last, after the output pane has switched to the new ones.
void CMainFrame::OnSettingChange() {
    RecreateFonts();
    output_.UpdateFonts();
    ribbon_.RecalcLayout();
    statusBar_.RecalcLayout();
    output_.Tabs().RecalcLayout();
    RecalcLayout();
    RedrawWindow(Handle(), nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
    DeleteRetiredFonts();
}

// Each line is name=value ended by \n. Commands are comma-joined in arrival order, output tabs are
// joined with |, and rectangles use the RectText form. Status texts pass through OneLine so a line
// break cannot split a value.
std::wstring CMainFrame::DescribeState() const {
    std::wstring text;
    auto add = [&](const std::wstring& name, const std::wstring& value) { text += name + L"=" + value + L"\n"; };
    add(L"look", std::to_wstring(TheApp().AppLook));
    add(L"office2007Style", std::to_wstring(static_cast<int>(office2007Style_)));
    add(L"windows7Ribbon", ribbon_.IsWindows7Look() ? L"1" : L"0");
    add(L"threeDimensionalTabs", threeDimensionalTabs_ ? L"1" : L"0");

    // The marks the "Style" menu would show now.
    std::wstring marked;
    // The ids of checked items are comma-joined in menu order, and the built menu is destroyed
    // afterwards.
    if (HMENU menu = ribbon_.BuildDropDownMenu(0)) {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) {
                if (!marked.empty()) marked += L",";
                marked += std::to_wstring(GetMenuItemID(menu, i));
            }
        }
        DestroyMenu(menu);
    }
    add(L"styleMarked", marked);

    std::wstring commands;
    for (UINT id : commands_) commands += (commands.empty() ? L"" : L",") + std::to_wstring(id);
    add(L"commands", commands);
    add(L"viewActivations", std::to_wstring(view_.Activations()));

    for (UINT id : {ID_STATUSBAR_PANE1, ID_STATUSBAR_PANE2}) {
        if (const CStatusBar::Pane* pane = statusBar_.FindPane(id)) {
            const std::wstring name = L"statusPane." + std::to_wstring(id);
            add(name + L".text", OneLine(pane->Text));
            add(name + L".extended", pane->Extended ? L"1" : L"0");
            add(name + L".alignment", pane->TextAlignment == CStatusBar::Alignment::kLeft ? L"left" : L"default");
            add(name + L".rect", RectText(pane->Rect));
        }
    }
    add(L"statusPaints", std::to_wstring(statusBar_.PaintCount()));
    add(L"keyTips", ribbon_.VisibleKeyTips());

    add(L"output.visible", IsWindowVisible(output_.Handle()) ? L"1" : L"0");
    add(L"output.caption", output_.Caption());
    add(L"output.icon", std::to_wstring(paneIconId_));
    std::wstring tabs;
    for (int i = 0; i < output_.Tabs().TabCount(); ++i) {
        tabs += (i == 0 ? L"" : L"|") + output_.Tabs().TabText(i);
    }
    add(L"output.tabs", tabs);
    for (int i = 0; i < output_.Tabs().TabCount(); ++i) {
        add(L"output.tab." + std::to_wstring(i), RectText(output_.Tabs().TabRect(i)));
    }
    add(L"output.closeButton", RectText(output_.CloseButtonRect()));
    add(L"output.height", std::to_wstring(output_.DockedHeight()));
    add(L"output.activeTab", std::to_wstring(output_.Tabs().ActiveTab()));
    add(L"output.fontUpdates", std::to_wstring(output_.FontUpdates()));
    add(L"output.logFont", FontText(output_.LogList()));
    add(L"output.treeFont", FontText(output_.ResultTree()));

    for (const auto& [name, rect] : ribbon_.ElementRects()) add(L"ribbon." + name, RectText(rect));
    // Application menu item rectangles appear only while that menu is open.
    if (const CRibbonApplicationMenu* menu = ribbon_.OpenApplicationMenu()) {
        for (const auto& [id, rect] : menu->ItemRects()) add(L"applicationMenu." + std::to_wstring(id), RectText(rect));
    }
    return text;
}

// cbData counts the characters times sizeof(wchar_t), so no terminating null is sent. The send is
// synchronous, so the local text stays valid for the transfer; it waits at most 10 seconds and
// returns early if the requester is hung.
void CMainFrame::OnInspect(HWND requester) {
    const std::wstring text = DescribeState();
    COPYDATASTRUCT data{INSPECT_REPLY, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                        const_cast<wchar_t*>(text.c_str())};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(requester, WM_COPYDATA, reinterpret_cast<WPARAM>(Handle()), reinterpret_cast<LPARAM>(&data),
                        SMTO_ABORTIFHUNG, 10000, &result);
}

// Dividing the byte count by sizeof(wchar_t) means the text need not end in a null, and a trailing
// odd byte is dropped.
bool CMainFrame::OnCopyData(const COPYDATASTRUCT& data) {
    const std::wstring text(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
    switch (data.dwData) {
    case INSPECT_SET_STATUS_MAIN: SetStatusPaneText(false, text); return true;
    case INSPECT_SET_STATUS_EXTENDED: SetStatusPaneText(true, text); return true;
    // The text goes in as a %s argument, so a % inside it is printed rather than read as a format.
    case INSPECT_APPEND_OUTPUT: AppendOutputLine(L"%s", text.c_str()); return true;
    default: return false;
    }
}

// The base handles WM_SETTINGCHANGE first; the frame rebuilds fonts and layout afterwards and
// returns the base's result. For WM_COPYDATA, an unknown dwData returns FALSE without reaching the
// base.
LRESULT CMainFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: return OnCreate() ? 0 : -1;
    case WM_SETTINGCHANGE: {
        const LRESULT result = CFrameWindow::HandleMessage(message, wParam, lParam);
        OnSettingChange();
        return result;
    }
    case WM_INSPECT_FRAME: OnInspect(reinterpret_cast<HWND>(wParam)); return 1;
    case WM_COPYDATA: return OnCopyData(*reinterpret_cast<const COPYDATASTRUCT*>(lParam)) ? TRUE : FALSE;
    default: return CFrameWindow::HandleMessage(message, wParam, lParam);
    }
}

}  // namespace vexilor
