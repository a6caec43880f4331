#!/usr/bin/python3
"""Draws the pictures of the demo installation (demo/Standard, demo/Tavolin).

Every picture is drawn four times larger, reduced and mapped onto one fixed palette without
dithering, so the same Pillow and fonts give the same bytes on every run.

    tools/make_demo_pictures.py            write the pictures into demo/
    tools/make_demo_pictures.py --check    compare demo/ with what would be written; exit 1
                                           and name every file that differs or is missing
    tools/make_demo_pictures.py --out DIR  write into DIR instead of demo/

Needs Debian's python3-pil and fonts-dejavu-core (scripts/setup installs both).

The parts, in order: sizes, machines and colours; the palette, the drawing canvas and the GIF
and BMP encoders; the machine symbols; the keys of the screen (manometer, preview); the footer
keys and their art; the background; the Windows metafiles (the OK and Esc pictures); the set of
files and main.
"""

import argparse
import io
import math
import pathlib
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

ROOT = pathlib.Path(__file__).resolve().parent.parent
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SUPER = 4  # drawing scale before the reduction

# Horizontal and vertical scale of the 1280 x 1024 design (15 twips per pixel).
RESOLUTIONS = {
    1280: (1.0, 1.0, (1280, 1024)),
    1024: (0.8, 0.75, (1024, 768)),
    800: (0.625, 600 / 1024, (800, 600)),
}

# Machine designations of the demo line (three machines) and two spares for tests.
MACHINES = ["PressA", "PressB", "Wrapper", "Labeler", "Stacker"]

# Footer pictures named in Tavolin.ini as they stand (the same file at every resolution),
# drawn for the smallest footer key so that they fit at 800 x 600 too.
FIXED_FOOTER = {
    "F_Home": "HOME",
    "F_Alarm": "ALARM",
    "F_Limits": "LIMITS",
    "F_Recipe": "RECIPE",
    "F_Jog": "JOG",
    "F_Stats": "STATS",
    "F_Service": "SERVICE",
    "F_Help": "HELP",
    "F_Save": "SAVE",
}

SILVER = (192, 192, 192)
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GREY = (128, 128, 128)
STEEL_DARK = (52, 62, 74)
STEEL = (104, 116, 128)
STEEL_LIGHT = (168, 176, 184)
YELLOW = (240, 188, 20)
ORANGE = (226, 118, 24)
RED = (196, 32, 32)
BLUE = (30, 84, 172)
GREEN = (32, 140, 52)
CREAM = (244, 240, 226)
HUES = [STEEL_DARK, YELLOW, ORANGE, RED, BLUE, GREEN]


def make_palette():
    """256 colours: a grey ramp and each accent colour blended towards white, black, silver
    and dark steel, so that reduced edges find a close neighbour."""
    colours = [(g, g, g) for g in range(0, 256, 4)]
    colours[-1] = WHITE
    for hue in HUES:
        for target in (WHITE, BLACK, SILVER, STEEL_DARK):
            for i in range(8):
                t = i / 8
                colours.append(tuple(round(h + (c - h) * t) for h, c in zip(hue, target)))
    assert len(colours) == 256
    image = Image.new("P", (1, 1))
    image.putpalette([v for c in colours for v in c])
    return image


PALETTE = make_palette()


def box_px(twips_w, twips_h, res):
    """Size in pixels of a design rectangle (twips at 1280 x 1024) at resolution res."""
    fx, fy, _ = RESOLUTIONS[res]
    return int(twips_w / 15 * fx), int(twips_h / 15 * fy)


def shrink(size, factor):
    return max(1, int(size[0] * factor)), max(1, int(size[1] * factor))


