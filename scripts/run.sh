#!/usr/bin/env bash
# Installs what is missing, builds the program (Release), makes the example files in examples/
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
# Only what running needs: no benchmarks (and no fuzz targets, which are never part of this build).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DAPP_BUILD_BENCH=OFF
# See scripts/test.sh: new Q_OBJECT headers in an existing build folder need a fresh moc pass.
find build -path '*_autogen/timestamp' -delete
if [ ! -x build/app/surfacemeter ]; then
    echo "Building the program: the first build takes about 12 minutes on two cores."
fi
cmake --build build --target surfacemeter -j "$(nproc)"
# The examples are made again only when their script is newer than the last file it writes.
if [ ! -f examples/roughness-contour.txt ] \
    || [ examples/make_examples.py -nt examples/roughness-contour.txt ]; then
    python3 examples/make_examples.py examples
fi
exec ./build/app/surfacemeter "$@"
