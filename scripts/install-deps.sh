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
  libmpg123-dev
  libfluidsynth-dev timgm6mb-soundfont
  libgtest-dev libgmock-dev libbenchmark-dev
  # The font sets the layout tests run under.
  fonts-dejavu-core fonts-urw-base35 fonts-liberation2 fonts-noto-core
  # Qt's German texts (the standard buttons).
  qt6-translations-l10n
  xvfb
  xauth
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
# No questions (jackd2 asks about real-time priority); sudo clears the
# environment, so the setting goes on the command line.
APT=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [ "$(id -u)" -ne 0 ]; then APT=(sudo "${APT[@]}"); fi
"${APT[@]}" update -qq
"${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