class Canvas:
    """An RGB drawing surface in picture pixels, drawn SUPER times larger."""

    def __init__(self, size, background):
        self.w, self.h = size
        self.image = Image.new("RGB", (self.w * SUPER, self.h * SUPER), background)
        self.draw = ImageDraw.Draw(self.image)

    @staticmethod
    def _p(points):
        return [(round(x * SUPER), round(y * SUPER)) for x, y in points]

    def rect(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0, radius=0.0):
        xy = self._p([(x0, y0), (x1, y1)])
        w = max(1, round(width * SUPER))
        if radius > 0:
            self.draw.rounded_rectangle(xy, round(radius * SUPER), fill=fill, outline=outline,
                                        width=w)
        else:
            self.draw.rectangle(xy, fill=fill, outline=outline, width=w)

    def poly(self, points, fill=None, outline=None, width=1.0):
        self.draw.polygon(self._p(points), fill=fill)
        if outline is not None:
            self.line(list(points) + [points[0]], outline, width)

    def line(self, points, colour, width=1.0):
        self.draw.line(self._p(points), fill=colour, width=max(1, round(width * SUPER)),
                       joint="curve")

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=1.0):
        self.draw.ellipse(self._p([(x0, y0), (x1, y1)]), fill=fill, outline=outline,
                          width=max(1, round(width * SUPER)))

    def arc(self, x0, y0, x1, y1, start, end, colour, width=1.0):
        self.draw.arc(self._p([(x0, y0), (x1, y1)]), start, end, fill=colour,
                      width=max(1, round(width * SUPER)))

    def text(self, cx, cy, text, colour, max_w, max_h):
        """Bold text centred on (cx, cy), as large as fits into max_w x max_h."""
        size = max(1, int(max_h * SUPER * 1.3))
        while True:
            font = ImageFont.truetype(FONT_BOLD, size)
            left, top, right, bottom = font.getbbox(text)
            if (right - left <= max_w * SUPER and bottom - top <= max_h * SUPER) or size <= 4:
                break
            size -= 1
        x = cx * SUPER - (left + right) / 2
        y = cy * SUPER - (top + bottom) / 2
        self.draw.text((round(x), round(y)), text, font=font, fill=colour)

    def result(self):
        small = self.image.resize((self.w, self.h), Image.LANCZOS)
        return small.quantize(palette=PALETTE, dither=Image.Dither.NONE)


def gif_bytes(picture):
    out = io.BytesIO()
    picture.save(out, "GIF", optimize=False)
    return out.getvalue()


def bmp_bytes(picture):
    out = io.BytesIO()
    picture.save(out, "BMP")
    return out.getvalue()


# --- machine symbols -------------------------------------------------------------------

def hazard_band(c, x0, y0, x1, y1):
    """Yellow and black diagonal stripes in the rectangle."""
    c.rect(x0, y0, x1, y1, fill=YELLOW)
    step = (y1 - y0) * 1.6
    x = x0 - (y1 - y0)
    while x < x1:
        pts = [(x, y1), (x + step / 2, y1), (x + step / 2 + (y1 - y0), y0), (x + (y1 - y0), y0)]
        pts = [(min(max(px, x0), x1), py) for px, py in pts]
        c.poly(pts, fill=BLACK)
        x += step
    c.rect(x0, y0, x1, y1, outline=BLACK, width=0.6)


def draw_press(c, w, h, accent):
    cx = w / 2
    floor = h * 0.95
    c.rect(w * 0.14, floor - h * 0.08, w * 0.86, floor, fill=STEEL_DARK)  # plinth
    c.rect(w * 0.22, floor - h * 0.22, w * 0.78, floor - h * 0.08, fill=STEEL, outline=BLACK,
           width=0.8)  # bed
    c.rect(w * 0.30, floor - h * 0.26, w * 0.70, floor - h * 0.22, fill=STEEL_LIGHT)  # die
    for x in (w * 0.22, w * 0.70):  # columns
        c.rect(x, h * 0.22, x + w * 0.08, floor - h * 0.22, fill=accent, outline=BLACK,
               width=0.8)
    c.rect(w * 0.16, h * 0.12, w * 0.84, h * 0.30, fill=accent, outline=BLACK, width=0.8,
           radius=h * 0.03)  # crown
    c.rect(cx - w * 0.07, h * 0.02, cx + w * 0.07, h * 0.13, fill=STEEL_LIGHT, outline=BLACK,
           width=0.8)  # cylinder
    c.rect(cx - w * 0.025, h * 0.30, cx + w * 0.025, h * 0.40, fill=STEEL_LIGHT)  # piston rod
    c.rect(w * 0.32, h * 0.40, w * 0.68, h * 0.52, fill=STEEL, outline=BLACK, width=0.8)  # ram
    hazard_band(c, w * 0.32, h * 0.52, w * 0.68, h * 0.57)


