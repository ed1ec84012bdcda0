"""Times one operation of a number with a variable, in microseconds per
operation (best of five rounds), for a Python float beside the NumPy
scalars np.float64 and np.int64 that arrays hand out as coefficients:

    numpy_scalars.py [--n 200000]

Each row is c op x with the number on the left, where NumPy's scalar type
is asked first; the last column is the NumPy scalar's time over the
float's (target: at most 3; exit status 1 when missed).  The line after the table times the same
with the variable on the left, x op c, which never involves NumPy's
scalar machinery.

The last table times NumPy's own operations, where no modelling object
takes part, before and after the module is imported (the import must cost
them nothing): scalar arithmetic and comparisons, and comparisons of small
numeric arrays and of an object array of 1000 numbers.
"""
import argparse
import sys
import timeit

import numpy as np


OPS = [("*", "c * x"), ("+", "c + x"), ("-", "c - x"), ("/", "c / x"), ("<=", "c <= x"), ("==", "c == x")]
RIGHT = [("*", "x * c"), ("+", "x + c"), ("<=", "x <= c")]
PLAIN = [("float64 * float64", "f * g"), ("float64 <= float64", "f <= g"), ("int64 + int64", "i + j"),
         ("float array(3) <= float", "a <= 1.5"), ("object array(1000) >= 2", "o >= 2"),
         ("object array(1000) == list", "o == lst")]


def plain_names():
    return {"f": np.float64(1.5), "g": np.float64(2.5), "i": np.int64(3), "j": np.int64(4),
            "a": np.arange(3.0), "o": np.array(list(range(1000)), dtype=object), "lst": list(range(1000))}


def per_op(statement, names, n):
    timer = timeit.Timer(statement, globals=names)
    return min(timer.repeat(repeat=5, number=n)) / n * 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=200000)
    args = parser.parse_args()
    alone = [per_op(statement, plain_names(), max(args.n // 100, 100) if "1000" in name else args.n)
             for name, statement in PLAIN]
    import veltralib as v

    x = v.var(name="x")
    coefficients = [("float", 2.0), ("np.float64", np.float64(2.0)), ("np.int64", np.int64(2))]
    print("%-4s %10s %12s %10s %8s %8s" % ("op", "float us", "float64 us", "int64 us", "f64/f", "i64/f"))
    worst = 0.0
    for op, statement in OPS:
        times = [per_op(statement, {"c": c, "x": x}, args.n) for _, c in coefficients]
        ratios = [t / times[0] for t in times[1:]]
        worst = max(worst, *ratios)
        print("%-4s %10.3f %12.3f %10.3f %8.2f %8.2f" % (op, times[0], times[1], times[2], ratios[0], ratios[1]))
    print("worst ratio %.2f (target at most 3)" % worst)
    right = []
    for op, statement in RIGHT:
        times = [per_op(statement, {"c": c, "x": x}, args.n) for _, c in coefficients]
        right.append("%s %.3f/%.3f/%.3f" % (op, times[0], times[1], times[2]))
    print("variable on the left (float/float64/int64 us): " + ", ".join(right))
    print()
    print("%-28s %12s %14s" % ("NumPy alone", "before us", "imported us"))
    for (name, statement), before in zip(PLAIN, alone):
        after = per_op(statement, plain_names(), max(args.n // 100, 100) if "1000" in name else args.n)
        print("%-28s %12.3f %14.3f" % (name, before, after))
    return 1 if worst > 3 else 0


if __name__ == "__main__":
    sys.exit(main())
