// The application looks: what each look command selects, which item
// carries the radio mark, and one colour scheme per look.
#include "shell/model/app_look.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

namespace vexilor {
namespace {

// One row of the look table: the id given to ChooseAppLook and the manager, colour style and
// ribbon options it must produce.
struct LookCase {
    std::uint32_t id;
    VisualManager manager;
    std::optional<Office2007Style> style;  // none: the current style stays
    // Only id 207 (kWindowsXP) expects three-D tabs in the table below.
    bool threeDTabs;
    // Only id 219 (kWindows7) expects the Windows 7 ribbon look.
    bool windows7;
};

class ChooseAppLookTest : public ::testing::TestWithParam<LookCase> {};

// Each case runs once for every possible current style. A case with no style then proves the
// current style passes through unchanged, and a case with a fixed style proves it wins over
// whichever style is current.
TEST_P(ChooseAppLookTest, SelectsTheManagerAndOptionsOfTheLook) {
    const LookCase& c = GetParam();
    for (Office2007Style current : {Office2007Style::kBlue, Office2007Style::kBlack, Office2007Style::kAqua,
                                    Office2007Style::kSilver}) {
        const AppLookChoice choice = ChooseAppLook(c.id, current);
        EXPECT_EQ(choice.Manager, c.manager) << c.id;
        // value_or picks the expected style: a case for id 216 expects kBlack even when current is
        // kAqua, while a case for id 205 expects whatever current is.
        EXPECT_EQ(choice.Style, c.style.value_or(current)) << c.id;
        EXPECT_EQ(choice.ThreeDTabs, c.threeDTabs) << c.id;
        EXPECT_EQ(choice.Windows7Ribbon, c.windows7) << c.id;
    }
}

// Test names come from the id, so the last case runs as Look4294967295.
INSTANTIATE_TEST_SUITE_P(
    Looks, ChooseAppLookTest,
    ::testing::Values(LookCase{205, VisualManager::kWindows2000, std::nullopt, false, false},
                      LookCase{206, VisualManager::kOfficeXP, std::nullopt, false, false},
                      LookCase{207, VisualManager::kWindowsXP, std::nullopt, true, false},
                      LookCase{208, VisualManager::kOffice2003, std::nullopt, false, false},
                      LookCase{209, VisualManager::kVS2005, std::nullopt, false, false},
                      LookCase{210, VisualManager::kVS2008, std::nullopt, false, false},
                      LookCase{215, VisualManager::kOffice2007, Office2007Style::kBlue, false, false},
                      LookCase{216, VisualManager::kOffice2007, Office2007Style::kBlack, false, false},
                      LookCase{217, VisualManager::kOffice2007, Office2007Style::kSilver, false, false},
                      LookCase{218, VisualManager::kOffice2007, Office2007Style::kAqua, false, false},
                      LookCase{219, VisualManager::kWindows7, std::nullopt, false, true},
                      // Ids that name no look: Office 2007, colour style unchanged.
                      LookCase{211, VisualManager::kOffice2007, std::nullopt, false, false},
                      LookCase{212, VisualManager::kOffice2007, std::nullopt, false, false},
                      LookCase{214, VisualManager::kOffice2007, std::nullopt, false, false},
                      LookCase{0, VisualManager::kOffice2007, std::nullopt, false, false},
                      LookCase{204, VisualManager::kOffice2007, std::nullopt, false, false},
                      LookCase{220, VisualManager::kOffice2007, std::nullopt, false, false},
                      LookCase{0xFFFFFFFF, VisualManager::kOffice2007, std::nullopt, false, false}),
    [](const auto& info) { return "Look" + std::to_string(info.param.id); });

// Pins the enum's numbers to 0 to 3. Their order (Blue, Black, Aqua, Silver) differs from the
// order of the menu ids 215 to 218 (Blue, Black, Silver, Aqua), so no id can be turned into a
// style by subtracting 215.
TEST(ChooseAppLookTest, StyleValuesAreThoseOfTheOffice2007Manager) {
    EXPECT_EQ(static_cast<int>(Office2007Style::kBlue), 0);
    EXPECT_EQ(static_cast<int>(Office2007Style::kBlack), 1);
    EXPECT_EQ(static_cast<int>(Office2007Style::kAqua), 2);
    EXPECT_EQ(static_cast<int>(Office2007Style::kSilver), 3);
}

// Sweeps every id below 1000 with the same current style; any id other than 219 that turned the
// ribbon look on would fail here.
TEST(ChooseAppLookTest, OnlyWindows7SwitchesTheRibbonsWindows7LookOn) {
    for (std::uint32_t id = 0; id < 1000; ++id) {
        EXPECT_EQ(ChooseAppLook(id, Office2007Style::kBlue).Windows7Ribbon, id == 219) << id;
    }
}

// The current look is the second argument; among items 215 to 219, only the item equal to it may
// carry the mark. Looks 205, 212 and 0 lie outside that range, so no item is marked for them.
TEST(IsAppLookMarkedTest, MarksExactlyTheCurrentLook) {
    for (std::uint32_t look : {205u, 212u, 215u, 217u, 219u, 0u}) {
        for (std::uint32_t item = 215; item <= 219; ++item) EXPECT_EQ(IsAppLookMarked(item, look), item == look);
    }
}

TEST(SchemeForTest, EachLookHasASchemeOfItsOwn) {
    // Schemes are compared by address, so two looks that share one ColorScheme object count once.
    std::set<const ColorScheme*> schemes;
    for (std::uint32_t id : {205u, 206u, 207u, 208u, 209u, 210u, 215u, 216u, 217u, 218u, 219u}) {
        const AppLookChoice choice = ChooseAppLook(id, Office2007Style::kBlue);
        // Every id here passes kBlue as the current style, so looks other than Office 2007 reach
        // SchemeFor with kBlue.
        schemes.insert(&SchemeFor(choice.Manager, choice.Style));
    }
    // 11 distinct addresses for 11 ids means no two looks share a scheme, and the four Office 2007
    // styles give four separate schemes.
    EXPECT_EQ(schemes.size(), 11u);
    // A look that names none keeps the colours of the current Office 2007 style.
    EXPECT_EQ(&SchemeFor(ChooseAppLook(212, Office2007Style::kBlack).Manager, Office2007Style::kBlack),
              &SchemeFor(VisualManager::kOffice2007, Office2007Style::kBlack));
}

// Checks readability for all eight managers and all four styles, 32 pairs in all. This includes
// pairs no id produces, such as kWindows2000 with kAqua, so every one of them must be readable.
TEST(SchemeForTest, TextStandsOutFromItsBackground) {
    // Perceived brightness difference of at least a third of the range.
    auto brightness = [](Rgb c) {
        // Weighted sum of the red, green and blue bytes scaled to 0..255. White 0xFFFFFF gives
        // (255*299+255*587+255*114)/1000 = 255 and black gives 0; 85 is a third of that 255.
        return (((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114) / 1000;
    };
    for (VisualManager manager : {VisualManager::kWindows2000, VisualManager::kOfficeXP, VisualManager::kWindowsXP,
                                  VisualManager::kOffice2003, VisualManager::kVS2005, VisualManager::kVS2008,
                                  VisualManager::kOffice2007, VisualManager::kWindows7}) {
        for (Office2007Style style : {Office2007Style::kBlue, Office2007Style::kBlack, Office2007Style::kAqua,
                                      Office2007Style::kSilver}) {
            const ColorScheme& s = SchemeFor(manager, style);
            // Failure label: manager 3 with style 2 prints 32. Each label is distinct because
            // styles stay below 10.
            const int name = static_cast<int>(manager) * 10 + static_cast<int>(style);
            // Each text colour is compared with one background edge; ints are needed because the
            // brightness difference can be negative before abs.
            EXPECT_GE(std::abs(int(brightness(s.TabText)) - int(brightness(s.TabRowTop))), 85) << name;
            EXPECT_GE(std::abs(int(brightness(s.ButtonText)) - int(brightness(s.BodyTop))), 85) << name;
            EXPECT_GE(std::abs(int(brightness(s.StatusText)) - int(brightness(s.StatusTop))), 85) << name;
            EXPECT_GE(std::abs(int(brightness(s.CaptionText)) - int(brightness(s.CaptionBottom))), 85) << name;
            EXPECT_GE(std::abs(int(brightness(s.PaneTabText)) - int(brightness(s.PaneTabInactive))), 85) << name;
        }
    }
}

}  // namespace
}  // namespace vexilor
