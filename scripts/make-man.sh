#!/usr/bin/env bash
# Builds a man page from its source in man/. A line "@OPTIONS@" in the source
# is replaced by the program's own --help text (its option table and the list
# of control names), so the page and --help never disagree.
# Usage: make-man.sh SOURCE OUTPUT [PROGRAM]
set -euo pipefail
SOURCE=$1
OUTPUT=$2
PROGRAM=${3:-}

options() {
  # CLI11 prints "  --flag ARGS" with the description on the same line after a
  # wide gap or on the next line, indented; the control names follow a
  # "Controls for" heading as "  name  description".
  "$PROGRAM" --help | awk '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
    /^Options:/ { section = "options"; next }
    /^Controls for/ { section = "controls"; print ".SS Control names for \\-\\-set and \\-\\-at"; next }
    section == "" || /^[[:space:]]*$/ { next }
    section == "options" && /^  -/ {
      line = substr($0, 3)
      desc = ""
      if (match(line, /   +[^ ]/)) { desc = substr(line, RSTART + RLENGTH - 1); line = substr(line, 1, RSTART - 1) }
      sub(/=0( |$)/, " ", line); sub(/=\[\]/, "", line); sub(/ +$/, "", line)
      print ".TP"
      n = index(line, " ")
      if (n) print "\\fB" esc(substr(line, 1, n - 1)) "\\fR " esc(substr(line, n + 1))
      else print "\\fB" esc(line) "\\fR"
      if (desc != "") print esc(desc)
      next
    }
    section == "options" { sub(/^ +/, ""); print esc($0); next }
    section == "controls" && /^  [^ ]/ {
      line = substr($0, 3)
      n = index(line, "  ")
      print ".TP"
      print "\\fB" esc(substr(line, 1, n - 1)) "\\fR"
      print esc(substr(line, n + 2))
    }
  '
}

mkdir -p "$(dirname "$OUTPUT")"
tmp="$OUTPUT.tmp"
: > "$tmp"
while IFS= read -r line || [ -n "$line" ]; do
  if [ "$line" = "@OPTIONS@" ]; then
    [ -n "$PROGRAM" ] || { echo "make-man.sh: $SOURCE has @OPTIONS@ but no program was given" >&2; exit 1; }
    options >> "$tmp"
  else
    printf '%s\n' "$line" >> "$tmp"
  fi
done < "$SOURCE"
mv "$tmp" "$OUTPUT"
