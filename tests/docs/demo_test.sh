#!/usr/bin/env bash
# The headless demo (`make run` without a display) writes both views with the
# readable layer: the images differ from the plain views', and the views'
# JSON holds the layer's labels, the scope's measurements and the peak.
set -euo pipefail
SOURCE="$1"
BUILD="$2"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
SCOPELAB_DEMO_DIR="$OUT" bash "$SOURCE/scripts/run-demo.sh" "$BUILD" > "$OUT/said.txt"
for f in example4.wav oscilloscope.png spectrum.png views.json; do
  [ -s "$OUT/$f" ] || { echo "demo_test: $f not written"; exit 1; }
  grep -qF "$OUT/$f" "$OUT/said.txt" || { echo "demo_test: $f not named"; exit 1; }
done
grep -qF '"overlay": {"labels": [' "$OUT/views.json" || { echo "demo_test: no layer in views.json"; exit 1; }
grep -qF '"measurements": [' "$OUT/views.json" || { echo "demo_test: no scope measurements"; exit 1; }
grep -qF '"peak": {"hz": ' "$OUT/views.json" || { echo "demo_test: no spectrum peak"; exit 1; }
grep -qF '"text": "Hz"' "$OUT/views.json" || { echo "demo_test: no units"; exit 1; }
echo "demo_test: the demo's views carry the readable layer"
