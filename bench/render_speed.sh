#!/usr/bin/env bash
# Whole-process speed of scopelab-render: every example script at 96000 Hz with
# blocks of 512, from a 60 s input file to an output file, timed from start to
# exit. Each run is made three times (a shared machine is noisy); the line
# gives the fastest and the slowest as real-time multiples.
set -euo pipefail
BUILD=${1:-build}
RENDER="$BUILD/scopelab-render"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
AUDIO_SECONDS=60

# The input: example 4's tones, written by the tool itself.
"$RENDER" --rate 96000 --block 512 --example 4 --seconds "$AUDIO_SECONDS" --output "$WORK/in.wav" >/dev/null

for example in 1 2 3 4; do
  times=()
  for run in 1 2 3; do
    start=$(date +%s.%N)
    "$RENDER" --rate 96000 --block 512 --example "$example" --input "$WORK/in.wav" --output "$WORK/out.wav" >/dev/null
    end=$(date +%s.%N)
    times+=("$(awk -v s="$start" -v t="$end" 'BEGIN { printf "%.4f", t - s }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v e="$example" -v a="$AUDIO_SECONDS" '
    { t[NR] = $1 }
    END { printf "render example %d at 96000/512, %d s of audio: fastest %.3f s (%.0fx real time), slowest %.3f s (%.0fx)\n",
                 e, a, t[1], a / t[1], t[NR], a / t[NR] }'
done
