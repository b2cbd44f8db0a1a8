#!/bin/bash
# The Debian package as an administrator and a user meet it: built with
# tools/package.sh, then, in a session of its own whose /usr, /etc and /var
# are overlays (the machine running the test is left as it was), installed
# with apt-get, a queue added with lpadmin -m in a private cupsd whose
# ServerBin is the system's, a job printed with parameters through it, the
# print dialog run from /usr/bin as a normal user with the job-parameters
# application, installed again and upgraded from the previous commit's
# package with the configuration kept, and purged with nothing left.
#   PackageTest.sh <build-dir> <source-dir>
# Exits 77 (skipped) when not root (apt-get, overlays and cupsd's root-owned
# filters need it) or where namespaces or overlays are refused.
set -uo pipefail

BUILD="$(cd "$1" && pwd)" SOURCE="$(cd "$2" && pwd)"
export CHROMA_BUILD_DIR="$BUILD"
source "$SOURCE/tests/support/checks.sh"
OUT="$BUILD/package-test"

if [ -z "${FLOW_ISOLATED:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root: apt-get and overlay mounts of /usr, /etc and /var"; exit 77; }
  rm -rf "$OUT"; mkdir -p "$OUT/dist" "$OUT/previous" "$OUT/tmp"
  # 1. The packages: this tree's, and the previous commit's when it has one.
  echo "== building the package"
  # What the package builds leave in their temporary folder (the previous
  # commit's too) stays in the test's tree, and their JVMs keep no
  # performance data in /tmp.
  build_env=(TMPDIR="$OUT/tmp" JAVA_TOOL_OPTIONS=-XX:-UsePerfData)
  env "${build_env[@]}" bash "$SOURCE/tools/package.sh" "$OUT/dist" > "$OUT/package.log" 2>&1 ||
    { tail -n 40 "$OUT/package.log"; echo "FAIL: tools/package.sh (log: $OUT/package.log)"; exit 1; }
  grep -A20 '^lintian' "$OUT/package.log"
  if git -C "$SOURCE" cat-file -e HEAD~1:tools/package.sh 2>/dev/null; then
    echo "== building the previous commit's package"
    prev="$(mktemp -d /var/tmp/chroma-previous.XXXXXX)"
    git -C "$SOURCE" archive HEAD~1 | tar -C "$prev" -xf -
    # Only its package matters here, not what lintian said of it then.
    env "${build_env[@]}" bash "$prev/tools/package.sh" "$OUT/previous" > "$OUT/previous.log" 2>&1
    rm -rf "$prev"
    ls "$OUT"/previous/chroma_*.deb >/dev/null 2>&1 ||
      { tail -n 40 "$OUT/previous.log"; echo "FAIL: the previous commit's package was not built"; exit 1; }
  else
    echo "the previous commit has no package: the upgrade is not tried"
  fi
  flow_isolate "$0" "$@"
  exit $?
fi
flow_isolated_mounts "$SOURCE" "$BUILD"


# 2. /usr, /etc and /var as overlays on a private tmpfs: what apt-get does
# lands in the upper layers and goes with the session. The machine's own
# folders stay reachable beneath (LAYERS/*/lower) for what the machine
# itself changes meanwhile.
LAYERS=/tmp/chroma-layers
for d in usr etc var; do
  mkdir -p "$LAYERS/$d/lower" "$LAYERS/$d/upper" "$LAYERS/$d/work"
  mount --bind "/$d" "$LAYERS/$d/lower" &&
    mount -t overlay "chroma-$d" -o "lowerdir=$LAYERS/$d/lower,upperdir=$LAYERS/$d/upper,workdir=$LAYERS/$d/work" "/$d" ||
    { echo "overlay mounts are refused here"; exit 77; }
done

# tree_files FOLDER NAME: the files of FOLDER, named as under /NAME, but for
# what apt-get and dpkg keep of their own work (logs, caches, their
# databases' backups) and the keymaps the session's X server compiled.
UNCOUNTED=(/var/log /var/cache /var/lib/apt /var/tmp /var/lib/dpkg/triggers '/var/lib/dpkg/*-old'
           /var/lib/dpkg/updates /var/lib/ucf /etc/ld.so.cache /var/lib/xkb)
