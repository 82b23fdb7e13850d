// Drawing helpers shared by the custom-drawn parts of the framework: the
// look's colours as GDI colours, gradients, boxes with softened corners,
// 32-bit images with alpha, the application button's orb, sizes for the
// screen's DPI, the regular user-interface font and flicker-free painting.
#pragma once

#include <windows.h>

#include <functional>

#include "shell/model/app_look.h"

namespace vexilor {

inline COLORREF ToColorRef(Rgb color) {
    return RGB((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}
Rgb MixColors(Rgb first, Rgb second, int secondPercent);

// Pixels at 96 DPI to pixels on this screen.
int ScaleForDpi(int pixels);

void FillSolid(HDC dc, const RECT& rect, Rgb color);
void FillVerticalGradient(HDC dc, const RECT& rect, Rgb top, Rgb bottom);
void DrawFrame(HDC dc, const RECT& rect, Rgb color);
void DrawLine(HDC dc, int x1, int y1, int x2, int y2, Rgb color);
// A box filled top to bottom, with a border whose corners are cut by one
// pixel, so it reads as slightly rounded.
void DrawSoftBox(HDC dc, const RECT& rect, Rgb top, Rgb bottom, Rgb border);
// A classic three-dimensional edge: raised or sunken.
void Draw3DEdge(HDC dc, const RECT& rect, bool raised);

// A strip of equally sized 32-bit images with alpha, from a bitmap
// resource (straight alpha in the file, premultiplied here for AlphaBlend).
class CImageStrip {
public:
    CImageStrip() = default;
    CImageStrip(const CImageStrip&) = delete;
    CImageStrip& operator=(const CImageStrip&) = delete;
    ~CImageStrip();

    bool Load(UINT bitmapId, SIZE imageSize);
    int Count() const;
    SIZE ImageSize() const { return imageSize_; }
    // Draws image `index` with its top-left corner at x, y, at `size` (its
    // own size when zero).
    void Draw(HDC dc, int index, int x, int y, SIZE size = {}) const;

private:
    HBITMAP bitmap_ = nullptr;
    SIZE bitmapSize_{};
    SIZE imageSize_{};
};

// A round, glassy button face of `diameter` pixels with smooth edges.
HBITMAP CreateOrbBitmap(int diameter, Rgb top, Rgb bottom, Rgb border);
void DrawAlphaBitmap(HDC dc, HBITMAP bitmap, int x, int y);

// The framework's regular user-interface font (the system's menu font) and
// its bold form. Recreate builds them again from the current system
// settings; the old fonts stay valid until DeleteRetiredFonts, so windows
// can be given the new ones first.
HFONT RegularFont();
HFONT BoldFont();
void RecreateFonts();
void DeleteRetiredFonts();

// Paints through an off-screen bitmap: `paint` draws into a memory DC of
// the client area's size, which is then copied onto `target`.
void PaintBuffered(HWND window, HDC target, const std::function<void(HDC dc, const RECT& client)>& paint);

// The messages of a control that lays itself out and draws itself through
// PaintBuffered: WM_SIZE (relayout, then repaint without erasing),
// WM_ERASEBKGND (nothing to erase), WM_PAINT and WM_PRINTCLIENT. True, with
// the result set, when the message was one of them.
bool HandleSelfDrawnMessage(HWND window, UINT message, WPARAM wParam, const std::function<void()>& relayout,
                            const std::function<void(HDC dc, const RECT& client)>& paint, LRESULT& result);

}  // namespace vexilor
