#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tarvo Player need.
# Quick when everything is present: apt-get runs only for packages that are missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  librtmidi-dev
  libasound2-dev
  jackd2
  libjack-jackd2-dev
  libsndfile1-dev libsoundtouch-dev portaudio19-dev
  # Rubber Band, beside the stem-set stretch in its quality benchmark only.
  librubberband-dev
  libsoxr-dev libfftw3-dev
  libmpg123-dev
  libfluidsynth-dev timgm6mb-soundfont
  libgtest-dev libgmock-dev libbenchmark-dev
  # clang and its sanitizer and libFuzzer runtimes, for the fuzz targets.
  clang libclang-rt-14-dev
  # The font sets the layout tests run under.
  fonts-dejavu-core fonts-urw-base35 fonts-liberation2 fonts-noto-core
  # Qt's German texts (the standard buttons).
  qt6-translations-l10n
  xvfb
  xauth
  # Busy loops beside the JACK tests when they are looped by hand on a loaded machine.
  stress-ng
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
# No questions (jackd2 asks about real-time priority), and apt's messages in
# English, which the lock wait below reads on a desktop of any language; sudo
# clears the environment, so the settings go on the command line.
APT=(env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get)
if [ "$(id -u)" -ne 0 ]; then APT=(sudo "${APT[@]}"); fi

# apt-get, waiting while another package tool holds a package lock (on a new
# desktop the automatic updates often do at first boot): it is tried again
# every 5 seconds for up to 5 minutes.
apt_get() {
  local errors tries=0 rc
  errors=$(mktemp)
  while :; do
    rc=0
    "${APT[@]}" "$@" 2> "$errors" || rc=$?
    if [ "$rc" -eq 0 ] || ! grep -q -e 'Could not get lock' -e 'Unable to acquire the dpkg frontend lock' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$rc"
    fi
    if [ "$tries" -eq 0 ]; then
      echo "Another package installation is running; waiting for it to finish (up to 5 minutes):" >&2
      grep -m1 'Could not get lock' "$errors" | sed 's/^E: /  /' >&2 || true
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 60 ]; then
      cat "$errors" >&2
      rm -f "$errors"
      echo "The package lock was still held after 5 minutes; run $0 again once the other installation is done." >&2
      return "$rc"
    fi
    sleep 5
  done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
