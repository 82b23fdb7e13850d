// vexilor.exe as a user sees it, driven from outside: the title, the
// ribbon's commands and buttons, the looks and their setting, the status
// bar, the output pane, the accelerators, the about box and exit. State is
// read through the frame's inspection interface and the windows
// themselves; the stored look through the registry of the test prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/win32/shell_driver.h"
#include "version.h"

namespace vexilor::test {
namespace {

// Command ids the tests post, click and press; the same ids appear in the accelerator table
// checked in the resources test.
constexpr UINT kOpenProcess = 310;
constexpr UINT kScanProcess = 312;
constexpr UINT kScanAll = 313;
constexpr UINT kMemoryMap = 314;
constexpr UINT kActivateView = 32771;
constexpr UINT kGotoAddress = 32773;
constexpr UINT kAbout = 57664;
constexpr UINT kExit = 57665;

// Each test starts vexilor.exe with a known stored look and ends it.
class ShellTest : public ::testing::Test {
protected:
    // The stored look is set or removed before the process starts, and waiting for the "look" key
    // means the frame already answers its inspection message; an empty state means it never did
    // within the wait.
    void StartWithLook(std::optional<DWORD> look) {
        if (look) {
            SetStoredLook(*look);
        } else {
            DeleteStoredLook();
        }
        std::string error;
        ASSERT_TRUE(app_.Start(error)) << error;
        state_ = app_.WaitFor([](const FrameState& s) { return s.count(L"look") != 0; });
        ASSERT_FALSE(state_.empty()) << "the frame does not answer its inspection message";
    }

    // An absent key becomes "<missing>", so a comparison fails with a readable value instead of
    // throwing as at() would.
    std::wstring Get(const FrameState& state, const std::wstring& name) {
        const auto found = state.find(name);
        return found == state.end() ? L"<missing>" : found->second;
    }

    // Posts the command and waits until the frame has handled it.
    FrameState Command(UINT id) {
        // Counting the commands already logged makes the wait end on exactly this one, for example
        // 3 logged before means waiting for 4.
        const size_t before = VexilorProcess::Commands(app_.Inspect()).size();
        app_.PostCommand(id);
        return app_.WaitForCommands(before + 1);
    }

