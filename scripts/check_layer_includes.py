#!/usr/bin/env python3
"""Checks the includes between the layers' folders against the layers each
folder's CMakeLists.txt names.

Every folder built with velmora_library(NAME USES ...) is a layer. A file of
one may include the headers of its own folder and of the layers it uses, and
of what those use in turn; an include of any other layer's folder runs up a
layer (or across, where neither uses the other) and is reported with the file
and line. The layers' USES must form no circle either.

    scripts/check_layer_includes.py [SOURCE_DIR]

Exit status 0 when every include holds, 1 otherwise.
"""
import pathlib
import re
import sys

LIBRARY = re.compile(r"velmora_library\(\s*(\w+)((?:\s+[^)]*)?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layers(root):
    """folder -> (library, [libraries it uses]) for every velmora_library call."""
    found = {}
    for cmake in sorted(root.glob("*/CMakeLists.txt")):
        text = re.sub(r"#[^\n]*", "", cmake.read_text())
        for match in LIBRARY.finditer(text):
            words = match.group(2).split()
            uses = words[words.index("USES") + 1:] if "USES" in words else []
            found[cmake.parent.name] = (match.group(1), uses)
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = layers(root)
    folder_of = {library: folder for folder, (library, _) in found.items()}
    problems = []

    # What each layer may reach: the layers it names and theirs, depth first;
    # a layer met again on its own path is a circle.
    reach = {}

    def reachable(folder, path):
        if folder in path:
            problems.append("circle of layers: " + " -> ".join(path[path.index(folder):] + [folder]))
            return set()
        if folder in reach:
            return reach[folder]
        below = set()
        for library in found[folder][1]:
            if library in folder_of:
                below.add(folder_of[library])
                below |= reachable(folder_of[library], path + [folder])
        reach[folder] = below
        return below

    for folder in found:
        reachable(folder, [])

    for folder in sorted(found):
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp") or not source.is_file():
                continue
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1).split("/")[0]
                if target == folder or target not in found or target in reach[folder]:
                    continue
                problems.append(
                    f"{source.relative_to(root)}:{number}: includes {match.group(1)}, but layer {folder}/ "
                    f"({found[folder][0]}) does not use {target}/ ({found[target][0]})")

    for problem in problems:
        print(problem)
    if problems:
        print(f"layer includes: {len(problems)} problem(s)")
        return 1
    print(f"layer includes: {len(found)} layers, every include between them runs down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
