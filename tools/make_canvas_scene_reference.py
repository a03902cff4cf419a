#!/usr/bin/env python3
"""Draws the canvas scene of platformlib/tests/CanvasSceneTest.cpp with ImageMagick, from the
scene's description (shapes, colours, coordinates), as the independent reference the test
compares the canvas with.  Writes two 240 x 320 pictures into platformlib/tests/data:

  canvas_scene_reference.png  the scene on white, antialiasing off (the canvas's geometry is
                              not antialiased: one-bit pens and fills in 5-6-5 pixels)
  canvas_scene_mask.png       black where the reference says nothing (text, whose glyphs are
                              the font rasteriser's, and dashed pens, whose dash lengths are
                              the system's), white elsewhere

Geometry as the canvas documents it: coordinates are pixel centres; a rectangle (x, y, w, h)
covers x .. x + w - 1 and y .. y + h - 1 (widths and heights below 2 count as 1); a line covers
both end pixels (an open curve leaves out its last one); pen styles 1 solid, 2 to 4 dashed, others no pen; fill style 1 solid in the
fore colour, 2 a 4 x 4 pattern of fore-colour lines over the back colour aligned to the pixel
grid; a filled shape is outlined by the pen; the angle forms of arcs and pies sweep on screen
clockwise from the start angle to the end angle (radians, 0 at the right); the point forms
sweep counterclockwise on screen from the second point's radial to the first point's; a scale
n/d multiplies every coordinate and size (truncating), not the pen width; the clip rectangle
(x, y, w, h) lets x .. x + w and y .. y + h through.

Run it again (python3 tools/make_canvas_scene_reference.py, needs ImageMagick's convert) when
the scene changes, and look at the pictures before committing them.
"""
import math
import os
import subprocess
import sys

W, H = 240, 320
WHITE = (255, 255, 255)
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platformlib", "tests", "data")

pixels = [[WHITE] * W for _ in range(H)]
ignored = [[False] * W for _ in range(H)]


def hexcolour(c):
    return "#%02x%02x%02x" % c


