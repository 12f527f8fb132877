#!/usr/bin/env bash
# Tries a recipe of docs/ARCHITECTURE.md on a copy of the source tree: applies
# its trial patch (tests/trial/NAME.patch: "rate" adds a 44100 Hz row to the
# rate table, "opcode" a 17th opcode), checks that the patch touches only files
# the recipe names, then builds the copy and runs its whole ctest. The tree
# itself is left as it is. A full trial takes a clean build and a full test
# run; --check-only does the first two steps alone, in about a second (the
# ctest trial_recipes runs that for both trials).
#
# Usage: trial-recipe.sh [--check-only] rate|opcode [CTEST ARGS...]
# Environment: TRIAL_DIR (default build-trial-NAME in the tree; kept, so a
# second run rebuilds only what changed), JOBS (build jobs, default 4),
# CTEST_JOBS (default 6).
#
# When a patch no longer applies, make the trial again by the recipe: in a
# clean checkout, `git apply -3 tests/trial/NAME.patch` (or follow the recipe
# by hand), run this script until it passes, then
# `git diff -- . ':!tests/trial' > tests/trial/NAME.patch` and undo the trial.
set -euo pipefail

CHECK_ONLY=0
if [ "${1:-}" = "--check-only" ]; then CHECK_ONLY=1; shift; fi
NAME=${1:?usage: trial-recipe.sh [--check-only] rate|opcode [CTEST ARGS...]}
shift
case "$NAME" in
  rate) HEADING="### Adding a rate" ;;
  opcode) HEADING="### Adding an opcode" ;;
  *) echo "trial-recipe: no trial named $NAME (rate or opcode)" >&2; exit 2 ;;
esac

SOURCE=$(cd "$(dirname "$0")/.." && pwd)
PATCH="$SOURCE/tests/trial/$NAME.patch"
fail() { echo "trial-recipe: $NAME: $*" >&2; exit 1; }

# The files the recipe's numbered steps name: every `path` in them, with
# "name.{h,cpp}" standing for both files. The text around the steps may name
# files too (those that need no change); they do not count.
recipeFiles() {
  awk -v heading="$HEADING" '
    $0 == heading { inside = 1; next }
    !inside { next }
    /^##/ { exit }
    /^[0-9]+\. / { step = 1 }
    /^[^ 0-9]/ { step = 0 }
    step { print }
  ' "$SOURCE/docs/ARCHITECTURE.md" | grep -o '`[^` ]*`' | tr -d '`' | while read -r word; do
    if [[ $word =~ ^(.*)\.\{([a-z,]+)\}$ ]]; then
      IFS=, read -ra ends <<< "${BASH_REMATCH[2]}"
      for e in "${ends[@]}"; do echo "${BASH_REMATCH[1]}.$e"; done
    elif [[ $word =~ ^[A-Za-z0-9_./-]+\.[A-Za-z0-9.]+$ && -f "$SOURCE/$word" ]]; then
      echo "$word"
    fi
  done | sort -u
}

[ -f "$PATCH" ] || fail "no patch $PATCH"
listed=$(recipeFiles)
[ -n "$listed" ] || fail "no section \"$HEADING\" naming files in docs/ARCHITECTURE.md"
touched=$(cd "$SOURCE" && git apply --numstat "$PATCH" | cut -f3 | sort -u)
unlisted=$(comm -23 <(echo "$touched") <(echo "$listed"))
[ -z "$unlisted" ] || fail "the patch touches files the recipe does not name: $(echo $unlisted)"
if (cd "$SOURCE" && git apply --check "$PATCH" 2> /dev/null); then
  echo "trial-recipe: $NAME: the patch applies and touches only files the recipe names: $(echo $touched)"
elif [ "$CHECK_ONLY" = 1 ] && (cd "$SOURCE" && git apply --check -R "$PATCH" 2> /dev/null); then
  # A trial's own copy (or a tree that took the trial in for good).
  echo "trial-recipe: $NAME: the trial is in this tree, and touches only files the recipe names: $(echo $touched)"
else
  fail "the patch no longer applies to the tree; make the trial again by the recipe (see this script's header)"
fi
[ "$CHECK_ONLY" = 0 ] || exit 0

WORK=${TRIAL_DIR:-"$SOURCE/build-trial-$NAME"}
start=$(date +%s)
rm -rf "$WORK/src"
mkdir -p "$WORK/src"
# The tree as it is, uncommitted changes included; tar keeps the times, so a
# kept build folder rebuilds only what the patch and the changes touch.
(cd "$SOURCE" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done | tar --null -T - -cf -) |
  tar -xf - -C "$WORK/src"
# The copy is a repository of its own, so that git applies the patch to it
# and not to a repository around it (the default folder is inside the tree);
# applying it backwards proves it went in.
git -C "$WORK/src" init -q
(cd "$WORK/src" && git apply "$PATCH" && git apply --check -R "$PATCH") || fail "the patch did not apply to the copy"
cmake -S "$WORK/src" -B "$WORK/build" -G Ninja -DSCOPELAB_WERROR=ON > "$WORK/configure.log" ||
  fail "configure failed, see $WORK/configure.log"
cmake --build "$WORK/build" -j "${JOBS:-4}" > "$WORK/build.log" || fail "build failed, see $WORK/build.log"
built=$(date +%s)
status=0
(cd "$WORK/build" && ctest -j "${CTEST_JOBS:-6}" --timeout 600 "$@") || status=$?
echo "trial-recipe: $NAME: built in $((built - start)) s, tested in $(($(date +%s) - built)) s, ctest status $status"
exit "$status"
