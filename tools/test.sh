#!/bin/bash
# Builds everything and runs the whole test suite.
#   bash tools/test.sh [build-dir]        (CHROMA_SANITIZE=ON for the sanitizer build)
#
# The tests run in a session of their own: /tmp and /dev/shm are empty
# folders of the session, and its network holds only the loopback. Whatever
# is left in those two folders when the tests have ended was left by the
# suite, so it is listed and the run fails. Where namespaces are refused, the
# tests run on the machine's /tmp and /dev/shm, and what appeared there during
# the run, owned by the user running it or by a user that no longer exists
# (the tests' own users), is listed and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"

# leftover_list: the session's /tmp and /dev/shm (two levels deep), but for
# the folders the X servers share with others (the sockets in them are
# listed), one "path (owner)" a line.
leftover_list() {
  find /tmp /dev/shm -mindepth 1 -maxdepth 2 \
    \( -path /tmp/.X11-unix -o -path /tmp/.ICE-unix -o -path /tmp/.XIM-unix -o -path /tmp/.font-unix \) -prune -o \
    -printf '%p (%u)\n' 2>/dev/null
  find /tmp/.X11-unix -mindepth 1 -printf '%p (%u)\n' 2>/dev/null || true
}

# run_ctest: the whole suite; then which tests were skipped, and why.
run_ctest() {
  local status=0 report="$BUILD/Testing/report.xml"
  rm -f "$report"
  # Whole outputs in the report (ctest keeps 1 KiB of a passed test's), so that
  # the reasons of cases skipped inside a program that ran are in it.
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --output-junit "$report" \
    --test-output-size-passed 8388608 || status=$?
  [ ! -s "$report" ] || python3 "$ROOT/tools/skipped-tests.py" "$report" || true
  return "$status"
}

# run_tests: the suite; then what the run left. The session's own variables
# are not passed on, so that the shell tests make sessions of their own.
run_tests() {
  local status=0 left
  unset FLOW_ISOLATED FLOW_MOUNTED FLOW_CALLER FLOW_SCRIPT
  run_ctest || status=$?
  left="$(leftover_list | sort)"
  if [ -n "$left" ]; then
    echo "The tests left these in /tmp and /dev/shm:"
    echo "$left"
    [ "$status" -ne 0 ] || status=1
  fi
  return "$status"
}

if [ "${1:-}" = "--in-session" ]; then
  BUILD="$2" JOBS="$3"
  source tools/demo/flow.sh
  flow_isolated_mounts "$ROOT" "$BUILD"
  run_tests
  exit $?
fi

bash tools/install-deps.sh
BUILD="$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)"
JOBS="$(nproc)"
cmake -S . -B "$BUILD" -G Ninja -DCHROMA_SANITIZE="${CHROMA_SANITIZE:-OFF}" -DCHROMA_BENCH=ON
cmake --build "$BUILD" -j "$JOBS"

source tools/demo/flow.sh
status=0
flow_isolate "$ROOT/tools/test.sh" --in-session "$BUILD" "$JOBS" || status=$?
[ "$status" -eq 77 ] || exit "$status"

echo "The tests run on this machine's /tmp and /dev/shm."
me="$(id -u)"
snapshot() {  # the entries of the two folders of this user or of no user, with their inode
  find /tmp /dev/shm -mindepth 1 -maxdepth 1 \( -uid "$me" -o -nouser \) -printf '%i %p (%u)\n' 2>/dev/null | sort
}
before="$(snapshot)"
status=0
run_ctest || status=$?
left="$(comm -13 <(echo "$before") <(snapshot) | cut -d' ' -f2-)"
if [ -n "$left" ]; then
  echo "The tests left these in /tmp and /dev/shm:"
  echo "$left"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
