#!/usr/bin/env bash
# Takes docs/screenshot.png: the window's test under Xvfb, which runs the app
# until both views show traces, writes its screenshot there.
set -euo pipefail
BUILD="${1:-build}"
SCOPELAB_SCREENSHOT="$PWD/docs/screenshot.png" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD/tests/scopelab_window_xvfb_test"
echo "screenshot: wrote $PWD/docs/screenshot.png"
