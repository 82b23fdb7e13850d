#!/usr/bin/env python3
"""Draws the bitmaps and icons of vexilor.exe and writes them beside this file.

    res/images/make_images.py           write the files
    res/images/make_images.py --check   exit 1 when a file differs from what this script draws

The images are small vector drawings (shapes in coordinates of a 0..1 square),
rendered with 4x4 supersampling. Pure Python, deterministic: the output is
checked in and a test runs --check, so the files never drift from their source.
After changing a drawing, run the script and check in its output.
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4


def hex_color(value, alpha=1.0):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, alpha)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


class Canvas:
    """Premultiplied RGBA samples at SAMPLES x SAMPLES per pixel."""

    def __init__(self, size):
        self.size = size
        self.n = size * SAMPLES
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.n * self.n)]

    def fill(self, inside, paint, box=(0.0, 0.0, 1.0, 1.0)):
        """inside(x, y) -> bool and paint(x, y) -> (r, g, b, a) over unit coordinates."""
        n = self.n
        x0 = max(0, int(box[0] * n) - 1)
        y0 = max(0, int(box[1] * n) - 1)
        x1 = min(n, int(math.ceil(box[2] * n)) + 1)
        y1 = min(n, int(math.ceil(box[3] * n)) + 1)
        for sy in range(y0, y1):
            y = (sy + 0.5) / n
            row = sy * n
            for sx in range(x0, x1):
                x = (sx + 0.5) / n
                if not inside(x, y):
                    continue
                r, g, b, a = paint(x, y)
                p = self.px[row + sx]
                k = 1.0 - a
                p[0] = r * a + p[0] * k
                p[1] = g * a + p[1] * k
                p[2] = b * a + p[2] * k
                p[3] = a + p[3] * k

    def pixels(self):
        """Straight-alpha 8-bit RGBA rows, top row first."""
        out = []
        s2 = SAMPLES * SAMPLES
        for y in range(self.size):
            row = []
            for x in range(self.size):
                acc = [0.0, 0.0, 0.0, 0.0]
                for sy in range(SAMPLES):
                    base = (y * SAMPLES + sy) * self.n + x * SAMPLES
                    for sx in range(SAMPLES):
                        p = self.px[base + sx]
                        for i in range(4):
                            acc[i] += p[i]
                a = acc[3] / s2
                if a <= 0.0:
                    row.append((0, 0, 0, 0))
                    continue
                row.append(tuple(int(round(min(255.0, acc[i] / s2 / a * 255.0))) for i in range(3)) +
                           (int(round(a * 255)),))
            out.append(row)
        return out


# ---- shapes (unit coordinates) ----

def solid(color):
    c = (color[0] / 255.0, color[1] / 255.0, color[2] / 255.0, color[3])
    return lambda x, y: c


def vgradient(top, bottom, y0, y1):
    a = (top[0] / 255.0, top[1] / 255.0, top[2] / 255.0, top[3])
    b = (bottom[0] / 255.0, bottom[1] / 255.0, bottom[2] / 255.0, bottom[3])
    return lambda x, y: mix(a, b, min(1.0, max(0.0, (y - y0) / (y1 - y0))))


def rect(x0, y0, x1, y1):
    return (lambda x, y: x0 <= x < x1 and y0 <= y < y1), (x0, y0, x1, y1)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside, (x0, y0, x1, y1)


def circle(cx, cy, r):
    return (lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r), (cx - r, cy - r, cx + r, cy + r)


def ring(cx, cy, r_out, r_in):
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        return r_in * r_in <= d <= r_out * r_out
    return inside, (cx - r_out, cy - r_out, cx + r_out, cy + r_out)


def polygon(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside, (min(xs), min(ys), max(xs), max(ys))


def thick_line(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])


def draw(canvas, shape, paint):
    inside, box = shape
    canvas.fill(inside, paint, box)


# ---- the drawings ----

BLUE_DARK = hex_color(0x1B4F91)
BLUE = hex_color(0x2E72C8)
BLUE_LIGHT = hex_color(0x7DB3F0)
GLASS_TOP = hex_color(0xE8F6FF)
GLASS_BOTTOM = hex_color(0x9FD3F7)
WHITE = hex_color(0xFFFFFF)
GREY_DARK = hex_color(0x4A5563)
GREY = hex_color(0x8995A3)
GREY_LIGHT = hex_color(0xDDE3EA)
GREEN = hex_color(0x2E9B3E)
GREEN_LIGHT = hex_color(0x66CC5A)
RED = hex_color(0xC8382B)
HANDLE = hex_color(0x5A3A1E)
HANDLE_LIGHT = hex_color(0x9A6A3A)


def magnifier(c, cx, cy, r, halo=False, lines=True):
    """A lens at (cx, cy) with radius r, handle towards the bottom right."""
    hx0, hy0 = cx + r * 0.72, cy + r * 0.72
    hx1, hy1 = cx + r * 1.75, cy + r * 1.75
    if halo:
        draw(c, thick_line(hx0, hy0, hx1, hy1, r * 0.78), solid(WHITE))
        draw(c, circle(cx, cy, r * 1.22), solid(WHITE))
    draw(c, thick_line(hx0, hy0, hx1, hy1, r * 0.5), vgradient(HANDLE_LIGHT, HANDLE, hy0, hy1))
    draw(c, circle(cx, cy, r), vgradient(GLASS_TOP, GLASS_BOTTOM, cy - r, cy + r))
    if lines:
        for k, w in ((-0.34, 0.95), (0.0, 0.6), (0.34, 0.8)):
            y = cy + k * r
            left = cx - r * 0.55
            draw(c, rect(left, y - r * 0.08, left + r * 1.1 * w, y + r * 0.08), solid(BLUE))
    draw(c, ring(cx, cy, r * 1.08, r * 0.86), vgradient(GREY, GREY_DARK, cy - r, cy + r))


def window(c, x0, y0, x1, y1, title=BLUE, body=WHITE, lines=True):
    h = y1 - y0
    bar = max(h * 0.22, 0.0)
    draw(c, rounded_rect(x0, y0, x1, y1, 0.04), solid(GREY_DARK))
    draw(c, rect(x0 + 0.03, y0 + 0.03, x1 - 0.03, y0 + bar), vgradient(BLUE_LIGHT, title, y0, y0 + bar))
    draw(c, rect(x0 + 0.03, y0 + bar, x1 - 0.03, y1 - 0.03), solid(body))
    if lines:
        y = y0 + bar + h * 0.14
        for w in (0.7, 0.5, 0.62):
            if y + h * 0.07 > y1 - 0.05:
                break
            draw(c, rect(x0 + 0.08, y, x0 + 0.08 + (x1 - x0 - 0.16) * w, y + h * 0.06), solid(GREY))
            y += h * 0.16


def app_logo(c, size_hint):
    """The application's mark: a blue tile with a code window and a lens."""
    draw(c, rounded_rect(0.04, 0.04, 0.96, 0.96, 0.18), vgradient(hex_color(0x3C86DD), BLUE_DARK, 0.04, 0.96))
    draw(c, rounded_rect(0.04, 0.04, 0.96, 0.5, 0.18), solid(hex_color(0xFFFFFF, 0.12)))
    if size_hint >= 24:
        y = 0.2
        for w in (0.5, 0.34, 0.42, 0.26):
            draw(c, rect(0.16, y, 0.16 + w, y + 0.055), solid(hex_color(0xFFFFFF, 0.85)))
            y += 0.12
    magnifier(c, 0.52, 0.52, 0.2 if size_hint >= 24 else 0.24, lines=size_hint >= 32)


