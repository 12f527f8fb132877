#!/usr/bin/env bash
# Whole-process speed of scopelab-render: every example script at 96000 Hz with
# blocks of 512, from a 60 s input file to an output file, timed from start to
# exit. Prints the real-time multiple of each run.
set -euo pipefail
BUILD=${1:-build}
RENDER="$BUILD/scopelab-render"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SECONDS_OF_AUDIO=60

# The input: example 4's tones, written by the tool itself.
"$RENDER" --rate 96000 --block 512 --example 4 --seconds "$SECONDS_OF_AUDIO" --output "$WORK/in.wav" >/dev/null

for example in 1 2 3 4; do
  start=$(date +%s.%N)
  "$RENDER" --rate 96000 --block 512 --example "$example" --input "$WORK/in.wav" --output "$WORK/out.wav" >/dev/null
  end=$(date +%s.%N)
  awk -v e="$example" -v s="$start" -v t="$end" -v a="$SECONDS_OF_AUDIO" \
    'BEGIN { w = t - s; printf "render example %d at 96000/512: %.0f s of audio in %.3f s, %.0fx real time\n", e, a, w, a / w }'
done
