#!/usr/bin/env python3
"""Draws the program's pictures: the two button bitmaps (24-bit BMP) and the application icon.

In each button picture the bottom-left pixel's colour is the transparent colour, so the shapes
are drawn with hard edges: a blended edge against that colour would show as a fringe.
Run from anywhere: python3 res/make_pictures.py  (writes next to this script)
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

MAGENTA = (255, 0, 255)
RED = (204, 0, 0)
KEY_RED = (255, 0, 0)
WHITE = (255, 255, 255)


class Canvas:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.pixels = [[colour] * width for _ in range(height)]  # rows from the top

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, inside, colour):
        """Colours every pixel whose centre satisfies inside(x, y)."""
        for y in range(self.height):
            for x in range(self.width):
                if inside(x + 0.5, y + 0.5):
                    self.pixels[y][x] = colour


def rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def near_curve(points, half_width):
    def inside(x, y):
        return any((x - px) ** 2 + (y - py) ** 2 <= half_width ** 2 for px, py in points)
    return inside


def bmp24(canvas):
    """A bottom-up 24-bit BMP, rows padded to four bytes."""
    row_size = (canvas.width * 3 + 3) & ~3
    image = bytearray()
    for row in reversed(canvas.pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (row_size - len(line))
        image += line
    header = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(image), 0, 0, 14 + len(header))
    return file_header + header + image


def ico(canvases_with_alpha):
    """An .ico of 32-bit images (BGRA plus an AND mask), one entry per size."""
    entries, images = [], []
    for canvas, alpha in canvases_with_alpha:
        w, h = canvas.width, canvas.height
        xor = bytearray()
        for y in reversed(range(h)):
            for x in range(w):
                r, g, b = canvas.pixels[y][x]
                xor += bytes((b, g, r, alpha[y][x]))
        mask_row = ((w + 31) // 32) * 4
        and_mask = bytearray()
        for y in reversed(range(h)):
            bits = bytearray(mask_row)
            for x in range(w):
                if alpha[y][x] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            and_mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
        images.append(header + xor + and_mask)
        entries.append((w, h))
    offset = 6 + 16 * len(images)
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    for (w, h), data in zip(entries, images):
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    return bytes(out)


def close_picture():
    """16 x 16: a red square with rounded corners and a white power symbol, magenta corners."""
    c = Canvas(16, 16, MAGENTA)
    c.fill(rounded_rect(0, 0, 16, 16, 3), RED)
    # The power symbol: a ring open at the top, and a bar through the opening.
    cx, cy = 8.0, 8.5

    def ring(x, y):
        d = math.hypot(x - cx, y - cy)
        angle = math.degrees(math.atan2(x - cx, cy - y))  # 0 = straight up
        return 3.6 <= d <= 5.2 and abs(angle) >= 38

    c.fill(ring, WHITE)
    c.fill(lambda x, y: 7 <= x <= 9 and 2 <= y <= 8.5, WHITE)
    return c


def acquire_picture():
    """76 x 40: an intra-oral sensor with its cable, on red (the transparent colour)."""
    c = Canvas(76, 40, KEY_RED)
    body = (60, 62, 70)
    edge = (30, 30, 36)
    active = (120, 150, 190)
    grid = (95, 120, 160)
    cable = (20, 20, 24)
    # Cable first: from the sensor's right side, a gentle S curve out of the right edge.
    points = [(38 + t / 99 * 38, 20 + 9 * math.sin(t / 99 * math.pi * 1.6)) for t in range(100)]
    c.fill(near_curve(points, 1.4), cable)
    # Strain relief where the cable leaves the sensor.
    c.fill(lambda x, y: 35 <= x <= 42 and 17 <= y <= 23, edge)
    # Sensor body with rounded corners, a dark rim and the active area.
    c.fill(rounded_rect(2, 5, 38, 35, 7), edge)
    c.fill(rounded_rect(3, 6, 37, 34, 6), body)
    c.fill(rounded_rect(7, 10, 33, 30, 3), active)
    for gx in range(11, 33, 5):
        c.fill(lambda x, y, gx=gx: gx <= x < gx + 1 and 10 <= y <= 30, grid)
    for gy in range(14, 30, 5):
        c.fill(lambda x, y, gy=gy: gy <= y < gy + 1 and 7 <= x <= 33, grid)
    # A highlight along the top edge.
    c.fill(lambda x, y: 9 <= x <= 31 and 7 <= y < 8, (150, 152, 160))
    return c


def icon_picture(size):
    """The application icon: the sensor on a blue rounded tile, with alpha outside the tile."""
    s = size / 48.0
    c = Canvas(size, size, (0, 0, 0))
    alpha = [[0] * size for _ in range(size)]
    tile = rounded_rect(1 * s, 1 * s, 47 * s, 47 * s, 8 * s)
    for y in range(size):
        for x in range(size):
            if tile(x + 0.5, y + 0.5):
                alpha[y][x] = 255
    c.fill(tile, (30, 90, 170))
    c.fill(rounded_rect(6 * s, 10 * s, 32 * s, 34 * s, 5 * s), (25, 25, 30))
    c.fill(rounded_rect(7.5 * s, 11.5 * s, 30.5 * s, 32.5 * s, 4 * s), (70, 72, 80))
    c.fill(rounded_rect(11 * s, 15 * s, 27 * s, 29 * s, 2 * s), (150, 190, 230))
    points = [((32 + t / 99 * 11) * s, (22 + 20 * (t / 99) ** 2) * s) for t in range(100)]
    cord = near_curve(points, max(0.7, 1.3 * s))
    c.fill(lambda x, y: cord(x, y) and tile(x, y), (240, 240, 240))
    return c, alpha


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    write("close.bmp", bmp24(close_picture()))
    write("acquire.bmp", bmp24(acquire_picture()))
    write("app.ico", ico([icon_picture(16), icon_picture(32), icon_picture(48)]))


if __name__ == "__main__":
    main()
