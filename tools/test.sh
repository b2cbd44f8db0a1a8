#!/bin/bash
# Builds everything and runs the whole test suite.
#   bash tools/test.sh [build-dir]        (CHROMA_SANITIZE=ON for the sanitizer build)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
BUILD="${1:-build}"
JOBS="$(nproc)"
cmake -S . -B "$BUILD" -G Ninja -DCHROMA_SANITIZE="${CHROMA_SANITIZE:-OFF}" -DCHROMA_BENCH=ON
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