    VexilorProcess app_;
    FrameState state_;
};

// An extended dialog template (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX items).
struct DialogItem {
    // Rect holds x, y, cx and cy in dialog units, in template order.
    DWORD Style = 0;
    std::array<short, 4> Rect{};
    DWORD Id = 0;
    WORD ClassAtom = 0;
    std::wstring Text;
    WORD ResourceId = 0;  // when the text is an ordinal (an icon's id)
};

struct DialogTemplate {
    std::array<short, 4> Size{};
    std::wstring Caption;
    WORD FontSize = 0;
    std::wstring FontName;
    std::vector<DialogItem> Items;
};

// Walks the template with the cursor `at`; word() yields 0 past the end but still advances, so a
// truncated template gives zero or empty fields instead of reading beyond `length`, and every
// string ends at its first zero unit.
DialogTemplate ParseDialogTemplate(const std::uint8_t* data, size_t length) {
    DialogTemplate dialog;
    size_t at = 0;
    auto word = [&] {
        WORD value = 0;
        if (at + 2 <= length) std::memcpy(&value, data + at, 2);
        at += 2;
        return value;
    };
    // The low word comes first, as the template stores values little-endian.
    auto dword = [&] { return static_cast<DWORD>(word() | (static_cast<DWORD>(word()) << 16)); };
    auto text = [&] {
        std::wstring value;
        for (WORD c = word(); c != 0 && at <= length; c = word()) value.push_back(static_cast<wchar_t>(c));
        return value;
    };
    // A string, or 0xFFFF and an ordinal.
    auto textOrOrdinal = [&](WORD& ordinal) {
        // The two marker bytes are checked before anything is read, so when they are absent the
        // cursor is still at the start of the string for text().
        if (at + 2 <= length && data[at] == 0xFF && data[at + 1] == 0xFF) {
            at += 2;
            ordinal = word();
            return std::wstring();
        }
        return text();
    };
    // Anything but version 1 with the 0xFFFF signature returns an empty dialog, so the checks that
    // follow fail instead of misreading another template layout.
    if (word() != 1 || word() != 0xFFFF) return dialog;  // version 1, extended
    dword();                                           // help id
    dword();                                           // extended style
    const DWORD style = dword();
    const WORD count = word();
    for (short& v : dialog.Size) v = static_cast<short>(word());
    WORD ordinal = 0;
    // The menu and class are only skipped; the one ordinal variable takes either value and is then
    // discarded.
    textOrOrdinal(ordinal);  // menu
    textOrOrdinal(ordinal);  // class
    dialog.Caption = text();
    // The font block is present only when the dialog style asks for a font, so without those bits
    // FontSize and FontName stay empty.
    if (style & (DS_SETFONT | DS_SHELLFONT)) {
        dialog.FontSize = word();
        word();  // weight
        word();  // italic, character set
        dialog.FontName = text();
    }
    for (WORD i = 0; i < count; ++i) {
        // Each item starts on a DWORD boundary, so the cursor is rounded up to a multiple of 4,
        // for example 0x4E becomes 0x50.
        at = (at + 3) & ~static_cast<size_t>(3);
        DialogItem item;
        dword();  // help id
        dword();  // extended style
        item.Style = dword();
        for (short& v : item.Rect) v = static_cast<short>(word());
        item.Id = dword();
        textOrOrdinal(item.ClassAtom);
        item.Text = textOrOrdinal(item.ResourceId);
        // The creation-data word is its byte count, which is skipped whole.
        at += word();  // creation data
        dialog.Items.push_back(item);
    }
    return dialog;
}

// Texts longer than 511 characters come back cut by the fixed buffer.
std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

std::wstring ClassName(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

// Opening, going to an address, switching looks and activating the view must all leave the frame's
// caption at "Vexilor".
TEST_F(ShellTest, TitleIsVexilorAndStaysSo) {
    StartWithLook(217);
    EXPECT_EQ(WindowText(app_.Frame()), L"Vexilor");
    for (UINT id : {kOpenProcess, kGotoAddress, 219u, 216u, kActivateView}) Command(id);
    EXPECT_EQ(WindowText(app_.Frame()), L"Vexilor");
}

// With no stored look the program starts with 217, marks it in the Style menu, sets Office 2007
// style 3 and writes 217 back as the stored look.
TEST_F(ShellTest, NoStoredLookStartsWithSilverAndStoresIt) {
    StartWithLook(std::nullopt);
    EXPECT_EQ(Get(state_, L"look"), L"217");
    EXPECT_EQ(Get(state_, L"styleMarked"), L"217");
    EXPECT_EQ(Get(state_, L"office2007Style"), L"3");
    EXPECT_EQ(StoredLook(), 217u);
}

TEST_F(ShellTest, StoredLook212MarksNoStyle) {
    StartWithLook(212);
    // 212 is not among the Style menu's ids, 215 to 219, so the look is taken as stored yet no
    // menu item is marked.
    EXPECT_EQ(Get(state_, L"look"), L"212");
    EXPECT_EQ(Get(state_, L"styleMarked"), L"");
    EXPECT_EQ(Get(state_, L"windows7Ribbon"), L"0");
    // The Office 2007 manager with its colour style unchanged (blue at start).
    EXPECT_EQ(Get(state_, L"office2007Style"), L"0");
    EXPECT_EQ(StoredLook(), 212u);
}

struct StoredLookCase {
    DWORD look;
    const wchar_t* threeDimensionalTabs;
};

class StoredLookTest : public ShellTest, public ::testing::WithParamInterface<StoredLookCase> {};

// Runs for looks outside the Style menu; 999 matches no menu id and is still kept as stored, and
// only 207 turns the three-dimensional tabs on.
TEST_P(StoredLookTest, StartsWithTheStoredLookAndMarksNoStyleItem) {
    StartWithLook(GetParam().look);
    EXPECT_EQ(Get(state_, L"look"), std::to_wstring(GetParam().look));
    EXPECT_EQ(Get(state_, L"styleMarked"), L"");
    EXPECT_EQ(Get(state_, L"windows7Ribbon"), L"0");
    EXPECT_EQ(Get(state_, L"threeDimensionalTabs"), GetParam().threeDimensionalTabs);
    EXPECT_EQ(StoredLook(), GetParam().look);
}

// The name generator gives each case a readable suffix such as Look205.
INSTANTIATE_TEST_SUITE_P(ClassicLooks, StoredLookTest,
                         ::testing::Values(StoredLookCase{205, L"0"}, StoredLookCase{207, L"1"},
                                           StoredLookCase{210, L"0"}, StoredLookCase{999, L"0"}),
                         [](const auto& info) { return "Look" + std::to_string(info.param.look); });

// One Style menu choice and the frame state expected after it; a null screenshot means no picture
// is saved for that step.
struct StyleCase {
    UINT id;
    const wchar_t* office2007Style;  // after the change
    const wchar_t* windows7Ribbon;
    const wchar_t* screenshot;
};

TEST_F(ShellTest, ChoosingEachStyleStoresAndMarksIt) {
    StartWithLook(217);
    // The cases run in order on one process, so each starts from the previous case's look; the
    // last one therefore checks leaving 219.
    const StyleCase cases[] = {
        {215, L"0", L"0", L"vexilor-215-office2007-blue.png"},
        {216, L"1", L"0", L"vexilor-216-office2007-black.png"},
        {217, L"3", L"0", L"vexilor-217-office2007-silver.png"},
        {218, L"2", L"0", L"vexilor-218-office2007-aqua.png"},
        {219, L"2", L"1", L"vexilor-219-windows7.png"},
        // Leaving Windows 7 switches the ribbon's Windows 7 look off again.
        {216, L"1", L"0", nullptr},
    };
    // Creating a folder that already exists fails and is ignored; only the screenshot saves report
    // failure.
    CreateDirectoryW(VEXILOR_SCREENSHOT_DIR, nullptr);
    // The status panes and the output pane get text before the loop so that every screenshot shows
    // them filled.
    app_.SetStatusPaneText(false, L"Ready");
    app_.SetStatusPaneText(true, L"kernel32.dll!Sleep+010h");
    app_.AppendOutputLine(L"Cannot load file: C:\\windows\\system32\\example.dll...");
    for (const StyleCase& c : cases) {
        // Command returns only once the frame has logged this command, so the state and stored
        // look read next reflect the change.
        const FrameState state = Command(c.id);
        EXPECT_EQ(Get(state, L"look"), std::to_wstring(c.id)) << c.id;
        EXPECT_EQ(Get(state, L"styleMarked"), std::to_wstring(c.id)) << c.id;
        EXPECT_EQ(Get(state, L"office2007Style"), c.office2007Style) << c.id;
        EXPECT_EQ(Get(state, L"windows7Ribbon"), c.windows7Ribbon) << c.id;
        EXPECT_EQ(StoredLook(), c.id);
        if (c.screenshot != nullptr) {
            EXPECT_TRUE(app_.SaveScreenshot(std::wstring(VEXILOR_SCREENSHOT_DIR) + L"\\" + c.screenshot)) << c.id;
        }
    }
}

TEST_F(ShellTest, RibbonCommandsReachTheFrame) {
    StartWithLook(217);
    // Four commands are posted without waiting in between and must be logged in posting order;
    // only the entries after `before` are compared.
    const size_t before = VexilorProcess::Commands(state_).size();
    for (UINT id : {kOpenProcess, kScanProcess, kScanAll, kGotoAddress}) app_.PostCommand(id);
    const FrameState state = app_.WaitForCommands(before + 4);
    const std::vector<UINT> commands = VexilorProcess::Commands(state);
    ASSERT_GE(commands.size(), before + 4);
    EXPECT_EQ(std::vector<UINT>(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end()),
              (std::vector<UINT>{kOpenProcess, kScanProcess, kScanAll, kGotoAddress}));
}

TEST_F(ShellTest, ClickingTheRibbonsButtonsSendsTheirCommands) {
    StartWithLook(217);
    HWND ribbon = FindWindowExW(app_.Frame(), nullptr, L"VexilorRibbonBar", nullptr);
    ASSERT_NE(ribbon, nullptr);
    const UINT buttons[] = {kOpenProcess, kScanProcess, kScanAll, kGotoAddress};
    // The buttons sit left to right in the ribbon's order.
    LONG previousRight = 0;
    for (UINT id : buttons) {
        // Each button's rectangle comes from the inspection state under "ribbon.<id>", and its
        // centre is where the click is sent on the ribbon window.
        const RECT rect = ParseRect(Get(state_, L"ribbon." + std::to_wstring(id)));
        ASSERT_LT(rect.left, rect.right) << id;
        // Each button must start at or right of the previous one's right edge, so the buttons
        // neither overlap nor appear out of order.
        EXPECT_GE(rect.left, previousRight) << id;
        previousRight = rect.right;
        const size_t before = VexilorProcess::Commands(app_.Inspect()).size();
        VexilorProcess::Click(ribbon, Center(rect));
        // Waiting for one more command and then requiring exactly before + 1 also catches a click
        // that sends two commands.
        const std::vector<UINT> commands = VexilorProcess::Commands(app_.WaitForCommands(before + 1));
        ASSERT_EQ(commands.size(), before + 1) << id;
        EXPECT_EQ(commands.back(), id);
    }
    // A click beside the buttons sends nothing.
    const size_t before = VexilorProcess::Commands(app_.Inspect()).size();
    const RECT last = ParseRect(Get(state_, L"ribbon." + std::to_wstring(kGotoAddress)));
    // 150 pixels right of the last button at its height hits no button; the marker posted next is
    // handled after the click, so if it is the only new command, the click sent nothing.
    VexilorProcess::Click(ribbon, POINT{last.right + 150, Center(last).y});
    app_.PostCommand(kScanAll);  // a marker that arrives after the click was handled
    const std::vector<UINT> commands = VexilorProcess::Commands(app_.WaitForCommands(before + 1));
    ASSERT_EQ(commands.size(), before + 1);
    EXPECT_EQ(commands.back(), kScanAll);
}

TEST_F(ShellTest, StyleDropDownOffersTheLooksAndChoosesOne) {
    StartWithLook(217);
    HWND ribbon = FindWindowExW(app_.Frame(), nullptr, L"VexilorRibbonBar", nullptr);
    // The Style drop-down is reported by name, the About button by its command id 57664 and the
    // category tab by its caption.
    const RECT style = ParseRect(Get(state_, L"ribbon.Style"));
    const RECT about = ParseRect(Get(state_, L"ribbon.57664"));
    const RECT tab = ParseRect(Get(state_, L"ribbon.tab:Vexilor"));
    // Both sit on the tab row, right of the category tab, About last.
    EXPECT_LT(style.left, style.right);
    EXPECT_GT(style.left, tab.right);
    // About's left edge above style.right - 1 means it starts at or after the Style button's right
    // edge.
    EXPECT_GT(about.left, style.right - 1);
    EXPECT_LE(style.bottom, tab.bottom);
    VexilorProcess::Click(ribbon, Center(style));
    // #32768 is the system class of popup menus, so this waits for the Style drop-down as a
    // top-level window.
    HWND menu = app_.WaitForTopLevel(L"#32768");
    ASSERT_NE(menu, nullptr) << "the Style menu did not open";
    // "B&lack": the mnemonic chooses Office 2007 black.
    PostMessageW(menu, WM_CHAR, L'l', 0);
    // The wait ends once the mnemonic's choice has been applied; StartWithLook already saw the
    // "look" key, so at() finds it.
    const FrameState state = app_.WaitFor([](const FrameState& s) { return s.at(L"look") == L"216"; });
    EXPECT_EQ(Get(state, L"look"), L"216");
    EXPECT_EQ(Get(state, L"styleMarked"), L"216");
}

TEST_F(ShellTest, ApplicationMenuExitEndsTheProgram) {
    StartWithLook(217);
    HWND ribbon = FindWindowExW(app_.Frame(), nullptr, L"VexilorRibbonBar", nullptr);
    const RECT button = ParseRect(Get(state_, L"ribbon.app"));
    // The application button is 45 by 45 pixels.
    EXPECT_EQ(button.right - button.left, 45);
    EXPECT_EQ(button.bottom - button.top, 45);
    VexilorProcess::Click(ribbon, Center(button));
    HWND menu = app_.WaitForTopLevel(L"VexilorApplicationMenu");
    ASSERT_NE(menu, nullptr) << "the application menu did not open";
    // The Exit item's rectangle appears in the state only while the application menu is open, so
    // the test waits for that key before clicking the menu window at its centre.
    const FrameState state = app_.WaitFor([](const FrameState& s) { return s.count(L"applicationMenu.57665") != 0; });
    const RECT exit = ParseRect(Get(state, L"applicationMenu.57665"));
    ASSERT_LT(exit.left, exit.right);
    VexilorProcess::Click(menu, Center(exit));
    // Leaving through the menu must end the process with exit code 0.
    EXPECT_EQ(app_.WaitForExit(), 0u);
}

TEST_F(ShellTest, ExitCommandEndsTheProgram) {
    StartWithLook(217);
    app_.PostCommand(kExit);
    EXPECT_EQ(app_.WaitForExit(), 0u);
}

TEST_F(ShellTest, AboutBoxShowsTheProgramsVersion) {
    StartWithLook(217);
    HWND ribbon = FindWindowExW(app_.Frame(), nullptr, L"VexilorRibbonBar", nullptr);
    VexilorProcess::Click(ribbon, Center(ParseRect(Get(state_, L"ribbon.57664"))));
    // #32770 is the dialog class; the box is found by class and caption and must be owned by the
    // frame.
    HWND about = app_.WaitForTopLevel(L"#32770", L"About Vexilor");
    ASSERT_NE(about, nullptr) << "the about box did not open";
    EXPECT_EQ(GetWindow(about, GW_OWNER), app_.Frame());

    // The expected text from the project's version and, independently, from
    // the file's own version resource.
    const std::wstring expected = L"Vexilor, Version " + std::to_wstring(VEXILOR_VERSION_MAJOR) + L"." +
                                  std::to_wstring(VEXILOR_VERSION_MINOR) + L"." +
                                  std::to_wstring(VEXILOR_VERSION_PATCH) + L".0";
    std::string program = VEXILOR_GUI_PROGRAM;
    std::wstring path(program.begin(), program.end());
    DWORD handle = 0;
    // The size call gives the length of the version block, which is then read whole into `block`.
    std::vector<unsigned char> block(GetFileVersionInfoSizeW(path.c_str(), &handle));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query "\\" yields the fixed file info, whose product version packs four parts into
    // two DWORDs: for example dwProductVersionMS 0x00010002 reads as 1.2 and dwProductVersionLS
    // 0x00030000 as 3.0.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    EXPECT_EQ(expected, L"Vexilor, Version " + std::to_wstring(HIWORD(info->dwProductVersionMS)) + L"." +
                            std::to_wstring(LOWORD(info->dwProductVersionMS)) + L"." +
                            std::to_wstring(HIWORD(info->dwProductVersionLS)) + L"." +
                            std::to_wstring(LOWORD(info->dwProductVersionLS)));

    // The template's text for control 1006 is "Vexilor, Version <Ver>", so matching the expected
    // text shows the program put the real version in its place.
    HWND text = GetDlgItem(about, 1006);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(WindowText(text), expected);
    HWND ok = GetDlgItem(about, IDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(WindowText(ok), L"OK");
    EXPECT_TRUE(GetWindowLongW(ok, GWL_STYLE) & BS_DEFPUSHBUTTON);
    // Posting the OK click closes the box; the wait ends once the window is gone, and the About
    // command must be the last one the frame logged.
    PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    app_.WaitFor([&](const FrameState&) { return !IsWindow(about); });
    EXPECT_FALSE(IsWindow(about));
    const std::vector<UINT> commands = VexilorProcess::Commands(app_.Inspect());
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), kAbout);
}

// The about box's template, read from vexilor.exe itself.
TEST(AboutBoxTemplateTest, HasTheStatedSizeFontAndControls) {
    const std::string program = VEXILOR_GUI_PROGRAM;
    const std::wstring path(program.begin(), program.end());
    // The template is read straight from the built file, with no process started.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(100), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    ASSERT_NE(resource, nullptr);
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, resource)));
    ASSERT_NE(data, nullptr);
    // The template is parsed before FreeLibrary, since `data` points into the loaded module.
    const DialogTemplate dialog = ParseDialogTemplate(data, SizeofResource(module, resource));
    FreeLibrary(module);

    EXPECT_EQ(dialog.Caption, L"About Vexilor");
    // x, y, cx and cy in dialog units.
    EXPECT_EQ(dialog.Size, (std::array<short, 4>{0, 0, 219, 63}));
    EXPECT_EQ(dialog.FontSize, 8);
    EXPECT_EQ(dialog.FontName, L"MS Shell Dlg");
    ASSERT_EQ(dialog.Items.size(), 3u);
    // The application icon, the version text, the default OK button.
    EXPECT_EQ(dialog.Items[0].ClassAtom, 0x0082);  // static
    EXPECT_EQ(dialog.Items[0].ResourceId, 128);
    EXPECT_EQ(dialog.Items[0].Rect[0], 14);
    EXPECT_EQ(dialog.Items[0].Rect[1], 14);
    EXPECT_EQ(dialog.Items[1].Id, 1006u);
    EXPECT_EQ(dialog.Items[1].ClassAtom, 0x0082);
    EXPECT_EQ(dialog.Items[1].Rect, (std::array<short, 4>{42, 14, 155, 8}));
    EXPECT_EQ(dialog.Items[1].Text, L"Vexilor, Version <Ver>");
    EXPECT_EQ(dialog.Items[2].Id, static_cast<DWORD>(IDOK));
    EXPECT_EQ(dialog.Items[2].ClassAtom, 0x0080);  // button
    EXPECT_EQ(dialog.Items[2].Rect, (std::array<short, 4>{162, 42, 50, 14}));
    EXPECT_EQ(dialog.Items[2].Text, L"OK");
    EXPECT_TRUE(dialog.Items[2].Style & BS_DEFPUSHBUTTON);
}

