"""The MIP models of bench/python/mip_files.py, written as free MPS files
into one directory (default build-bench-python/mip-models); a model whose
file is already there is kept.

    mip_models.py [--dir DIR] [--heldout] [--all] [--models a,b,c]

Two groups.  GLPK's example models (/usr/share/doc/glpk-utils/examples),
converted by glpsol: a .mod with its .dat when one lies beside it (misp1
and misp2 are misp.mod with those data, pbn-NAME pbn/pbn.mod with
pbn/NAME.dat), or one of the .mps files given there.  GLPK_MODELS lists
the MIPs among them that cbc proves optimal within 60 s; `--all` converts
every example instead and keeps the MIPs (for choosing that list again).
And generated instances of six classic families, from fixed seeds, two per
family, each taking cbc some 0.2 to 20 s.  `--heldout` writes a second set
of other seeds and slightly different sizes, which the default run never
uses: targets tuned on the first set are checked on it.

Every file is read alike by cbc and by the stand-in, both through
CoinMpsIO: the NAME line ends in FREE (else a line that happens to fit the
fixed columns is read as fixed format), and a maximization is written as
the minimization of the negated objective, since Cbc ignores OBJSENSE.
"""
import argparse
import gzip
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

EXAMPLES = "/usr/share/doc/glpk-utils/examples"
DEFAULT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build-bench-python", "mip-models")

# The GLPK examples that are MIPs and that cbc 2.10 proves optimal within
# 60 s (one run each with `--all`); left out for that: pbn-disney, -knot,
# -light, -mum, -petro, -swing (and a few more near the limit), see below.
GLPK_MODELS = [
    "bpp", "color", "crypto", "fctp", "food2", "gap", "graceful", "hashi", "jssp", "life_goe", "magic",
    "maxcut", "mfasp", "mfvsp", "min01ks", "misp", "misp1", "money", "mvcp", "numbrix", "pentomino",
    "planarity", "queens", "sat", "shiftcov", "shikaku", "sudoku", "tiling", "todd", "toto", "trick", "tsp",
    "wolfra6d", "zebra", "furnace",
]


# --- GLPK's examples ---------------------------------------------------------

def glpk_sources(examples=EXAMPLES):
    """Every example glpsol may convert: name -> (glpsol option, folder,
    files in it)."""
    found = {}
    for folder, _, files in sorted(os.walk(examples)):
        plain = {f[:-3] if f.endswith(".gz") else f: f for f in files}
        mods = sorted(f[:-4] for f in plain if f.endswith(".mod"))
        dats = sorted(f[:-4] for f in plain if f.endswith(".dat"))
        for mod in mods:
            # The model with the data in it, unless a data file of its own
            # name lies beside it; then one model per data file of its
            # name's (misp1, misp2), or each of the folder's data files
            # when the folder has this model alone (pbn).
            mine = [d for d in dats if d.startswith(mod) or len(mods) == 1]
            if mod not in mine:
                found.setdefault(mod, ("-m", folder, [mod + ".mod"]))
            for dat in mine:
                name = dat if dat.startswith(mod) else mod + "-" + dat
                found.setdefault(name, ("-m", folder, [mod + ".mod", dat + ".dat"]))
        for f in sorted(plain):
            stem, ext = os.path.splitext(f)
            if ext in (".mps", ".lp") and stem not in found:
                found[stem] = ("--mps" if ext == ".mps" else "--lp", folder, [f])
    return found


def copy_folder(source, target):
    """The example's folder, its files unpacked where gzipped: a model may
    read tables beside it and write its results there."""
    for f in os.listdir(source):
        path = os.path.join(source, f)
        if not os.path.isfile(path):
            continue
        if f.endswith(".gz"):
            with gzip.open(path, "rb") as src, open(os.path.join(target, f[:-3]), "wb") as dst:
                shutil.copyfileobj(src, dst)
        else:
            shutil.copy(path, target)


def is_mip(text):
    """Integer markers, or integer bounds in the BOUNDS section."""
    if "'INTORG'" in text:
        return True
    section = None
    for line in text.splitlines():
        if line and not line[0].isspace():
            section = line.split()[0]
        elif section == "BOUNDS" and line.split()[:1] and line.split()[0] in ("BV", "LI", "UI"):
            return True
    return False