def draw_wrapper(c, w, h):
    floor = h * 0.95
    c.ellipse(w * 0.08, floor - h * 0.14, w * 0.66, floor, fill=STEEL_DARK)  # turntable
    c.ellipse(w * 0.08, floor - h * 0.18, w * 0.66, floor - h * 0.04, fill=STEEL,
              outline=BLACK, width=0.8)
    c.rect(w * 0.17, floor - h * 0.20, w * 0.57, floor - h * 0.14, fill=(150, 110, 60))  # pallet
    for row in range(3):  # load
        y1 = floor - h * 0.20 - row * h * 0.17
        for col in range(2):
            x0 = w * 0.19 + col * w * 0.18
            c.rect(x0, y1 - h * 0.16, x0 + w * 0.17, y1, fill=(200, 160, 100), outline=BLACK,
                   width=0.6)
    for i in range(4):  # film wound around the load
        y = floor - h * 0.26 - i * h * 0.11
        c.line([(w * 0.18, y), (w * 0.56, y - h * 0.04)], (235, 240, 250), 1.0)
    c.rect(w * 0.78, h * 0.06, w * 0.86, floor - h * 0.04, fill=ORANGE, outline=BLACK,
           width=0.8)  # mast
    c.rect(w * 0.70, h * 0.34, w * 0.80, h * 0.58, fill=STEEL_LIGHT, outline=BLACK,
           width=0.8)  # film carriage
    c.rect(w * 0.66, h * 0.36, w * 0.71, h * 0.56, fill=WHITE, outline=BLACK, width=0.6)


def draw_labeler(c, w, h):
    floor = h * 0.95
    c.rect(w * 0.04, floor - h * 0.22, w * 0.96, floor - h * 0.14, fill=STEEL, outline=BLACK,
           width=0.8)  # conveyor
    for x in (w * 0.12, w * 0.88):
        c.ellipse(x - h * 0.04, floor - h * 0.22, x + h * 0.04, floor - h * 0.14, fill=STEEL_LIGHT)
    for x in (w * 0.18, w * 0.24):
        c.rect(x, floor - h * 0.14, x + w * 0.03, floor, fill=STEEL_DARK)
    for x in (w * 0.76, w * 0.82):
        c.rect(x, floor - h * 0.14, x + w * 0.03, floor, fill=STEEL_DARK)
    for i, x in enumerate((w * 0.14, w * 0.36, w * 0.58, w * 0.80)):  # bottles
        top = floor - h * 0.58
        c.rect(x + w * 0.03, top, x + w * 0.07, top + h * 0.10, fill=GREEN, outline=BLACK,
               width=0.5)
        c.rect(x, top + h * 0.10, x + w * 0.10, floor - h * 0.22, fill=GREEN, outline=BLACK,
               width=0.6, radius=w * 0.02)
        if i < 2:
            c.rect(x, top + h * 0.20, x + w * 0.10, top + h * 0.28, fill=CREAM)
    c.rect(w * 0.50, h * 0.04, w * 0.56, h * 0.30, fill=BLUE, outline=BLACK, width=0.8)  # head
    c.rect(w * 0.42, h * 0.22, w * 0.64, h * 0.34, fill=BLUE, outline=BLACK, width=0.8)
    c.ellipse(w * 0.60, h * 0.02, w * 0.60 + h * 0.20, h * 0.22, fill=CREAM, outline=BLACK,
              width=0.8)  # label roll
    c.ellipse(w * 0.60 + h * 0.07, h * 0.09, w * 0.60 + h * 0.13, h * 0.15, fill=STEEL)


def draw_stacker(c, w, h):
    floor = h * 0.95
    for row in range(3):  # stack of boxes
        for col in range(2 if row < 2 else 1):
            x0 = w * 0.56 + col * w * 0.18
            y1 = floor - row * h * 0.18
            c.rect(x0, y1 - h * 0.17, x0 + w * 0.17, y1, fill=(200, 160, 100), outline=BLACK,
                   width=0.6)
    c.rect(w * 0.10, floor - h * 0.10, w * 0.32, floor, fill=STEEL_DARK)  # robot base
    c.rect(w * 0.16, floor - h * 0.26, w * 0.26, floor - h * 0.10, fill=YELLOW, outline=BLACK,
           width=0.8)
    shoulder = (w * 0.21, floor - h * 0.30)
    elbow = (w * 0.36, h * 0.16)
    wrist = (w * 0.70, h * 0.14)
    c.line([shoulder, elbow], BLACK, h * 0.11)
    c.line([shoulder, elbow], YELLOW, h * 0.08)
    c.line([elbow, wrist], BLACK, h * 0.09)
    c.line([elbow, wrist], YELLOW, h * 0.06)
    for x, y in (shoulder, elbow):
        c.ellipse(x - h * 0.05, y - h * 0.05, x + h * 0.05, y + h * 0.05, fill=STEEL_DARK)
    c.rect(wrist[0] - w * 0.01, wrist[1], wrist[0] + w * 0.02, h * 0.26, fill=STEEL_DARK)
    c.rect(w * 0.64, h * 0.26, w * 0.78, h * 0.29, fill=STEEL_DARK)  # gripper
    c.rect(w * 0.645, h * 0.29, w * 0.775, h * 0.40, fill=(200, 160, 100), outline=BLACK,
           width=0.6)  # carried box


