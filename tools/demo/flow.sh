# The whole flow as a user meets it, in steps that the demo (tools/demo.sh)
# and the end-to-end test (tests/e2e) run: the installed tree, a private
# cupsd with a queue of the sample PPD writing to a file, the print dialog on
# a job, the "Special Features" tab, the button, the job-parameters
# application, Print, and the spooled output read back.
#
# Source this file (and private-cupsd.sh). Every wait is for the thing
# itself (a window mapped, a line written, a job finished), with a generous
# deadline as a guard only.
#
# Variables the steps use (set by flow_setup):
#   FLOW_PREFIX   the installation prefix
#   FLOW_OUT      folder for logs, screenshots and the output
#   FLOW_QUEUE    the CUPS queue
#   FLOW_LOG      the print dialog's standard output and error (trace lines)
#   FLOW_APP_LOG  where the running job-parameters application writes (the
#                 log of the dialog that launched it; FLOW_LOG when unset)
#   FLOW_SHOTS    where the screenshots go
#   FLOW_DIALOG_AS  a command the print dialog is run under (another user's
#                 setpriv and environment), when set

FLOW_GUARD=${FLOW_GUARD:-120}   # seconds any one wait may take at most
FLOW_CHECKOUT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

flow_fail() {
  echo "FAILED: $*" >&2
  return 1
}

