#!/usr/bin/env bash
# Builds the .deb from the build tree, unpacks it into a fresh folder and runs
# the unpacked programs from there: the package must hold everything the
# installed tool needs, in the FHS places, and declare what it depends on.
# Usage: deb_install_test.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "deb_install_test: $*" >&2; exit 1; }

(cd "$BUILD" && cpack -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$WORK"/pkg/scopelab_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libportaudio2 libsndfile1 libsamplerate0 libfftw3-single3; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root="$WORK/root"
dpkg -x "$deb" "$root"
app_id=io.github.scopelab.scopelab
for f in usr/bin/scopelab usr/bin/scopelab-render usr/share/man/man1/scopelab.1 usr/share/man/man1/scopelab-render.1 \
         usr/share/applications/$app_id.desktop usr/share/icons/hicolor/scalable/apps/$app_id.svg \
         usr/share/metainfo/$app_id.metainfo.xml usr/share/doc/scopelab/script-language.md \
         usr/share/doc/scopelab/measurement.md usr/share/doc/scopelab/results.schema.json; do
  [ -s "$root/$f" ] || fail "the package lacks $f"
done
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
  fail "the AppStream metadata does not validate"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry does not validate"
grep -q '^Exec=scopelab$' "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry does not start scopelab"
grep -q "^Icon=$app_id\$" "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry names another icon"

# The unpacked tool runs with nothing from the build tree.
render="$root/usr/bin/scopelab-render"
mkdir -p "$WORK/home"
(cd "$WORK" && env -u LD_LIBRARY_PATH HOME="$WORK/home" "$render" --example 4 --blocks 50 --output out.wav) ||
  fail "the unpacked scopelab-render --example 4 failed"
[ -s "$WORK/out.wav" ] || fail "the unpacked scopelab-render wrote no output"

# Every installed example file compiles to the same tables as the built-in example.
for n in 1 2 3 4; do
  file=$(ls "$root"/usr/share/scopelab/examples/"$n"-*.txt)
  "$render" --example "$n" --blocks 0 --tables "$WORK/builtin.json" >/dev/null
  "$render" --script "$file" --blocks 0 --tables "$WORK/file.json" >/dev/null
  cmp -s "$WORK/builtin.json" "$WORK/file.json" || fail "$file differs from example $n"
done

# The man page lists every flag that --help lists.
for flag in $("$render" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -q -- "\\\\fB.*${flag//-/\\\\-}" "$root/usr/share/man/man1/scopelab-render.1" || fail "the man page lacks $flag"
done
echo "deb_install_test: $(basename "$deb") installs and runs"
