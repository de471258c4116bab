#!/usr/bin/env python3
"""Checks the layering of the engine's sources and the build's source lists.

    scripts/check_layers.py includes LAYERS_JSON
    scripts/check_layers.py sources LAYERS_JSON

LAYERS_JSON (written by src/layers.cmake at configure time) gives the source
root, each layer with its folder and the layer directly beneath it (the data
build is checked as a layer over search), and every file the build lists.

includes: every #include "<folder>/..." (or <layer/...>) in a layer's folder
names that layer or a lower one; qen/ is the public interface and may be
included anywhere, and a quoted include of any other folder is refused.

sources: nothing is globbed, so every .cc file of a folder the build takes
sources from must be in one of its lists.

Prints each fault and exits 1 if there is one.
"""

import json
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([A-Za-z0-9_]+)/([^">]+)[">]')
PUBLIC = "qen"


def lower_layers(below: dict[str, str]) -> dict[str, set[str]]:
    """Each layer with the set of layers it may use: itself and all beneath."""
    allowed = {}
    for layer in below:
        reach, step = {layer}, below[layer]
        while step:
            reach.add(step)
            step = below[step]
        allowed[layer] = reach
    return allowed


def check_includes(config: dict, root: Path) -> list[str]:
    below = {entry["name"]: entry["below"] for entry in config["layers"]}
    allowed = lower_layers(below)
    faults = []
    for entry in config["layers"]:
        layer, folder = entry["name"], entry["folder"]
        for path in sorted(p for p in (root / folder).iterdir() if p.suffix in (".cc", ".h")):
            name = f"{folder}/{path.name}"
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, target = match.group(1), match.group(2)
                header = f"{target}/{match.group(3)}"
                if target == PUBLIC or (quote == "<" and target not in below):
                    continue  # the public interface, or a system header
                if target in allowed[layer]:
                    continue
                if target in below:
                    why = f"layer {target} is not below {layer}"
                else:
                    why = f"{target}/ is not a layer of the engine"
                faults.append(f"{name}:{number}: includes {header}: {why}")
    if not faults:
        print(f"{', '.join(below)}: includes run downward only")
    return faults


def check_sources(config: dict, root: Path) -> list[str]:
    listed = set(config["listed"])
    folders = {str(Path(f).parent) for f in listed}
    faults = []
    for folder in sorted(folders):
        for path in sorted((root / folder).glob("*.cc")):
            name = f"{folder}/{path.name}"
            if name not in listed:
                faults.append(f"{name}: in no source list of the build (src/layers.cmake, "
                              "CMakeLists.txt, tests/tests.cmake)")
    if not faults:
        print(f"{len(listed)} files listed in {len(folders)} folders, none left out")
    return faults


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[1] not in ("includes", "sources"):
        print("usage: scripts/check_layers.py includes|sources LAYERS_JSON", file=sys.stderr)
        return 2
    config = json.loads(Path(sys.argv[2]).read_text())
    root = Path(config["source_root"])
    check = check_includes if sys.argv[1] == "includes" else check_sources
    faults = check(config, root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