# flow_wait_for SECONDS COMMAND...: until the command succeeds.
flow_wait_for() {
  local guard="$1"; shift
  local end=$((SECONDS + guard))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# flow_wait_line FILE TEXT [FROM-LINE]: until FILE holds TEXT (a fixed
# string) after line FROM-LINE.
flow_count_from() { tail -n "+$(($3 + 1))" "$1" 2>/dev/null | grep -qF -- "$2"; }
flow_wait_line() {
  flow_wait_for "$FLOW_GUARD" flow_count_from "$1" "$2" "${3:-0}" ||
    flow_fail "no \"$2\" in $1 within ${FLOW_GUARD}s"
}
flow_lines() { wc -l < "$1" 2>/dev/null || echo 0; }

# flow_window NAME-REGEX [OLD-IDS]: the id of a visible window of that name
# other than the old ones, once mapped.
flow_new_window() {
  local id
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    case " $2 " in *" $id "*) ;; *) echo "$id"; return 0 ;; esac
  done
  return 1
}
flow_window() {
  local end=$((SECONDS + FLOW_GUARD)) id
  until id="$(flow_new_window "$1" "${2:-}")"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
  echo "$id"
}
flow_windows() { { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | tr '\n' ' '; }

# flow_window_closed ID: the window is no longer shown.
flow_window_closed() { ! xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1"; }

# flow_no_window NAME-REGEX: until no such window is visible.
flow_window_gone() { [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ]; }
flow_no_window() {
  flow_wait_for "$FLOW_GUARD" flow_window_gone "$1" || flow_fail "the window \"$1\" is still shown"
}

# flow_activate WINDOW: the window active, as a click on it would make it.
flow_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
# A window the window manager will not activate on request (the focus went
# elsewhere meanwhile, as with a Java window that takes its time) is clicked
# on its title bar, as a person would, which touches none of its controls:
# at a point of the bar that no other window covers (clear of the window
# menu's icon at its left end and of the buttons at its right end).
flow_title_point_free() {
  local x="$1" y="$2" self="$3" other X Y WIDTH HEIGHT above=no id
  # The window manager's windows, bottom to top: only those above this one
  # can cover it (their title bars included).
  for id in $(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed 's/^[^#]*#//; s/,/ /g'); do
    other=$((id))
    if [ "$other" = "$self" ]; then above=yes; continue; fi
    [ "$above" = yes ] || continue
    X='' Y='' WIDTH='' HEIGHT=''
    eval "$(xdotool getwindowgeometry --shell "$other" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    [ -n "$X" ] && [ -n "$HEIGHT" ] || continue  # gone meanwhile
    if [ "$x" -ge "$X" ] && [ "$x" -lt $((X + WIDTH)) ] && [ "$y" -ge $((Y - 24)) ] && [ "$y" -lt $((Y + HEIGHT)) ]; then
      return 1
    fi
  done
  [ "$above" = yes ]  # a window the manager does not list is not clicked blindly
}
flow_click_title() {
  local X Y WIDTH x y part
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | grep -E '^(X|Y|WIDTH)=')"
  [ -n "${X:-}" ] || return 1
  local left=$X width=$WIDTH
  y=$((Y > 10 ? Y - 8 : Y + 2))
  for part in 4 3 5 2 6 1 7; do  # eighths of the bar: the middle, then towards each end
    x=$((left + width * part / 8))
    [ "$x" -gt $((left + 30)) ] && [ "$x" -lt $((left + width - 80)) ] || continue
    if flow_title_point_free "$x" "$y" "$1"; then
      xdotool mousemove "$x" "$y" click 1 >/dev/null 2>&1
      return 0
    fi
  done
  return 1
}
# flow_describe_windows: the shown windows, their places and names, which
# one is active and which one has the input focus, for a failure's report
# (a window with the focus that the window manager does not count as active
# had the focus set on its frame, or moved inside it, behind the manager).
flow_describe_windows() {
  local w
  echo "active window: $(xdotool getactivewindow 2>/dev/null || echo none)"
  echo "input focus: $(xdotool getwindowfocus -f 2>/dev/null || echo none) (in client $(xdotool getwindowfocus 2>/dev/null || echo none))"
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "window $w: $(xdotool getwindowgeometry "$w" 2>/dev/null | tr '\n' ' ') \"$(xdotool getwindowname "$w" 2>/dev/null)\""
  done
}
# flow_release_modifiers: no modifier key left down. A key the window
# manager takes for itself (alt+F4 closes a window) can leave the X server
# with the modifier held when the release goes to the manager's grab; clicks
# are then modified clicks (alt and a click moves a window) and no window
# takes the focus.
flow_release_modifiers() {
  xdotool keyup Alt_L keyup Alt_R keyup Control_L keyup Control_R keyup Shift_L keyup Shift_R >/dev/null 2>&1 || true
}
flow_activate() {
  local end=$((SECONDS + FLOW_GUARD)) tries=0
  until flow_is_active "$1"; do
    if [ $SECONDS -ge $end ]; then
      flow_fail "window $1 cannot be activated"
      flow_describe_windows >&2
      flow_shot "activation-failed-$1" >&2 || true
      return 1
    fi
    xdotool windowactivate "$1" >/dev/null 2>&1 || true
    flow_wait_for 1 flow_is_active "$1" && break
    tries=$((tries + 1))
    if [ $((tries % 3)) -eq 0 ]; then
      flow_release_modifiers
      # Its whole title bar covered: brought up over the others first, as a
      # person moves what covers it, then clicked.
      flow_click_title "$1" || { xdotool windowraise "$1" >/dev/null 2>&1; sleep 0.2; flow_click_title "$1"; } || true
    elif [ $((tries % 4)) -eq 0 ] && xdotool getwindowname "$1" 2>/dev/null | grep -q '^Job Parameters'; then
      # The job-parameters window: a click into it, on the empty part of its
      # left panel below the paper size, as a person clicks into a window.
      xdotool mousemove --window "$1" 150 300 click 1 >/dev/null 2>&1 || true
    fi
  done
}

# flow_shot NAME: a screenshot of the whole screen, as a person sees it.
flow_shot() {
  local file="$FLOW_SHOTS/$1.png"
  import -window root "$file"
  echo "$file"
}

# flow_setup PREFIX OUT: names, folders and the private session's
# environment (its own runtime folder for the launch registry).
flow_setup() {
  FLOW_PREFIX="$1" FLOW_OUT="$2"
  FLOW_QUEUE=${FLOW_QUEUE:-Quon_Laser}
  FLOW_SHOTS="$FLOW_OUT/screenshots"
  FLOW_LOG="$FLOW_OUT/dialog.log"
  mkdir -p "$FLOW_OUT" "$FLOW_SHOTS" "$FLOW_OUT/runtime"
  chmod 0700 "$FLOW_OUT/runtime"
  export XDG_RUNTIME_DIR="$FLOW_OUT/runtime"
}

# flow_install BUILD: the build installed under FLOW_PREFIX.
flow_install() {
  cmake --install "$1" --prefix "$FLOW_PREFIX" > "$FLOW_OUT/install.log"
}

# flow_cups: the private cupsd with the installed filter and a queue of the
# installed sample PPD whose device writes to a file. Its folder is a fresh
# one under /tmp: the socket's path must hold no blank (GTK's printing
# backend does not find a server there) and stay short.
flow_cups() {
  FLOW_CUPS_DIR="$(mktemp -d /tmp/chroma-cups.XXXXXX)"
  private_cupsd_start "$FLOW_CUPS_DIR" "$FLOW_PREFIX/lib/cups/filter/paramsplice" || return 1
  private_cupsd_queue "$FLOW_QUEUE" "$FLOW_PREFIX/share/ppd/chroma/chroma-sample.ppd" || return 1
  FLOW_DEVICE_FILE="$PRIVATE_CUPSD_DIR/out/$FLOW_QUEUE.prn"
}

# flow_configure_printer HOST: the printer's entry in the plug-in's
# configuration file, as PrinterUtility writes it (the pane offered, the
# print server's host name).
flow_configure_printer() {
  python3 - "$FLOW_PREFIX/Library/Printers/PDEs/Chromapane.plugin/Contents/Resources/Config.plist" \
      "$FLOW_QUEUE" "$1" <<'PY'
import plistlib, sys
path, queue, host = sys.argv[1:]
with open(path, "rb") as f:
    config = plistlib.load(f)
config[queue] = {"EnhancedUI": True, "ServerHostname": host}
with open(path, "wb") as f:
    plistlib.dump(config, f)
PY
}

# flow_dialog FILE [LOG]: the installed print dialog on the file for the
# queue, in the background; FLOW_DIALOG_PID, and FLOW_DIALOG the window once
# shown. A dialog that ends before its window shows fails the step at once,
# with its status and its last words.
flow_dialog_shown() {  # OLD-IDS: a new dialog window, or the dialog ended
  FLOW_DIALOG="$(flow_new_window '^Print$' "$1")" || ! kill -0 "$FLOW_DIALOG_PID" 2>/dev/null
}
flow_dialog() {
  FLOW_LOG="${2:-$FLOW_LOG}"
  : > "$FLOW_LOG"
  local old; old="$(flow_windows '^Print$')"
  ${FLOW_DIALOG_AS[@]+"${FLOW_DIALOG_AS[@]}"} "$FLOW_PREFIX/bin/chroma-print" --printer "$FLOW_QUEUE" "$1" \
    >> "$FLOW_LOG" 2>&1 &
  FLOW_DIALOG_PID=$! FLOW_DIALOG=""
  local end=$((SECONDS + FLOW_GUARD))
  until flow_dialog_shown "$old"; do
    [ $SECONDS -lt $end ] || { flow_fail "the print dialog did not show within ${FLOW_GUARD}s"; return 1; }
    sleep 0.1
  done
  if [ -z "$FLOW_DIALOG" ]; then
    local status=0; wait "$FLOW_DIALOG_PID" || status=$?
    flow_fail "the print dialog ended with status $status before its window showed: $(tail -n 5 "$FLOW_LOG")"
    return 1
  fi
}

# flow_dialog_done: until the dialog's process ended; its status.
flow_dialog_done() {
  local end=$((SECONDS + FLOW_GUARD))
  while kill -0 "$FLOW_DIALOG_PID" 2>/dev/null; do
    [ $SECONDS -lt $end ] || { flow_fail "the print dialog did not end"; return 1; }
    sleep 0.1
  done
  wait "$FLOW_DIALOG_PID"
}

# flow_dialog_copies N: the dialog's own Copies field (alt+s, on the first
# tab), as a person types it.
flow_dialog_copies() {
  flow_activate "$FLOW_DIALOG" || return 1
  xdotool key alt+s ctrl+a && xdotool type --delay 30 "$1" && xdotool key Tab
}

# flow_tab_special: from the dialog's first tab to "Special Features", the
# third, with the keyboard; returns once the pane is open. The two keys, then,
# while the pane does not open, one more at a time (the tabs go round): keys
# the dialog did not get are made up for, and each key is given 30 s to show
# its tab, so that a pane slow to open is not passed by.
flow_pane_shown() {  # FROM-LINE: the pane's last word since then is that it opened
  [ "$(tail -n "+$(($1 + 1))" "$FLOW_LOG" 2>/dev/null | grep -oE 'PDECB_(Open \(0\)|Close)' | tail -n 1)" = "PDECB_Open (0)" ]
}
flow_tab_special() {
  local from; from=$(flow_lines "$FLOW_LOG")
  local keys=(ctrl+Page_Down ctrl+Page_Down) tries=0
  until flow_pane_shown "$from"; do
    [ $tries -lt 8 ] || { flow_fail "no \"PDECB_Open (0)\" in $FLOW_LOG after $tries keys, 30 s each"; return 1; }
    flow_activate "$FLOW_DIALOG" || return 1
    xdotool key "${keys[@]}"
    flow_wait_for 30 flow_pane_shown "$from" && break
    keys=(ctrl+Page_Down)
    tries=$((tries + 1))
  done
}

# flow_tab_general: back to the first tab (the pane closes).
flow_tab_general() {
  local from; from=$(flow_lines "$FLOW_LOG")
  flow_activate "$FLOW_DIALOG" || return 1
  xdotool key ctrl+Page_Up ctrl+Page_Up
  flow_wait_line "$FLOW_LOG" "PDECB_Close" "$from"
}

# The application's windows: "Job Parameters – <printer>" (the pane's
# button says "Job Parameters...", and GTK may name a window of the dialog
# after it).
#
# flow_click_button FROM: a click on the pane's button, centred at the top
# of the tab, until the dialog's log has said "Button Pressed" since line
# FROM. A click before the button is on screen does nothing: a person
# clicks again.
flow_click_button() {
  flow_activate "$FLOW_DIALOG" || return 1
  local width; width=$(xdotool getwindowgeometry --shell "$FLOW_DIALOG" | sed -n 's/^WIDTH=//p')
  [ -n "$width" ] || { flow_fail "the dialog's window $FLOW_DIALOG has no size"; return 1; }
  local end=$((SECONDS + FLOW_GUARD))
  until xdotool mousemove --window "$FLOW_DIALOG" $((width / 2)) 68 click 1 &&
        flow_wait_for 5 flow_count_from "$FLOW_LOG" "Button Pressed" "$1"; do
    [ $SECONDS -lt $end ] || { flow_fail "the pane's button did not take the click"; return 1; }
    flow_activate "$FLOW_DIALOG" || return 1
  done
}

# flow_press_button: a click on the pane's button, centred at the top of the
# tab (the pane's first 80 pixels under the tab strip: the button in its top
# 40, the status line below); FLOW_APP is the job-parameters window once
# shown.
flow_press_button() {
  local from; from=$(flow_lines "$FLOW_LOG")
  local applog="${FLOW_APP_LOG:-$FLOW_LOG}" appfrom; appfrom=$(flow_lines "${FLOW_APP_LOG:-$FLOW_LOG}")
  local old; old="$(flow_windows '^Job Parameters ')"
  flow_click_button "$from" || return 1
  FLOW_APP="$(flow_window '^Job Parameters ' "$old")"
  [ -n "$FLOW_APP" ] || { flow_fail "the job-parameters window did not show"; return 1; }
  flow_wait_line "$applog" "jobparams: window shown" "$appfrom" || return 1
  flow_activate "$FLOW_APP"
}

# flow_app_pid: the running application's pid, from its ready line.
flow_app_pid() {
  grep -o 'jobparams: ready for .*, pid [0-9]*' "${FLOW_APP_LOG:-$FLOW_LOG}" 2>/dev/null | tail -n 1 | sed 's/.*pid //'
}

# flow_edit_note NOTE: in the application's window, a click into the Job
# note field (the last row of the right column, 87 pixels above the window's
# bottom and 160 from its right edge: the window keeps its packed size) and
# the note typed anew.
flow_edit_note() {
  flow_activate "$FLOW_APP" || return 1
  eval "$(xdotool getwindowgeometry --shell "$FLOW_APP" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$FLOW_APP" $((WIDTH - 160)) $((HEIGHT - 87)) click 1
  xdotool key ctrl+a
  xdotool type --delay 30 "$1"
}

# flow_app_answer KEY: OK (alt+o) or Cancel (Escape); returns once the pane
# took the answer and the window is gone.
flow_app_answer() {
  local from; from=$(flow_lines "$FLOW_LOG")
  local applog="${FLOW_APP_LOG:-$FLOW_LOG}" appfrom; appfrom=$(flow_lines "${FLOW_APP_LOG:-$FLOW_LOG}")
  flow_activate "$FLOW_APP" || return 1
  xdotool key "$1" || { flow_fail "xdotool could not send $1"; return 1; }
  flow_release_modifiers
  flow_wait_line "$applog" "jobparams: answered ExitStatus" "$appfrom" || return 1
  flow_wait_for "$FLOW_GUARD" flow_window_closed "$FLOW_APP" || { flow_fail "the window stays"; return 1; }
  # The pane enables its button again and the dialog takes the result.
  flow_wait_line "$FLOW_LOG" "Enable job params button" "$from" || return 1
  flow_wait_line "$FLOW_LOG" "PDECB_Sync" "$(grep -n "Enable job params button" "$FLOW_LOG" | tail -n 1 | cut -d: -f1)"
}

# flow_print: Print (alt+p); returns once the dialog ended, with the job's id
# in FLOW_JOB.
flow_print() {
  flow_activate "$FLOW_DIALOG" || return 1
  xdotool key alt+p
  flow_dialog_done || { flow_fail "the print dialog failed"; return 1; }
  FLOW_JOB="$(sed -n "s/^chroma-print: request id is $FLOW_QUEUE-\([0-9]*\)$/\1/p" "$FLOW_LOG")"
  [ -n "$FLOW_JOB" ] || flow_fail "no job was submitted"
}

# flow_job_done: until cupsd completed the job (the filter ran, the device
# wrote the file); FLOW_OUTPUT is then a copy of what the device got.
# A scheduler that has gone ends the wait.
flow_job_completed() { lpstat -h "$CUPS_SERVER" -W completed -o "$FLOW_QUEUE" | grep -q "^$FLOW_QUEUE-$FLOW_JOB "; }
flow_job_settled() { flow_job_completed || ! kill -0 "$PRIVATE_CUPSD_PID" 2>/dev/null; }
flow_job_done() {
  flow_wait_for "$FLOW_GUARD" flow_job_settled && flow_job_completed ||
    { flow_fail "job $FLOW_JOB did not complete$(kill -0 "$PRIVATE_CUPSD_PID" 2>/dev/null || echo ": the private cupsd has ended"); see $FLOW_OUT/cups-log/error_log"; return 1; }
  FLOW_OUTPUT="$FLOW_OUT/output.prn"
  cp "$FLOW_DEVICE_FILE" "$FLOW_OUTPUT"
}

# flow_cleanup: whatever the flow started, ended by pid: the dialog, the
# application, cupsd (its folder removed once the output is copied out).
flow_cleanup() {
  [ -z "${FLOW_DIALOG_PID:-}" ] || kill "$FLOW_DIALOG_PID" 2>/dev/null || true
  flow_stop_app
  private_cupsd_stop
  flow_xserver_stop
  if [ -n "${FLOW_CUPS_DIR:-}" ] && [ -d "$FLOW_CUPS_DIR" ]; then
    rm -rf "$FLOW_OUT/cups-log"; cp -r "$FLOW_CUPS_DIR/log" "$FLOW_OUT/cups-log" 2>/dev/null || true
    rm -rf "$FLOW_CUPS_DIR"
  fi
}

# flow_stop_app: the application the pane launched, ended by its pid.
flow_stop_app() {
  local pid; pid="$(flow_app_pid)"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  flow_wait_for 30 bash -c "! kill -0 $pid" || kill -9 "$pid" 2>/dev/null || true
}

# flow_isolate SCRIPT ARGS...: runs the script again in a session of its
# own: private /tmp and /dev/shm, so that the application's instance marker
# and its holder lock are this session's alone, and a private network with
# only the loopback, so that its X display and ports meet no one else's. A
# normal user's session is a user namespace of its own, in which the mounts
# are made as its root; flow_isolated_mounts then runs the script again as
# the user (a second namespace maps the user's ids back), so that cupsd and
# the applications run as who they are. Returns 77 where namespaces are
# refused.
flow_isolate() {
  local script="$1"; shift
  local why
  if [ "$(id -u)" -eq 0 ]; then
    why="$(unshare --mount --net true 2>&1)" || { echo "namespaces are refused here: $why" >&2; return 77; }
    FLOW_ISOLATED=1 exec unshare --mount --net --propagation private bash "$script" "$@"
  fi
  why="$(unshare --user --map-root-user --mount --net true 2>&1)" ||
    { echo "user namespaces are refused here (kernel.unprivileged_userns_clone): $why" >&2; return 77; }
  FLOW_ISOLATED=1 FLOW_CALLER="$(id -u):$(id -g)" FLOW_SCRIPT="$(printf '%q ' "$script" "$@")" \
    exec unshare --user --map-root-user --mount --net --propagation private bash "$script" "$@"
}

# flow_isolated_mounts [DIR...]: inside flow_isolate's session. The given
# folders (the checkout, the build) are carried into the private /tmp when
# they lie under it, as a clone in /tmp does. A mount that fails ends the
# script (with the command's words), so that nothing runs on the machine's
# own /tmp, /dev/shm or network.
flow_must() { "$@" || { flow_fail "$* (in the private session)"; exit 1; }; }
flow_isolated_mounts() {
  [ -z "${FLOW_MOUNTED:-}" ] || return 0
  local keep=() d i=0 hold
  hold="$(mktemp -d /run/chroma-flow.XXXXXX 2>/dev/null || mktemp -d /var/tmp/chroma-flow.XXXXXX)" ||
    { flow_fail "no folder for the private session's mounts in /run or /var/tmp"; exit 1; }
  for d in "$@"; do
    case "$d/" in
      /tmp/*) flow_must mkdir -p "$hold/$i"; flow_must mount --bind "$d" "$hold/$i"; keep+=("$d"); i=$((i + 1)) ;;
    esac
  done
  flow_must mount -t tmpfs -o mode=1777 chroma-tmp /tmp
  flow_must mount -t tmpfs -o mode=1777 chroma-shm /dev/shm
  i=0
  for d in "${keep[@]}"; do
    flow_must mkdir -p "$d"
    flow_must mount --bind "$hold/$i" "$d"
    flow_must umount "$hold/$i"
    rmdir "$hold/$i"
    i=$((i + 1))
  done
  rmdir "$hold"
  flow_must ip link set lo up
  if [ -n "${FLOW_CALLER:-}" ]; then
    export FLOW_MOUNTED=1
    eval "exec unshare --user --map-user=${FLOW_CALLER%:*} --map-group=${FLOW_CALLER#*:} bash $FLOW_SCRIPT"
  fi
}

# flow_xserver: the tests' desktop (Xvfb and openbox on a display of their
# own, started by chroma-private-desktop of the build: $CHROMA_BUILD_DIR,
# else the checkout's build/); exports DISPLAY.
flow_desktop_told() { [ -s "$FLOW_OUT/display" ] || ! kill -0 "$FLOW_DESKTOP_PID" 2>/dev/null; }
flow_xserver() {
  local tool="${CHROMA_BUILD_DIR:-$FLOW_CHECKOUT/build}/tests/support/chroma-private-desktop"
  : > "$FLOW_OUT/display"
  "$tool" --screen 1280x1024x24 > "$FLOW_OUT/display" 2> "$FLOW_OUT/desktop.log" < /dev/null &
  FLOW_DESKTOP_PID=$!
  flow_wait_for "$FLOW_GUARD" flow_desktop_told
  local display; display="$(head -n 1 "$FLOW_OUT/display")"
  [ -n "$display" ] || { flow_fail "the private desktop did not start: $(cat "$FLOW_OUT/desktop.log")"; return 1; }
  export DISPLAY="$display"
}

flow_xserver_stop() {
  [ -n "${FLOW_DESKTOP_PID:-}" ] || return 0
  kill "$FLOW_DESKTOP_PID" 2>/dev/null || true
  wait "$FLOW_DESKTOP_PID" 2>/dev/null || true
  FLOW_DESKTOP_PID=""
}

# flow_record_failure NAME: what the screen showed when a step failed: the
# windows' list, a screenshot and the dialog's last trace lines, on standard
# error.
flow_record_failure() {
  [ -n "${DISPLAY:-}" ] || return 0
  echo "the windows when it failed:" >&2
  flow_describe_windows >&2
  echo "the screen when it failed: $(flow_shot "failed-$1" 2>&1)" >&2
  if [ -s "${FLOW_LOG:-}" ]; then
    echo "the dialog's last lines ($FLOW_LOG):" >&2
    tail -n 25 "$FLOW_LOG" >&2
  fi
}
