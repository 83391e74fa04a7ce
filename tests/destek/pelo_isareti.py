#!/usr/bin/env python3
"""Independent model of the brand mark's figure, for the tests: prints the 113 design
points, then, for each phase given on the command line, the lengths of the lit stretch.

Usage: pelo_isareti.py [phase ...]
Output: one line "P k x y" per point, "L length" of the mapped polyline (scale 0.5),
then one line "F phase head tail_start tail_end" per phase."""
import math
import sys


def bezier(p0, p1, p2, p3, t):
    u = 1 - t
    return tuple(u**3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t**3 * d for a, b, c, d in zip(p0, p1, p2, p3))


def points():
    p = [(32.0, 32.0)]
    p += [bezier((32, 32), (27, 24), (23, 19), (17, 19), k / 16) for k in range(1, 17)]
    p += [(17 + 13 * math.cos(math.radians(-90 - 7.5 * k)), 32 + 13 * math.sin(math.radians(-90 - 7.5 * k))) for k in range(1, 25)]
    p += [bezier((17, 45), (23, 45), (27, 40), (32, 32), k / 16) for k in range(1, 17)]
    p += [bezier((32, 32), (37, 24), (41, 19), (47, 19), k / 16) for k in range(1, 17)]
    p += [(47 + 13 * math.cos(math.radians(-90 + 7.5 * k)), 32 + 13 * math.sin(math.radians(-90 + 7.5 * k))) for k in range(1, 25)]
    p += [bezier((47, 45), (45.3, 45), (43.8, 44.7), (42.6, 44.1), k / 16) for k in range(1, 17)]
    return p


def main():
    p = points()
    for k, (x, y) in enumerate(p):
        print(f"P {k} {x:.9f} {y:.9f}")
    length = sum(math.dist(p[i], p[i + 1]) * 0.5 for i in range(len(p) - 1))
    print(f"L {length:.9f}")
    for a in sys.argv[1:]:
        phase = float(a)
        s = phase / 1.7 if phase < 1.7 else 2 - phase / 1.7
        e = (1 - math.cos(math.pi * s)) / 2
        head = e * 0.86 * length
        print(f"F {phase:.9f} {head:.9f} {max(head - 0.16 * length, 0):.9f} {head + 0.14 * length:.9f}")


if __name__ == "__main__":
    main()
