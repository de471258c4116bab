#!/usr/bin/env bash
# qen serve on the bundled sample: the HTTP tests (every documented route
# against the JSON schema, bad requests, SIGTERM, the access log), the
# address-finder page in headless Chromium (screenshots in
# build/screenshots/) and the load test (20,000 requests over 64
# connections, 0 errors). Run after the plain build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QEN_BUILD:-build}
py=python3; [ -x /usr/bin/python3 ] && py=/usr/bin/python3  # Debian's, with pytest, selenium, yaml
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$build/qen" build --quiet sample "$work/data" >/dev/null

QEN_CLI="$PWD/$build/qen" QEN_DATA="$work/data" QEN_SCREENSHOTS="$PWD/$build/screenshots" \
  "$py" -m pytest -q -p no:cacheprovider tests/serve
ls "$build"/screenshots/*.png

# The load test against a server of its own on a free loopback port.
"$build/qen" serve --data "$work/data" --port 0 --quiet 2>"$work/serve.err" &
server=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/serve.err" && break
  sleep 0.1
done
port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/serve.err")
[ -n "$port" ] || { cat "$work/serve.err"; exit 1; }
"$build/qen_serve_load" --port "$port" --requests 20000 --connections 64 --seconds 120 --source sample
kill -TERM "$server"
wait "$server"
server=""
grep -q "stopped" "$work/serve.err"
