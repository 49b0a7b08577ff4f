#!/usr/bin/env python3
"""The layer check: every #include of the sources and every library's links keep the
layer order of the top-level CMakeLists.txt.

Usage: check_layers.py LAYERS_JSON   (the file cmake/BriskoLayers.cmake writes)

A file belongs to the layer of the longest listed path that contains it. It may include
headers of its own layer and the layers below; test code may also include test support.
A header belongs to the libraries defined in its folder (the nearest folder up that
defines one), or else to the libraries of its layer. Each library must link, directly
or through other libraries, one owner of every header its sources reach, and must link
no internal library whose headers they never reach.
"""
import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<(brisko/[^>]+)>)')
TEST_CODE = re.compile(r'(_test\.cc|_test_\w+\.h)$')


def inside(path, folder):
    return path == folder or path.startswith(folder + "/")


class Tree:
    def __init__(self, root, layers, test_support, libraries):
        self.root = root
        self.names = [layer["name"] for layer in layers]
        self.paths = [(path, rank) for rank, layer in enumerate(layers) for path in layer["paths"]]
        self.test_support = test_support
        self.libraries = {lib["name"]: lib for lib in libraries}
        for lib in libraries:
            lib["folder"] = os.path.relpath(lib["dir"], root)
            lib["sources"] = [os.path.relpath(os.path.join(lib["dir"], s), root) for s in lib["sources"]]
            lib["sources"] = [s for s in lib["sources"] if self.layer(s) is not None]
            lib["source_folders"] = {os.path.dirname(s) for s in lib["sources"]}
        self._includes = {}

    def layer(self, path):
        """The rank of the layer PATH belongs to, or None outside every layer."""
        best = None
        for folder, rank in self.paths:
            if inside(path, folder) and (best is None or len(folder) > len(best[0])):
                best = (folder, rank)
        return best and best[1]

    def sources(self):
        """Every .cc and .h under the layers' paths, relative to the root."""
        found = set()
        for folder, _ in self.paths:
            top = os.path.join(self.root, folder)
            if os.path.isfile(top):
                found.add(folder)
            for base, _, files in os.walk(top):
                for name in files:
                    if name.endswith((".cc", ".h")):
                        found.add(os.path.relpath(os.path.join(base, name), self.root))
        return sorted(found)

    def includes(self, path):
        """(line, written name, resolved path or None) of each include of PATH."""
        if path not in self._includes:
            result = []
            with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if match:
                        written = match.group(1) or "include/" + match.group(2)
                        result.append((number, written, self.resolve(path, written)))
            self._includes[path] = result
        return self._includes[path]

    def resolve(self, path, written):
        """The file an include names; a header configured into the build tree stands at
        the place of its template (name.h.in)."""
        for candidate in (written, os.path.join(os.path.dirname(path), written)):
            candidate = os.path.normpath(candidate)
            for name in (candidate, candidate + ".in"):
                if os.path.isfile(os.path.join(self.root, name)):
                    return name
        return None

    def is_test_code(self, path):
        return bool(TEST_CODE.search(path)) or "testing" in path.split("/")[:-1]

    def owners(self, header):
        """The libraries a header belongs to: those compiling its own source (name.cc beside
        name.h); else those compiling a source in its folder (or the nearest folder up that
        has one) with those made there of other libraries; failing that, the libraries of
        its layer."""
        own_source = os.path.splitext(header)[0] + ".cc"
        owners = {name for name, lib in self.libraries.items() if own_source in lib["sources"]}
        if owners:
            return owners
        folder = os.path.dirname(header)
        while True:
            owners = {name for name, lib in self.libraries.items()
                      if folder in lib["source_folders"]
                      or (not lib["sources"] and lib["folder"] == folder)}
            if owners or not folder:
                break
            folder = os.path.dirname(folder)
        if not owners:
            rank = self.layer(header)
            owners = {name for name, lib in self.libraries.items() if self.layer(lib["folder"]) == rank}
        return owners

    def linked(self, name):
        """Every internal library NAME links, directly or through others."""
        seen, todo = set(), [name]
        while todo:
            for dep in self.libraries[todo.pop()]["links"]:
                if dep in self.libraries and dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        return seen


def check_includes(tree):
    problems = []
    for path in tree.sources():
        rank = tree.layer(path)
        for line, written, target in tree.includes(path):
            where = f"{path}:{line}: #include {written}"
            if target is None:
                problems.append(f"{where}: names no file of the tree")
                continue
            if tree.is_test_code(path) and any(inside(target, s) for s in tree.test_support):
                continue
            target_rank = tree.layer(target)
            if target_rank is None:
                problems.append(f"{where}: {target} is outside every layer")
            elif target_rank > rank:
                problems.append(f"{where}: layer {tree.names[rank]} includes from the higher "
                                f"layer {tree.names[target_rank]}")
    return problems


def reached_headers(tree, name):
    """The headers of other libraries that NAME's own sources and headers include."""
    todo = list(tree.libraries[name]["sources"])
    seen, foreign = set(todo), {}
    while todo:
        path = todo.pop()
        for line, _, target in tree.includes(path):
            if target is None or target in seen or any(inside(target, s) for s in tree.test_support):
                continue
            seen.add(target)
            if name in tree.owners(target):
                todo.append(target)
            else:
                foreign.setdefault(target, f"{path}:{line}")
    return foreign


def check_links(tree):
    problems = []
    for name, lib in sorted(tree.libraries.items()):
        if not lib["sources"]:
            continue
        linked = tree.linked(name)
        used = set()
        for header, where in sorted(reached_headers(tree, name).items()):
            owners = tree.owners(header)
            used |= owners
            if not owners & linked:
                problems.append(f"{where}: {name} includes {header} but links none of "
                                f"{', '.join(sorted(owners)) or 'its owners'}")
        for dep in lib["links"]:
            if dep in tree.libraries and dep not in used:
                problems.append(f"{name} links {dep} but includes none of its headers")
    return problems


def check(tree):
    return check_includes(tree) + check_links(tree)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as file:
        data = json.load(file)
    for lib in data["libraries"]:
        lib["sources"] = [s for s in lib["sources"] if s]
        lib["links"] = [s for s in lib["links"] if s]
    tree = Tree(data["root"], data["layers"], data["test_support"], data["libraries"])
    problems = check(tree)
    for problem in problems:
        print(problem)
    if problems:
        print(f"layer order broken in {len(problems)} place(s); the order is BRISKO_LAYERS "
              "in the top-level CMakeLists.txt")
        return 1
    print("includes and links keep the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
