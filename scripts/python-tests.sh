#!/usr/bin/env bash
# The Python package: its pytest tests over build/libqen.so and the bundled
# sample, including an offline `pip install ./python` into a fresh virtual
# environment. Run after the plain build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QEN_BUILD:-build}
py=python3; [ -x /usr/bin/python3 ] && py=/usr/bin/python3  # Debian's, with pytest and jsonschema
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/qen" build --quiet sample "$work/data" >/dev/null
QEN_LIBRARY="$PWD/$build/libqen.so" QEN_DATA="$work/data" PIP_NO_INDEX=1 \
  "$py" -m pytest -q -p no:cacheprovider python/tests
