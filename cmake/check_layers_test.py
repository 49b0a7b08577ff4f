#!/usr/bin/env python3
"""Self-test of check_layers.py: small fake trees that must pass or name their fault."""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import Tree, check  # noqa: E402

LAYERS = [
    {"name": "base", "paths": ["base", "include/brisko/base.h"]},
    {"name": "mid", "paths": ["mid", "api/mid"]},
    {"name": "late", "paths": ["base/late"]},  # the longest path wins
    {"name": "top", "paths": ["top", "tests", "include/brisko/top.h", "future"]},  # "future" does not exist
]
SUPPORT = ["tests/support"]
GOOD = {
    "base/a.cc": '#include "base/a.h"\n',
    "base/a.h": "#include <brisko/base.h>\n",
    "include/brisko/base.h": "",
    "include/brisko/top.h": "",
    "api/mid/m.h": '#include "base/a.h"\n',
    "mid/m.cc": '#include "api/mid/m.h"\n',
    "base/late/l.cc": '#include "mid/m.h"\n#include "l.h"\n',
    "base/late/l.h": "",
    "mid/m.h": "",
    "mid/m_test.cc": '#include "tests/support/t.h"\n',
    "tests/support/t.h": '#include "top/t.h"\n',
    "top/t.h": "",
}
# Each library: folder, sources, direct links.
LIBS = {
    "base": ("base", ["a.cc"], []),
    "mid": ("mid", ["m.cc"], ["base"]),
    "late": ("base/late", ["l.cc"], ["mid"]),
}
CASES = [
    ("a tree that keeps the order", {}, {}, []),
    ("upward include", {"base/a.cc": '#include "mid/m.h"\n'}, {},
     ["base/a.cc:1: #include mid/m.h: layer base includes from the higher layer mid",
      "base/a.cc:1: base includes mid/m.h but links none of mid"]),
    ("public header of a higher layer", {"base/a.h": "#include <brisko/top.h>\n"}, {},
     ["base/a.h:1: #include include/brisko/top.h: layer base includes from the higher layer top",
      "base/a.h:1: base includes include/brisko/top.h but links none of its owners"]),
    ("include of no file", {"top/t.h": '#include "top/gone.h"\n'}, {},
     ["top/t.h:1: #include top/gone.h: names no file of the tree"]),
    ("generated header of a higher layer", {"base/a.cc": '#include "mid/made.h"\n', "mid/made.h.in": ""}, {},
     ["base/a.cc:1: #include mid/made.h: layer base includes from the higher layer mid",
      "base/a.cc:1: base includes mid/made.h.in but links none of mid"]),
    ("test support from code that is no test",
     {"mid/m.cc": '#include "api/mid/m.h"\n#include "tests/support/t.h"\n'}, {},
     ["mid/m.cc:2: #include tests/support/t.h: layer mid includes from the higher layer top"]),
    ("unused link", {}, {"late": ("base/late", ["l.cc"], ["mid", "base"])},
     ["late links base but includes none of its headers"]),
    ("include of a library only reached through a header", {}, {"mid": ("mid", ["m.cc"], [])},
     ["api/mid/m.h:1: mid includes base/a.h but links none of base"]),
    # Two libraries in one folder: a header is its own source's library's.
    ("unused link to a library of the same folder", {"mid/core.cc": '#include "mid/core.h"\n', "mid/core.h": ""},
     {"mid": ("mid", ["m.cc"], ["base", "core"]), "core": ("mid", ["core.cc"], [])},
     ["mid links core but includes none of its headers"]),
    ("link to a library of the same folder that is used",
     {"mid/core.cc": '#include "mid/core.h"\n', "mid/core.h": "",
      "mid/m.cc": '#include "api/mid/m.h"\n#include "mid/core.h"\n'},
     {"mid": ("mid", ["m.cc"], ["base", "core"]), "core": ("mid", ["core.cc"], [])}, []),
]


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def run(files, libs):
    with tempfile.TemporaryDirectory() as root:
        write(root, files)
        libraries = [{"name": n, "dir": os.path.join(root, d), "sources": s, "links": l}
                     for n, (d, s, l) in libs.items()]
        return check(Tree(root, LAYERS, SUPPORT, libraries))


def main():
    failed = 0
    for title, file_changes, lib_changes, expected in CASES:
        got = run({**GOOD, **file_changes}, {**LIBS, **lib_changes})
        if got != expected:
            failed += 1
            print(f"FAIL {title}:\n  expected {expected}\n  got      {got}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