tree_files() {
  local p skip=()
  for p in "${UNCOUNTED[@]}"; do
    case "$p" in "/$2"/*) skip+=(-o -path "$1${p#/"$2"}") ;; esac
  done
  find "$1" \( -false "${skip[@]}" \) -prune -o -print | sed "s|^$1|/$2|"
}
# What the system holds in the session, and what the machine's own folders
# beneath hold.
system_files() { for d in usr etc var; do tree_files "/$d" "$d"; done | sort; }
machine_files() { for d in usr etc var; do tree_files "$LAYERS/$d/lower" "$d"; done | sort; }
# The normal user who runs the print dialog (made in the overlay, so it
# goes with the session too). Its ids are taken from the top of the normal
# range, not the next free ones: a user made meanwhile outside the session
# (in the machine's own /etc) gets those, and its id shared with ours would
# make our processes its own to whatever ends or counts that user's.
USERHOME=/tmp/chroma-user
user_db useradd -M -d "$USERHOME" -s /bin/sh -K UID_MIN=59000 -K UID_MAX=59999 -K GID_MIN=59000 -K GID_MAX=59999 chromauser ||
  { echo "FAIL: useradd"; exit 1; }
system_files > "$OUT/files-before.txt"
machine_files > "$OUT/machine-before.txt"

FLOW_QUEUE=Quon_Laser
flow_setup /usr "$OUT/session"
trap 'cp -f "$USERHOME"/*.log "$OUT/" 2>/dev/null; flow_cleanup' EXIT
DEB="$(ls "$OUT"/dist/chroma_*.deb)"
apt_install() { DEBIAN_FRONTEND=noninteractive apt-get install -y "$@" > "$OUT/apt.log" 2>&1; }

# 3. Installed as the README says, and laid out as Debian expects.
echo "== apt-get install $(basename "$DEB")"
step apt_install "$DEB"
MODULES="$(pkg-config --variable=libdir gtk+-3.0)/gtk-3.0/modules"
mode_owner() { [ "$(stat -c '%a %U %G' "$1")" = "$2" ]; }
check "the filter is in CUPS's ServerBin, root-owned 0755" mode_owner /usr/lib/cups/filter/paramsplice "755 root root"
check "the commands are in /usr/bin" test -x /usr/bin/chroma-print -a -x /usr/bin/chroma-lp -a -x /usr/bin/chroma-open-utility
check "the plug-in is under the private root" test -f /usr/lib/chroma/Library/Printers/PDEs/Chromapane.plugin/Contents/MacOS/Chromapane
check "the libraries are private" test -f /usr/lib/chroma/lib/libchromaplatform.so -a ! -e /usr/lib/libchromaplatform.so
check "the GTK module is in GTK 3's module folder" test -f "$MODULES/libchromapane-gtk.so"
check "the GTK module's pane part is in the tree" test -f /usr/lib/chroma/lib/chromapane-gtk/libchromapane-gtk-pane.so
check "every program finds its libraries" bash -c "! ldd /usr/lib/chroma/bin/* /usr/lib/cups/filter/paramsplice '$MODULES/libchromapane-gtk.so' /usr/lib/chroma/lib/chromapane-gtk/libchromapane-gtk-pane.so | grep -q 'not found'"
check "the configuration is a conffile" bash -c "dpkg-query -W -f='\${Conffiles}' chroma | grep -q ' /etc/chroma/Config.plist '"
check "no configuration inside the bundle" test ! -e /usr/lib/chroma/Library/Printers/PDEs/Chromapane.plugin/Contents/Resources/Config.plist
check "the session starts the job watcher" bash -c \
  "grep -qx 'Exec=/usr/bin/chroma-jobwatch' /etc/xdg/autostart/chroma-jobwatch.desktop && test -x /usr/bin/chroma-jobwatch"
check "the session's environment turns the module on" bash -c \
  "HOME=/nonexistent GTK_MODULES=other /usr/lib/systemd/user-environment-generators/90-chroma-gtk-module | grep -qx 'GTK_MODULES=other:chromapane-gtk'"
check "the X session's startup turns it on for browsers too" bash -c \
  "HOME=/nonexistent; . /etc/X11/Xsession.d/90chroma-gtk-module; [ \"\$GTK3_MODULES\" = chromapane-gtk ]"
check "a user's switch turns it off" bash -c \
  "h=\$(mktemp -d); mkdir -p \$h/.config/chroma; touch \$h/.config/chroma/gtk-module-off; [ -z \"\$(HOME=\$h /usr/lib/chroma/gtk-module-environment)\" ]"

# 4. A queue from the installed PPD with lpadmin -m, in a private cupsd that
# runs the system's ServerBin (where the package put the filter).
step private_cupsd_start "$(mktemp -d /tmp/chroma-cups.XXXXXX)" -
FLOW_CUPS_DIR="$PRIVATE_CUPSD_DIR"
check "lpinfo -m lists the PPD" bash -c "lpinfo -h '$CUPS_SERVER' -m | grep -q '^chroma/chroma-sample.ppd '"
check "lpinfo -m lists it once" bash -c "[ \"\$(lpinfo -h '$CUPS_SERVER' -m | grep -c chroma-sample.ppd)\" = 1 ]"
FLOW_DEVICE_FILE="$PRIVATE_CUPSD_DIR/out/$FLOW_QUEUE.prn"
step private_cupsd_queue "$FLOW_QUEUE" model:chroma/chroma-sample.ppd

# The section the filter embeds, byte for byte the document the job's
# options carried, right before the job's %%EndSetup, and the job otherwise
# as it was.
section_before_endsetup() { python3 - "$1" <<'PY'
import re, sys
out = open(sys.argv[1], "rb").read()
m = re.search(rb"%BeginKivJTData: (\d+) \r\n\xff\xfe", out)
if not m: sys.exit("no section")
end = m.end() + int(m.group(1))
rest = out[end:]
close = re.match(rb"\r?\n?%EndKivJTData\r?\n", rest)
after = rest[close.end():] if close else rest
sys.exit(0 if after.startswith(b"%%EndSetup") and out[:m.start()].count(b"%%EndSetup") == 0 else "not before %%EndSetup")
PY
}
JOB="$SOURCE/tools/samples/sample-job.ps"
echo "== chroma-lp through the queue"
lp_job() { FLOW_JOB="$(chroma-lp -d "$FLOW_QUEUE" -p "$SOURCE/tools/samples/external-parameters.xml" "$JOB" |
                      sed -n "s/^request id is $FLOW_QUEUE-\([0-9]*\) .*/\1/p")"; [ -n "$FLOW_JOB" ]; }
