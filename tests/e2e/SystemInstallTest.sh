#!/bin/bash
# A system install used by a normal user: the build installed by root under
# a prefix nobody else may write in, a private cupsd run by root (its
# filters run as lp), and a Unix user made by the test who opens the
# installed print dialog, presses the pane's button, changes the job note in
# the real job-parameters application, answers OK and prints. The
# application cannot write the installed bundle, so it publishes its port in
# the user's own runtime folder; the job goes through cupsd and the filter,
# and the section embedded in what the device wrote is byte for byte the
# document the user's dialog sent. In a session of its own (private /tmp,
# /dev/shm, network and process ids: whatever the user's processes leave
# ends with it); the user is removed at the end.
#   SystemInstallTest.sh <build-dir> <source-dir>
# Needs root (exit 77 otherwise, and where namespaces are refused).
set -uo pipefail

BUILD="$(cd "$1" && pwd)" SOURCE="$(cd "$2" && pwd)"
export CHROMA_BUILD_DIR="$BUILD"
source "$SOURCE/tools/demo/private-cupsd.sh"
source "$SOURCE/tools/demo/flow.sh"
source "$SOURCE/tests/support/checks.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "a Unix user is made and the install is root's: this test needs root"
  exit 77
fi
if [ -z "${FLOW_ISOLATED:-}" ]; then
  why="$(unshare --mount --net --pid --fork --mount-proc true 2>&1)" ||
    { echo "namespaces are refused here: $why"; exit 77; }
  FLOW_ISOLATED=1 exec unshare --mount --net --pid --fork --mount-proc --propagation private bash "$0" "$@"
fi
flow_isolated_mounts "$SOURCE" "$BUILD"

OUT="$BUILD/e2e-system"
rm -rf "$OUT"
flow_setup "/tmp/chroma system/Chroma Prefix" "$OUT"
JOB="$SOURCE/tools/samples/sample-job.ps"
USER_NAME="chromasys$(( $$ % 100000 ))"

