#!/usr/bin/env bash
# The headless demo: runs the engine without a window, writes the output and
# both views as images, and says what it wrote.
set -euo pipefail
BUILD="${1:-build}"
OUT="${SCOPELAB_DEMO_DIR:-$PWD/demo-output}"
mkdir -p "$OUT"
RENDER="$BUILD/scopelab-render"
# With the readable layer, as the window shows them: units, scales, the peak.
views=(--overlay --scope-png "$OUT/oscilloscope.png" --spectrum-png "$OUT/spectrum.png" --views-json "$OUT/views.json")
# Looped back, so the spectrum analyser (which shows the left input) sees the
# tones too; scales chosen so both traces and the spectrum peaks stay on screen.
"$RENDER" --example 4 --loopback --seconds 2 --output "$OUT/example4.wav" "${views[@]}" \
  --set oscillo.ch2_scale=4 --set speana.reflevel=1 --set speana.dbscale=1
echo "scopelab demo: wrote $OUT/example4.wav (example 4 looped back, 2 s, 2-channel 32-bit float WAV at 96000 Hz)"
echo "scopelab demo: wrote $OUT/oscilloscope.png and $OUT/spectrum.png (the two views after the last block, with their scales, units and the spectrum's peak)"
echo "scopelab demo: wrote $OUT/views.json (the views' settings and traces)"