def machine_symbol(name, size):
    w, h = size
    c = Canvas(size, SILVER)
    band = h * 0.26
    art_h = h - band - 1
    art = Canvas((w, int(art_h)), SILVER)
    if name.startswith("Press"):
        draw_press(art, w, art.h, BLUE if name.endswith("A") else GREEN)
    elif name == "Wrapper":
        draw_wrapper(art, w, art.h)
    elif name == "Labeler":
        draw_labeler(art, w, art.h)
    else:
        draw_stacker(art, w, art.h)
    c.image.paste(art.image, (0, 0))
    c.rect(0.5, h - band, w - 0.5, h - 0.5, fill=STEEL_DARK, outline=BLACK, width=0.6,
           radius=band * 0.25)
    c.text(w / 2, h - band / 2, name, WHITE, w * 0.9, band * 0.62)
    return c.result()


# --- keys of the screen ------------------------------------------------------------------

def manometer_key(vacuum, size):
    w, h = size
    tint = (206, 222, 246) if vacuum else (246, 212, 206)
    accent = BLUE if vacuum else RED
    c = Canvas(size, SILVER)
    c.rect(0.5, 0.5, w - 0.5, h - 0.5, fill=tint, outline=STEEL_DARK, width=0.8,
           radius=h * 0.15)
    d = h - 2.5
    x0, y0 = 1.5, 1.25
    cx, cy = x0 + d / 2, y0 + d / 2
    c.ellipse(x0, y0, x0 + d, y0 + d, fill=WHITE, outline=STEEL_DARK, width=max(0.8, d * 0.08))
    # Scale from -135 to +135 degrees around the top; the coloured arc shows the range in use.
    inset = d * 0.16
    if vacuum:
        c.arc(x0 + inset, y0 + inset, x0 + d - inset, y0 + d - inset, 135, 270, accent, d * 0.10)
    else:
        c.arc(x0 + inset, y0 + inset, x0 + d - inset, y0 + d - inset, 270, 405, accent, d * 0.10)
    for i in range(7):
        a = math.radians(135 + i * 45)
        r0, r1 = d * 0.36, d * 0.44
        c.line([(cx + r0 * math.cos(a), cy + r0 * math.sin(a)),
                (cx + r1 * math.cos(a), cy + r1 * math.sin(a))], BLACK, max(0.5, d * 0.04))
    a = math.radians(200 if vacuum else 340)
    c.line([(cx, cy), (cx + d * 0.38 * math.cos(a), cy + d * 0.38 * math.sin(a))], RED if not
           vacuum else BLACK, max(0.8, d * 0.08))
    c.ellipse(cx - d * 0.07, cy - d * 0.07, cx + d * 0.07, cy + d * 0.07, fill=STEEL_DARK)
    # "PRESS" would be too small to read beside the dial even at 1280.
    label = "VAC" if vacuum else "PRS"
    text_x0 = x0 + d + 1.5
    text_w = w - text_x0 - 1.5
    c.text(text_x0 + text_w / 2, h / 2, label, accent, text_w, h * 0.56)
    return c.result()


def preview_key(size):
    """The preview key: a small picture of the overview panel and the word VIEW."""
    w, h = size
    c = Canvas(size, SILVER)
    c.rect(0.5, 0.5, w - 0.5, h - 0.5, fill=(218, 222, 226), outline=STEEL_DARK, width=0.8,
           radius=h * 0.15)
    ph = h - 4
    pw = ph * 1.45
    x0, y0 = 2.5, 2
    c.rect(x0, y0, x0 + pw, y0 + ph, fill=STEEL_DARK)
    gap = max(1.0, ph * 0.08)
    inner = [(x0 + gap, y0 + gap, x0 + pw / 2 - gap / 2, y0 + ph - gap),
             (x0 + pw / 2 + gap / 2, y0 + gap, x0 + pw - gap, y0 + ph / 2 - gap / 2),
             (x0 + pw / 2 + gap / 2, y0 + ph / 2 + gap / 2, x0 + pw - gap, y0 + ph - gap)]
    for bx0, by0, bx1, by1 in inner:
        c.rect(bx0, by0, bx1, by1, fill=SILVER)
        mx, my = (bx0 + bx1) / 2, (by0 + by1) / 2
        s = min(bx1 - bx0, by1 - by0) * 0.32
        c.rect(mx - s, my - s * 0.6, mx + s, my + s, fill=BLUE)
    text_x0 = x0 + pw + 2
    text_w = w - text_x0 - 2
    c.text(text_x0 + text_w / 2, h / 2, "VIEW", STEEL_DARK, text_w, h * 0.56)
    return c.result()


