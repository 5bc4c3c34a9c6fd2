#!/usr/bin/env python3
"""Draws the program's icon: a page with a folded corner, lines of text and a green
arrow turning back into it (a file being restored). Writes a .ico with one 32 x 32,
16-colour image (4 bits per pixel, one plane, 744 bytes of image data).

    python3 resources/make_icon.py resources/upd.ico
"""
import struct
import sys

SIZE = 32
# The standard 16-colour palette (red, green, blue); the file stores blue, green, red, 0.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_GREEN, NAVY, GREY, DARK_GREY, GREEN, WHITE = 0, 2, 4, 7, 8, 10, 15
TRANSPARENT = None


def draw():
    pixels = [[TRANSPARENT] * SIZE for _ in range(SIZE)]

    def put(x, y, colour):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            pixels[y][x] = colour

    # The page, its outline and the folded corner at the top right.
    left, top, right, bottom, fold = 5, 2, 24, 29, 6
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x - (right - fold) > y - top:
                continue  # cut corner
            edge = x in (left, right) or y in (top, bottom) or x - (right - fold) == y - top
            put(x, y, BLACK if edge else WHITE)
    for i in range(fold + 1):
        put(right - fold, top + i, BLACK)
        put(right - fold + i, top + fold, BLACK)
    for y in range(top + 1, top + fold):
        for x in range(right - fold + 1, right - fold + 1 + (y - top) - 1):
            put(x, y, GREY)
    # Lines of text.
    for y in range(top + 9, bottom - 2, 3):
        for x in range(left + 3, right - 3 - (4 if y % 2 else 0)):
            put(x, y, NAVY)
    # A green arrow, curling from the lower right back into the page.
    cx, cy, r_out, r_in = 22, 22, 8, 5
    for y in range(SIZE):
        for x in range(SIZE):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if r_in ** 2 <= d2 <= r_out ** 2 and (x >= cx or y >= cy):
                put(x, y, GREEN if d2 < (r_out - 1) ** 2 else DARK_GREEN)
    # Arrow head pointing left, at the top of the ring.
    tip_x, tip_y = cx - 5, cy - 6
    for i in range(6):
        for y in range(tip_y - i, tip_y + i + 1):
            put(tip_x + i, y, DARK_GREEN if abs(y - tip_y) == i else GREEN)
    return pixels


def encode(pixels):
    xor_rows, and_rows = [], []
    for row in reversed(pixels):  # bottom-up
        nibbles = [0 if p is None else p for p in row]
        xor_rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, SIZE, 2)))
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is None else 0)
        and_rows.append(bits.to_bytes(SIZE // 8, "big"))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    image = header + palette + b"".join(xor_rows) + b"".join(and_rows)
    assert len(image) == 744, len(image)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico")
    with open(sys.argv[1], "wb") as out:
        out.write(encode(draw()))