def rasterise(mvg):
    """The MVG primitives drawn by ImageMagick on a transparent canvas: RGBA rows."""
    raw = subprocess.run(
        ["convert", "-size", "%dx%d" % (W, H), "xc:none", "+antialias", "-draw", mvg,
         "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    assert len(raw) == W * H * 4
    return raw


def draw(mvg, clip=None):
    """Paints what ImageMagick draws over the picture, inside clip (x0, y0, x1, y1) only."""
    raw = rasterise(mvg)
    for y in range(H):
        for x in range(W):
            if clip and not (clip[0] <= x <= clip[2] and clip[1] <= y <= clip[3]):
                continue
            i = (y * W + x) * 4
            if raw[i + 3] == 255:
                pixels[y][x] = (raw[i], raw[i + 1], raw[i + 2])


def ignore(x0, y0, x1, y1):
    for y in range(max(0, y0), min(H, y1 + 1)):
        for x in range(max(0, x0), min(W, x1 + 1)):
            ignored[y][x] = True


def stroke(colour, width=1, cap="butt"):
    return "fill none stroke %s stroke-width %d stroke-linecap %s " % (hexcolour(colour), width, cap)


def filled(colour):
    return "fill %s stroke %s stroke-width 1 " % (hexcolour(colour), hexcolour(colour))


def pts(points):
    return " ".join("%g,%g" % p for p in points)


def line(colour, x1, y1, x2, y2, width=1, cap="butt"):
    draw(stroke(colour, width, cap) + "line %d,%d %d,%d" % (x1, y1, x2, y2))


def polyline(colour, points):
    draw(stroke(colour) + "polyline " + pts(points))


def box(x, y, w, h):
    """The pixels a rectangle covers, inclusive."""
    return x, y, x + max(w, 1) - 1, y + max(h, 1) - 1


def frame_rect(colour, x, y, w, h, width=1):
    x0, y0, x1, y1 = box(x, y, w, h)
    if x0 == x1 or y0 == y1:
        line(colour, x0, y0, x1, y1)
    else:
        draw(stroke(colour, width) + "rectangle %d,%d %d,%d" % (x0, y0, x1, y1))


def fill_rect(colour, x, y, w, h):
    x0, y0, x1, y1 = box(x, y, w, h)
    draw("fill %s stroke none rectangle %d,%d %d,%d" % (hexcolour(colour), x0, y0, x1, y1))


def on_pattern(pattern, x, y):
    """Whether pixel (x, y) of a 4 x 4 pattern brush is a line pixel (fore colour)."""
    u, v = x % 4, y % 4
    horizontal, vertical = v == 3, u == 3
    rising, falling = (u + v) % 4 == 3, u == v
    return {0: horizontal, 1: vertical, 2: rising, 3: falling, 4: horizontal or vertical,
            5: rising or falling}.get(pattern, False)


def pattern_fill(inside, pattern, fore, back):
    for y in range(H):
        for x in range(W):
            if inside(x, y):
                pixels[y][x] = fore if on_pattern(pattern, x, y) else back


def ellipse_box(x, y, w, h):
    x0, y0, x1, y1 = box(x, y, w, h)
    return (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2


def frame_ellipse(colour, x, y, w, h):
    cx, cy, rx, ry = ellipse_box(x, y, w, h)
    draw(stroke(colour) + "ellipse %g,%g %g,%g 0,360" % (cx, cy, rx, ry))


def fill_ellipse(colour, x, y, w, h, clip=None):
    cx, cy, rx, ry = ellipse_box(x, y, w, h)
    draw(filled(colour) + "ellipse %g,%g %g,%g 0,360" % (cx, cy, rx, ry), clip)


def arc_points(x, y, w, h, t0, t1):
    """Points of the ellipse in rectangle (x, y, w, h) from mathematical angle t0 to t1
    (counterclockwise on screen, y down).  The curves of arcs, pies and chords are point lists
    on the ellipse of radii w / 2 and h / 2 about (x + w / 2, y + h / 2)."""
    cx, cy, rx, ry = x + w / 2, y + h / 2, w / 2, h / 2
    steps = max(2, int(abs(t1 - t0) / math.radians(1)) + 1)
    return [(cx + rx * math.cos(t0 + (t1 - t0) * i / steps),
             cy - ry * math.sin(t0 + (t1 - t0) * i / steps)) for i in range(steps + 1)]


def open_arc(colour, x, y, w, h, t0, t1):
    """An arc drawn as an open line leaves out its last pixel, as every line of the canvas's
    system does: the sweep stops one pixel of arc length short."""
    polyline(colour, arc_points(x, y, w, h, t0, t1 - 2 / min(w, h)))


def angle_sweep(start, end):
    """The angle forms: clockwise on screen from start to end, as counterclockwise angles."""
    t0, t1 = -end, -start
    while t1 < t0:
        t1 += 2 * math.pi
    return t0, t1


def point_sweep(x, y, w, h, first, second):
    """The point forms: counterclockwise on screen from the second point's radial to the
    first point's (each point clamped into the rectangle)."""
    x0, y0, x1, y1 = box(x, y, w, h)
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2  # the radials start at the whole-pixel centre

    def radial(p):
        px, py = min(max(p[0], x0), x1), min(max(p[1], y0), y1)
        return math.atan2(cy - py, px - cx)

    t0, t1 = radial(second), radial(first)
    if t1 <= t0:
        t1 += 2 * math.pi
    return t0, t1


def centre(x, y, w, h):
    cx, cy, _, _ = ellipse_box(x, y, w, h)
    return cx, cy


def main():
    black, red, green, blue = (0, 0, 0), (200, 0, 0), (0, 120, 0), (0, 0, 200)
    purple, orange, yellow = (120, 0, 120), (200, 120, 0), (255, 255, 0)

    # Pen styles 0 to 5 over a straight line and a zigzag each: 1 solid, 2 to 4 dashed (their
    # dash lengths are the system's: left out), 0 and 5 no pen (nothing drawn).
    colours = [black, red, green, blue, purple, black]
    for style in range(6):
        y = 4 + style * 5
        zigzag = [(110, y), (130, y + 4), (150, y), (170, y + 4), (230, y + 2)]
        if style == 1:
            line(colours[style], 4, y, 100, y)
            polyline(colours[style], zigzag)
        elif 2 <= style <= 4:
            ignore(3, y - 1, 101, y + 1)
            ignore(109, y - 1, 231, y + 5)
    line(black, 4, 36, 100, 42, width=3, cap="round")  # solid, 3 pixels wide
    line(red, 230, 36, 110, 42)

    # Rectangles: solid, the seven patterns over yellow (6 is no pattern: yellow alone), a
    # dashed frame (left out), a frame 2 pixels wide, a frame of width 0 (one pixel wide).
    fill_rect(red, 4, 48, 20, 20)
    for pattern in range(7):
        x0, y0, x1, y1 = box(28 + pattern * 22, 48, 20, 20)
        pattern_fill(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, pattern, blue, yellow)
    ignore(183, 47, 208, 68)
    frame_rect(green, 212, 48, 24, 20, width=2)
    frame_rect(black, 4, 72, 0, 10)

    # A star outline, a filled triangle, ellipse outlines (the second dashed: left out) and an
    # ellipse of pattern 5 in purple over white, outlined.
    draw(stroke(blue) + "polygon " + pts([(30, 86), (38, 112), (12, 96), (48, 96), (22, 112)]))
    tri = [(60, 112), (80, 86), (100, 112)]
    draw(filled((0, 160, 0)) + "polygon " + pts(tri))
    frame_ellipse(red, 110, 86, 40, 26)
    ignore(153, 85, 181, 113)
    cx, cy, rx, ry = ellipse_box(186, 86, 48, 26)
    pattern_fill(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1, 5, purple, WHITE)
    frame_ellipse(purple, 186, 86, 48, 26)

    # Arcs, pies and chords over 26 x 26 rectangles in a row at y 120.
    y = 120
    open_arc(black, 4, y, 26, 26, *angle_sweep(0, math.pi / 2))
    pie = [centre(33, y, 26, 26)] + arc_points(33, y, 26, 26, *angle_sweep(math.pi / 4, 3 * math.pi / 2))
    draw(stroke(black) + "polygon " + pts(pie))
    pie = [centre(62, y, 26, 26)] + arc_points(62, y, 26, 26, *angle_sweep(0, math.pi))
    draw(filled(red) + "polygon " + pts(pie))
    open_arc(blue, 91, y, 26, 26, *point_sweep(91, y, 26, 26, (130, y), (91, y + 26)))
    pie = [centre(120, y, 26, 26)] + arc_points(
        120, y, 26, 26, *point_sweep(120, y, 26, 26, (146, y + 26), (159, y)))
    draw(stroke(blue) + "polygon " + pts(pie))
    pie = [centre(149, y, 26, 26)] + arc_points(
        149, y, 26, 26, *point_sweep(149, y, 26, 26, (149, y + 13), (162, y)))
    draw(filled(green) + "polygon " + pts(pie))
    chord = arc_points(178, y, 26, 26, *point_sweep(178, y, 26, 26, (178, y), (204, y + 26)))
    draw(stroke(purple) + "polygon " + pts(chord))
    chord = arc_points(207, y, 26, 26, *point_sweep(207, y, 26, 26, (207, y + 26), (207, y)))
    draw(filled(orange) + "polygon " + pts(chord))

    # Bezier curves: a solid S, a dashed loop (left out).
    draw(stroke(black) + "bezier 4,180 40,150 80,200 116,160")
    ignore(119, 150, 239, 193)

    # Text (the glyphs are the font rasteriser's): left out.
    ignore(0, 204, 239, 247)

    # Clipped to (4, 250, 60, 24): a red ellipse and a blue line.
    clip = (4, 250, 64, 274)
    fill_ellipse(red, -10, 240, 100, 50, clip)
    draw(stroke(blue) + "line 0,245 100,280", clip)

    # The small drawing at scales 1/2, 3/2 and 1: a frame, a filled ellipse, a line, "Ab"
    # (left out).
    def scaled(n, d, x, y):
        s = lambda v: int(v * n / d)
        frame_rect(black, s(x), s(y), s(40), s(30))
        fill_ellipse(green, s(x + 4), s(y + 4), s(16), s(16))
        line(red, s(x), s(y + 30), s(x + 40), s(y))
        ignore(s(x + 21), s(y + 26) - int(14 * n / d) - 2, s(x + 40) + 1, s(y + 26) + int(4 * n / d) + 1)
    scaled(1, 2, 180, 540)
    scaled(3, 2, 100, 170)
    scaled(1, 1, 20, 282)

    write(os.path.join(OUT, "canvas_scene_reference.png"), pixels)
    write(os.path.join(OUT, "canvas_scene_mask.png"),
          [[(0, 0, 0) if ignored[y][x] else WHITE for x in range(W)] for y in range(H)])


def write(path, rows):
    raw = bytes(v for row in rows for p in row for v in p)
    subprocess.run(["convert", "-size", "%dx%d" % (W, H), "-depth", "8", "rgb:-", "png24:" + path],
                   input=raw, check=True)
    print("wrote", os.path.relpath(path))


if __name__ == "__main__":
    sys.exit(main())