# --- footer keys -------------------------------------------------------------------------

def footer_plate(size, label):
    """A dark key plate with its label at the bottom; returns the canvas and the art box."""
    w, h = size
    c = Canvas(size, SILVER)
    c.rect(0.5, 0.5, w - 0.5, h - 0.5, fill=STEEL_DARK, outline=BLACK, width=0.8,
           radius=min(w, h) * 0.10)
    label_h = h * 0.24
    c.text(w / 2, h - label_h * 0.5 - h * 0.04, label, WHITE, w * 0.86, label_h * 0.80)
    art = (w * 0.14, h * 0.08, w * 0.86, h - label_h - h * 0.08)
    return c, art


def footer_empty(size):
    w, h = size
    c = Canvas(size, SILVER)
    c.rect(1.5, 1.5, w - 1.5, h - 1.5, outline=(176, 176, 176), width=1.0,
           radius=min(w, h) * 0.10)
    return c.result()


def art_gear(c, box, colour):
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    r = min(x1 - x0, y1 - y0) / 2
    teeth = 8
    pts = []
    for i in range(teeth * 4):
        a = 2 * math.pi * i / (teeth * 4)
        rr = r if (i % 4) in (0, 1) else r * 0.78
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    c.poly(pts, fill=colour)
    c.ellipse(cx - r * 0.34, cy - r * 0.34, cx + r * 0.34, cy + r * 0.34, fill=STEEL_DARK)


def art_exit(c, box):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    c.rect(x0 + w * 0.18, y0, x0 + w * 0.58, y1, outline=WHITE, width=max(1.0, h * 0.07))
    c.poly([(x0 + w * 0.18, y0), (x0 + w * 0.44, y0 + h * 0.12), (x0 + w * 0.44, y1),
            (x0 + w * 0.18, y1)], fill=STEEL_LIGHT)
    ay = y0 + h * 0.5
    c.line([(x0 + w * 0.48, ay), (x0 + w * 0.92, ay)], YELLOW, h * 0.12)
    c.poly([(x0 + w * 1.02, ay), (x0 + w * 0.80, ay - h * 0.22), (x0 + w * 0.80, ay + h * 0.22)],
           fill=YELLOW)


def art_padlock(c, box, level):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    bw = min(w * 0.70, h * 0.85)
    bx0 = (x0 + x1) / 2 - bw / 2
    by0 = y0 + h * 0.42
    shackle_w = bw * 0.62
    sx0 = (x0 + x1) / 2 - shackle_w / 2
    lift = h * 0.16 if level == 0 else 0.0
    c.arc(sx0, y0 - lift, sx0 + shackle_w, y0 + h * 0.62 - lift, 180, 360, STEEL_LIGHT, h * 0.10)
    c.line([(sx0 + h * 0.05, y0 + h * 0.31 - lift), (sx0 + h * 0.05, by0 + h * 0.04 - lift)],
           STEEL_LIGHT, h * 0.10)
    if level > 0:
        c.line([(sx0 + shackle_w - h * 0.05, y0 + h * 0.31),
                (sx0 + shackle_w - h * 0.05, by0 + h * 0.04)], STEEL_LIGHT, h * 0.10)
    body = GREEN if level == 0 else (YELLOW if level < 5 else ORANGE)
    c.rect(bx0, by0, bx0 + bw, y1, fill=body, outline=BLACK, width=0.8, radius=h * 0.06)
    c.text((x0 + x1) / 2, (by0 + y1) / 2, str(level), BLACK, bw * 0.8, (y1 - by0) * 0.78)


def art_house(c, box):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    cx = (x0 + x1) / 2
    c.poly([(cx, y0), (x1, y0 + h * 0.48), (x0, y0 + h * 0.48)], fill=WHITE)
    c.rect(x0 + w * 0.16, y0 + h * 0.46, x1 - w * 0.16, y1, fill=WHITE)
    c.rect(cx - w * 0.10, y0 + h * 0.66, cx + w * 0.10, y1, fill=STEEL_DARK)