step lp_job
step flow_job_done
cp "$FLOW_OUTPUT" "$OUT/lp.prn"
check "the embedded document is byte for byte the one sent" \
  python3 "$SOURCE/tools/demo/show-output.py" "$OUT/lp.prn" "$PRIVATE_CUPSD_DIR/log/error_log" "$FLOW_QUEUE"
check "the section stands right before %%EndSetup" section_before_endsetup "$OUT/lp.prn"

# 5. The print dialog from /usr/bin as a normal user, with the job-parameters
# application from the root-owned tree; the administrator offers the pane
# for the queue in /etc/chroma/Config.plist.
python3 - /etc/chroma/Config.plist "$FLOW_QUEUE" <<'PY'
import plistlib, sys
path, queue = sys.argv[1:]
config = plistlib.load(open(path, "rb"))
config[queue] = {"EnhancedUI": True, "ServerHostname": "printserver.example"}
plistlib.dump(config, open(path, "wb"))
PY
mkdir -p "$USERHOME/runtime"; chmod 0700 "$USERHOME/runtime"; chown -R chromauser: "$USERHOME"
as_user() {
  setpriv --reuid=chromauser --regid=chromauser --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$USERHOME" USER=chromauser DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$USERHOME/runtime" \
        CUPS_SERVER="$CUPS_SERVER" NO_AT_BRIDGE=1 GTK_A11Y=none "$@"
}
step flow_xserver
FLOW_LOG="$USERHOME/dialog.log"
echo "== the print dialog from /usr/bin as chromauser"
as_user cp "$JOB" "$USERHOME/job.ps"
: > "$FLOW_LOG"; chown chromauser: "$FLOW_LOG"
as_user sh -c 'exec /usr/bin/chroma-print --printer "$0" "$1" >> "$2" 2>&1' "$FLOW_QUEUE" "$USERHOME/job.ps" "$FLOW_LOG" &
FLOW_DIALOG_PID=$!
FLOW_DIALOG="$(flow_window '^Print$')"
[ -n "$FLOW_DIALOG" ] || { flow_shot package-no-dialog; cat "$FLOW_LOG"; echo "FAIL: the print dialog did not show"; exit 1; }
# As a person does: the copies first (the dialog then has the keyboard's
# focus inside it), then the third tab.
step flow_dialog_copies 1
step flow_tab_special
flow_shot package-1-dialog-on-special-features
step flow_press_button
check "the application started from the installed bundle" \
  has "$FLOW_LOG" "Start java server from path:  /usr/lib/chroma/Library/Printers/JA/Chromapane.app"