def finish_mps(text, name, maximize):
    """The file as both readers take it: NAME ... FREE, and a maximization
    turned into the minimization of the negated objective (every entry of
    the first N row, its constant too)."""
    out, section, objective = [], None, None
    for line in text.splitlines():
        if line and not line[0].isspace() and line[0] != "*":
            section = line.split()[0]
            if section == "NAME":
                line = "NAME %s FREE" % name
            out.append(line)
            continue
        words = line.split()
        if section == "ROWS" and words and words[0] == "N" and objective is None:
            objective = words[1]
        elif maximize and section in ("COLUMNS", "RHS") and len(words) >= 3 and "'MARKER'" not in words:
            for k in range(1, len(words) - 1, 2):
                if words[k] == objective:
                    value = words[k + 1]
                    words[k + 1] = value[1:] if value.startswith("-") else "-" + value
            line = " " + " ".join(words)
        out.append(line)
    return "\n".join(out) + "\n"


def convert_glpk(name, source, target):
    """Writes the example as target; returns why it was not, or None."""
    option, examples, files = source
    with tempfile.TemporaryDirectory() as folder:
        copy_folder(examples, folder)
        command = ["glpsol", option, files[0]] + (["-d", files[1]] if len(files) > 1 else [])
        mps, lp = os.path.join(folder, "converted.mps"), os.path.join(folder, "converted.lp")
        try:
            done = subprocess.run(command + ["--check", "--wfreemps", mps, "--wlp", lp], cwd=folder,
                                  capture_output=True, text=True, timeout=300)
        except (OSError, subprocess.TimeoutExpired) as e:
            return "glpsol: %s" % e
        if done.returncode != 0 or not os.path.exists(mps):
            last = (done.stdout + done.stderr).strip().splitlines()
            return "glpsol failed: %s" % (last[-1] if last else "exit %d" % done.returncode)
        text = open(mps).read()
        if not is_mip(text):
            return "not a MIP"
        # The sense, which the MPS file does not keep, from the LP file.
        maximize = any(line.startswith("Maximize") for line in open(lp))
        with open(target + ".part", "w") as f:
            f.write(finish_mps(text, name, maximize))
        os.replace(target + ".part", target)
    return None


# --- the generated families ---------------------------------------------------

class Model:
    """A MIP as columns: the objective, rows and bounds, for write_mps."""

    def __init__(self, name):
        self.name, self.rows, self.cols = name, [], {}

    def col(self, name, cost=0.0, kind="C", ub=None):
        # kind: "B" binary, "I" integer, "C" continuous; lower bound 0.
        self.cols[name] = [kind, 1 if kind == "B" else ub, {"obj": cost} if cost else {}]

    def row(self, name, sense, terms, rhs):
        self.rows.append((name, sense, rhs))
        for col, coef in terms:
            if coef:
                entries = self.cols[col][2]
                entries[name] = entries.get(name, 0) + coef


def number(x):
    return repr(int(x)) if float(x).is_integer() else repr(float(x))


def write_mps(model, path):
    """Free MPS: the objective row first, integer columns between markers,
    binaries with UP 1."""
    out = ["NAME %s FREE" % model.name, "ROWS", " N obj"]
    out += [" %s %s" % (sense, name) for name, sense, _ in model.rows]
    out.append("COLUMNS")
    integer, markers = False, 0
    for name, (kind, _, entries) in model.cols.items():
        if (kind != "C") != integer:
            integer = not integer
            markers += 1
            out.append(" M%d 'MARKER' '%s'" % (markers, "INTORG" if integer else "INTEND"))
        items = list(entries.items())
        for k in range(0, len(items), 2):
            out.append(" %s " % name + " ".join("%s %s" % (r, number(a)) for r, a in items[k:k + 2]))
    if integer:
        out.append(" M%d 'MARKER' 'INTEND'" % (markers + 1))
    out.append("RHS")
    out += [" RHS %s %s" % (name, number(rhs)) for name, _, rhs in model.rows if rhs]
    out.append("BOUNDS")
    out += [" UP BND %s %s" % (name, number(ub)) for name, (_, ub, _) in model.cols.items() if ub is not None]
    out.append("ENDATA")
    with open(path + ".part", "w") as f:
        f.write("\n".join(out) + "\n")
    os.replace(path + ".part", path)


