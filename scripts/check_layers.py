#!/usr/bin/env python3
"""Checks the direction of the includes between the engine's layers.

    scripts/check_layers.py LAYERS_JSON

LAYERS_JSON (written by src/layers.cmake at configure time) gives the source
root, each layer with the layer directly beneath it and its listed source
files, and the temporary exceptions ("<file> <header>"). Every
#include "<folder>/..." (or <layer/...>) in src/<layer>/ must name the same
layer or a lower one; qen/ is the public interface and may be included
anywhere, and a quoted include of any other folder is refused. Every .cc
file of a layer's folder must be in its list, and every exception must
still be in use. Prints
each fault and exits 1 if there is one.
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


def main() -> int:
    config = json.loads(Path(sys.argv[1]).read_text())
    src = Path(config["source_root"])
    below = {entry["name"]: entry["below"] for entry in config["layers"]}
    allowed = lower_layers(below)
    exceptions = {tuple(e.split()) for e in config["exceptions"]}
    used_exceptions = set()
    faults = []

    for entry in config["layers"]:
        layer = entry["name"]
        folder = src / layer
        listed = set(entry["sources"])
        for path in sorted(folder.glob("*.cc")):
            if path.name not in listed:
                faults.append(f"src/{layer}/{path.name}: not in the layer's source list (src/layers.cmake)")
        for path in sorted(p for p in folder.iterdir() if p.suffix in (".cc", ".h")):
            name = f"{layer}/{path.name}"
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, target_layer, header = match.group(1), match.group(2), f"{match.group(2)}/{match.group(3)}"
                if target_layer == PUBLIC or (quote == "<" and target_layer not in below):
                    continue  # the public interface, or a system header
                if target_layer in allowed[layer]:
                    continue
                if (name, header) in exceptions:
                    used_exceptions.add((name, header))
                    continue
                if target_layer in below:
                    why = f"layer {target_layer} is not below {layer}"
                else:
                    why = f"{target_layer}/ is not a layer of the engine"
                faults.append(f"src/{name}:{number}: includes {header}: {why}")

    for name, header in sorted(exceptions - used_exceptions):
        faults.append(f"exception \"{name} {header}\" is no longer needed: remove it from src/layers.cmake")

    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(config['layers'])} layers: includes run downward only "
          f"({len(used_exceptions)} temporary exceptions)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