def art_alarm(c, box):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    cx = (x0 + x1) / 2
    s = min(w, h * 1.15)
    c.poly([(cx, y0), (cx + s / 2, y1), (cx - s / 2, y1)], fill=YELLOW, outline=BLACK,
           width=0.8)
    c.text(cx, y0 + h * 0.62, "!", BLACK, s * 0.3, h * 0.56)


def art_limits(c, box):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    c.rect(x0 + w * 0.10, y0 + h * 0.05, x1 - w * 0.10, y1 - h * 0.05, outline=WHITE,
           width=max(1.0, h * 0.06))
    for frac, colour in ((0.28, RED), (0.72, RED)):
        y = y0 + h * frac
        c.line([(x0 + w * 0.02, y), (x1 - w * 0.02, y)], colour, h * 0.08)
    c.poly([(x0 + w * 0.5, y0 + h * 0.36), (x0 + w * 0.66, y0 + h * 0.5),
            (x0 + w * 0.5, y0 + h * 0.64), (x0 + w * 0.34, y0 + h * 0.5)], fill=YELLOW)


def art_recipe(c, box):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    px0, px1 = x0 + w * 0.2, x1 - w * 0.2
    c.rect(px0, y0 + h * 0.06, px1, y1, fill=CREAM, outline=BLACK, width=0.6)
    c.rect(px0 + (px1 - px0) * 0.3, y0, px1 - (px1 - px0) * 0.3, y0 + h * 0.16, fill=STEEL_LIGHT)
    for i in range(4):
        y = y0 + h * (0.32 + i * 0.17)
        c.line([(px0 + (px1 - px0) * 0.15, y), (px1 - (px1 - px0) * 0.15, y)], STEEL_DARK,
               h * 0.06)


def art_jog(c, box):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    cy = (y0 + y1) / 2
    c.poly([(x0, cy), (x0 + w * 0.40, y0 + h * 0.1), (x0 + w * 0.40, y1 - h * 0.1)], fill=YELLOW)
    c.poly([(x1, cy), (x1 - w * 0.40, y0 + h * 0.1), (x1 - w * 0.40, y1 - h * 0.1)], fill=YELLOW)
    c.rect(x0 + w * 0.44, y0 + h * 0.1, x1 - w * 0.44, y1 - h * 0.1, fill=WHITE)


def art_stats(c, box):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    c.line([(x0 + w * 0.08, y0), (x0 + w * 0.08, y1), (x1, y1)], WHITE, max(1.0, h * 0.06))
    for i, frac in enumerate((0.45, 0.75, 0.3, 0.95)):
        bx = x0 + w * (0.18 + i * 0.2)
        c.rect(bx, y1 - h * frac, bx + w * 0.14, y1 - h * 0.04,
               fill=(GREEN, YELLOW, ORANGE, BLUE)[i])


def art_wrench(c, box):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    size = int(min(w, h) * SUPER)
    layer = Image.new("L", (size, size), 0)
    d = ImageDraw.Draw(layer)
    s = size
    d.rounded_rectangle([s * 0.42, s * 0.22, s * 0.58, s * 1.0], radius=int(s * 0.06), fill=255)
    d.ellipse([s * 0.25, s * 0.0, s * 0.75, s * 0.46], fill=255)
    d.rectangle([s * 0.42, s * 0.0, s * 0.58, s * 0.2], fill=0)
    layer = layer.rotate(-45, resample=Image.BICUBIC)
    colour = Image.new("RGB", (size, size), STEEL_LIGHT)
    px = round(((x0 + x1) / 2) * SUPER - size / 2)
    py = round(((y0 + y1) / 2) * SUPER - size / 2)
    c.image.paste(colour, (px, py), layer)


def art_help(c, box):
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    r = min(x1 - x0, y1 - y0) / 2
    c.ellipse(cx - r, cy - r, cx + r, cy + r, fill=BLUE, outline=WHITE, width=max(1.0, r * 0.12))
    c.text(cx, cy, "?", WHITE, r * 1.2, r * 1.2)


