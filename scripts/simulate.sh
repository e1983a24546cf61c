#!/usr/bin/env bash
# Starts the simulated instrument, a profilometer or a contourograph on a pseudo-terminal, for
# trying the device panel without an instrument. It prints the path to give the program and the
# command that starts the program on it, and runs until Ctrl+C:
#
#     scripts/simulate.sh profilometer      (or contourograph)
#
# It installs what is missing and builds the simulator first, as scripts/run.sh does for the
# program (in build/, or in the build folder named by SURFACEMETER_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${SURFACEMETER_BUILD_DIR:-build}
bash scripts/deps.sh run >&2
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAPP_BUILD_BENCH=OFF
fi
cmake --build "$BUILD_DIR" --target surfacemeter-simulator -j "$(nproc)" >&2
exec "$BUILD_DIR/tools/simulator/surfacemeter-simulator" "$@"