def set_cover(name, seed, m, n, density):
    """min c'x over sets covering every one of m elements at least once."""
    rng = random.Random(seed)
    model = Model(name)
    covers = [[i for i in range(m) if rng.random() < density] for _ in range(n)]
    for i in range(m):  # every element in at least two sets
        for j in rng.sample(range(n), 2):
            if i not in covers[j]:
                covers[j].append(i)
    for j in range(n):
        model.col("x%d" % j, rng.randint(1, 100), "B")
    for i in range(m):
        model.row("e%d" % i, "G", [("x%d" % j, 1) for j in range(n) if i in covers[j]], 1)
    return model


def facility_location(name, seed, facilities, customers):
    """Capacitated facility location: fixed costs f_i y_i plus assignment
    costs c_ij x_ij (x_ij the share of customer j served by i), sum_i x_ij
    = 1, sum_j d_j x_ij <= s_i y_i and x_ij <= y_i."""
    rng = random.Random(seed)
    model = Model(name)
    fac = [(rng.random(), rng.random()) for _ in range(facilities)]
    cus = [(rng.random(), rng.random()) for _ in range(customers)]
    demand = [rng.randint(5, 35) for _ in range(customers)]
    # Capacities some three times the total demand, fixed costs that grow
    # with the capacity (Cornuejols, Sridharan and Thizy's recipe).
    scale = 3.0 * sum(demand) / (facilities * 85.0)
    capacity = [round(rng.randint(10, 160) * scale) for _ in range(facilities)]
    for i in range(facilities):
        fixed = rng.randint(0, 90) + rng.randint(100, 110) * math.sqrt(capacity[i])
        model.col("y%d" % i, round(fixed), "B")
    for i in range(facilities):
        for j in range(customers):
            cost = 10 * demand[j] * math.dist(fac[i], cus[j])
            model.col("x%d_%d" % (i, j), round(cost, 2), "C")
    for j in range(customers):
        model.row("d%d" % j, "E", [("x%d_%d" % (i, j), 1) for i in range(facilities)], 1)
    for i in range(facilities):
        terms = [("x%d_%d" % (i, j), demand[j]) for j in range(customers)] + [("y%d" % i, -capacity[i])]
        model.row("c%d" % i, "L", terms, 0)
    for i in range(facilities):
        for j in range(customers):
            model.row("v%d_%d" % (i, j), "L", [("x%d_%d" % (i, j), 1), ("y%d" % i, -1)], 0)
    return model


def bin_packing(name, seed, items, capacity, low, high):
    """Items into as few bins as first-fit decreasing needs at most:
    x_ib item i in bin b, y_b bin b used, y_b >= y_{b+1}."""
    rng = random.Random(seed)
    model = Model(name)
    weights = sorted((rng.randint(low, high) for _ in range(items)), reverse=True)
    loads = []
    for w in weights:  # first-fit decreasing gives the number of bins
        b = next((b for b, load in enumerate(loads) if load + w <= capacity), None)
        if b is None:
            loads.append(w)
        else:
            loads[b] += w
    bins = len(loads)
    for b in range(bins):
        model.col("y%d" % b, 1, "B")
    for i in range(items):
        for b in range(bins):
            model.col("x%d_%d" % (i, b), 0, "B")
    for i in range(items):
        model.row("a%d" % i, "E", [("x%d_%d" % (i, b), 1) for b in range(bins)], 1)
    for b in range(bins):
        terms = [("x%d_%d" % (i, b), weights[i]) for i in range(items)] + [("y%d" % b, -capacity)]
        model.row("c%d" % b, "L", terms, 0)
    for b in range(bins - 1):
        model.row("s%d" % b, "G", [("y%d" % b, 1), ("y%d" % (b + 1), -1)], 0)
    return model


