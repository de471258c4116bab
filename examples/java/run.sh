#!/usr/bin/env bash
# Builds and runs the Java example against a build's libqen.so:
#   examples/java/run.sh BUILD_DIR DATA_DIR TEXT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"; data="$2"; text="$3"
out="$build/examples/java"
mkdir -p "$out"
javac -d "$out" "$here/../../java/src/orv/qen/Engine.java" "$here/Lookup.java"
exec java -cp "$out" -Djava.library.path="$build" Lookup "$data" "$text"
