#!/usr/bin/env python3
"""The include graph of the source tree, checked: nothing under toolkits/
includes or links anything under drivers/, drivers/sane nothing of
drivers/virtual, and no two files of the library or the toolkits include
each other in a circle (a file and its header count as one).

Usage: include_graph.py SOURCE_DIR. Prints each fault and exits 1, or
exits 0 when the graph holds. include_graph.py --self-test checks the check
on small trees made for it, one fault each."""
import os
import re
import shutil
import sys
import tempfile

PRODUCT = ("include", "frame", "platform", "settings", "acquire", "element", "toolkits")
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
TARGET = re.compile(r"\badd_library\s*\(\s*([A-Za-z0-9_]+)")


def files_under(root, top, suffixes):
    found = []
    for folder, dirs, names in os.walk(os.path.join(root, top)):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in names:
            if name.endswith(suffixes) or name in suffixes:
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        return f.read()


def resolver(root):
    """Resolves an include as the build does: beside the including file,
    else any file of the tree whose path ends in the name (the include
    folders the targets give)."""
    every = []
    for top in os.listdir(root):
        if top.startswith(".") or top == "build" or not os.path.isdir(os.path.join(root, top)):
            continue
        every += files_under(root, top, SOURCE_SUFFIXES)
    by_name = {}
    for path in every:
        by_name.setdefault(os.path.basename(path), []).append(path)

    def resolve(including, name):
        beside = os.path.normpath(os.path.join(os.path.dirname(including), name))
        if os.path.isfile(os.path.join(root, beside)):
            return [beside]
        suffix = "/" + name
        return [p for p in by_name.get(os.path.basename(name), []) if ("/" + p).endswith(suffix)]

    return resolve


def includes(root, resolve, path):
    """The files path includes; a name that resolves to several files gives
    them all (so that a driver's header is found whatever the search order)."""
    out = []
    for name in INCLUDE.findall(read(root, path)):
        out += resolve(path, name)
    return out


def cmake_faults(root, folder, forbidden_folder):
    """References from folder's CMake files to forbidden_folder: its path,
    or a target it defines."""
    targets = set()
    for path in files_under(root, forbidden_folder, ("CMakeLists.txt",)):
        targets |= set(TARGET.findall(read(root, path)))
    faults = []
    for path in files_under(root, folder, ("CMakeLists.txt",)):
        text = re.sub(r"#.*", "", read(root, path))
        if forbidden_folder + "/" in text or re.search(r"/" + forbidden_folder + r"\b", text):
            faults.append(f"{path} names {forbidden_folder}/")
        for target in sorted(targets):
            if re.search(r"(?<![A-Za-z0-9_])" + re.escape(target) + r"(?![A-Za-z0-9_])", text):
                faults.append(f"{path} uses the target {target} of {forbidden_folder}/")
    return faults


def include_faults(root, resolve, folder, forbidden_folder):
    faults = []
    for path in files_under(root, folder, SOURCE_SUFFIXES):
        for target in includes(root, resolve, path):
            if target.startswith(forbidden_folder + "/"):
                faults.append(f"{path} includes {target}")
    return faults


def unit(path):
    return os.path.splitext(path)[0]


def circles(root, resolve):
    """Circles among the units (a file without its suffix: a .cpp and its
    .h) of the library and the toolkits."""
    graph = {}
    for top in PRODUCT:
        for path in files_under(root, top, SOURCE_SUFFIXES):
            edges = graph.setdefault(unit(path), set())
            for target in includes(root, resolve, path):
                if target.split("/")[0] in PRODUCT and unit(target) != unit(path):
                    edges.add(unit(target))
    found = []
    state = {}  # 1: on the path, 2: done
    path_stack = []

    def visit(node):
        state[node] = 1
        path_stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                found.append(path_stack[path_stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        path_stack.pop()
        state[node] = 2

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in state:
            visit(node)
    return [" -> ".join(c) for c in found]


def faults_of(root):
    resolve = resolver(root)
    faults = []
    faults += include_faults(root, resolve, "toolkits", "drivers")
    faults += cmake_faults(root, "toolkits", "drivers")
    faults += include_faults(root, resolve, "drivers/sane", "drivers/virtual")
    faults += cmake_faults(root, "drivers/sane", "drivers/virtual")
    faults += [f"a circle of includes: {c}" for c in circles(root, resolve)]
    return faults


# Each case: files of a tree, and the start of the one fault it must give
# (None: a tree that holds).
SELF_TEST_CASES = [
    ({"toolkits/isis/a.cpp": '#include "b.h"\n', "toolkits/isis/b.h": ""}, None),
    ({"toolkits/isis/a.cpp": '#include "driver.h"\n', "drivers/virtual/driver.h": ""},
     "toolkits/isis/a.cpp includes drivers/virtual/driver.h"),
    ({"toolkits/isis/CMakeLists.txt": "target_link_libraries(kit PRIVATE virt)\n",
      "drivers/virtual/CMakeLists.txt": "add_library(virt STATIC v.cpp)\n"},
     "toolkits/isis/CMakeLists.txt uses the target virt"),
    ({"drivers/sane/s.cpp": '#include "v.h"\n', "drivers/virtual/v.h": ""},
     "drivers/sane/s.cpp includes drivers/virtual/v.h"),
    ({"drivers/sane/CMakeLists.txt": "include_directories(${X}/drivers/virtual)\n"},
     "drivers/sane/CMakeLists.txt names drivers/virtual/"),
    ({"element/a.cpp": '#include "b.h"\n', "element/a.h": "", "element/b.h": "",
      "element/b.cpp": '#include "c.h"\n', "element/c.h": "",
      "element/c.cpp": '#include "a.h"\n'},
     "a circle of includes: element/a -> element/b -> element/c -> element/a"),
    ({"drivers/virtual/v.cpp": '#include "platform.h"\n', "platform/platform.h": ""}, None),
]


def self_test():
    failed = 0
    for files, expected in SELF_TEST_CASES:
        root = tempfile.mkdtemp(prefix="include-graph-")
        try:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                fd = os.open(os.path.join(root, path),
                             os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0),
                             0o600)
                with os.fdopen(fd, "w") as f:
                    f.write(text)
            found = faults_of(root)
        finally:
            shutil.rmtree(root)
        good = found == [] if expected is None else (
            len(found) == 1 and found[0].startswith(expected))
        if not good:
            failed += 1
            print(f"self-test: {sorted(files)} gave {found}, expected {expected}")
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    faults = faults_of(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "."))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
