#!/usr/bin/env python3
"""Draws the tree's 16x16 images (ilOutlook) as PNG files beside this script.

Run it again after changing a picture; the PNG files are committed so the build needs no Python.
"""
import os
import struct
import zlib

SIZE = 16
CLEAR = (0, 0, 0, 0)
INK = (40, 40, 48, 255)
WHITE = (255, 255, 255, 255)
PAPER = (250, 248, 240, 255)
RED = (200, 40, 40, 255)
BLUE = (40, 90, 190, 255)
GREEN = (40, 150, 60, 255)
YELLOW = (250, 220, 90, 255)
DARKYELLOW = (200, 160, 40, 255)
SKIN = (240, 200, 160, 255)
BROWN = (140, 80, 40, 255)
GREY = (150, 150, 160, 255)


class Canvas:
    def __init__(self):
        self.px = [[CLEAR] * SIZE for _ in range(SIZE)]

    def dot(self, x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, c)
            self.dot(x, y1, c)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, c)
            self.dot(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.dot(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def disc(self, cx, cy, r, c):
        for y in range(SIZE):
            for x in range(SIZE):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.dot(x, y, c)

    def png(self):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def calendar(c, band):
    c.fill(1, 2, 14, 14, PAPER)
    c.frame(1, 2, 14, 14, INK)
    c.fill(2, 3, 13, 5, band)
    c.dot(4, 1, INK)
    c.dot(11, 1, INK)


def mail():
    c = Canvas()
    c.fill(1, 3, 14, 12, WHITE)
    c.frame(1, 3, 14, 12, INK)
    c.line(1, 3, 7, 8, INK)
    c.line(14, 3, 8, 8, INK)
    return c


def appointment():
    c = Canvas()
    calendar(c, RED)
    for y in (8, 11):
        for x in (4, 7, 10):
            c.fill(x, y, x + 1, y + 1, GREY)
    c.fill(10, 11, 11, 12, RED)
    return c


def today():
    c = Canvas()
    calendar(c, BLUE)
    c.fill(5, 8, 10, 12, BLUE)
    c.fill(6, 9, 9, 11, WHITE)
    return c


def contact():
    c = Canvas()
    c.disc(8, 5, 3.2, SKIN)
    c.fill(3, 10, 12, 14, BLUE)
    c.disc(8, 11.5, 4.5, BLUE)
    c.fill(0, 15, 15, 15, CLEAR)
    return c


def task():
    c = Canvas()
    c.fill(2, 2, 13, 14, PAPER)
    c.frame(2, 2, 13, 14, INK)
    c.fill(5, 1, 10, 3, GREY)
    c.line(4, 8, 6, 11, GREEN)
    c.line(5, 8, 7, 11, GREEN)
    c.line(7, 11, 11, 5, GREEN)
    c.line(6, 11, 10, 5, GREEN)
    return c


def note():
    c = Canvas()
    c.fill(1, 1, 14, 14, YELLOW)
    c.frame(1, 1, 14, 14, DARKYELLOW)
    for y in (5, 8, 11):
        c.line(4, y, 11, y, DARKYELLOW)
    c.line(11, 14, 14, 11, DARKYELLOW)
    c.fill(12, 13, 14, 14, CLEAR)
    c.dot(14, 12, CLEAR)
    return c


def journal():
    c = Canvas()
    c.fill(3, 1, 13, 14, BROWN)
    c.fill(5, 2, 12, 13, PAPER)
    c.frame(3, 1, 13, 14, INK)
    for y in (5, 8, 11):
        c.line(7, y, 11, y, GREY)
    c.line(4, 1, 4, 14, INK)
    return c


def lt():
    c = Canvas()
    c.line(11, 3, 5, 8, INK)
    c.line(5, 8, 11, 13, INK)
    c.line(11, 4, 6, 8, INK)
    c.line(6, 8, 11, 12, INK)
    return c


IMAGES = {
    "appointment": appointment, "contact": contact, "mail": mail, "note": note,
    "task": task, "today": today, "journal": journal, "lt": lt,
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw in IMAGES.items():
        with open(os.path.join(here, name + ".png"), "wb") as f:
            f.write(draw().png())
