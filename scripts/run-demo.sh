#!/usr/bin/env bash
# The headless demo: renders a test tone through the engine and says what it wrote.
set -euo pipefail
BUILD="${1:-build}"
OUT="${SCOPELAB_DEMO_DIR:-$PWD/demo-output}"
mkdir -p "$OUT"
"$BUILD/scopelab-render" --seconds 2 --loopback --output "$OUT/loopback.wav"
echo "scopelab demo: wrote $OUT/loopback.wav (2 s, 2-channel 32-bit float WAV at 96000 Hz)"
