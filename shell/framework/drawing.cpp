/*
 * Implements the framework's GDI drawing helpers: colour mixing and DPI scaling, solid and
 * gradient fills, and lines and bordered boxes drawn with the DC stock pen and brush. It also
 * covers 32-bit premultiplied images drawn with AlphaBlend, a supersampled orb bitmap, the shared
 * fonts and double-buffered painting. Both fonts live in one function-local static and are built
 * on first request; RecreateFonts parks the old handles in a retired list until
 * DeleteRetiredFonts, so callers move their windows to the new fonts between those two calls.
 * HandleSelfDrawnMessage routes a control's size, erase and paint messages through PaintBuffered,
 * which hands the paint callback a memory DC already set up with the regular font and a
 * transparent text background.
 */
#include "shell/framework/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vexilor {

// Each 8-bit channel is mixed on its own, rounded to nearest. Mixing 0x000000 and 0xFFFFFF at 50
// gives (0*50 + 255*50 + 50) / 100 = 128 per channel, so 0x808080. A percent of 0 returns `first`
// and 100 returns `second`.
Rgb MixColors(Rgb first, Rgb second, int secondPercent) {
    auto channel = [&](int shift) {
        const int a = static_cast<int>((first >> shift) & 0xFF);
        const int b = static_cast<int>((second >> shift) & 0xFF);
        return static_cast<Rgb>((a * (100 - secondPercent) + b * secondPercent + 50) / 100) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

int ScaleForDpi(int pixels) {
    // The screen's vertical DPI is read once, on the first call, and kept for the rest of the
    // process. If no screen DC or a non-positive value comes back, 96 is used, so scaling leaves
    // sizes unchanged.
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        const int value = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen != nullptr) ReleaseDC(nullptr, screen);
        return value > 0 ? value : 96;
    }();
    // MulDiv rounds to nearest: 10 pixels at 120 DPI is 12.5, which becomes 13.
    return MulDiv(pixels, dpi, 96);
}

void FillSolid(HDC dc, const RECT& rect, Rgb color) {
    // Uses the DC_BRUSH stock brush with its colour set on the DC, so no brush object is created
    // or deleted for each fill.
    SetDCBrushColor(dc, ToColorRef(color));
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void FillVerticalGradient(HDC dc, const RECT& rect, Rgb top, Rgb bottom) {
    const int height = rect.bottom - rect.top;
    if (height <= 0) return;
    for (int y = 0; y < height; ++y) {
        // Each row is filled on its own, with a percent running from 0 to 100. A 5-pixel rect gets
        // rows at 0, 25, 50, 75 and 100 percent of the bottom colour. A 1-pixel rect is all top
        // colour, and an empty or inverted rect returns before the loop.
        const int percent = height > 1 ? y * 100 / (height - 1) : 0;
        const RECT line{rect.left, rect.top + y, rect.right, rect.top + y + 1};
        FillSolid(dc, line, MixColors(top, bottom, percent));
    }
}

void DrawLine(HDC dc, int x1, int y1, int x2, int y2, Rgb color) {
    // Selects the DC_PEN stock pen and puts the previous pen back afterwards. LineTo leaves its
    // end point undrawn, which DrawSoftBox and Draw3DEdge count on when they place their end
    // coordinates.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(DC_PEN));
    SetDCPenColor(dc, ToColorRef(color));
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, oldPen);
}

