#!/usr/bin/env bash
# Sets up the machine if needed, builds the player (Release) with its demo and
# starts it on the bundled demo song list (the first preset list of the
# settings file that the demo build writes).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTVP_TESTS=OFF -DTVP_BENCH=OFF >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$BUILD_DIR" -j "$jobs" --target tarvoplayer
export TARVO_SETTINGS=${TARVO_SETTINGS:-$PWD/$BUILD_DIR/demo/settings.ini}
exec "$BUILD_DIR/bin/tarvoplayer" "$@"