TEST_F(ShellTest, StatusBarHasTheMainAndTheExtendedPane) {
    StartWithLook(217);
    // Pane 120 is the main pane and 121 the extended one; both start empty.
    EXPECT_EQ(Get(state_, L"statusPane.120.text"), L"");
    EXPECT_EQ(Get(state_, L"statusPane.120.extended"), L"0");
    EXPECT_EQ(Get(state_, L"statusPane.120.alignment"), L"left");
    EXPECT_EQ(Get(state_, L"statusPane.121.text"), L"");
    EXPECT_EQ(Get(state_, L"statusPane.121.extended"), L"1");
    EXPECT_EQ(Get(state_, L"statusPane.121.alignment"), L"default");

    app_.SetStatusPaneText(false, L"mov rax, [rip+10h]");
    app_.SetStatusPaneText(true, L"kernel32.dll!Sleep");
    const FrameState state = app_.Inspect();
    EXPECT_EQ(Get(state, L"statusPane.120.text"), L"mov rax, [rip+10h]");
    EXPECT_EQ(Get(state, L"statusPane.121.text"), L"kernel32.dll!Sleep");
    // The main pane at the left, the extended one at the right after it.
    const RECT main = ParseRect(Get(state, L"statusPane.120.rect"));
    const RECT extended = ParseRect(Get(state, L"statusPane.121.rect"));
    EXPECT_EQ(main.left, 0);
    EXPECT_GE(extended.left, main.right);
    HWND statusBar = FindWindowExW(app_.Frame(), nullptr, L"VexilorStatusBar", nullptr);
    ASSERT_NE(statusBar, nullptr);
    RECT client{};
    GetClientRect(statusBar, &client);
    // The extended pane must reach past three quarters of the status bar's width, for example a
    // client width of 800 needs a right edge beyond 600.
    EXPECT_GT(extended.right, client.right * 3 / 4);
}

