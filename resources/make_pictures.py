#!/usr/bin/python3
"""Draws the tool-button pictures, the window icon and the magnifier cursor.

Run from anywhere: /usr/bin/python3 resources/make_pictures.py (Debian python3-pil)
The PNG files are committed; run this again only after changing a drawing.
"""
import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAR = (0, 0, 0, 0)


def canvas(size=32):
    img = Image.new("RGBA", (size, size), CLEAR)
    return img, ImageDraw.Draw(img)


def save(img, name):
    img.save(os.path.join(HERE, name), optimize=True)


def open_folder():
    img, d = canvas()
    d.polygon([(2, 9), (11, 9), (14, 12), (26, 12), (26, 27), (2, 27)], fill=(196, 150, 40), outline=(90, 60, 10))
    d.polygon([(6, 16), (30, 16), (25, 28), (2, 28)], fill=(240, 200, 80), outline=(90, 60, 10))
    # the arrow coming out of the folder
    d.line([(17, 13), (22, 4)], fill=(20, 110, 30), width=3)
    d.polygon([(18, 3), (26, 2), (25, 9)], fill=(20, 110, 30))
    return img


def floppy():
    img, d = canvas()
    d.polygon([(3, 3), (26, 3), (29, 6), (29, 29), (3, 29)], fill=(40, 60, 130), outline=(10, 20, 60))
    d.rectangle([8, 3, 23, 12], fill=(200, 200, 210), outline=(10, 20, 60))
    d.rectangle([18, 5, 21, 10], fill=(40, 60, 130))
    d.rectangle([7, 17, 25, 29], fill=(245, 245, 245), outline=(10, 20, 60))
    for y in (20, 23, 26):
        d.line([(9, y), (23, y)], fill=(150, 150, 160))
    return img


def magnifier(size):
    img, d = canvas(size)
    r = size * 0.3
    cx = cy = size * 0.38
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=(210, 230, 250), outline=(20, 20, 20), width=2)
    d.line([(cx + r * 0.7, cy + r * 0.7), (size - 2, size - 2)], fill=(80, 50, 20), width=max(3, size // 7))
    return img


def cogs():
    img, d = canvas()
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
    return img


def histogram():
    img, d = canvas()
    heights = [6, 12, 20, 26, 18, 10, 5]
    for k, h in enumerate(heights):
        x = 3 + k * 4
        d.rectangle([x, 29 - h, x + 3, 29], fill=(220, 30, 30), outline=(110, 0, 0))
    d.line([(2, 30), (30, 30)], fill=(0, 0, 0))
    d.line([(2, 2), (2, 30)], fill=(0, 0, 0))
    return img


def color_grid():
    img, d = canvas()
    colors = [(230, 40, 40), (250, 150, 30), (250, 230, 40), (60, 190, 60), (40, 180, 220),
              (40, 80, 220), (140, 50, 200), (230, 90, 180), (120, 80, 40)]
    for k, c in enumerate(colors):
        x = 2 + (k % 3) * 10
        y = 2 + (k // 3) * 10
        d.rectangle([x, y, x + 8, y + 8], fill=c, outline=(30, 30, 30))
    return img


def desert():
    img, d = canvas()
    d.rectangle([0, 0, 31, 20], fill=(150, 200, 245))
    d.ellipse([22, 2, 29, 9], fill=(255, 220, 60))
    d.polygon([(0, 20), (10, 17), (22, 19), (31, 16), (31, 31), (0, 31)], fill=(230, 190, 110))
    green = (30, 130, 50)
    d.rounded_rectangle([11, 7, 15, 27], radius=2, fill=green)
    d.rounded_rectangle([5, 12, 8, 20], radius=1, fill=green)
    d.rectangle([5, 18, 12, 20], fill=green)
    d.rounded_rectangle([18, 10, 21, 18], radius=1, fill=green)
    d.rectangle([14, 16, 21, 18], fill=green)
    return img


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


def icon():
    img, d = canvas()
    for y in range(4, 28):
        for x in range(4, 28):
            v = 60 + ((x * 7 + y * 5) % 23) * 8 if (x - 16) ** 2 + (y - 16) ** 2 > 40 else 230
            d.point((x, y), fill=(v, v, v, 255))
    d.rectangle([3, 3, 28, 28], outline=(20, 20, 20))
    return img


def main():
    save(open_folder(), "open.png")
    save(floppy(), "save.png")
    save(magnifier(20), "zoom.png")
    save(cogs(), "treatment.png")
    save(histogram(), "histo.png")
    save(color_grid(), "palette.png")
    save(desert(), "exit.png")
    save(cursor(), "loupe.png")
    save(icon(), "densimap.png")


if __name__ == "__main__":
    main()
