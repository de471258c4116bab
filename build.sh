#!/usr/bin/env bash
# Builds everything, builds the bundled sample data and looks a postcode up.
#   ./build.sh            build into build/ and run the sample lookup
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
./build/qen build sample build/sample-data
./build/qen lookup --data build/sample-data "B1 7GD"