# useradd and userdel refuse while another program holds the user
# database's lock (tests that make users may run beside this one): again.
user_add() {
  local attempt
  for attempt in $(seq 100); do
    useradd --no-create-home --home-dir / --shell /usr/sbin/nologin --user-group "$USER_NAME" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
user_del() {
  local attempt
  id -u "$USER_NAME" > /dev/null 2>&1 || return 0
  for attempt in $(seq 100); do
    userdel "$USER_NAME" 2>/dev/null && return 0
    sleep 0.1
  done
}
cleanup() {
  flow_cleanup
  user_del
}
trap cleanup EXIT

step flow_xserver
step flow_install "$BUILD"
# The installed tree as a system install has it: root's, written by nobody else.
chmod -R go-w "$FLOW_PREFIX"
chmod 0755 "/tmp/chroma system" "$FLOW_PREFIX"
step flow_cups
# The user reaches the scheduler's socket, as every user reaches the system's.
chmod 0755 "$FLOW_CUPS_DIR"
step flow_configure_printer printserver.example
step user_add
USER_UID="$(id -u "$USER_NAME")" USER_GID="$(id -g "$USER_NAME")"

# The user's own runtime folder and settings, as a desktop session has them.
USER_RUN="/tmp/chroma-system-run-$USER_UID" USER_CONFIG="/tmp/chroma-system-config-$USER_UID"
mkdir -m 0700 "$USER_RUN" "$USER_CONFIG"
chown "$USER_UID:$USER_GID" "$USER_RUN" "$USER_CONFIG"
# The sanitized dialog reports leaks at its end: GTK's caches and libdbus's
# connection data are not looked at, as in the end-to-end test.
{ cat "$SOURCE/cmake/gtk-lsan.supp"; echo "leak:libdbus-1.so"; } > "$USER_RUN/lsan.supp"
chmod 0644 "$USER_RUN/lsan.supp"
INFO="$FLOW_PREFIX/Library/Printers/JA/Chromapane.app/Contents/Info.plist"
INFO_BEFORE="$(sha256sum < "$INFO")"
FLOW_DIALOG_AS=(setpriv "--reuid=$USER_UID" "--regid=$USER_GID" --clear-groups --reset-env
                env "DISPLAY=$DISPLAY" "CUPS_SERVER=$CUPS_SERVER" "XDG_RUNTIME_DIR=$USER_RUN"
                "XDG_CONFIG_HOME=$USER_CONFIG" NO_AT_BRIDGE=1 GTK_A11Y=none LANG=C.UTF-8
                "LSAN_OPTIONS=suppressions=$USER_RUN/lsan.supp:print_suppressions=0"
                "ASAN_OPTIONS=fast_unwind_on_malloc=0")

# The pane's button clicked as a person does, again while the click is not
# taken, until the press has ended with a failure on the status line.
press_failing() {
  local from; from=$(flow_lines "$FLOW_LOG")
  flow_click_button "$from" || return 1
  flow_wait_line "$FLOW_LOG" "Pane status: the press failed:" "$from"
}
cancel_dialog() {
  flow_activate "$FLOW_DIALOG" || return 1
  xdotool key Escape
  flow_dialog_done
}

echo "== the application cannot publish its port: a file stands where the user's private folder goes"
# The installed bundle is root's and the user's private folder cannot be
# made: the application runs and listens, but can tell its port nowhere.
install -m 0600 -o "$USER_UID" -g "$USER_GID" /dev/null "$USER_RUN/chroma"
step flow_dialog "$JOB" "$OUT/dialog-no-port.log"
step flow_tab_special
step press_failing
NO_PORT_REASON="$FLOW_PREFIX/Library/Printers/JA/Chromapane.app/Contents is not writable and no private folder exists"
check "the application was launched and runs as the user" \
  test "$(stat -c %u "/proc/$(flow_app_pid)")" = "$USER_UID"
check "the application could publish its port nowhere" \
  has "$FLOW_LOG" "Failed to save changed in JavaServer info.plist"
check "the pane found it running without a port" \
  has "$FLOW_LOG" "PDE_PushButtonHandler: JavaServer is Work, but failed to get port number"
check "the pane's line says why: the bundle is not writable and there is no private folder" \
  has "$FLOW_LOG" "Pane status: the press failed: $NO_PORT_REASON"
check "the screenshot of the pane's line was taken" test -s "$(flow_shot system-install-cannot-publish-port)"
flow_stop_app
step cancel_dialog
rm -f "$USER_RUN/chroma"

echo "== $USER_NAME prints from the root-owned install: the job note edited, OK, Print"
step flow_dialog "$JOB" "$OUT/dialog.log"
step flow_tab_special
step flow_press_button
check "the application was launched from the installed bundle" \
  has "$FLOW_LOG" "Start java server from path:  $FLOW_PREFIX/Library/Printers/JA/Chromapane.app"
check "the application runs as the user" \
  test "$(stat -c %u "/proc/$(flow_app_pid)")" = "$USER_UID"
check "the application could not write the installed bundle" \
  has "$FLOW_LOG" "Failed to save changed in JavaServer info.plist"
check "the port was published for the user alone" \
  has "$FLOW_LOG" "Port published for this user in $USER_RUN/chroma/PrinterDriver___Chromapane.port.plist"
owner_mode() { stat -c '%u %a' "$1"; }
same() { [ "$1" = "$2" ] || { echo "found '$1', expected '$2'"; return 1; }; }
check "the port file is the user's" \
  same "$(owner_mode "$USER_RUN/chroma/PrinterDriver___Chromapane.port.plist" | cut -d' ' -f1)" "$USER_UID"
check "the port file's folder is the user's and nobody else enters it" \
  same "$(owner_mode "$USER_RUN/chroma")" "$USER_UID 700"
check "the pane connected to the port the user's file names" \
  has "$FLOW_LOG" "try to connect using port: ($(sed -n 's:.*<integer>\([0-9]*\)</integer>.*:\1:p' \
      "$USER_RUN/chroma/PrinterDriver___Chromapane.port.plist"))"
step flow_edit_note "System install"
step flow_app_answer alt+o
check "the application answered TRUE" has "$FLOW_LOG" "jobparams: answered ExitStatus TRUE"
flow_shot system-install-dialog-after-the-answer
step flow_print
step flow_job_done
cp "$FLOW_OUTPUT" "$OUT/system.prn"
job_owner() { lpstat -h "$CUPS_SERVER" -W completed -o "$FLOW_QUEUE" | sed -n "s/^$FLOW_QUEUE-$FLOW_JOB  *\([^ ]*\) .*/\1/p"; }
check "the job is the user's" same "$(job_owner)" "$USER_NAME"
check "the embedded document is byte for byte the one the user's dialog sent" \
  python3 "$SOURCE/tools/demo/show-output.py" "$OUT/system.prn" "$PRIVATE_CUPSD_DIR/log/error_log" "$FLOW_QUEUE"
check "the user's edited job note is in the job" embedded_note "$OUT/system.prn" "System install"
check "the installed bundle's Info.plist is as installed" test "$(sha256sum < "$INFO")" = "$INFO_BEFORE"
check "the dialog ended with status 0" test "$(flow_dialog_done; echo $?)" = 0

[ "$FAILURES" -eq 0 ] || { echo "$FAILURES check(s) failed"; exit 1; }
echo "all checks passed"