void DrawFrame(HDC dc, const RECT& rect, Rgb color) {
    SetDCBrushColor(dc, ToColorRef(color));
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void DrawSoftBox(HDC dc, const RECT& rect, Rgb top, Rgb bottom, Rgb border) {
    // The fill is inset by one pixel and each border line stops one pixel short of both corners.
    // The four corner pixels are left unpainted, which is what makes the box read as rounded.
    FillVerticalGradient(dc, RECT{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1}, top, bottom);
    DrawLine(dc, rect.left + 1, rect.top, rect.right - 1, rect.top, border);
    DrawLine(dc, rect.left + 1, rect.bottom - 1, rect.right - 1, rect.bottom - 1, border);
    DrawLine(dc, rect.left, rect.top + 1, rect.left, rect.bottom - 1, border);
    DrawLine(dc, rect.right - 1, rect.top + 1, rect.right - 1, rect.bottom - 1, border);
}

void Draw3DEdge(HDC dc, const RECT& rect, bool raised) {
    // Raised puts the light colour on the left and top and the grey on the right and bottom;
    // sunken swaps the two.
    const Rgb light = raised ? 0xFFFFFF : 0x808080;
    const Rgb dark = raised ? 0x808080 : 0xFFFFFF;
    DrawLine(dc, rect.left, rect.bottom - 1, rect.left, rect.top, light);
    DrawLine(dc, rect.left, rect.top, rect.right - 1, rect.top, light);
    DrawLine(dc, rect.right - 1, rect.top, rect.right - 1, rect.bottom - 1, dark);
    // Ends at rect.left - 1 because LineTo stops short of its end point; this is what paints the
    // bottom-left corner pixel.
    DrawLine(dc, rect.right - 1, rect.bottom - 1, rect.left - 1, rect.bottom - 1, dark);
}

namespace {

// A top-down 32-bit DIB section; `bits` receives its pixels.
HBITMAP CreateArgbBitmap(int width, int height, std::uint32_t*& bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so bits[y * width + x] is row y counted from the
    // top, as CreateOrbBitmap indexes it. The pixel memory belongs to the section and lives as
    // long as the bitmap; on failure the bitmap is nullptr.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    bits = static_cast<std::uint32_t*>(pixels);
    return bitmap;
}

std::uint32_t PremultipliedPixel(Rgb color, double alpha) {
    const auto channel = [&](int shift) {
        return static_cast<std::uint32_t>(std::lround(((color >> shift) & 0xFF) * alpha)) << shift;
    };
    // Alpha goes in the top byte and each colour channel is scaled by alpha. 0xFF8000 at 0.5 gives
    // alpha lround(127.5) = 128 and channels 128, 64 and 0, so 0x80804000.
    return (static_cast<std::uint32_t>(std::lround(alpha * 255)) << 24) | channel(16) | channel(8) | channel(0);
}

}  // namespace

CImageStrip::~CImageStrip() {
    // The strip owns its bitmap and deletes it here; copying is deleted in the class, so the
    // handle is released only once.
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

bool CImageStrip::Load(UINT bitmapId, SIZE imageSize) {
    // LR_CREATEDIBSECTION keeps the pixels reachable through bmBits for the premultiply pass
    // below.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapId),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr) return false;
    DIBSECTION section{};
    // A bitmap that isn't 32 bits per pixel or has no pixel pointer is refused, and the strip is
    // left unchanged.
    if (GetObjectW(bitmap, sizeof(section), &section) != sizeof(section) || section.dsBm.bmBitsPixel != 32 ||
        section.dsBm.bmBits == nullptr) {
        DeleteObject(bitmap);
        return false;
    }
    auto* pixels = static_cast<std::uint8_t*>(section.dsBm.bmBits);
    const size_t count = static_cast<size_t>(section.dsBm.bmWidth) * static_cast<size_t>(section.dsBm.bmHeight);
    for (size_t i = 0; i < count; ++i) {
        std::uint8_t* pixel = pixels + i * 4;
        // Pixels are stored blue, green, red, alpha, so byte 3 is alpha. Each colour byte is
        // scaled by alpha with rounding: 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
        // AC_SRC_ALPHA in AlphaBlend expects colours already multiplied this way.
        const unsigned alpha = pixel[3];
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>((pixel[c] * alpha + 127) / 255);
    }
    // The old bitmap is released only after the new one has passed every check, so a failed Load
    // keeps the previous images usable.
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    bitmap_ = bitmap;
    bitmapSize_ = SIZE{section.dsBm.bmWidth, section.dsBm.bmHeight};
    imageSize_ = imageSize;
    return true;
}

int CImageStrip::Count() const {
    // Images sit side by side: a 160-pixel-wide bitmap of 16-pixel images holds 10, and leftover
    // columns are ignored. A strip with no bitmap or a zero image width holds none.
    return bitmap_ != nullptr && imageSize_.cx > 0 ? bitmapSize_.cx / imageSize_.cx : 0;
}

void CImageStrip::Draw(HDC dc, int index, int x, int y, SIZE size) const {
    // Out-of-range indexes draw nothing; so does any index when nothing is loaded, since Count is
    // then 0.
    if (index < 0 || index >= Count()) return;
    if (size.cx == 0) size = imageSize_;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap_);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The source cell starts at index * image width. A `size` different from the image size
    // stretches or shrinks the cell.
    AlphaBlend(dc, x, y, size.cx, size.cy, source, index * imageSize_.cx, 0, imageSize_.cx, imageSize_.cy, blend);
    SelectObject(source, old);
    DeleteDC(source);
}

HBITMAP CreateOrbBitmap(int diameter, Rgb top, Rgb bottom, Rgb border) {
    std::uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateArgbBitmap(diameter, diameter, bits);
    if (bitmap == nullptr) return nullptr;
    const double radius = diameter / 2.0;
    // Every pixel is sampled on a 4 by 4 grid of 16 points, so the circle's edge gets fractional
    // coverage instead of a hard step.
    constexpr int kSamples = 4;
    for (int y = 0; y < diameter; ++y) {
        for (int x = 0; x < diameter; ++x) {
            // Coverage of the disc and of its inner part (inside the border).
            int inDisc = 0;
            int inFace = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = x + (sx + 0.5) / kSamples - radius;
                    const double py = y + (sy + 0.5) / kSamples - radius;
                    const double distance = std::sqrt(px * px + py * py);
                    if (distance <= radius) ++inDisc;
                    // The face ends 1.2 pixels inside the rim, which leaves a thin ring that keeps
                    // the border colour.
                    if (distance <= radius - 1.2) ++inFace;
                }
            }
            const double disc = inDisc / double(kSamples * kSamples);
            const double face = inFace / double(kSamples * kSamples);
            const int percent = diameter > 1 ? y * 100 / (diameter - 1) : 0;
            Rgb color = MixColors(top, bottom, percent);
            // A glassy highlight over the upper half.
            if (y < diameter / 2) color = MixColors(color, 0xFFFFFF, 35 - y * 60 / diameter);
            // A pixel partly in the face mixes border and face colour by the face's share of the
            // covered samples. A pixel wholly in the disc but half in the face gets 50 percent
            // face colour. The 1e-9 floor keeps the division defined, and pixels with no face
            // samples are pure border colour.
            color = face > 0 ? MixColors(border, color, static_cast<int>(face / std::max(disc, 1e-9) * 100)) : border;
            // Disc coverage becomes the pixel's alpha; pixels wholly outside the circle are zero,
            // which is fully transparent.
            bits[y * diameter + x] = disc > 0 ? PremultipliedPixel(color, disc) : 0;
        }
    }
    // The caller owns the returned bitmap and must delete it; nullptr comes back when the DIB
    // section can't be created.
    return bitmap;
}

