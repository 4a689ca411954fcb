#!/usr/bin/env python3
"""The include graph of the program's own folders.

Lists every folder-to-folder include arrow and fails (exit 1) when an arrow
points back up the layers below, when two folders of one layer include each
other's files, or when the modules (a .cpp with its .h) of a program's
folder include each other in a circle. Tests, benchmarks and fuzz targets
sit beside the layers and may include anything, so they are not read.

    scripts/include_graph.py [--folders | --modules] [--all-modules] [--quiet] [SOURCE_DIR]

--folders checks only the folder layers, --modules only the circles inside
the programs' folders; without either, both. --all-modules also lists the
circles of modules inside the other folders, where a layer's interface and
its backends may know each other; they do not fail the check.
"""

import argparse
import os
import re
import sys

# Bottom up. A folder may include its own files and those of the layers
# below it, never those of its own layer or above. A new folder has to be
# placed here before the check passes: where it sits is a decision.
LAYERS = [
    ["driver", "records", "ui"],
    ["sim", "common"],
    ["state"],
    ["dialogs"],
    ["logger"],
    ["app"],
    ["cli"],   # the command-line tool, over the program's pieces
]

# Beside the layers: they may include anything and are not read.
BESIDE = ["tests", "bench", "fuzz", "packaging"]

# The folders of the programs' own modules: each module there is a piece of
# the program that the others use one way.
MODULE_FOLDERS = ["app", "cli"]

SOURCE_SUFFIXES = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(folder):
    for rank, folders in enumerate(LAYERS):
        if folder in folders:
            return rank
    return None


def project_folders(root):
    """The folders the top CMakeLists.txt builds."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as text:
        return re.findall(r"^\s*add_subdirectory\(\s*([\w-]+)", text.read(), re.MULTILINE)


def read_sources(root):
    """Every source file of the layers' folders, as paths relative to root."""
    files = []
    for folder in project_folders(root):
        if layer_of(folder) is None:
            continue
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    files.append(os.path.relpath(os.path.join(dirpath, name), root))
    return files


def resolve(root, including, target, by_name):
    """The project file an include names, or None for one from outside."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), target))
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    found = by_name.get(os.path.basename(target), [])
    if len(found) > 1:
        raise SystemExit(f"{including}: \"{target}\" is ambiguous: {', '.join(found)}")
    return found[0] if found else None


def folder_of(path):
    return path.split(os.sep)[0]


def module_of(path):
    """A .cpp and its .h are one module; a file's folder keeps modules apart."""
    return os.path.splitext(path)[0]


def includes(root, files):
    by_name = {}
    for f in files:
        by_name.setdefault(os.path.basename(f), []).append(f)
    edges = []
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as text:
            for target in INCLUDE.findall(text.read()):
                to = resolve(root, f, target, by_name)
                if to is not None and to != f:
                    edges.append((f, to))
    return edges


def circles(arrows):
    """The strongly connected parts with more than one node (Tarjan)."""
    graph = {}
    for a, b in arrows:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, parts = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                parts.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return parts


def check_folders(edges, quiet):
    arrows = {}
    for a, b in edges:
        fa, fb = folder_of(a), folder_of(b)
        if fa != fb:
            arrows.setdefault((fa, fb), []).append(f"{a} -> {b}")
    faults = []
    for (fa, fb), why in sorted(arrows.items()):
        up = layer_of(fb) >= layer_of(fa)
        if not quiet or up:
            print(f"{fa} -> {fb}" + ("   BACK UP OR SIDEWAYS" if up else ""))
        if up:
            faults.append(f"{fa} -> {fb} (layer {layer_of(fa)} to {layer_of(fb)}): " + "; ".join(why))
    for part in circles(arrows):
        faults.append("folder circle: " + " <-> ".join(part))
    return faults


def module_circles(edges):
    """Each circle of modules inside one folder, with its arrows."""
    arrows = {(module_of(a), module_of(b)) for a, b in edges
              if folder_of(a) == folder_of(b) and module_of(a) != module_of(b)}
    for part in circles(arrows):
        inside = sorted(f"{a} -> {b}" for a, b in arrows if a in part and b in part)
        yield folder_of(part[0]), "module circle in " + folder_of(part[0]) + "/: " + "; ".join(inside)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--folders", action="store_true", help="only the folder layers")
    which.add_argument("--modules", action="store_true", help="only the circles inside each folder")
    parser.add_argument("--all-modules", action="store_true",
                        help="also list the module circles of the other folders (not a failure)")
    parser.add_argument("--quiet", action="store_true", help="print only what is wrong")
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    edges = includes(root, read_sources(root))
    faults = [f"{folder}/ is in no layer: place it in LAYERS (or BESIDE) of scripts/include_graph.py"
              for folder in project_folders(root) if layer_of(folder) is None and folder not in BESIDE]
    if not args.modules:
        faults += check_folders(edges, args.quiet)
    if not args.folders:
        for folder, circle in module_circles(edges):
            if folder in MODULE_FOLDERS:
                faults.append(circle)
            elif args.all_modules:
                print("note " + circle)
    for fault in faults:
        print("FAIL " + fault)
    if not faults and not args.quiet:
        print("the include graph points down, without circles")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