def generalized_assignment(name, seed, agents, jobs, tightness):
    """Each job to one agent at cost c_ij, the resources a_ij of an agent's
    jobs within b_i = tightness * sum_j a_ij / agents (costs falling as the
    resources grow, as in the harder type D instances)."""
    rng = random.Random(seed)
    model = Model(name)
    use = [[rng.randint(1, 100) for _ in range(jobs)] for _ in range(agents)]
    for i in range(agents):
        for j in range(jobs):
            model.col("x%d_%d" % (i, j), 111 - use[i][j] + rng.randint(-10, 10), "B")
    for j in range(jobs):
        model.row("j%d" % j, "E", [("x%d_%d" % (i, j), 1) for i in range(agents)], 1)
    for i in range(agents):
        budget = math.floor(tightness * sum(use[i]) / agents)
        model.row("b%d" % i, "L", [("x%d_%d" % (i, j), use[i][j]) for j in range(jobs)], budget)
    return model


def lot_sizing(name, seed, items, periods, load):
    """Multi-item capacitated lot sizing: production x_it, stock s_it and
    setups y_it; s_i,t-1 + x_it - s_it = d_it, sum_i x_it + st_i y_it <=
    C_t, x_it <= min(C_t, demand left) y_it; setup and holding costs."""
    rng = random.Random(seed)
    model = Model(name)
    demand = [[rng.choice((0, rng.randint(20, 100))) for _ in range(periods)] for _ in range(items)]
    setup_time = [rng.randint(10, 30) for _ in range(items)]
    # The demand takes load of the capacity on average; enough capacity
    # up to each period for the demand until then with every setup made.
    total = [sum(d[t] for d in demand) for t in range(periods)]
    early = max(sum(total[:t + 1]) / (t + 1) for t in range(periods)) + sum(setup_time)
    capacity = math.ceil(max(sum(total) / (load * periods), early))
    for i in range(items):
        setup_cost, holding = rng.randint(200, 1000), rng.randint(1, 5)
        for t in range(periods):
            model.col("x%d_%d" % (i, t), 0, "C")
            model.col("s%d_%d" % (i, t), holding, "C")
            model.col("y%d_%d" % (i, t), setup_cost, "B")
    for i in range(items):
        for t in range(periods):
            terms = [("x%d_%d" % (i, t), 1), ("s%d_%d" % (i, t), -1)]
            if t:
                terms.append(("s%d_%d" % (i, t - 1), 1))
            model.row("f%d_%d" % (i, t), "E", terms, demand[i][t])
            big = min(capacity, sum(demand[i][t:]))
            model.row("u%d_%d" % (i, t), "L", [("x%d_%d" % (i, t), 1), ("y%d_%d" % (i, t), -big)], 0)
    for t in range(periods):
        terms = [("x%d_%d" % (i, t), 1) for i in range(items)] + [("y%d_%d" % (i, t), setup_time[i])
                                                                    for i in range(items)]
        model.row("c%d" % t, "L", terms, capacity)
    return model


def knapsack(name, seed, items, dims, tightness):
    """Multi-dimensional knapsack, max p'x as min -p'x, m rows of weights
    within tightness times their sum; profits correlated with the weights
    (Chu and Beasley's recipe)."""
    rng = random.Random(seed)
    model = Model(name)
    weights = [[rng.randint(1, 1000) for _ in range(items)] for _ in range(dims)]
    for j in range(items):
        profit = sum(w[j] for w in weights) / dims + rng.randint(0, 500)
        model.col("x%d" % j, -round(profit), "B")
    for i in range(dims):
        model.row("w%d" % i, "L", [("x%d" % j, weights[i][j]) for j in range(items)],
                  math.floor(tightness * sum(weights[i])))
    return model


FAMILIES = {"setcover": set_cover, "cfl": facility_location, "bpp": bin_packing, "gap": generalized_assignment,
            "lotsize": lot_sizing, "mknap": knapsack}