void DrawAlphaBitmap(HDC dc, HBITMAP bitmap, int x, int y) {
    BITMAP info{};
    // The bitmap is drawn at its own size and must hold premultiplied 32-bit pixels, like those
    // CreateOrbBitmap makes. A null handle or a failed GetObjectW draws nothing.
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, info.bmWidth, info.bmHeight, blend);
    SelectObject(source, old);
    DeleteDC(source);
}

namespace {

struct Fonts {
    HFONT Regular = nullptr;
    HFONT Bold = nullptr;
    // Fonts replaced by RecreateFonts, kept until DeleteRetiredFonts deletes them.
    std::vector<HFONT> Retired;
};

Fonts& TheFonts() {
    // A function-local static, constructed on first use.
    static Fonts fonts;
    return fonts;
}

void CreateFonts(Fonts& fonts) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    LOGFONTW font{};
    // Takes the menu font from the non-client metrics; if that call fails, the stock GUI font's
    // description is used instead.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        font = metrics.lfMenuFont;
    } else {
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
    }
    fonts.Regular = CreateFontIndirectW(&font);
    // Bold is the same font description with only its weight changed.
    font.lfWeight = FW_BOLD;
    fonts.Bold = CreateFontIndirectW(&font);
}

}  // namespace

HFONT RegularFont() {
    Fonts& fonts = TheFonts();
    // Both fonts are built together the first time either one is asked for.
    if (fonts.Regular == nullptr) CreateFonts(fonts);
    return fonts.Regular;
}

HFONT BoldFont() {
    Fonts& fonts = TheFonts();
    if (fonts.Bold == nullptr) CreateFonts(fonts);
    return fonts.Bold;
}

void RecreateFonts() {
    Fonts& fonts = TheFonts();
    // Old handles are kept rather than deleted because windows may still have them selected or set
    // as their font.
    if (fonts.Regular != nullptr) fonts.Retired.push_back(fonts.Regular);
    if (fonts.Bold != nullptr) fonts.Retired.push_back(fonts.Bold);
    CreateFonts(fonts);
}

void DeleteRetiredFonts() {
    Fonts& fonts = TheFonts();
    // Call only once no window still uses a retired font.
    for (HFONT font : fonts.Retired) DeleteObject(font);
    fonts.Retired.clear();
}

void PaintBuffered(HWND window, HDC target, const std::function<void(HDC dc, const RECT& client)>& paint) {
    RECT client{};
    GetClientRect(window, &client);
    // GetClientRect starts at 0,0, so right and bottom are the width and height. A zero-sized
    // client area, such as a minimized window's, paints nothing.
    if (client.right <= 0 || client.bottom <= 0) return;
    HDC memory = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    // The callback starts with the regular font and a transparent text background. The old objects
    // are selected back in before cleanup, so the bitmap is no longer selected when it is deleted.
    HGDIOBJ oldFont = SelectObject(memory, RegularFont());
    SetBkMode(memory, TRANSPARENT);
    paint(memory, client);
    // The finished buffer is copied in one step, so the screen never shows a half-drawn frame.
    BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

bool HandleSelfDrawnMessage(HWND window, UINT message, WPARAM wParam, const std::function<void()>& relayout,
                            const std::function<void(HDC dc, const RECT& client)>& paint, LRESULT& result) {
    result = 0;
    switch (message) {
    case WM_SIZE:
        relayout();
        // Invalidated without erasing; erasing is swallowed below anyway, because the buffered
        // paint covers the whole client area.
        InvalidateRect(window, nullptr, FALSE);
        return true;
    case WM_ERASEBKGND:
        // Returning 1 reports the background as erased, so nothing is cleared before the buffered
        // paint, which avoids flicker.
        result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintBuffered(window, dc, paint);
        EndPaint(window, &ps);
        return true;
    }
    // WM_PRINTCLIENT carries the target DC in wParam, so the same paint code draws into a DC
    // handed over by another window.
    case WM_PRINTCLIENT: PaintBuffered(window, reinterpret_cast<HDC>(wParam), paint); return true;
    default: return false;
    }
}

}  // namespace vexilor
