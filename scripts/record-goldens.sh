#!/usr/bin/env bash
# Records the golden files of scopelab-render's outputs (tests/golden/data)
# from the current code, after an intentional change of an output. Builds the
# plain build first; review the change with `git diff tests/golden/data`
# before committing it.
set -euo pipefail
BUILD="${1:-build}"
cd "$(dirname "$0")/.."
if [ ! -f "$BUILD/build.ninja" ]; then cmake -S . -B "$BUILD" -G Ninja; fi
cmake --build "$BUILD" --target scopelab_golden_tests -j "${JOBS:-4}"
SCOPELAB_RECORD_GOLDENS=1 "$BUILD/tests/scopelab_golden_tests" --gtest_brief=1
echo "record-goldens: recorded tests/golden/data; changed files:"
git status --short -- tests/golden/data
