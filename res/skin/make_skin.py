#!/usr/bin/env python3
"""Draws the skin's bitmaps: the dialog backgrounds, the folder field and the
button strips (four frames side by side: normal, pressed, hover, disabled).

Run at build time: make_skin.py OUTPUT_FOLDER. Writes 8-bit palette BMPs, the
same bytes on every run. Sizes are pixels; the host draws them unscaled and
places its controls on the pixel grid they make (host/ui/HostDialog.cpp).
"""
import os
import struct
import sys

# Colours of the skin.
BODY = (30, 38, 54)
FRAME = (15, 20, 30)
ACCENT_LEFT = (59, 130, 246)
ACCENT_RIGHT = (6, 182, 212)
GLYPH = (226, 232, 240)
GLYPH_DIM = (88, 100, 122)
FIELD_FILL = (255, 255, 255)
FIELD_EDGE = (100, 116, 139)

# (fill, edge) per frame: normal, pressed, hover, disabled.
DISABLED = ((40, 48, 64), (55, 64, 84))
NEUTRAL = (((51, 65, 92), (78, 94, 128)), ((36, 46, 68), (59, 130, 246)),
           ((63, 81, 118), (96, 150, 240)), DISABLED)
PRIMARY = (((37, 99, 235), (72, 132, 245)), ((29, 78, 216), (30, 64, 175)),
           ((59, 130, 246), (147, 197, 253)), DISABLED)
DANGER = (((185, 28, 28), (220, 60, 60)), ((140, 20, 20), (110, 16, 16)),
          ((220, 38, 38), (252, 165, 165)), DISABLED)
EXIT = (((51, 65, 92), (78, 94, 128)), ((110, 20, 20), (185, 28, 28)),
        ((150, 30, 30), (239, 68, 68)), DISABLED)

BUTTON = (76, 22)
HIDE_BUTTON = (26, 14)
MAIN = (295, 126)
REMINDER = (224, 120)
FIELD = (200, 22)

SAMPLES = 4  # per axis, for the anti-aliased rounded corners


class Image:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.pixels = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour, coverage=1.0):
        if 0 <= x < self.width and 0 <= y < self.height and coverage > 0:
            under = self.pixels[y][x]
            self.pixels[y][x] = tuple(round(u + (c - u) * coverage) for u, c in zip(under, colour))

    def fill(self, left, top, right, bottom, colour):
        for y in range(top, bottom):
            for x in range(left, right):
                self.put(x, y, colour)


def inside_rounded(px, py, left, top, right, bottom, radius):
    """Whether the point lies in the rectangle [left, right) x [top, bottom)
    with corners rounded by radius."""
    if px < left or px >= right or py < top or py >= bottom:
        return False
    cx = min(max(px, left + radius), right - radius)
    cy = min(max(py, top + radius), bottom - radius)
    return (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius


def rounded(image, left, top, right, bottom, radius, colour):
    """A filled rounded rectangle, its edge smoothed against what lies under it."""
    for y in range(top, bottom):
        for x in range(left, right):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    if inside_rounded(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES,
                                      left, top, right, bottom, radius):
                        hits += 1
            image.put(x, y, colour, hits / (SAMPLES * SAMPLES))


def blend(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def button_frame(image, offset, size, fill, edge, radius=4):
    width, height = size
    rounded(image, offset, 0, offset + width, height, radius, edge)
    rounded(image, offset + 1, 1, offset + width - 1, height - 1, radius - 1, fill)
    # A faint light line along the top gives the face some depth.
    shine = blend(fill, (255, 255, 255), 0.08)
    for x in range(offset + radius, offset + width - radius):
        image.put(x, 1, shine)


def button_strip(frames, size=BUTTON):
    width, height = size
    image = Image(width * 4, height, BODY)
    for index, (fill, edge) in enumerate(frames):
        button_frame(image, index * width, size, fill, edge)
    return image


def hide_strip():
    """The hide-to-tray button: a bar on the background, a face under the
    pointer and when pressed, a dim bar when disabled."""
    width, height = HIDE_BUTTON
    image = Image(width * 4, height, BODY)
    faces = (None, NEUTRAL[1][0], NEUTRAL[2][0], None)
    glyphs = (GLYPH, GLYPH, (255, 255, 255), GLYPH_DIM)
    for index in range(4):
        left = index * width
        if faces[index]:
            rounded(image, left, 0, left + width, height, 3, faces[index])
        shift = 1 if index == 1 else 0
        bar_left = left + (width - 10) // 2 + shift
        image.fill(bar_left, height // 2 + shift, bar_left + 10, height // 2 + 2 + shift, glyphs[index])
    return image


def background(size):
    """A dark body with a thin frame and an accent line along the top."""
    width, height = size
    image = Image(width, height, BODY)
    steps = 24  # the accent's gradient in few colours, so it fits a palette
    for x in range(width):
        t = round(x / max(width - 1, 1) * steps) / steps
        colour = blend(ACCENT_LEFT, ACCENT_RIGHT, t)
        for y in range(3):
            image.put(x, y, colour)
    for x in range(width):
        image.put(x, height - 1, FRAME)
    for y in range(3, height):
        image.put(0, y, FRAME)
        image.put(width - 1, y, FRAME)
    return image


def field():
    width, height = FIELD
    image = Image(width, height, BODY)
    rounded(image, 0, 0, width, height, 3, FIELD_EDGE)
    rounded(image, 1, 1, width - 1, height - 1, 2, FIELD_FILL)
    return image


def palette_of(image):
    """The image's colours, fewest bits first until they fit 256 entries."""
    for step in (1, 2, 4, 8, 16):
        quantise = (lambda c, s=step: tuple(min(255, (v + s // 2) // s * s) for v in c))
        rows = [[quantise(c) for c in row] for row in image.pixels]
        colours = sorted({c for row in rows for c in row})
        if len(colours) <= 256:
            return colours, rows
    raise ValueError("too many colours")


def write_bmp(path, image):
    colours, rows = palette_of(image)
    index = {c: i for i, c in enumerate(colours)}
    stride = (image.width + 3) & ~3
    pixel_bytes = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytes(index[c] for c in row)
        pixel_bytes += line + b"\0" * (stride - image.width)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixel_bytes), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, image.width, image.height, 1, 8, 0, len(pixel_bytes),
                       3780, 3780, len(colours), 0)
    with open(path, "wb") as out:
        out.write(header + info + palette + bytes(pixel_bytes))


BITMAPS = {
    "main_background.bmp": lambda: background(MAIN),
    "reminder_background.bmp": lambda: background(REMINDER),
    "share_field.bmp": field,
    "search_button.bmp": lambda: button_strip(NEUTRAL),
    "share_button.bmp": lambda: button_strip(NEUTRAL),
    "connect_button.bmp": lambda: button_strip(PRIMARY),
    "disconnect_button.bmp": lambda: button_strip(DANGER),
    "exit_button.bmp": lambda: button_strip(EXIT),
    "hide_button.bmp": hide_strip,
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_skin.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, draw in BITMAPS.items():
        write_bmp(os.path.join(folder, name), draw())


if __name__ == "__main__":
    main()
