#!/usr/bin/env bash
# The long soak: scripts/soak.sh BUILD_DIR MINUTES. The window under Xvfb on a
# JACK dummy server at 192000/2048, examples 1 and 3; one summary line, exit 0
# when no xrun, flat memory and the cycle within the block period.
set -euo pipefail
build=${1:-build}
minutes=${2:-60}
cmake --build "$build" --target scopelab_window_soak
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$build/tests/scopelab_window_soak" "$minutes"
