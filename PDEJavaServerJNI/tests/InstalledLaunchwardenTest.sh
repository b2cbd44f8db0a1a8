#!/bin/bash
# Installs the build to a scratch prefix and, with the build folder hidden
# behind an empty mount, checks that every installed binary finds its
# libraries and that a JVM loads the installed libLaunchwarden and takes
# its instance marker.
#   InstalledLaunchwardenTest.sh <build-dir> <java> <peer-jar> [preload]
# Exits 77 (skipped) where mount namespaces are refused.
set -euo pipefail

if [ "${1:-}" = "--hidden" ]; then
  shift
  BUILD="$1" JAVA="$2" SCRATCH="$3" PRELOAD="${4:-}"
  mount -t tmpfs chroma-hidden-build "$BUILD"
  [ -z "$(ls -A "$BUILD")" ] || { echo "the build folder is still visible"; exit 1; }

  status=0
  while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q 'ELF' || continue
    if ldd "$file" | grep -q 'not found'; then
      echo "FAIL: $file misses libraries:"; ldd "$file" | grep 'not found'; status=1
    else
      echo "ldd ok: ${file#$SCRATCH/prefix/}"
    fi
  done < <(find "$SCRATCH/prefix" -type f -print0)

  # The Mac-style tree and the programs, under the one prefix; the installed
  # application's launcher names nothing of the build.
  for path in Library/Printers/PDEs/Chromapane.plugin/Contents/MacOS/Chromapane \
              Library/Printers/PDEs/Chromapane.plugin/Contents/Resources/Config.plist \
              Library/Printers/JA/Chromapane.app/Contents/Info.plist \
              Library/Printers/JA/Chromapane.app/Contents/MacOS/Chromapane \
              Library/Printers/JA/Chromapane.app/Contents/Resources/jobparams.jar \
              Library/Printers/Utility/PrinterUtility.app/Contents/MacOS/Chromapane \
              lib/cups/filter/paramsplice share/ppd/chroma/chroma-sample.ppd \
              lib/libLaunchwarden.so lib/libLaunchwarden.jnilib \
              bin/chroma-print bin/chroma-open-utility bin/chroma-lp; do
    [ -e "$SCRATCH/prefix/$path" ] || { echo "FAIL: $path is not installed"; status=1; }
  done
  if grep -q "$BUILD" "$SCRATCH/prefix/Library/Printers/JA/Chromapane.app/Contents/MacOS/Chromapane"; then
    echo "FAIL: the installed application's launcher names the build folder"; status=1
  fi

  export LD_PRELOAD="$PRELOAD"
  [ -z "$PRELOAD" ] || export ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1
  # The JVMs keep no performance data in /tmp; the markers' holder locks go
  # to a private folder of the scratch tree.
  peer=("$JAVA" -XX:-UsePerfData -Djava.awt.headless=true -Djava.library.path="$SCRATCH/prefix/lib"
        -cp "$SCRATCH/peer.jar" com.quon.drune.druneutils.utils.LaunchwardenPeer)
  name="chroma-installed-$$"
  mkdir -m 0700 "$SCRATCH/runtime"
  export XDG_RUNTIME_DIR="$SCRATCH/runtime"

  # The first JVM takes the marker and holds it; a second one finds it taken.
  coproc HOLDER { "${peer[@]}" installed "$name" wait 2>&1; }
  first="(no answer)"
  while read -r -t 120 line <&"${HOLDER[0]}"; do
    echo "holder: $line"
    case "$line" in IsInstancePresent=*) first="$line" ;; waiting) break ;; esac
  done
  [ "$first" = "IsInstancePresent=false" ] || { echo "FAIL: holder $first"; status=1; }
  second="$("${peer[@]}" installed "$name" return 2>&1 | grep -m1 '^IsInstancePresent=' || echo "(no answer)")"
  echo "second: $second"
  [ "$second" = "IsInstancePresent=true" ] || { echo "FAIL: second JVM $second"; status=1; }
  echo >&"${HOLDER[1]}"
  wait "$HOLDER_PID" || status=1
  exit $status
fi

BUILD="$(cd "$1" && pwd)" JAVA="$2" JAR="$3" PRELOAD="${4:-}"
SCRATCH="$(mktemp -d /tmp/chroma-install.XXXXXX)"
trap 'rm -rf "$SCRATCH"' EXIT
cmake --install "$BUILD" --prefix "$SCRATCH/prefix" >/dev/null
cp "$JAR" "$SCRATCH/peer.jar"
cp "$0" "$SCRATCH/check.sh"

if ! unshare --mount --map-root-user true 2>/dev/null; then
  echo "mount namespaces are refused here: cannot hide the build folder"
  exit 77
fi
unshare --mount --map-root-user bash "$SCRATCH/check.sh" --hidden "$BUILD" "$JAVA" "$SCRATCH" "$PRELOAD"
