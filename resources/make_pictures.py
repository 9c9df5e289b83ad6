#!/usr/bin/python3
"""Draws the tool-button pictures, the application icon and the magnifier cursor.

Run from anywhere: /usr/bin/python3 resources/make_pictures.py (Debian python3-pil)
The files are committed; run this again only after changing a drawing.

Every tool-button picture is drawn on a grid of 32 x 32 cells (the zoom picture
20 x 20) and saved at one pixel per cell (NAME.png) and at two (NAME@2x.png), so
that a screen of two device pixels per logical pixel gets a sharp picture of the
same drawing. The application icon goes into hicolor/ as the freedesktop icon
theme lays it out, in PNG sizes and as SVG.
"""
import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAR = (0, 0, 0, 0)


class Sketch:
    """ImageDraw on a grid of cells, each `scale` pixels on a side.

    Coordinates are in cells; at scale 1 every call is ImageDraw's own. Above
    it, a point means the centre of its cell, boxes cover their first and last
    cell whole, widths grow with the scale, and filled polygons get an outline
    of the scale's width: at one pixel per cell a fill covers the cells on its
    edge, and the outline keeps that half-cell margin.
    """

    def __init__(self, cells, scale):
        self.scale = scale
        self.img = Image.new("RGBA", (cells * scale, cells * scale), CLEAR)
        self.d = ImageDraw.Draw(self.img)

    def _pt(self, p):
        s = self.scale
        return (p[0] * s + (s - 1) / 2, p[1] * s + (s - 1) / 2)

    def _box(self, box):
        s = self.scale
        x0, y0, x1, y1 = box
        return [x0 * s, y0 * s, x1 * s + s - 1, y1 * s + s - 1]

    def polygon(self, points, fill=None, outline=None):
        if self.scale == 1:
            self.d.polygon(points, fill=fill, outline=outline)
            return
        self.d.polygon([self._pt(p) for p in points], fill=fill, outline=outline or fill, width=self.scale)

    def rectangle(self, box, fill=None, outline=None):
        self.d.rectangle(self._box(box), fill=fill, outline=outline, width=self.scale)

    def rounded_rectangle(self, box, radius, fill=None):
        self.d.rounded_rectangle(self._box(box), radius=radius * self.scale, fill=fill)

    def ellipse(self, box, fill=None, outline=None, width=1):
        self.d.ellipse(self._box(box), fill=fill, outline=outline, width=width * self.scale)

    def line(self, points, fill=None, width=0):
        if self.scale == 1:
            self.d.line(points, fill=fill, width=width)
            return
        self.d.line([self._pt(p) for p in points], fill=fill, width=max(1, width) * self.scale)

    def point(self, p, fill):
        self.rectangle([p[0], p[1], p[0], p[1]], fill=fill)


def save(img, name):
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path, optimize=True)


def open_folder(s):
    d = Sketch(32, s)
    d.polygon([(2, 9), (11, 9), (14, 12), (26, 12), (26, 27), (2, 27)], fill=(196, 150, 40), outline=(90, 60, 10))
    d.polygon([(6, 16), (30, 16), (25, 28), (2, 28)], fill=(240, 200, 80), outline=(90, 60, 10))
    # the arrow coming out of the folder
    d.line([(17, 13), (22, 4)], fill=(20, 110, 30), width=3)
    d.polygon([(18, 3), (26, 2), (25, 9)], fill=(20, 110, 30))
    return d.img


def floppy(s):
    d = Sketch(32, s)
    d.polygon([(3, 3), (26, 3), (29, 6), (29, 29), (3, 29)], fill=(40, 60, 130), outline=(10, 20, 60))
    d.rectangle([8, 3, 23, 12], fill=(200, 200, 210), outline=(10, 20, 60))
    d.rectangle([18, 5, 21, 10], fill=(40, 60, 130))
    d.rectangle([7, 17, 25, 29], fill=(245, 245, 245), outline=(10, 20, 60))
    for y in (20, 23, 26):
        d.line([(9, y), (23, y)], fill=(150, 150, 160))
    return d.img


