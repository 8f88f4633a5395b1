#!/usr/bin/env bash
# Pictures of what the performer sees: builds the player (Release), starts it
# under Xvfb on the demo song list in German and in English, loads and plays a
# song, and writes PNGs of the main window, the mixer, the options pages, the
# about box and the dialogs into FOLDER/de and FOLDER/en. With --fonts SET the
# player sees only the fonts of that set (dejavu, urw-base35, liberation or
# noto, as the layout tests do), else the machine's fonts.
#
#   scripts/screenshots.sh [--fonts SET] FOLDER
set -euo pipefail
fonts=
if [ $# -ge 2 ] && [ "$1" = --fonts ]; then
  fonts=$2
  shift 2
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--fonts dejavu|urw-base35|liberation|noto] FOLDER" >&2
  exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
top=$PWD
./scripts/install-deps.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
BUILD_DIR=${BUILD_DIR:-build}
jobs=$(nproc)
[ "$jobs" -gt 5 ] && jobs=5
if ! { cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTVP_TESTS=OFF -DTVP_BENCH=OFF &&
       cmake --build "$BUILD_DIR" -j "$jobs" --target tvp_screenshots; } > "$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi

for lang in de en; do
  # The demo's settings with the language; the run writes only into this copy.
  settings="$work/settings-$lang.ini"
  { echo "[General]"; echo "Lang=$lang"; grep -iv -e '^Lang=' -e '^\[General\]' "$top/$BUILD_DIR/demo/settings.ini"; } > "$settings"
  mkdir -p "$out/$lang"
  TARVO_SETTINGS="$settings" HOME="$work" QT_QPA_PLATFORM=xcb TVP_FONT_SET="$fonts" timeout 300 \
    xvfb-run -a -s "-screen 0 1920x1080x24" "$top/$BUILD_DIR/bin/tvp_screenshots" "$out/$lang"
done