check "the application runs as the user" bash -c "[ \"\$(ps -o user= -p $(flow_app_pid))\" = chromauser ]"
flow_shot package-2-application-in-front
step flow_edit_note "From the package"
step flow_app_answer alt+o
step flow_print
step flow_job_done
cp "$FLOW_OUTPUT" "$OUT/dialog.prn"
check "the dialog's job carries the document byte for byte" \
  python3 "$SOURCE/tools/demo/show-output.py" "$OUT/dialog.prn" "$PRIVATE_CUPSD_DIR/log/error_log" "$FLOW_QUEUE"
check "the dialog's section stands right before %%EndSetup" section_before_endsetup "$OUT/dialog.prn"
check "the application's edited note is in the job" embedded_note "$OUT/dialog.prn" "From the package"
flow_stop_app

# The GTK module from GTK's own folder, turned on as the desktop session
# does (the environment generator's lines), in Debian's text editor: its
# print dialog gets the pane for the queue.
echo "== Mousepad with the session's GTK module, as chromauser"
step private_cupsd_lpadmin -d "$FLOW_QUEUE"
printf 'A note printed from Mousepad.\n' > "$USERHOME/note.txt"; chown chromauser: "$USERHOME/note.txt"
: > "$USERHOME/mousepad.log"; chown chromauser: "$USERHOME/mousepad.log"
SESSION_ENV="$(HOME="$USERHOME" /usr/lib/systemd/user-environment-generators/90-chroma-gtk-module | tr '\n' ' ')"
as_user sh -c 'exec env $0 mousepad "$1" >> "$2" 2>&1' "$SESSION_ENV" "$USERHOME/note.txt" "$USERHOME/mousepad.log" &
MOUSEPAD_PID=$!
EDITOR_WINDOW="$(flow_window 'note.txt')"
step test -n "$EDITOR_WINDOW"
mousepad_dialog() { flow_activate "$EDITOR_WINDOW" && xdotool key ctrl+p && flow_wait_for 10 flow_new_window '^Print$' ""; }
for attempt in 1 2 3; do mousepad_dialog && break; done
check "Mousepad's print dialog gets the pane" flow_wait_line "$USERHOME/mousepad.log" "chromapane-gtk: printer $FLOW_QUEUE: pane"
flow_shot package-3-mousepad-dialog
kill "$MOUSEPAD_PID" 2>/dev/null
wait "$MOUSEPAD_PID" 2>/dev/null

