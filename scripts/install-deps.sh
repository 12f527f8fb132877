#!/usr/bin/env bash
# Installs every Debian package that building, testing and running scopelab need.
# Safe to run repeatedly: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  # toolchain (binutils: objdump, used by the test that inspects the FIR kernel)
  g++ cmake ninja-build pkg-config make binutils
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # command line of the headless tool, and the JSON it writes (also read by its tests)
  libcli11-dev nlohmann-json3-dev
  # sound files and sample-rate conversion
  libsndfile1-dev libsamplerate0-dev
  # sound cards through PortAudio; the ALSA and JACK headers to quiet their diagnostics
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  # a JACK server (dummy backend) and its command-line clients for the sound-card tests
  jackd2
  # FFT of the equaliser design and of the spectrum view
  libfftw3-dev
  # the window, and a real X server for its test
  qt6-base-dev xvfb xauth
  # the response report image in SVG
  qt6-svg-dev
  # the optional libFuzzer target of the script compiler (-DSCOPELAB_FUZZ=ON)
  clang libclang-rt-14-dev
  # the .deb (CPack uses dpkg-shlibdeps for its dependencies) and the check of
  # its AppStream metadata and desktop entry
  dpkg-dev appstream desktop-file-utils
  # a German locale for the tests that check locale-independent number text
  locales
  # the JSON Schema validator of the test that checks every results file against its schema
  python3-jsonschema
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

ensure_locale() {
  if locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then return; fi
  echo "install-deps: generating the de_DE.UTF-8 locale"
  $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  ensure_locale
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to raise real-time limits; answer no beforehand.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
ensure_locale