def draw_main(c):
    # The application button's image: the lens alone, framed in white so it
    # reads on any face colour.
    magnifier(c, 0.44, 0.44, 0.2, halo=True)


def draw_about(c):
    draw(c, circle(0.5, 0.5, 0.46), vgradient(hex_color(0x4F95E6), BLUE_DARK, 0.04, 0.96))
    draw(c, circle(0.5, 0.27, 0.085), solid(WHITE))
    draw(c, rounded_rect(0.42, 0.42, 0.58, 0.8, 0.03), solid(WHITE))


def draw_open_process(c, small):
    window(c, 0.06, 0.1, 0.9, 0.8, lines=not small)
    # A green arrow into the window.
    draw(c, thick_line(0.28, 0.9, 0.62, 0.56, 0.14), vgradient(GREEN_LIGHT, GREEN, 0.5, 0.9))
    draw(c, polygon([(0.5, 0.46), (0.78, 0.4), (0.72, 0.68)]), vgradient(GREEN_LIGHT, GREEN, 0.4, 0.7))


def draw_scan(c, small):
    window(c, 0.04, 0.06, 0.74, 0.66, lines=not small)
    magnifier(c, 0.6, 0.6, 0.2, lines=not small)


def draw_scan_all(c, small):
    window(c, 0.22, 0.02, 0.94, 0.5, lines=False)
    window(c, 0.13, 0.13, 0.85, 0.61, lines=False)
    window(c, 0.04, 0.24, 0.76, 0.72, lines=not small)
    magnifier(c, 0.62, 0.62, 0.19, lines=not small)


