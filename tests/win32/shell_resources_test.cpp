// vexilor.exe's resources, read from the built file: strings, menus,
// accelerators, images and manifest with the ids, texts and sizes the
// program relies on.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vexilor {
namespace {

// Fixture that loads the built program once per suite as a data file, so its resources can be read
// without running it; every test shares the one static module handle, and each byte of the narrow
// program path becomes one wide character of `path`.
class ResourcesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string program = VEXILOR_GUI_PROGRAM;
        const std::wstring path(program.begin(), program.end());
        module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    // Clearing the handle after freeing it keeps a later suite start from seeing a stale module.
    static void TearDownTestSuite() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }
    // A failed load leaves module_ null; asserting here stops each test at once instead of letting
    // it call the resource functions with no module.
    void SetUp() override { ASSERT_NE(module_, nullptr); }

    // Returns a copy of the raw bytes of resource `id` of `type`, or an empty vector when the
    // resource is absent or cannot be locked; callers turn that empty result into a failure
    // through their size checks.
    static std::vector<std::uint8_t> Resource(UINT id, LPCWSTR type) {
        HRSRC resource = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (resource == nullptr) return {};
        const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, resource)));
        return data == nullptr ? std::vector<std::uint8_t>()
                               : std::vector<std::uint8_t>(data, data + SizeofResource(module_, resource));
    }

    static std::wstring String(UINT id) {
        const wchar_t* text = nullptr;
        // With a buffer size of 0, LoadStringW stores a read-only pointer to the string inside the
        // resource in `text` and returns its length; that text is not null-terminated, so it is
        // copied by length, and "<missing>" makes an absent id fail visibly in the comparison.
        const int length = LoadStringW(module_, id, reinterpret_cast<LPWSTR>(&text), 0);
        return length > 0 ? std::wstring(text, static_cast<size_t>(length)) : std::wstring(L"<missing>");
    }

    // Flattens a menu depth-first into (command id, text) pairs in display order; a popup adds
    // only its own items, not an entry for itself, and item texts come back cut to 127 characters
    // by the fixed buffer.
    static std::vector<std::pair<UINT, std::wstring>> MenuItems(HMENU menu) {
        std::vector<std::pair<UINT, std::wstring>> items;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[128] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            if (HMENU sub = GetSubMenu(menu, i)) {
                for (auto& item : MenuItems(sub)) items.push_back(item);
            } else {
                items.emplace_back(GetMenuItemID(menu, i), text);
            }
        }
        return items;
    }

    static inline HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, StringsHaveTheirTexts) {
    struct Case {
        UINT id;
        const wchar_t* text;
    };
    const Case cases[] = {
        {57344, L"Vexilor"},
        {128, L"Vexilor\n\nVexilor\n\n\nVexilor.Document\nVexilor.Document"},
        {100, L"OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
        {101, L"Scan result"},
        {102, L"Nothing found"},
        {103, L"Pid=%u, Path=%ws"},
        {157, L"Output"},
        {301, L"Log"},
    };
    // Streaming the id names the failing case, since the expected text alone does not say which
    // resource was read.
    for (const Case& c : cases) EXPECT_EQ(String(c.id), c.text) << c.id;
}

// Menu 200 must hold exactly these five items in this order, each as command id and text with its
// & mnemonic, so an extra, missing or reordered item fails the single vector comparison.
TEST_F(ResourcesTest, StyleMenuHoldsTheFiveLooks) {
    HMENU menu = LoadMenuW(module_, MAKEINTRESOURCEW(200));
    ASSERT_NE(menu, nullptr);
    const std::vector<std::pair<UINT, std::wstring>> expected{
        {215, L"Office 2007 (&Blue Style)"}, {216, L"Office 2007 (B&lack Style)"},
        {217, L"Office 2007 (&Silver Style)"}, {218, L"Office 2007 (&Aqua Style)"}, {219, L"Win&dows 7"}};
    EXPECT_EQ(MenuItems(menu), expected);
    DestroyMenu(menu);
}

// Unlike the Style menu, menu 128 only has to contain each of these items somewhere in its
// flattened list; other items and their order are free.
TEST_F(ResourcesTest, FrameMenuHoldsTheOlderLooks) {
    HMENU menu = LoadMenuW(module_, MAKEINTRESOURCEW(128));
    ASSERT_NE(menu, nullptr);
    const std::vector<std::pair<UINT, std::wstring>> items = MenuItems(menu);
    // The pairs are copies, so the menu can be destroyed before any of them is checked.
    DestroyMenu(menu);
    const std::pair<UINT, std::wstring> looks[] = {{205, L"Windows &2000"},      {206, L"Office &XP"},
                                                   {207, L"&Windows XP"},        {208, L"Office 200&3"},
                                                   {209, L"Visual Studio 200&5"}, {210, L"Visual Studio 200&8"}};
    for (const auto& look : looks) {
        EXPECT_NE(std::find(items.begin(), items.end(), look), items.end()) << look.first;
    }
}

TEST_F(ResourcesTest, AcceleratorsBindTheShortcuts) {
    HACCEL table = LoadAcceleratorsW(module_, MAKEINTRESOURCEW(128));
    ASSERT_NE(table, nullptr);
    // The first call, with a null buffer, returns the number of entries; the second fills the
    // vector of that size.
    std::vector<ACCEL> entries(static_cast<size_t>(CopyAcceleratorTableW(table, nullptr, 0)));
    CopyAcceleratorTableW(table, entries.data(), static_cast<int>(entries.size()));
    DestroyAcceleratorTable(table);
    struct Case {
        BYTE flags;
        WORD key;
        WORD command;
    };
    const Case cases[] = {{FVIRTKEY | FCONTROL, 'O', 310},     {FVIRTKEY | FCONTROL, VK_F10, 312},
                          {FVIRTKEY | FCONTROL, VK_F9, 313},  {FVIRTKEY | FCONTROL, 'G', 32773},
                          {FVIRTKEY | FCONTROL, 'M', 314},    {FVIRTKEY, VK_F8, 32771}};
    // The count keeps an extra binding from passing, while each case below only has to appear
    // somewhere in the table.
    EXPECT_EQ(entries.size(), std::size(cases));
    for (const Case& c : cases) {
        const bool found = std::any_of(entries.begin(), entries.end(), [&](const ACCEL& a) {
            // The 0x80 bit is masked out of fVirt, so only the flags listed in the case have to
            // match.
            return (a.fVirt & ~0x80) == c.flags && a.key == c.key && a.cmd == c.command;
        });
        EXPECT_TRUE(found) << c.command;
    }
}

// One bitmap strip to check: its exact height, and a width that is a whole multiple of imageWidth
// giving at least `images` side-by-side images.
struct BitmapCase {
    UINT id;
    LONG width;  // at least
    LONG height;
    LONG imageWidth;
    int images;  // at least
};

TEST_F(ResourcesTest, BitmapsHaveTheirSizes) {
    // For example id 114 with biWidth 128 and imageWidth 32 gives 128 % 32 = 0 and 128 / 32 = 4
    // images, meeting its minimum of 4.
    const BitmapCase cases[] = {
        {112, 45, 45, 45, 1}, {113, 16, 16, 16, 1}, {114, 128, 32, 32, 4}, {115, 64, 16, 16, 4}};
    for (const BitmapCase& c : cases) {
        // A bitmap resource starts directly with its BITMAPINFOHEADER, with no file header before
        // it, so the header is copied from offset 0.
        const std::vector<std::uint8_t> data = Resource(c.id, MAKEINTRESOURCEW(2) /* RT_BITMAP */);
        ASSERT_GE(data.size(), sizeof(BITMAPINFOHEADER)) << c.id;
        BITMAPINFOHEADER header{};
        std::memcpy(&header, data.data(), sizeof(header));
        EXPECT_EQ(header.biHeight, c.height) << c.id;
        EXPECT_EQ(header.biWidth % c.imageWidth, 0) << c.id;
        EXPECT_GE(header.biWidth / c.imageWidth, c.images) << c.id;
        EXPECT_EQ(header.biBitCount, 32) << c.id;  // with alpha
    }
}

TEST_F(ResourcesTest, IconsHaveTheirSizes) {
    struct Entry {
        BYTE width;
        BYTE colours;
        WORD bits;
    };
    // Reads a group-icon directory: a 6-byte header whose entry count is the little-endian word at
    // offset 4, then 14-byte entries holding the width at byte 0, the colour count at byte 2 and
    // the bit count at bytes 6 and 7. The loop stops before an entry that would run past the data,
    // and a missing resource gives an empty list.
    auto entries = [&](UINT id) {
        std::vector<Entry> list;
        const std::vector<std::uint8_t> data = Resource(id, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
        if (data.size() < 6) return list;
        const WORD count = static_cast<WORD>(data[4] | data[5] << 8);
        for (WORD i = 0; i < count && 6 + (i + 1) * 14u <= data.size(); ++i) {
            const std::uint8_t* e = data.data() + 6 + i * 14;
            list.push_back(Entry{e[0], e[2], static_cast<WORD>(e[6] | e[7] << 8)});
        }
        return list;
    };
    const std::vector<Entry> application = entries(128);
    ASSERT_FALSE(application.empty());
    // The application icon may hold further sizes, but 16, 32 and 48 pixels must each be among its
    // entries.
    for (BYTE size : {16, 32, 48}) {
        const bool found =
            std::any_of(application.begin(), application.end(), [&](const Entry& e) { return e.width == size; });
        EXPECT_TRUE(found) << int(size);
    }
    // Icons 165 and 166 must each hold exactly one 16-pixel image, the first with a 16-colour
    // palette and the second with 32 bits per pixel.
    const std::vector<Entry> low = entries(165);
    ASSERT_EQ(low.size(), 1u);
    EXPECT_EQ(low[0].width, 16);
    EXPECT_EQ(low[0].colours, 16);  // the low-colour variant
    const std::vector<Entry> high = entries(166);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_EQ(high[0].width, 16);
    EXPECT_EQ(high[0].bits, 32);
}

TEST_F(ResourcesTest, ManifestAsksForCommonControls6DpiAwarenessAndTheInvokersRights) {
    // Resource id 1 of type 24 is read as text and searched for plain substrings, so attribute
    // order, quoting and spacing in the manifest must match these strings exactly; the first
    // failure prints the whole manifest.
    const std::vector<std::uint8_t> data = Resource(1, MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    const std::string manifest(data.begin(), data.end());
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
        << manifest;
    EXPECT_NE(
        manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"),
        std::string::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
}

}  // namespace
}  // namespace vexilor