TEST_F(ShellTest, SetStatusPaneTextRepaintsOnlyForNewText) {
    // For each pane, setting the same text again must leave the statusPaints counter unchanged,
    // while new text must raise it.
    StartWithLook(217);
    for (bool extended : {false, true}) {
        app_.SetStatusPaneText(extended, L"first");
        const unsigned paints = std::stoul(Get(app_.Inspect(), L"statusPaints"));
        app_.SetStatusPaneText(extended, L"first");
        EXPECT_EQ(std::stoul(Get(app_.Inspect(), L"statusPaints")), paints) << extended;
        app_.SetStatusPaneText(extended, L"second");
        const FrameState state = app_.Inspect();
        EXPECT_GT(std::stoul(Get(state, L"statusPaints")), paints) << extended;
        EXPECT_EQ(Get(state, extended ? L"statusPane.121.text" : L"statusPane.120.text"), L"second");
    }
}

TEST_F(ShellTest, OutputPaneHoldsTheLogAndTheResultTree) {
    StartWithLook(217);
    // The output pane is child 149 of the frame, and its style must equal this exact value.
    HWND pane = GetDlgItem(app_.Frame(), 149);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(WindowText(pane), L"Output");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(pane, GWL_STYLE)), 0x56008240u);
    EXPECT_EQ(Get(state_, L"output.caption"), L"Output");
    EXPECT_EQ(Get(state_, L"output.icon"), L"166");
    // Docked at the bottom, just above the status bar, as wide as the frame.
    RECT paneRect{};
    RECT frameClient{};
    GetWindowRect(pane, &paneRect);
    // Both corners are mapped from screen to frame client coordinates, treating the RECT as two
    // POINTs.
    MapWindowPoints(nullptr, app_.Frame(), reinterpret_cast<POINT*>(&paneRect), 2);
    GetClientRect(app_.Frame(), &frameClient);
    HWND statusBar = FindWindowExW(app_.Frame(), nullptr, L"VexilorStatusBar", nullptr);
    RECT statusRect{};
    GetWindowRect(statusBar, &statusRect);
    MapWindowPoints(nullptr, app_.Frame(), reinterpret_cast<POINT*>(&statusRect), 2);
    EXPECT_EQ(paneRect.bottom, statusRect.top);
    EXPECT_EQ(paneRect.left, 0);
    EXPECT_EQ(paneRect.right, frameClient.right);

    // Inside the pane, control 1 is the tab control; the log list and the result tree are its
    // children 3 and 5.
    HWND tabs = GetDlgItem(pane, 1);
    ASSERT_NE(tabs, nullptr);
    HWND log = GetDlgItem(tabs, 3);
    HWND tree = GetDlgItem(tabs, 5);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(ClassName(log), L"ListBox");
    EXPECT_EQ(ClassName(tree), L"SysTreeView32");
    EXPECT_EQ(Get(state_, L"output.tabs"), L"Log|Scan result");
    EXPECT_EQ(Get(state_, L"output.activeTab"), L"0");
    // The first tab shows the log; the tree waits hidden. The list shows its
    // scroll bars (and their style bits) once its lines need them.
    for (int i = 0; i < 60; ++i) app_.AppendOutputLine(std::wstring(200, L'w'));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(log, GWL_STYLE)), 0x50300100u);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(tree, GWL_STYLE)), 0x50800017u & ~WS_VISIBLE);

    // Tabs along the bottom edge; clicking the second shows the tree.
    RECT tabsClient{};
    GetClientRect(tabs, &tabsClient);
    const RECT second = ParseRect(Get(state_, L"output.tab.1"));
    // The second tab starts below two thirds of the tab control's height, which puts the tabs
    // along its bottom edge.
    EXPECT_GT(second.top, tabsClient.bottom * 2 / 3);
    VexilorProcess::Click(tabs, Center(second));
    const FrameState state = app_.WaitFor([](const FrameState& s) { return s.at(L"output.activeTab") == L"1"; });
    EXPECT_EQ(Get(state, L"output.activeTab"), L"1");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(tree, GWL_STYLE)), 0x50800017u);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(log, GWL_STYLE)), 0x50300100u & ~WS_VISIBLE);
}

