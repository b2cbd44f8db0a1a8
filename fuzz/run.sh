#!/bin/bash
# Fuzzes one target with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in a clang build of its own (build-fuzz).
#   fuzz/run.sh TARGET SECONDS [libFuzzer flags...]
# New inputs go to build-fuzz/corpus/TARGET (the seed corpus in
# fuzz/corpus/TARGET is read, never written); findings go to
# build-fuzz/findings/TARGET. Add a finding's reproducer to the seed corpus
# once it is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
TARGET="$1"
SECONDS_TO_RUN="$2"
shift 2
BUILD="${CHROMA_FUZZ_BUILD:-build-fuzz}"
CLANG_VERSION="${CLANG_VERSION:-14}"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER="clang-$CLANG_VERSION" \
    -DCMAKE_CXX_COMPILER="clang++-$CLANG_VERSION" -DCHROMA_SANITIZE=ON -DCHROMA_FUZZ=ON \
    -DCHROMA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD" -j "${JOBS:-6}" --target "fuzz_$TARGET"

SEEDS="fuzz/corpus/$TARGET"
WORK="$BUILD/corpus/$TARGET"
FINDINGS="$BUILD/findings/$TARGET"
mkdir -p "$WORK" "$FINDINGS"
# Standard output is closed; standard error too for the targets whose code
# writes trace lines there for every input (the filter's comments, the
# readers' objects): the sanitizers still report, but a failed check's own
# message shows only when the finding is run again without libFuzzer closing
# anything: build-fuzz/fuzz/fuzz_TARGET FINDING.
MASK=1
case "$TARGET" in filter | datadoc | ppd) MASK=3 ;; esac
FLAGS=(-max_total_time="$SECONDS_TO_RUN" -artifact_prefix="$FINDINGS/" -print_final_stats=1 -close_fd_mask="$MASK"
       -timeout=25 -rss_limit_mb=4096)
if [ -f "fuzz/dict/$TARGET.dict" ]; then
  FLAGS+=(-dict="fuzz/dict/$TARGET.dict")
fi
exec "$BUILD/fuzz/fuzz_$TARGET" "${FLAGS[@]}" "$@" "$WORK" "$SEEDS"
