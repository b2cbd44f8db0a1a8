#!/bin/bash
# The whole flow, from the installed tree (under a prefix with a blank) to
# the spooled output, in a session of its own (private /tmp, /dev/shm and
# network): Xvfb with openbox, a private cupsd whose queue of the sample PPD
# writes to a file, the print dialog clicked through the X server, the real
# job-parameters application, the real filter. Then what a user does besides:
# cancelling in the application, closing its window and quitting it before
# pressing the button again, closing the dialog while the application is
# open, and a second dialog while the application runs.
#   EndToEndTest.sh <build-dir> <source-dir>
# Runs as root or as a normal user (the private cupsd, its filters and the
# applications run as the user); exits 77 (skipped) where namespaces are
# refused.
set -uo pipefail

BUILD="$(cd "$1" && pwd)" SOURCE="$(cd "$2" && pwd)"
export CHROMA_BUILD_DIR="$BUILD"
source "$SOURCE/tests/support/checks.sh"

if [ -z "${FLOW_ISOLATED:-}" ]; then
  flow_isolate "$0" "$@"
  exit $?
fi
flow_isolated_mounts "$SOURCE" "$BUILD"

pages() { [ "$(grep -ac '^%%Page:' "$1")" -eq "$2" ]; }
no_section() { ! grep -aq "%BeginKivJTData" "$1"; }
job_options() {  # the options cupsd handed to the filters of job N
  grep -a "\[Job $1\] argv\[5\]=" "$PRIVATE_CUPSD_DIR/log/error_log" | head -n 1
}
option_is() { job_options "$1" | grep -q "[\" ]$2[ \"]"; }
renders() { gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r40 -sOutputFile="$2" "$1"; }

OUT="$BUILD/e2e"
rm -rf "$OUT"
flow_setup "/tmp/chroma e2e/Chroma Prefix" "$OUT"
trap flow_cleanup EXIT
JOB="$SOURCE/tools/samples/sample-job.ps"
# The sanitized C++ processes (the dialog, the plug-in it loads, the filter)
# report leaks. GTK's own caches are not looked at, nor libdbus's connection
# data (libcups and GTK's printing backend keep it for the process); whole
# stacks, so that an allocation is told by every library it passes through.
{ cat "$SOURCE/cmake/gtk-lsan.supp"; echo "leak:libdbus-1.so"; } > "$OUT/lsan.supp"
export LSAN_OPTIONS="suppressions=$OUT/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="fast_unwind_on_malloc=0"
# The job parameters chroma-print keeps between runs stay in the test's own
# settings, so that every run starts from none.
rm -rf "$OUT/config"
export XDG_CONFIG_HOME="$OUT/config"

step flow_xserver
step flow_install "$BUILD"
step flow_cups
step flow_configure_printer printserver.example

# ---------------------------------------------------------------- the flow
echo "== the flow: Copies 2 in the dialog, the job note edited, OK, Print"
step flow_dialog "$JOB" "$OUT/dialog-1.log"
FLOW_APP_LOG="$FLOW_LOG"
step flow_dialog_copies 2
step flow_tab_special
check "the pane is initialized and opened on its tab" has "$FLOW_LOG" "PDECB_Initialize (0)"
flow_shot flow-1-dialog-on-special-features
step flow_press_button
check "the application was launched from the installed bundle" \
  has "$FLOW_LOG" "Start java server from path:  /tmp/chroma e2e/Chroma Prefix/Library/Printers/JA/Chromapane.app"
check "the window is the printer's" bash -c "xdotool getwindowname $FLOW_APP | grep -q 'Quon_Laser'"
check "the request carried the dialog's copies" has "$FLOW_LOG" "<PARAM NAME=\"dmCopies\" IT=\"I32\">2</PARAM>"
check "the application's window was brought to front" flow_wait_line "$FLOW_LOG" "jobparams: brought to front for GUID"
flow_shot flow-2-application-in-front
FIRST_APP="$(flow_app_pid)"
step flow_edit_note "First proof"
step flow_app_answer alt+o
check "the application answered TRUE" has "$FLOW_LOG" "jobparams: answered ExitStatus TRUE"
check "the window showed the dialog's copies as a fact of the job" \
  has "$FLOW_LOG" "jobparams: window shown; copies 2, Portrait, A4"
check "the application answered the dialog's copies as they came" \
  has "$FLOW_LOG" "dmCopies = <PARAM NAME=\"dmCopies\" IT=\"I32\">2</PARAM>"
flow_shot flow-3-dialog-after-the-answer
step flow_print
step flow_job_done
cp "$FLOW_OUTPUT" "$OUT/flow.prn"
check "the dialog ended with status 0" test "$(flow_dialog_done; echo $?)" = 0
check "the embedded document is byte for byte the one sent" \
  python3 "$SOURCE/tools/demo/show-output.py" "$OUT/flow.prn" "$PRIVATE_CUPSD_DIR/log/error_log" "$FLOW_QUEUE"
