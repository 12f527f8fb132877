#!/usr/bin/env bash
# The window's CPU under Xvfb (bench/window_cpu.cpp): maximised at 1920x1080,
# and at twice the pixels on 2560x1440, each over SECONDS (default 60); then
# the same with the spectrum view as the analyser (FFT 8192, 75 % overlap,
# the 7-term window, exponential averaging) and the spectrogram shown.
set -euo pipefail
BUILD=${1:-build}
SECONDS_RUN=${2:-60}
BIN="$BUILD/bench/scopelab_window_cpu"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$BIN" "$SECONDS_RUN"
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2560x1440x24" "$BIN" "$SECONDS_RUN"
SCOPELAB_CPU_ANALYSER=1 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" "$BIN" "$SECONDS_RUN"
SCOPELAB_CPU_ANALYSER=1 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2560x1440x24" "$BIN" "$SECONDS_RUN"