def draw_goto(c, small):
    # Listing lines with the target line marked, and an arrow to it.
    draw(c, rounded_rect(0.36, 0.08, 0.96, 0.92, 0.05), solid(GREY_DARK))
    draw(c, rect(0.39, 0.11, 0.93, 0.89), solid(WHITE))
    draw(c, rect(0.39, 0.44, 0.93, 0.6), solid(hex_color(0xFFE58A)))
    if not small:
        for y, w in ((0.18, 0.44), (0.28, 0.34), (0.49, 0.4), (0.7, 0.3), (0.8, 0.42)):
            draw(c, rect(0.45, y, 0.45 + w, y + 0.05), solid(GREY))
    draw(c, thick_line(0.04, 0.52, 0.36, 0.52, 0.14), vgradient(BLUE_LIGHT, BLUE, 0.44, 0.6))
    draw(c, polygon([(0.3, 0.34), (0.56, 0.52), (0.3, 0.7)]), vgradient(BLUE_LIGHT, BLUE_DARK, 0.34, 0.7))


def draw_output(c, small):
    draw(c, rounded_rect(0.04, 0.1, 0.96, 0.9, 0.06), solid(GREY_DARK))
    draw(c, rect(0.1, 0.16, 0.9, 0.84), solid(WHITE))
    for y, w in ((0.26, 0.6), (0.44, 0.42), (0.62, 0.52)):
        draw(c, rect(0.2, y, 0.2 + w, y + 0.1), solid(BLUE))


# ---- file formats ----

def bmp32(rows_list):
    """A 32-bit BMP with straight alpha, images side by side, bottom-up rows."""
    height = len(rows_list[0])
    rows = []
    for y in range(height):
        row = []
        for image in rows_list:
            row.extend(image[y])
        rows.append(row)
    width = len(rows[0])
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    return b'BM' + struct.pack('<IHHI', 14 + len(header) + len(pixels), 0, 0, 14 + len(header)) + header + bytes(pixels)


VGA = [0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
       0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF]


def and_mask(rows):
    size = len(rows)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return bytes(mask)


def icon_image_32(rows):
    size = len(rows)
    xor = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask = and_mask(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + mask


def icon_image_4(rows):
    """16 colours (the standard VGA palette), transparency from the mask."""
    size = len(rows)
    palette = b''.join(bytes((c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, 0)) for c in VGA)
    stride = ((size * 4 + 31) // 32) * 4
    xor = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (r, g, b, a) in enumerate(row):
            if a < 128:
                index = 0
            else:
                index = min(range(16), key=lambda i: (((VGA[i] >> 16) & 0xFF) - r) ** 2 +
                            (((VGA[i] >> 8) & 0xFF) - g) ** 2 + ((VGA[i] & 0xFF) - b) ** 2)
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor += line
    mask = and_mask(rows)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    return header + palette + bytes(xor) + mask


def ico(images):
    """images: list of (size, colour count, bits per pixel, image bytes)."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, colours, bpp, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, _, _, data in images)


def render(size, painter):
    c = Canvas(size)
    painter(c)
    return c.pixels()


def build():
    files = {}
    files['main.bmp'] = bmp32([render(45, draw_main)])
    files['buttons.bmp'] = bmp32([render(16, draw_about)])
    large = [draw_open_process, draw_scan, draw_scan_all, draw_goto]
    files['large_images.bmp'] = bmp32([render(32, lambda c, f=f: f(c, False)) for f in large])
    files['small_images.bmp'] = bmp32([render(16, lambda c, f=f: f(c, True)) for f in large])
    files['vexilor.ico'] = ico([(s, 0, 32, icon_image_32(render(s, lambda c, s=s: app_logo(c, s))))
                                for s in (16, 24, 32, 48)])
    output16 = render(16, lambda c: draw_output(c, True))
    files['output_wnd.ico'] = ico([(16, 16, 4, icon_image_4(output16))])
    files['output_wnd_hc.ico'] = ico([(16, 0, 32, icon_image_32(output16))])
    return files


def main():
    check = '--check' in sys.argv[1:]
    stale = []
    for name, data in sorted(build().items()):
        path = os.path.join(HERE, name)
        if check:
            try:
                with open(path, 'rb') as f:
                    current = f.read()
            except OSError:
                current = None
            if current != data:
                stale.append(name)
        else:
            with open(path, 'wb') as f:
                f.write(data)
    if stale:
        print('res/images: out of date, run res/images/make_images.py: ' + ', '.join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