check "the application's edited job note is in the job" embedded_note "$OUT/flow.prn" "First proof"
check "the dialog's copies reached the job" option_is "$FLOW_JOB" "com.apple.print.PrintSettings.PMCopies..n.=2"
check "the job printed twice" pages "$OUT/flow.prn" 2
check "the dialog's paper reached the job" option_is "$FLOW_JOB" "media=A4"
check "pstops set the paper" has "$OUT/flow.prn" "%%BeginFeature: *PageSize A4"
check "Ghostscript renders the output" renders "$OUT/flow.prn" "$FLOW_SHOTS/flow-4-output-%d.png"

# ---------------------------------------------------------------- cancel
echo "== cancelling in the application changes nothing"
step flow_dialog "$JOB" "$OUT/dialog-2.log"
step flow_tab_special
step flow_press_button
check "the running application was found (no second launch)" lacks "$FLOW_LOG" "Start java server from path"
step flow_edit_note "Kept"
step flow_app_answer alt+o
step flow_press_button
step flow_edit_note "Cancelled"
step flow_app_answer Escape
check "the application answered FALSE" has "$FLOW_APP_LOG" "jobparams: answered ExitStatus FALSE"
step flow_print
step flow_job_done
cp "$FLOW_OUTPUT" "$OUT/cancel.prn"
check "the job carries the values of before the cancel" embedded_note "$OUT/cancel.prn" "Kept"

# ---------------------------------------------------------------- closed by hand
echo "== the application's window closed, then the application quit, and the button again"
step flow_dialog "$JOB" "$OUT/dialog-3.log"
step flow_tab_special
step flow_press_button
step flow_app_answer alt+F4
step flow_press_button
check "the window shows again after its close box" test -n "$FLOW_APP"
step flow_app_answer Escape
kill "$FIRST_APP"
check "the application quit" flow_wait_for 60 bash -c "! kill -0 $FIRST_APP"
FLOW_APP_LOG="$FLOW_LOG"
step flow_press_button
check "a new application was launched" test "$(flow_app_pid)" != "$FIRST_APP"
step flow_edit_note "After a restart"
step flow_app_answer alt+o
step flow_print
step flow_job_done
cp "$FLOW_OUTPUT" "$OUT/restart.prn"
check "the new application's values are in the job" embedded_note "$OUT/restart.prn" "After a restart"

# ---------------------------------------------------------------- dialog closed
echo "== the dialog closed while the application is open"
APP_LOG="$FLOW_APP_LOG"
step flow_dialog "$JOB" "$OUT/dialog-4.log"
FLOW_APP_LOG="$APP_LOG"
step flow_tab_special
step flow_press_button
from=$(flow_lines "$FLOW_APP_LOG")
# Escape in the dialog closes it, as its close box does.
flow_activate "$FLOW_DIALOG" && xdotool key Escape
flow_dialog_done; status=$?
check "the dialog ended with status 0 (no crash, nothing leaked)" test "$status" = 0
check "the dialog said it was cancelled" has "$FLOW_LOG" "chroma-print: cancelled"
check "the application was told by the closed connection" flow_wait_line "$FLOW_APP_LOG" "jobparams: connection" "$from"
check "its window went with the exchange" flow_wait_for 60 flow_window_closed "$FLOW_APP"
check "the application still runs" kill -0 "$(flow_app_pid)"

# ---------------------------------------------------------------- second dialog
echo "== a second dialog while the application runs"
step flow_dialog "$JOB" "$OUT/dialog-5.log"
FLOW_APP_LOG="$APP_LOG"
step flow_tab_special
step flow_press_button
FIRST_DIALOG="$FLOW_DIALOG" FIRST_PID="$FLOW_DIALOG_PID" FIRST_LOG="$FLOW_LOG" FIRST_WINDOW="$FLOW_APP"
step flow_dialog "$JOB" "$OUT/dialog-6.log"
# The application's window stays in front of the dialogs: the second one is
# moved up, out from under it, as a person would drag it.
xdotool windowmove --sync "$FLOW_DIALOG" 0 0
step flow_tab_special
step flow_press_button
check "the second dialog has a window of its own" test "$FLOW_APP" != "$FIRST_WINDOW"
# Its window opens where the first one is: moved aside, as a person would,
# so that clicks into it meet it.
xdotool windowmove --sync "$FLOW_APP" 0 420
flow_shot second-dialog
step flow_edit_note "Second dialog"
step flow_app_answer alt+o
step flow_print
step flow_job_done
cp "$FLOW_OUTPUT" "$OUT/second.prn"
check "the second dialog's job carries its values" embedded_note "$OUT/second.prn" "Second dialog"
FLOW_DIALOG="$FIRST_DIALOG" FLOW_DIALOG_PID="$FIRST_PID" FLOW_LOG="$FIRST_LOG" FLOW_APP="$FIRST_WINDOW"
step flow_edit_note "First dialog"
step flow_app_answer alt+o
step flow_print
step flow_job_done
cp "$FLOW_OUTPUT" "$OUT/first.prn"
check "the first dialog's job carries its own values" embedded_note "$OUT/first.prn" "First dialog"

echo "screenshots: $FLOW_SHOTS"
[ "$FAILURES" -eq 0 ] || { echo "$FAILURES check(s) failed; logs in $OUT"; exit 1; }
echo "all checks passed"
