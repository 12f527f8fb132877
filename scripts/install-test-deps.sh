#!/usr/bin/env bash
# Installs the Debian packages that only the tests need: the sound servers the
# device tests start privately (PipeWire with its ALSA plugin and its JACK
# library, WirePlumber, a D-Bus daemon) and ALSA's JACK plugin. Run by
# `make test`, never by `make run`.
#
# What it changes on the machine, and only for packages it installs itself:
# - the ALSA configuration drop-ins these packages put into /etc/alsa/conf.d
#   are diverted (dpkg-divert, to NAME.scopelab-tests) before the package is
#   unpacked, so ALSA's "default" and ALSA's device list stay what they were;
#   the tests name the plugin modules in their own ALSA configuration;
# - the sound servers' systemd user units, which the packages enable for every
#   user on installation, are disabled again, so no sound server starts at
#   anyone's login.
# Packages that were installed before are left as they are, drop-ins and units
# included. Safe to run repeatedly.
set -euo pipefail

PACKAGES=(pipewire pipewire-bin pipewire-alsa pipewire-jack wireplumber libasound2-plugins dbus-daemon)

# Drop-ins in /etc/alsa/conf.d, per package (those that change what ALSA's
# "default" means, or add entries to every program's device list).
declare -A DROP_INS=(
  [pipewire-alsa]="50-pipewire.conf 99-pipewire-default.conf"
  [libasound2-plugins]="10-rate-lav.conf 10-samplerate.conf 10-speexrate.conf 50-arcam-av-ctl.conf
    50-jack.conf 50-oss.conf 50-pulseaudio.conf 60-a52-encoder.conf 60-speex.conf 60-upmix.conf
    60-vdownmix.conf 98-usb-stream.conf"
)
# The systemd user units each package enables.
declare -A USER_UNITS=(
  [pipewire]="pipewire.service pipewire.socket"
  [wireplumber]="wireplumber.service"
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for pkg in "${PACKAGES[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-test-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

for pkg in "${missing[@]}"; do
  for conf in ${DROP_INS[$pkg]:-}; do
    path="/etc/alsa/conf.d/$conf"
    if ! dpkg-divert --list "$path" | grep -q .; then
      $SUDO dpkg-divert --quiet --package scopelab-tests --add --rename --divert "$path.scopelab-tests" "$path"
    fi
  done
done

export DEBIAN_FRONTEND=noninteractive
echo "install-test-deps: installing ${missing[*]}"
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${missing[@]}"

for pkg in "${missing[@]}"; do
  units=${USER_UNITS[$pkg]:-}
  if [ -n "$units" ]; then
    # Recorded as disabled, so that upgrades keep them so.
    # shellcheck disable=SC2086
    $SUDO env DPKG_MAINTSCRIPT_PACKAGE="$pkg" deb-systemd-helper --user disable $units
  fi
done
echo "install-test-deps: done; ALSA's configuration and the users' sound servers are unchanged"
