#!/usr/bin/env python3
"""The project's include graph, from the `#include "..."` lines of the product code.

Prints the folder graph (each folder and the folders it includes, with the number of include lines),
then every include cycle between units and between folders. A unit is a header with its source file
(form_dbsetup.h + form_dbsetup.cpp): two sources that include each other's headers are a cycle even
though no header includes the other. Exits 1 when there is a cycle, so it can
guard the layers in CI.

    scripts/include-graph.py [ROOT] [--folders-only]

A folder is the directory of a file relative to ROOT (platform/core, plugin/engine, dbsetup, ...).
Includes are project-root relative; one that names no file of the tree (a Qt or system header in
quotes) is left out.
"""
import os
import re
import sys
from collections import defaultdict

PRODUCT = ["platform", "common", "gui", "plugin", "report", "dbsetup", "picklist", "tools"]
SOURCE_EXT = (".h", ".hpp", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def product_files(root):
    for top in PRODUCT:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(SOURCE_EXT):
                    yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, source, target):
    """The tree file an include names: project-root relative first, then beside the includer."""
    for candidate in (target, os.path.join(os.path.dirname(source), target)):
        path = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def unit_of(path):
    return os.path.splitext(path)[0]


def unit_graph(root):
    graph = defaultdict(set)
    for source in product_files(root):
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
            for line in text:
                match = INCLUDE.match(line)
                if match:
                    target = resolve(root, source, match.group(1))
                    if target and unit_of(target) != unit_of(source):
                        graph[unit_of(source)].add(unit_of(target))
    return graph


def folder_of(path):
    return os.path.dirname(path) or "."


def folder_graph(root):
    counts = defaultdict(lambda: defaultdict(int))
    for source in product_files(root):
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
            for line in text:
                match = INCLUDE.match(line)
                target = match and resolve(root, source, match.group(1))
                if target and folder_of(source) != folder_of(target):
                    counts[folder_of(source)][folder_of(target)] += 1
    return counts


def cycles(graph):
    """One cycle per strongly connected component with more than one node (Tarjan, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]
    nodes = sorted(set(graph) | {t for ts in graph.values() for t in ts})
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    units = unit_graph(root)
    folders = folder_graph(root)

    print("Folder -> folders it includes (include lines)")
    for source in sorted(set(folder_of(f) for f in product_files(root))):
        targets = folders.get(source, {})
        listed = ", ".join(f"{t} ({n})" for t, n in sorted(targets.items())) or "-"
        print(f"  {source} -> {listed}")

    folder_cycles = cycles({s: set(t) for s, t in folders.items()})
    unit_cycles = [] if "--folders-only" in argv else cycles(units)
    print()
    for title, found in (("unit", unit_cycles), ("folder", folder_cycles)):
        if not found:
            print(f"No {title} include cycle.")
        for component in found:
            print(f"Cycle between {title}s: " + " <-> ".join(component))
    return 1 if folder_cycles or unit_cycles else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