def magnifier(s, size=20):
    d = Sketch(size, s)
    r = size * 0.3
    cx = cy = size * 0.38
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(210, 230, 250), outline=(20, 20, 20), width=2)
    d.line([(cx + r * 0.7, cy + r * 0.7), (size - 2, size - 2)], fill=(80, 50, 20), width=max(3, size // 7))
    return d.img


def cogs(s):
    d = Sketch(32, s)
    import math

    def cog(cx, cy, r_out, r_in, teeth, color):
        pts = []
        for k in range(teeth * 2):
            a = math.pi * k / teeth
            r = r_out if k % 2 == 0 else r_in
            for da in (-0.18, 0.18):
                pts.append((cx + r * math.cos(a + da), cy + r * math.sin(a + da)))
        d.polygon(pts, fill=color, outline=(40, 20, 20))
        hole = r_in * 0.4
        d.ellipse([cx - hole, cy - hole, cx + hole, cy + hole], fill=CLEAR, outline=(40, 20, 20))

    cog(12, 13, 11, 8, 8, (210, 30, 30))
    cog(24, 24, 7, 5, 6, (40, 80, 220))
    return d.img


def histogram(s):
    d = Sketch(32, s)
    heights = [6, 12, 20, 26, 18, 10, 5]
    for k, h in enumerate(heights):
        x = 3 + k * 4
        d.rectangle([x, 29 - h, x + 3, 29], fill=(220, 30, 30), outline=(110, 0, 0))
    d.line([(2, 30), (30, 30)], fill=(0, 0, 0))
    d.line([(2, 2), (2, 30)], fill=(0, 0, 0))
    return d.img


def color_grid(s):
    d = Sketch(32, s)
    colors = [(230, 40, 40), (250, 150, 30), (250, 230, 40), (60, 190, 60), (40, 180, 220),
              (40, 80, 220), (140, 50, 200), (230, 90, 180), (120, 80, 40)]
    for k, c in enumerate(colors):
        x = 2 + (k % 3) * 10
        y = 2 + (k // 3) * 10
        d.rectangle([x, y, x + 8, y + 8], fill=c, outline=(30, 30, 30))
    return d.img


def desert(s):
    d = Sketch(32, s)
    d.rectangle([0, 0, 31, 20], fill=(150, 200, 245))
    d.ellipse([22, 2, 29, 9], fill=(255, 220, 60))
    d.polygon([(0, 20), (10, 17), (22, 19), (31, 16), (31, 31), (0, 31)], fill=(230, 190, 110))
    green = (30, 130, 50)
    d.rounded_rectangle([11, 7, 15, 27], radius=2, fill=green)
    d.rounded_rectangle([5, 12, 8, 20], radius=1, fill=green)
    d.rectangle([5, 18, 12, 20], fill=green)
    d.rounded_rectangle([18, 10, 21, 18], radius=1, fill=green)
    d.rectangle([14, 16, 21, 18], fill=green)
    return d.img


def cursor():
    """32 x 32, black and white only: a magnifier with a cross in its lens.

    The lens centre is at (13, 12), the cursor's hot spot.
    """
    img = Image.new("RGBA", (32, 32), CLEAR)
    d = ImageDraw.Draw(img)
    black, white = (0, 0, 0, 255), (255, 255, 255, 255)
    cx, cy, r = 13, 12, 9
    d.ellipse([cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1], fill=white)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=black)
    d.ellipse([cx - r + 2, cy - r + 2, cx + r - 2, cy + r - 2], fill=white)
    d.line([(cx - 4, cy), (cx + 4, cy)], fill=black)
    d.line([(cx, cy - 4), (cx, cy + 4)], fill=black)
    # the handle, outlined in white so it shows on dark images too
    d.line([(cx + 7, cy + 7), (29, 28)], fill=white, width=6)
    d.line([(cx + 7, cy + 7), (29, 28)], fill=black, width=4)
    return img


# The application icon: a gray-tone raster of 24 x 24 cells, bright inside a
# disk about its centre, in a dark frame, on a grid of 32 x 32.
ICON_FRAME = (20, 20, 20)


def icon_cells():
    for y in range(4, 28):
        for x in range(4, 28):
            v = 60 + ((x * 7 + y * 5) % 23) * 8 if (x - 16) ** 2 + (y - 16) ** 2 > 40 else 230
            yield x, y, (v, v, v)


def icon(s):
    d = Sketch(32, s)
    for x, y, gray in icon_cells():
        d.point((x, y), fill=gray + (255,))
    d.rectangle([3, 3, 28, 28], outline=ICON_FRAME)
    return d.img


def icon_png(size):
    """At whole multiples of 32 cells one cell is a square of pixels; other
    sizes are reduced from the next such multiple by averaging."""
    scale = -(-size // 32)
    img = icon(scale)
    return img if img.width == size else img.resize((size, size), Image.Resampling.BOX)


def icon_svg():
    rects = "".join(f'<rect x="{x}" y="{y}" width="1" height="1" fill="#{g[0]:02x}{g[1]:02x}{g[2]:02x}"/>'
                    for x, y, g in icon_cells())
    frame = "#{:02x}{:02x}{:02x}".format(*ICON_FRAME)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32" '
            'shape-rendering="crispEdges">\n'
            f'<g>{rects}</g>\n'
            f'<rect x="3.5" y="3.5" width="25" height="25" fill="none" stroke="{frame}" stroke-width="1"/>\n'
            '</svg>\n')


ICON_SIZES = (16, 32, 48, 64, 128, 256)


def main():
    for name, draw in (("open", open_folder), ("save", floppy), ("zoom", magnifier), ("treatment", cogs),
                       ("histo", histogram), ("palette", color_grid), ("exit", desert)):
        save(draw(1), name + ".png")
        save(draw(2), name + "@2x.png")
    save(cursor(), "loupe.png")
    for size in ICON_SIZES:
        save(icon_png(size), f"hicolor/{size}x{size}/apps/densimap.png")
    path = os.path.join(HERE, "hicolor/scalable/apps/densimap.svg")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="ascii") as f:
        f.write(icon_svg())


if __name__ == "__main__":
    main()