def art_save(c, box):
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    s = min(w, h)
    dx0, dy0 = (x0 + x1) / 2 - s / 2, (y0 + y1) / 2 - s / 2
    c.poly([(dx0, dy0), (dx0 + s * 0.82, dy0), (dx0 + s, dy0 + s * 0.18), (dx0 + s, dy0 + s),
            (dx0, dy0 + s)], fill=BLUE, outline=WHITE, width=max(0.8, s * 0.05))
    c.rect(dx0 + s * 0.2, dy0 + s * 0.06, dx0 + s * 0.72, dy0 + s * 0.36, fill=STEEL_LIGHT)
    c.rect(dx0 + s * 0.56, dy0 + s * 0.1, dx0 + s * 0.66, dy0 + s * 0.32, fill=STEEL_DARK)
    c.rect(dx0 + s * 0.14, dy0 + s * 0.52, dx0 + s * 0.86, dy0 + s * 0.94, fill=WHITE)


FIXED_ART = {
    "F_Home": art_house,
    "F_Alarm": art_alarm,
    "F_Limits": art_limits,
    "F_Recipe": art_recipe,
    "F_Jog": art_jog,
    "F_Stats": art_stats,
    "F_Service": art_wrench,
    "F_Help": art_help,
    "F_Save": art_save,
}


def footer_key(kind, size, level=0):
    if kind == "empty":
        return footer_empty(size)
    labels = {"F_engine": "LIMITS", "F_Exit": "EXIT", "F_level": "LEVEL"}
    label = labels.get(kind) or FIXED_FOOTER[kind]
    c, art = footer_plate(size, label)
    if kind == "F_engine":
        art_gear(c, art, YELLOW)
    elif kind == "F_Exit":
        art_exit(c, art)
    elif kind == "F_level":
        art_padlock(c, art, level)
    else:
        FIXED_ART[kind](c, art)
    return c.result()


# --- background --------------------------------------------------------------------------

def background(res):
    """Full-screen background: silver with the raised frame of the lower screen part and an
    embossed name in the free lower right corner; 8-bit palette."""
    fx, fy, (w, h) = RESOLUTIONS[res]
    image = Image.new("RGB", (w, h), SILVER)
    d = ImageDraw.Draw(image)
    y_top = int(2235 * fy / 15)
    y_bottom = int(13695 * fy / 15) - 1
    x_right = w - 1
    # Darker silver below the header so that the band and the heading stand apart.
    d.rectangle([0, 0, x_right, y_top - 1], fill=(184, 184, 184))
    d.line([(0, y_top), (x_right, y_top)], fill=WHITE)
    d.line([(0, y_top + 1), (x_right, y_top + 1)], fill=WHITE)
    d.line([(0, y_top), (0, y_bottom)], fill=WHITE)
    d.line([(1, y_top), (1, y_bottom - 1)], fill=WHITE)
    d.line([(0, y_bottom), (x_right, y_bottom)], fill=GREY)
    d.line([(1, y_bottom - 1), (x_right, y_bottom - 1)], fill=GREY)
    d.line([(x_right, y_top + 1), (x_right, y_bottom)], fill=GREY)
    d.line([(x_right - 1, y_top + 2), (x_right - 1, y_bottom)], fill=GREY)
    # Embossed name between the vertical bar of the lower area and the right edge.
    size = max(8, int(34 * fy))
    font = ImageFont.truetype(FONT_BOLD, size)
    text = "XTavolin"
    left, top, right, bottom = font.getbbox(text)
    x = int(19000 * fx / 15) - (right - left) - left
    y = int(12300 * fy / 15) - top
    d.text((x - 1, y - 1), text, font=font, fill=(212, 212, 212))
    d.text((x + 1, y + 1), text, font=font, fill=(160, 160, 160))
    d.text((x, y), text, font=font, fill=(184, 184, 184))
    return image.quantize(palette=PALETTE, dither=Image.Dither.NONE)


# --- Windows metafiles ---------------------------------------------------------------------

def wmf_record(function, *words):
    return struct.pack("<IH", 3 + len(words), function) + struct.pack(f"<{len(words)}h", *words)


def colour_words(r, g, b):
    value = r | (g << 8) | (b << 16)
    return (value & 0xFFFF) - (0x10000 if value & 0x8000 else 0), value >> 16


