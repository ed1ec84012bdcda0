"""Solves a small LP with the veltralib module that the interpreter finds on
its own path, run from outside the source tree without LD_LIBRARY_PATH.

Arguments: the folder the module must come from and the folder the
libraries libvltr and libondrix must be loaded from (through the run paths).
"""
import os
import sys


def loaded_from(name):
    """The folders of the mapped files whose name starts with name."""
    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps if "/" in line}
    return sorted({os.path.dirname(p) for p in paths if os.path.basename(p).startswith(name)})


def main():
    module_dir, library_dir = (os.path.realpath(a) for a in sys.argv[1:3])
    if "LD_LIBRARY_PATH" in os.environ:
        sys.exit("LD_LIBRARY_PATH is set: the run paths would not be tested")
    import veltralib as v

    failures = []
    found = os.path.realpath(os.path.dirname(v.__file__))
    if found != module_dir:
        failures.append(f"veltralib imported from {found}, expected {module_dir}")
    for name in ("libvltr.so", "libondrix.so"):
        folders = [os.path.realpath(f) for f in loaded_from(name)]
        if folders != [library_dir]:
            failures.append(f"{name} loaded from {folders}, expected {library_dir}")

    # max x + y s.t. x + 2y <= 4, 3x + y <= 6: 2.8 at (1.6, 1.2).
    p = v.problem()
    x, y = v.var(name="x"), v.var(name="y")
    p.addVariable(x, y)
    p.addConstraint(x + 2 * y <= 4, 3 * x + y <= 6)
    p.setObjective(x + y, sense=v.maximize)
    p.solve()
    tol = 1e-9
    status, obj, sol = p.getProbStatusString(), p.getObjVal(), p.getSolution()
    if status != "lp_optimal" or abs(obj - 2.8) > tol or any(abs(a - b) > tol for a, b in zip(sol, (1.6, 1.2))):
        failures.append(f"LP solve: {status}, objective {obj!r} at {sol!r}; expected lp_optimal, 2.8 at (1.6, 1.2)")

    if failures:
        sys.exit("\n".join(failures))
    print(f"veltralib from {found}: LP optimal, objective {obj:.9f}")


if __name__ == "__main__":
    main()