# 6. The printer utility: as the user, Apply is refused with the command
# that has the right; that command, run as root, writes the file. Points are
# the centres of the nib's controls (utility/Resources/main.nib, a content
# 236 pixels high), below the menu bar that tops the window.
UTILITY=/usr/lib/chroma/Library/Printers/Utility/PrinterUtility.app
utility_window() { flow_window "^Print server settings for $FLOW_QUEUE "; }
utility_click() {
  local height; height=$(xdotool getwindowgeometry --shell "$1" | sed -n 's/^HEIGHT=//p')
  flow_activate "$1" && xdotool mousemove --window "$1" "$2" $(($3 + height - 236)) click 1
}
utility_quit() { flow_activate "$1" && xdotool key ctrl+q && flow_wait_for "$FLOW_GUARD" flow_window_closed "$1"; }
# utility_apply_until WINDOW COMMAND...: Apply clicked until the command
# (what Apply does) holds; a click the window did not take is a person's
# second click. Each try is given longer than the last.
utility_apply_until() {
  local window="$1" wait=5 end=$((SECONDS + FLOW_GUARD)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    utility_click "$window" 470 145 || return 1
    flow_wait_for "$wait" "$@" && break
    wait=$((wait * 2))
  done
}
# utility_set_host WINDOW NAME: the host name field typed anew and applied,
# until the file holds it (a key the field did not get is typed again).
utility_host_written() { grep -q "<string>$1</string>" /etc/chroma/Config.plist; }
utility_set_host() {
  local wait=5 end=$((SECONDS + FLOW_GUARD))
  until utility_host_written "$2"; do
    [ $SECONDS -lt $end ] || return 1
    utility_click "$1" 368 77 || return 1
    xdotool key ctrl+a BackSpace && xdotool type --delay 30 "$2"
    utility_click "$1" 470 145 || return 1
    flow_wait_for "$wait" utility_host_written "$2" && break
    wait=$((wait * 2))
  done
}
echo "== the printer utility as chromauser, then as root"
: > "$USERHOME/utility.log"; chown chromauser: "$USERHOME/utility.log"
as_user sh -c 'exec /usr/bin/chroma-open-utility "$0" "$1" >> "$2" 2>&1' "$UTILITY" "$FLOW_QUEUE" "$USERHOME/utility.log" &
UTILITY_WINDOW="$(utility_window)"
step test -n "$UTILITY_WINDOW"
REFUSAL="sudo chroma-open-utility $FLOW_QUEUE"
check "Apply as the user names the command that has the right" \
  utility_apply_until "$UTILITY_WINDOW" has "$USERHOME/utility.log" "$REFUSAL"
flow_shot package-4-utility-refused
check "the refusal says whose file it is" has "$USERHOME/utility.log" \
  "Only root may change these settings (/etc/chroma/Config.plist). As root:"
step utility_quit "$UTILITY_WINDOW"
# The command the refusal names, as root.
chroma-open-utility "$FLOW_QUEUE" > "$OUT/utility-root.log" 2>&1 &
UTILITY_WINDOW="$(utility_window)"
step test -n "$UTILITY_WINDOW"
check "Apply as root writes /etc/chroma/Config.plist" utility_set_host "$UTILITY_WINDOW" admin.example
step utility_quit "$UTILITY_WINDOW"
flow_xserver_stop
private_cupsd_stop

# 7. The configuration is kept: installed again, and upgraded from the
# previous commit's package.
conf_has_queue() { grep -q "<string>admin.example</string>" /etc/chroma/Config.plist; }
echo "== installed again"
step apt_install --reinstall "$DEB"
check "reinstalling keeps the configuration" conf_has_queue
PREVIOUS="$(ls "$OUT"/previous/chroma_*.deb 2>/dev/null | head -n 1)"
if [ -n "$PREVIOUS" ]; then
  echo "== upgraded from $(basename "$PREVIOUS")"
  step apt_install --allow-downgrades "$PREVIOUS"
  check "the previous package keeps the configuration" conf_has_queue
  step apt_install "$DEB"
  check "upgrading keeps the configuration" conf_has_queue
  check "the upgraded package is this one" bash -c \
    "[ \"\$(dpkg-query -W -f='\${Version}' chroma)\" = \"\$(dpkg-deb -f '$DEB' Version)\" ]"
fi

# 8. Removed, then purged: nothing of the package is left.
echo "== apt-get remove, apt-get purge"
step env DEBIAN_FRONTEND=noninteractive apt-get remove -y chroma >> "$OUT/apt.log" 2>&1
check "remove keeps the configuration" conf_has_queue
check "remove takes the programs" test ! -e /usr/bin/chroma-print -a ! -e /usr/lib/chroma
step env DEBIAN_FRONTEND=noninteractive apt-get purge -y chroma >> "$OUT/apt.log" 2>&1
system_files > "$OUT/files-after.txt"
machine_files > "$OUT/machine-after.txt"
# What the session changed: what differs in /usr, /etc and /var but for the
# paths the machine beneath gained or lost meanwhile (another program
# installing or removing files there is not the package's doing).
session_changes() { python3 - "$OUT" <<'PY'
import sys
out = sys.argv[1]
def paths(name):
    return set(open("%s/%s.txt" % (out, name), encoding="utf-8", errors="surrogateescape").read().splitlines())
before, after = paths("files-before"), paths("files-after")
machine = paths("machine-before") ^ paths("machine-after")
for path in sorted((before - after) - machine): print("< " + path)
for path in sorted((after - before) - machine): print("> " + path)
if machine:
    print("(%d path(s) the machine changed beneath the session meanwhile are not counted)" % len(machine), file=sys.stderr)
PY
}
if ! session_changes > "$OUT/files-left.txt"; then
  echo "FAIL: the files before and after were not compared"; FAILURES=$((FAILURES + 1))
elif [ ! -s "$OUT/files-left.txt" ]; then
  echo "ok: purge leaves nothing in /usr, /etc and /var"
else
  echo "FAIL: purge leaves files (< gone, > left):"; head -n 40 "$OUT/files-left.txt"; FAILURES=$((FAILURES + 1))
fi

echo "$FAILURES failed check(s)"
[ "$FAILURES" -eq 0 ]
