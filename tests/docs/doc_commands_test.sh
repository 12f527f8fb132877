#!/usr/bin/env bash
# Runs every command of the README and the documents in docs/ that is marked as
# runnable: the fenced blocks whose info string is "sh". Each document's blocks
# run in order, in a fresh folder that looks like the top of a checkout after
# `make` (build/ and examples/), with a fresh home directory. `make run` and
# `make test` themselves are left out: the test suite is what runs them.
# Usage: doc_commands_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SOURCE=$(cd "$1" && pwd)
BUILD=$(cd "$2" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

extract() {
  # A fence may be indented (a block inside a list item); the block's lines
  # lose the same indentation.
  awk '
    inside && $0 ~ "^" indent "```" { inside = 0; print "# --- end of block"; next }
    !inside && /^ *```sh$/ { inside = 1; blocks++; match($0, /^ */); indent = substr($0, 1, RLENGTH)
                             print "# --- block " blocks " (line " NR ")"; next }
    inside { line = $0; if (substr(line, 1, length(indent)) == indent) line = substr(line, length(indent) + 1)
             if (line ~ /^make (run|test)$/) print "# skipped: " line; else print line }
  ' "$1"
}

failures=0
total=0
for doc in "$SOURCE"/README.md "$SOURCE"/docs/*.md; do
  name=${doc#"$SOURCE"/}
  script="$WORK/$(echo "$name" | tr '/' '_').sh"
  extract "$doc" > "$script"
  count=$(grep -c '^# --- block' "$script" || true)
  [ "$count" -gt 0 ] || continue
  total=$((total + count))
  dir="$WORK/run-$(basename "$script" .sh)"
  mkdir -p "$dir/home"
  ln -s "$BUILD" "$dir/build"
  ln -s "$SOURCE/examples" "$dir/examples"
  if (cd "$dir" && HOME="$dir/home" bash -euo pipefail -x "$script") > "$WORK/out.log" 2>&1; then
    echo "doc_commands_test: $name: $count blocks ran"
  else
    echo "doc_commands_test: $name: a command failed:" >&2
    tail -20 "$WORK/out.log" >&2
    failures=$((failures + 1))
  fi
done
[ "$total" -gt 0 ] || { echo "doc_commands_test: no runnable blocks found" >&2; exit 1; }
[ "$failures" -eq 0 ]
