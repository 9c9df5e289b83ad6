#!/usr/bin/env python3
"""Draws the sample images: a landscape as a raw image with its descriptor, and
a small town as an 8-bit bitmap. Standard library only; the output is the same
on every run (fixed seed). Run from anywhere: python3 samples/make_samples.py

Gray tones of the landscape (scan.raw, 400 lines x 600 columns):
    river and lake   30..50
    forest           62..100
    fields          120..200
    roads           215..230
    buildings       238..255
"""
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, width, height, value=0):
        self.width = width
        self.height = height
        self.px = bytearray([value]) * (width * height)

    def set(self, x, y, v):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y * self.width + x] = max(0, min(255, int(v)))

    def get(self, x, y):
        return self.px[y * self.width + x]

    def rect(self, x0, y0, x1, y1, tone):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.px[y * self.width + x] = tone(x, y) if callable(tone) else tone

    def thick_line(self, x0, y0, x1, y1, half, tone):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for k in range(steps + 1):
            t = k / steps
            cx, cy = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for dy in range(-half, half + 1):
                for dx in range(-half, half + 1):
                    self.set(int(round(cx + dx)), int(round(cy + dy)), tone)


def landscape(rng):
    w, h = 600, 400
    c = Canvas(w, h)

    # Fields: a grid of parcels with slightly skewed borders, each its own tone
    # with a faint furrow texture.
    cols = sorted(rng.sample(range(40, w - 40), 7)) + [1 << 30]
    rows = sorted(rng.sample(range(40, h - 40), 5)) + [1 << 30]
    tones = {}
    for y in range(h):
        for x in range(w):
            sx = x + int(6 * math.sin(y / 37.0))
            sy = y + int(5 * math.sin(x / 53.0))
            i = next(k for k, b in enumerate(cols) if sx < b)
            j = next(k for k, b in enumerate(rows) if sy < b)
            base = tones.setdefault((i, j), rng.randrange(125, 190, 5))
            furrow = 6 if ((x + 2 * y * (i % 2 * 2 - 1)) // 3) % 2 == 0 else 0
            c.px[y * w + x] = base + furrow + rng.randrange(0, 5)

    # Forest patches: clusters of tree crowns, dark and textured.
    for _ in range(9):
        fx, fy = rng.randrange(30, w - 30), rng.randrange(30, h - 30)
        spread = rng.randrange(18, 45)
        for _ in range(spread * 6):
            tx = int(rng.gauss(fx, spread * 0.6))
            ty = int(rng.gauss(fy, spread * 0.45))
            r = rng.randrange(3, 7)
            for dy in range(-r, r + 1):
                for dx in range(-r, r + 1):
                    d2 = dx * dx + dy * dy
                    if d2 <= r * r:
                        c.set(tx + dx, ty + dy, 62 + int(30 * d2 / (r * r)) + rng.randrange(0, 8))

    # A road network: two long roads and a few lanes, drawn before the town.
    c.thick_line(0, 120, w - 1, 175, 1, 222)
    c.thick_line(70, 0, 130, h - 1, 1, 222)
    c.thick_line(160, 250, w - 1, 360, 1, 216)
    c.thick_line(380, 0, 420, 160, 0, 216)

    # The town: blocks of buildings between streets, around the crossing.
    tx0, ty0, tx1, ty1 = 20, 200, 160, 290
    c.rect(tx0, ty0, tx1, ty1, 226)
    by = ty0 + 4
    while by < ty1 - 8:
        bh = rng.randrange(10, 18)
        bx = tx0 + 4
        while bx < tx1 - 8:
            bw = rng.randrange(8, 20)
            tone = rng.randrange(238, 255)
            c.rect(bx, by, min(bx + bw, tx1 - 4), min(by + bh, ty1 - 4), tone)
            bx += bw + rng.randrange(3, 6)
        by += bh + rng.randrange(4, 7)

    # The river: a meander from the top right to the bottom left, with a lake.
    for y in range(h):
        cx = 470 - y * 0.9 + 28 * math.sin(y / 31.0)
        half = 5 + 2 * math.sin(y / 17.0)
        for x in range(int(cx - half), int(cx + half) + 1):
            c.set(x, y, 34 + rng.randrange(0, 10))
    lx, ly, lr = 505, 300, 34
    for y in range(ly - lr, ly + lr + 1):
        for x in range(lx - 2 * lr, lx + 2 * lr + 1):
            if ((x - lx) / 2.0) ** 2 + (y - ly) ** 2 <= lr * lr:
                c.set(x, y, 30 + rng.randrange(0, 8))
    # A bridge where the long road crosses the river.
    c.thick_line(0, 120, w - 1, 175, 1, 222)
    return c


def town(rng):
    w, h = 198, 150
    c = Canvas(w, h, 150)
    for y in range(h):
        for x in range(w):
            c.px[y * w + x] = 140 + rng.randrange(0, 12)
    for k in range(0, w, 40):
        c.rect(k, 0, k + 5, h, 224)
    for k in range(0, h, 36):
        c.rect(0, k, w, k + 5, 224)
    for by in range(5, h, 36):
        for bx in range(5, w, 40):
            if rng.random() < 0.25:
                c.rect(bx + 3, by + 3, bx + 32, by + 28, lambda x, y: 70 + rng.randrange(0, 25))
                continue
            y = by + 3
            while y < by + 28:
                hh = rng.randrange(6, 12)
                x = bx + 3
                while x < bx + 33:
                    ww = rng.randrange(6, 14)
                    c.rect(x, y, min(x + ww, bx + 33), min(y + hh, by + 29), rng.randrange(236, 256))
                    x += ww + 2
                y += hh + 2
    return c


def write_raw(canvas, name):
    with open(os.path.join(HERE, name + ".raw"), "wb") as f:
        f.write(canvas.px)
    with open(os.path.join(HERE, name + ".txt"), "w") as f:
        f.write("%d\n%d\n" % (canvas.height, canvas.width))


def write_bmp8(canvas, name):
    """8 bits, 256-entry gray palette, pixel data at 1078, bottom line first."""
    stride = (canvas.width + 3) // 4 * 4
    data_size = stride * canvas.height
    header = struct.pack("<2sIHHI", b"BM", 1078 + data_size, 0, 0, 1078)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 8, 0, data_size, 2835, 2835, 256, 0)
    palette = b"".join(bytes((v, v, v, 0)) for v in range(256))
    with open(os.path.join(HERE, name + ".bmp"), "wb") as f:
        f.write(header + info + palette)
        pad = bytes(stride - canvas.width)
        for y in range(canvas.height - 1, -1, -1):
            f.write(canvas.px[y * canvas.width:(y + 1) * canvas.width] + pad)


def main():
    write_raw(landscape(random.Random(1984)), "scan")
    write_bmp8(town(random.Random(77)), "town")


if __name__ == "__main__":
    main()
