#!/usr/bin/env bash
# The headless demo: runs the engine without a window, writes the output and
# both views as images, and says what it wrote.
set -euo pipefail
BUILD="${1:-build}"
OUT="${SCOPELAB_DEMO_DIR:-$PWD/demo-output}"
mkdir -p "$OUT"
RENDER="$BUILD/scopelab-render"
views=(--scope-png "$OUT/oscilloscope.png" --spectrum-png "$OUT/spectrum.png" --views-json "$OUT/views.json")
if "$RENDER" --help | grep -q -- '--example'; then
  "$RENDER" --example 4 --seconds 2 --output "$OUT/example4.wav" "${views[@]}"
  echo "scopelab demo: wrote $OUT/example4.wav (example 4, 2 s, 2-channel 32-bit float WAV at 96000 Hz)"
else
  "$RENDER" --seconds 2 --loopback --output "$OUT/loopback.wav" "${views[@]}"
  echo "scopelab demo: wrote $OUT/loopback.wav (2 s, 2-channel 32-bit float WAV at 96000 Hz)"
fi
echo "scopelab demo: wrote $OUT/oscilloscope.png and $OUT/spectrum.png (the two views after the last block)"
echo "scopelab demo: wrote $OUT/views.json (the views' settings and traces)"
