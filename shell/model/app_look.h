// The application looks: which visual manager and options a look command
// (205 to 219) selects, which look item carries the radio mark, and the
// colour scheme each visual manager paints the ribbon, the status bar and
// the pane captions with. Portable: no platform calls.
#pragma once

#include <cstdint>

namespace vexilor {

inline constexpr std::uint32_t kLookWindows2000 = 205;
inline constexpr std::uint32_t kLookOfficeXP = 206;
inline constexpr std::uint32_t kLookWindowsXP = 207;
inline constexpr std::uint32_t kLookOffice2003 = 208;
inline constexpr std::uint32_t kLookVS2005 = 209;
inline constexpr std::uint32_t kLookVS2008 = 210;
inline constexpr std::uint32_t kLookOffice2007Blue = 215;
inline constexpr std::uint32_t kLookOffice2007Black = 216;
inline constexpr std::uint32_t kLookOffice2007Silver = 217;
inline constexpr std::uint32_t kLookOffice2007Aqua = 218;
inline constexpr std::uint32_t kLookWindows7 = 219;
// The command range of the looks (211 to 214 are in it but name no look).
inline constexpr std::uint32_t kFirstLookCommand = 205;
inline constexpr std::uint32_t kLastLookCommand = 219;
inline constexpr std::uint32_t kDefaultAppLook = kLookOffice2007Silver;

enum class VisualManager { kWindows2000, kOfficeXP, kWindowsXP, kOffice2003, kVS2005, kVS2008, kOffice2007, kWindows7 };

// The colour styles of the Office 2007 manager, with their style values.
enum class Office2007Style : int { kBlue = 0, kBlack = 1, kAqua = 2, kSilver = 3 };

struct AppLookChoice {
    VisualManager Manager = VisualManager::kOffice2007;
    Office2007Style Style = Office2007Style::kBlue;  // the Office 2007 colour style after the change
    bool ThreeDTabs = false;                          // Windows XP: three-dimensional tabs
    bool Windows7Ribbon = false;                      // the ribbon's Windows 7 look
};

// What look `lookId` selects. Ids that name no look (211 to 214 and any
// other) keep the Office 2007 manager with the colour style unchanged.
AppLookChoice ChooseAppLook(std::uint32_t lookId, Office2007Style currentStyle);

// Whether the look item `itemId` shows the radio mark.
inline bool IsAppLookMarked(std::uint32_t itemId, std::uint32_t appLook) { return itemId == appLook; }

using Rgb = std::uint32_t;  // 0xRRGGBB

enum class AppButtonShape { kOrb, kSquare };

struct ColorScheme {
    bool Classic3D;  // raised and sunken edges instead of flat borders
    AppButtonShape AppButton;
    Rgb AppButtonTop, AppButtonBottom, AppButtonBorder;
    Rgb TabRowTop, TabRowBottom, TabText;
    Rgb ActiveTabTop, ActiveTabBorder, ActiveTabText;
    Rgb BodyTop, BodyBottom, BodyBorder;
    Rgb PanelCaptionTop, PanelCaptionBottom, PanelCaptionText, PanelSeparator;
    Rgb ButtonText;
    Rgb HotTop, HotBottom, HotBorder;
    Rgb PressedTop, PressedBottom, PressedBorder;
    Rgb StatusTop, StatusBottom, StatusExtendedTop, StatusExtendedBottom, StatusText, StatusBorder;
    Rgb CaptionTop, CaptionBottom, CaptionText, CaptionBorder;
    Rgb PaneTabStrip, PaneTabActive, PaneTabInactive, PaneTabText, PaneTabBorder;
    Rgb FrameBackground;
    Rgb KeyTipTop, KeyTipBottom, KeyTipBorder, KeyTipText;
};

// The colours of a visual manager; `style` matters for Office 2007 only.
const ColorScheme& SchemeFor(VisualManager manager, Office2007Style style);

}  // namespace vexilor
