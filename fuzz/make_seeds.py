#!/usr/bin/env python3
"""Writes the seed inputs of the loader targets into fuzz/corpus/<target>/.

Each seed is a small valid problem in the byte layout that
problem_input.h decodes: settings, sizes, objective, bounds, types, start
point, multipliers, patterns.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def settings(gradopt=1, hessopt=1, datacheck=1):
    options = (gradopt - 1) + 3 * (hessopt - 1) + (0 if datacheck else 0x80)
    # options, no NULL arrays, no allocation failure, small sizes
    return bytes([options, 0, 0, 0])


def sizes(*values):
    return b"".join(struct.pack("<H", v + 2) for v in values)


def value(v):
    """A multiple of 0.5 in [-5, 5] as decodeValue reads it."""
    return bytes([int(v * 2) + 10])


def bounds(pairs):
    out = b""
    for lo, width in pairs:
        out += value(lo) + bytes([int(width * 2)])  # how < 160: up = lo + width
    return out


def pattern(entries):
    return b"".join(struct.pack("<HH", r, c) for r, c in entries)


def general(n, m, jac, hess, gradopt=1, hessopt=1, xtype=None, ctype=None, nnzj=None):
    out = settings(gradopt, hessopt)
    out += sizes(n, m, len(jac) if nnzj is None else nnzj, len(hess))
    out += bytes([0, 0, 0, 1])  # minimize, general objective, no override, convex
    out += bounds([(-2, 4)] * n)
    if xtype is not None:
        out += bytes(xtype)
    out += bytes(ctype if ctype is not None else [0] * m)
    if xtype is not None:
        out += bytes([1] * m)
    out += bounds([(0, 1)] * m)
    out += b"".join(value(0.5) for _ in range(n))
    out += b"".join(value(0) for _ in range(n + m))
    return out + pattern(jac) + pattern(hess)


def lsq(n, numres, jac, hessopt=1, nnzj=None):
    out = settings(1, hessopt)
    out += sizes(n, numres, len(jac) if nnzj is None else nnzj, 0)
    out += bounds([(-1, 2)] * n)
    out += b"".join(value(1) for _ in range(2 * n))
    return out + pattern(jac)


def huge_dense_jacobian():
    """n = 1e9 with three real constraints and a dense Jacobian (gradopt 2):
    m * n is beyond the int range, so the load must refuse it."""
    out = bytes([1, 0, 0, 0xF0]) + struct.pack("<iiii", 10**9, 3, -1, 0) + bytes([1])
    out += bytes([0, 0, 0, 0]) + bytes([1, 1, 1])
    return out + bounds([(0, 1)] * 3)


SEEDS = {
    "init_problem": {
        "two_vars_one_con": general(2, 1, [(0, 0), (0, 1)], [(0, 0), (0, 1), (1, 1)]),
        "dense_jacobian_bfgs": general(3, 2, [], [], gradopt=2, hessopt=2, nnzj=-1),
        "bounds_only": general(3, 0, [], [(0, 0), (1, 1), (2, 2)]),
        "linear_cons": general(2, 2, [(0, 0), (1, 1)], [], ctype=[1, 1]),
        "huge_dense_jacobian": huge_dense_jacobian(),
    },
    "mip_init_problem": {
        "int_and_binary": general(3, 1, [(0, 0), (0, 2)], [(0, 0)], xtype=[0, 1, 2]),
        "all_integer": general(2, 1, [(0, 0), (0, 1)], [], xtype=[1, 1]),
        "no_integer": general(2, 0, [], [], xtype=[0, 0]),
    },
    "lsq_init_problem": {
        "pattern_gauss_newton": lsq(2, 3, [(0, 0), (1, 1), (2, 0), (2, 1)]),
        "dense_gauss_newton": lsq(2, 3, [], nnzj=0),
        "pattern_bfgs": lsq(3, 2, [(0, 0), (1, 2)], hessopt=2),
    },
}

if __name__ == "__main__":
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