// The regular font is the system menu font, written as "face,height" in the inspection state.
TEST_F(ShellTest, OutputListsUseTheRegularFontAgainAfterASettingChange) {
    StartWithLook(217);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    const std::wstring regular =
        std::wstring(metrics.lfMenuFont.lfFaceName) + L"," + std::to_wstring(metrics.lfMenuFont.lfHeight);
    EXPECT_EQ(Get(state_, L"output.logFont"), regular);
    EXPECT_EQ(Get(state_, L"output.treeFont"), regular);

    const unsigned updates = std::stoul(Get(state_, L"output.fontUpdates"));
    // SendMessageW returns after the frame has handled the change, so the next inspection already
    // sees exactly one more font update.
    SendMessageW(app_.Frame(), WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
    const FrameState state = app_.Inspect();
    EXPECT_EQ(std::stoul(Get(state, L"output.fontUpdates")), updates + 1);
    EXPECT_EQ(Get(state, L"output.logFont"), regular);
    EXPECT_EQ(Get(state, L"output.treeFont"), regular);
}

TEST_F(ShellTest, AppendOutputLineCutsLinesTo254Characters) {
    StartWithLook(217);
    HWND log = GetDlgItem(GetDlgItem(GetDlgItem(app_.Frame(), 149), 1), 3);
    ASSERT_NE(log, nullptr);
    struct Case {
        std::wstring line;
        std::wstring shown;
    };
    const std::wstring long300(300, L'x');
    // Format specifiers must appear as typed, 254 characters are kept whole, and 255 or 300
    // characters are cut to the first 254.
    const Case cases[] = {
        {L"Cannot load file: C:\\a.dll...", L"Cannot load file: C:\\a.dll..."},
        {L"100% %s %d stays as typed", L"100% %s %d stays as typed"},
        {std::wstring(254, L'y'), std::wstring(254, L'y')},
        {std::wstring(255, L'z'), std::wstring(254, L'z')},
        {long300, long300.substr(0, 254)},
    };
    for (const Case& c : cases) {
        app_.AppendOutputLine(c.line);
        const LRESULT count = SendMessageW(log, LB_GETCOUNT, 0, 0);
        ASSERT_GT(count, 0);
        const LRESULT length = SendMessageW(log, LB_GETTEXTLEN, static_cast<WPARAM>(count - 1), 0);
        // The buffer has room for the terminator and is then shrunk back to the text; a negative
        // length is clamped to 0.
        std::wstring shown(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        SendMessageW(log, LB_GETTEXT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(shown.data()));
        shown.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
        // The first 40 characters of the line name the failing case.
        EXPECT_EQ(shown, c.shown) << Narrow(c.line.substr(0, 40));
    }
    // Each append must add exactly one line, five in all.
    EXPECT_EQ(SendMessageW(log, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(std::size(cases)));
}

TEST_F(ShellTest, OutputPaneResizesByItsEdgeAndCloses) {
    StartWithLook(217);
    HWND pane = GetDlgItem(app_.Frame(), 149);
    HWND view = FindWindowExW(app_.Frame(), nullptr, L"VexilorView", nullptr);
    ASSERT_NE(view, nullptr);
    RECT before{};
    GetWindowRect(pane, &before);
    RECT viewBefore{};
    GetWindowRect(view, &viewBefore);

    // Drag the top edge 60 pixels up.
    const POINT grab{(before.left + before.right) / 2, before.top + 2};
    PostMessageW(pane, WM_NCLBUTTONDOWN, HTTOP, MAKELPARAM(grab.x, grab.y));
    POINT moved{grab.x, grab.y - 60};
    ScreenToClient(pane, &moved);
    PostMessageW(pane, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(moved.x, moved.y));
    PostMessageW(pane, WM_LBUTTONUP, 0, MAKELPARAM(moved.x, moved.y));
    // Waits until the pane's top has moved exactly 60 pixels up; its bottom must stay and the
    // view's bottom must follow the new top.
    app_.WaitFor([&](const FrameState&) {
        RECT now{};
        GetWindowRect(pane, &now);
        return now.top == before.top - 60;
    });
    RECT after{};
    GetWindowRect(pane, &after);
    EXPECT_EQ(after.top, before.top - 60);
    EXPECT_EQ(after.bottom, before.bottom);
    RECT viewAfter{};
    GetWindowRect(view, &viewAfter);
    EXPECT_EQ(viewAfter.bottom, after.top);

    // The close button hides the pane and the view takes its place.
    const FrameState state = app_.Inspect();
    const RECT close = ParseRect(Get(state, L"output.closeButton"));
    ASSERT_LT(close.left, close.right);
    // The close button's rectangle is relative to the pane window, so adding the pane's screen
    // origin gives the screen point for the non-client message.
    const POINT closeAt{after.left + Center(close).x, after.top + Center(close).y};
    PostMessageW(pane, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(closeAt.x, closeAt.y));
    POINT closeClient = closeAt;
    ScreenToClient(pane, &closeClient);
    PostMessageW(pane, WM_LBUTTONUP, 0, MAKELPARAM(closeClient.x, closeClient.y));
    const FrameState closed = app_.WaitFor([](const FrameState& s) { return s.at(L"output.visible") == L"0"; });
    EXPECT_EQ(Get(closed, L"output.visible"), L"0");
    EXPECT_FALSE(IsWindowVisible(pane));
    HWND statusBar = FindWindowExW(app_.Frame(), nullptr, L"VexilorStatusBar", nullptr);
    RECT statusRect{};
    GetWindowRect(statusBar, &statusRect);
    GetWindowRect(view, &viewAfter);
    // With the pane hidden, the view must reach down to the top of the status bar.
    EXPECT_EQ(viewAfter.bottom, statusRect.top);
}

// One keyboard shortcut: the key, whether Control is held with it, and the command it must log.
struct AcceleratorCase {
    const char* name;
    WORD key;
    bool control;
    UINT command;
};

class AcceleratorTest : public ShellTest, public ::testing::WithParamInterface<AcceleratorCase> {};

TEST_P(AcceleratorTest, KeyReachesItsCommandHandler) {
    const AcceleratorCase& c = GetParam();
    StartWithLook(217);
    // Simulated keys go to the foreground window, so the test stops when the program cannot be
    // brought to the front.
    ASSERT_TRUE(app_.BringToFront()) << "vexilor.exe could not be brought to the foreground";
    const size_t before = VexilorProcess::Commands(state_).size();
    if (c.control) {
        app_.PressKeys({VK_CONTROL, c.key});
    } else {
        app_.PressKeys({c.key});
    }
    const std::vector<UINT> commands = VexilorProcess::Commands(app_.WaitForCommands(before + 1));
    ASSERT_EQ(commands.size(), before + 1) << c.name;
    EXPECT_EQ(commands.back(), c.command) << c.name;
}

// These six keys match the six entries of the accelerator table checked in the resources test;
// each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Keys, AcceleratorTest,
                         ::testing::Values(AcceleratorCase{"CtrlO", 'O', true, kOpenProcess},
                                           AcceleratorCase{"CtrlG", 'G', true, kGotoAddress},
                                           AcceleratorCase{"CtrlM", 'M', true, kMemoryMap},
                                           AcceleratorCase{"F8", VK_F8, false, kActivateView},
                                           AcceleratorCase{"CtrlF9", VK_F9, true, kScanAll},
                                           AcceleratorCase{"CtrlF10", VK_F10, true, kScanProcess}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, ActivateViewCommandActivatesTheView) {
    StartWithLook(217);
    // viewActivations counts how often the view was activated and starts at 0.
    EXPECT_EQ(Get(state_, L"viewActivations"), L"0");
    Command(kActivateView);
    const FrameState state = app_.WaitFor([](const FrameState& s) { return s.at(L"viewActivations") == L"1"; });
    EXPECT_EQ(Get(state, L"viewActivations"), L"1");
}

TEST_F(ShellTest, AltShowsTheKeyTipsAndTheirLettersActivate) {
    StartWithLook(217);
    ASSERT_TRUE(app_.BringToFront()) << "vexilor.exe could not be brought to the foreground";
    EXPECT_EQ(Get(state_, L"keyTips"), L"");
    app_.PressKey(VK_MENU, true);
    // Holding Alt shows the key tips f, s and a; the wait ends as soon as any tips are listed.
    EXPECT_EQ(Get(app_.WaitFor([](const FrameState& s) { return !s.at(L"keyTips").empty(); }), L"keyTips"), L"f,s,a");
    app_.PressKey(VK_MENU, false);
    // Released alone, Alt keeps them on show; Escape hides them.
    EXPECT_EQ(Get(app_.Inspect(), L"keyTips"), L"f,s,a");
    app_.PressKeys({VK_ESCAPE});
    EXPECT_EQ(Get(app_.WaitFor([](const FrameState& s) { return s.at(L"keyTips").empty(); }), L"keyTips"), L"");
    // Alt, then A: the about box.
    app_.PressKeys({VK_MENU});
    app_.WaitFor([](const FrameState& s) { return !s.at(L"keyTips").empty(); });
    app_.PressKeys({'A'});
    HWND about = app_.WaitForTopLevel(L"#32770", L"About Vexilor");
    ASSERT_NE(about, nullptr);
    // Cancel closes the box again.
    PostMessageW(about, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// F4's key code is also the letter s: Alt+F4 must close the window, not
// open the Style menu whose key tip is s.
TEST_F(ShellTest, AltF4ClosesTheWindowDespiteTheKeyTips) {
    StartWithLook(217);
    ASSERT_TRUE(app_.BringToFront()) << "vexilor.exe could not be brought to the foreground";
    // Alt+F4 must end the process with exit code 0 and leave no popup menu open.
    app_.PressKeys({VK_MENU, VK_F4});
    EXPECT_EQ(app_.WaitForExit(), 0u);
    EXPECT_EQ(app_.FindTopLevel(L"#32768"), nullptr);
}

}  // namespace
}  // namespace vexilor::test