def wmf_polygon_picture(points, fill, outline, extent=(960, 840)):
    """A placeable metafile (1440 units per inch) filling one polygon with a solid brush and
    outlining it with a solid pen."""
    w, h = extent
    records = [
        wmf_record(0x0103, 8),                 # SETMAPMODE MM_ANISOTROPIC
        wmf_record(0x020B, 0, 0),              # SETWINDOWORG y, x
        wmf_record(0x020C, h, w),              # SETWINDOWEXT y, x
        wmf_record(0x0102, 1),                 # SETBKMODE TRANSPARENT
        wmf_record(0x0106, 2),                 # SETPOLYFILLMODE WINDING
        wmf_record(0x02FA, 0, 24, 0, *colour_words(*outline)),     # CREATEPENINDIRECT
        wmf_record(0x02FC, 0, *colour_words(*fill), 0),            # CREATEBRUSHINDIRECT
        wmf_record(0x012D, 0),                 # SELECTOBJECT pen
        wmf_record(0x012D, 1),                 # SELECTOBJECT brush
        wmf_record(0x0324, len(points), *[v for p in points for v in p]),  # POLYGON
        wmf_record(0x01F0, 0),                 # DELETEOBJECT
        wmf_record(0x01F0, 1),
        wmf_record(0x0000),                    # EOF
    ]
    body = b"".join(records)
    max_record = max(len(r) // 2 for r in records)
    size_words = 9 + len(body) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, size_words, 2, max_record, 0)
    placeable = struct.pack("<IhhhhhHI", 0x9AC6CDD7, 0, 0, 0, w, h, 1440, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    return placeable + struct.pack("<H", checksum) + header + body


def wmf_ok():
    check = [(120, 450), (260, 310), (400, 450), (760, 90), (900, 230), (400, 730)]
    return wmf_polygon_picture(check, fill=(0, 176, 0), outline=(0, 64, 0))


def wmf_esc():
    """A cross: a plus sign with arms a long and 2 b wide, turned by 45 degrees."""
    cx, cy, a, b = 480, 420, 360, 95
    plus = [(-b, -a), (b, -a), (b, -b), (a, -b), (a, b), (b, b), (b, a), (-b, a), (-b, b),
            (-a, b), (-a, -b), (-b, -b)]
    c = s = math.sqrt(0.5)
    pts = [(round(cx + x * c - y * s), round(cy + x * s + y * c)) for x, y in plus]
    return wmf_polygon_picture(pts, fill=(208, 0, 0), outline=(80, 0, 0))


# --- the set of files ----------------------------------------------------------------------

def all_files():
    """Relative path (below demo/) -> bytes, in a fixed order."""
    files = {}
    for res in (800, 1024, 1280):
        symbol = box_px(2100, 1500, res)
        for name in MACHINES:
            files[f"Standard/machinesymbol_{name}_{res}.gif"] = gif_bytes(
                machine_symbol(name, symbol))
        mano = box_px(1020, 480, res)  # half-width key, as with 16 keys per machine
        mano = (mano[0] - 2, mano[1] - 2)
        files[f"Tavolin/Tavolin_Vacuum_{res}.gif"] = gif_bytes(manometer_key(True, mano))
        files[f"Tavolin/Tavolin_Pressure_{res}.gif"] = gif_bytes(manometer_key(False, mano))
        preview = box_px(1500, 480, res)
        preview = (preview[0] - 2, preview[1] - 2)
        files[f"Tavolin/Tavolin_Vorschau_{res}.gif"] = gif_bytes(preview_key(preview))
        key = shrink(box_px(19200 / 11, 1620, res), 0.9)
        files[f"Standard/empty_{res}.gif"] = gif_bytes(footer_key("empty", key))
        files[f"Standard/F_engine_{res}.gif"] = gif_bytes(footer_key("F_engine", key))
        files[f"Standard/F_Exit_{res}.gif"] = gif_bytes(footer_key("F_Exit", key))
        for level in range(6):
            files[f"Standard/F_level{level}_{res}.gif"] = gif_bytes(
                footer_key("F_level", key, level))
        files[f"Standard/service_{res}.bmp"] = bmp_bytes(background(res))
    smallest_key = shrink(box_px(19200 / 11, 1620, 800), 0.9)
    for name in FIXED_FOOTER:
        files[f"Standard/{name}.gif"] = gif_bytes(footer_key(name, smallest_key))
    files["Standard/OK.wmf"] = wmf_ok()
    files["Standard/ESC.wmf"] = wmf_esc()
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the pictures in demo/ with what would be written")
    parser.add_argument("--out", type=pathlib.Path, default=ROOT / "demo")
    args = parser.parse_args()
    files = all_files()
    if args.check:
        stale = [p for p, data in files.items()
                 if not (args.out / p).is_file() or (args.out / p).read_bytes() != data]
        for p in stale:
            print(f"differs or missing: {args.out / p}")
        return 1 if stale else 0
    for p, data in files.items():
        target = args.out / p
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
    print(f"wrote {len(files)} files below {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