# name: (family, seed, size arguments).
GENERATED = {
    "setcover-200x1000-1": ("setcover", 1, (200, 1000, 0.02)),
    "setcover-150x800-2": ("setcover", 2, (150, 800, 0.03)),
    "cfl-30x80-1": ("cfl", 1, (30, 80)),
    "cfl-30x80-2": ("cfl", 2, (30, 80)),
    "bpp-40-1": ("bpp", 1, (40, 150, 20, 100)),
    "bpp-50-2": ("bpp", 2, (50, 150, 20, 100)),
    "gap-8x40-1": ("gap", 1, (8, 40, 0.8)),
    "gap-8x40-2": ("gap", 2, (8, 40, 0.8)),
    "lotsize-4x16-1": ("lotsize", 1, (4, 16, 0.7)),
    "lotsize-4x16-2": ("lotsize", 2, (4, 16, 0.7)),
    "mknap-50x5-1": ("mknap", 1, (50, 5, 0.5)),
    "mknap-40x10-2": ("mknap", 2, (40, 10, 0.5)),
}

# Other seeds and slightly different sizes, kept apart from the tuning.
HELDOUT = {
    "setcover-210x1050-11": ("setcover", 11, (210, 1050, 0.02)),
    "setcover-160x800-12": ("setcover", 12, (160, 800, 0.03)),
    "cfl-32x75-11": ("cfl", 11, (32, 75)),
    "cfl-28x85-12": ("cfl", 12, (28, 85)),
    "bpp-42-11": ("bpp", 11, (42, 150, 20, 100)),
    "bpp-48-12": ("bpp", 12, (48, 150, 20, 100)),
    "gap-8x42-11": ("gap", 11, (8, 42, 0.8)),
    "gap-9x38-12": ("gap", 12, (9, 38, 0.8)),
    "lotsize-4x15-11": ("lotsize", 11, (4, 15, 0.7)),
    "lotsize-4x17-12": ("lotsize", 12, (4, 17, 0.7)),
    "mknap-48x5-11": ("mknap", 11, (48, 5, 0.5)),
    "mknap-42x10-12": ("mknap", 12, (42, 10, 0.5)),
}


# --- preparing the directory -------------------------------------------------

def prepare(directory=DEFAULT_DIR, heldout=False, names=None, every_example=False, say=print):
    """Writes the models missing from directory; returns [(name, group,
    path)] of those there, group "glpk" or "generated".  names picks a
    subset of the set; heldout takes the held-out set (generated only)."""
    os.makedirs(directory, exist_ok=True)
    generated = HELDOUT if heldout else GENERATED
    if heldout:
        glpk = []
    elif every_example:
        glpk = sorted(glpk_sources())
    else:
        glpk = GLPK_MODELS
    wanted = [(n, "glpk") for n in glpk] + [(n, "generated") for n in generated]
    if names:
        known = {n for n, _ in wanted}
        for n in names:
            if n not in known:
                raise SystemExit("unknown model %s (not in the %s set)" % (n, "held-out" if heldout else "default"))
        wanted = [(n, g) for n, g in wanted if n in names]
    sources = None
    models = []
    for name, group in wanted:
        path = os.path.join(directory, name + ".mps")
        if not os.path.exists(path):
            if group == "generated":
                family, seed, size = generated[name]
                write_mps(FAMILIES[family](name, seed, *size), path)
            else:
                sources = sources if sources is not None else glpk_sources()
                why = convert_glpk(name, sources[name], path) if name in sources else "not among the examples"
                if why:
                    say("skipped %s: %s" % (name, why))
                    continue
        models.append((name, group, path))
    return models


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dir", default=DEFAULT_DIR)
    parser.add_argument("--heldout", action="store_true", help="the held-out set of generated instances")
    parser.add_argument("--all", action="store_true", help="convert every GLPK example, keep the MIPs")
    parser.add_argument("--models", default="", help="a subset, by name: a,b,c")
    args = parser.parse_args()
    names = [n for n in args.models.split(",") if n]
    models = prepare(os.path.normpath(args.dir), args.heldout, names, args.all,
                     say=lambda line: print(line, file=sys.stderr))
    for name, group, path in models:
        print("%-24s %-9s %s" % (name, group, path))


if __name__ == "__main__":
    main()
