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
  # CLI11 prints "  --flag ARGS" padded to its column width (30), then the
  # description, or, when the flag text fills the column, the description on
  # the next line, indented; the control names follow a "Controls for" heading
  # as "  name  description".
  "$PROGRAM" --help | awk '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
    { text[NR] = $0 }
    END {
      section = ""
      for (i = 1; i <= NR; ++i) {
        l = text[i]
        if (l ~ /^Options:/) { section = "options"; continue }
        if (l ~ /^Controls for/) { section = "controls"; print ".SS Control names for \\-\\-set and \\-\\-at"; continue }
        if (section == "" || l ~ /^[[:space:]]*$/) continue
        if (section == "options" && l ~ /^  -/) {
          line = substr(l, 3)
          desc = ""
          # A flag followed by an indented line has its description there;
          # otherwise the description starts after the padded column.
          if (!(i < NR && text[i + 1] ~ /^                              [^ ]/) && length(line) > 28) {
            desc = substr(line, 29); line = substr(line, 1, 28)
          }
          sub(/ +$/, "", line)
          print ".TP"
          n = index(line, " ")
          if (n) print "\\fB" esc(substr(line, 1, n - 1)) "\\fR " esc(substr(line, n + 1))
          else print "\\fB" esc(line) "\\fR"
          if (desc != "") print esc(desc)
        } else if (section == "options") {
          sub(/^ +/, "", l); print esc(l)
        } else if (l ~ /^  [^ ]/) {
          line = substr(l, 3)
          n = index(line, "  ")
          print ".TP"
          print "\\fB" esc(substr(line, 1, n - 1)) "\\fR"
          print esc(substr(line, n + 2))
        }
      }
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
