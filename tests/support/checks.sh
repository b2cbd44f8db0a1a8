# The checks of the shell tests (the end-to-end and package tests), with the
# flow's steps and the private cupsd they drive (tools/demo/flow.sh and
# private-cupsd.sh). Source it.
#   check DESCRIPTION COMMAND...  "ok: DESCRIPTION", or "FAIL: DESCRIPTION"
#                                 with the command's last words; FAILURES
#                                 counts the failed ones
#   step COMMAND...               a step the rest depends on: its failure
#                                 records the screen (flow_record_failure),
#                                 ends what the flow started and the test
#   has FILE TEXT, lacks FILE TEXT
#   user_db COMMAND...            useradd/userdel again while the user
#                                 database is locked
#   embedded_note FILE NOTE       the job note of the section the filter
#                                 embedded in the spooled FILE is NOTE

CHECKS_CHECKOUT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$CHECKS_CHECKOUT/tools/demo/private-cupsd.sh"
source "$CHECKS_CHECKOUT/tools/demo/flow.sh"

FAILURES=0
check() {
  local what="$1" said; shift
  said="$(mktemp)" || { echo "FAIL: $what (no file for its output)"; FAILURES=$((FAILURES + 1)); return; }
  if "$@" > "$said" 2>&1; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    tail -n 10 "$said" | sed 's/^/    /'
    FAILURES=$((FAILURES + 1))
  fi
  rm -f "$said"
}

step() { "$@" || { echo "FAIL: step $*"; flow_record_failure "$1"; flow_cleanup; exit 1; }; }

# user_db COMMAND...: useradd, userdel and the like, again while another
# program holds the user database's lock (tests that make users may run
# beside this one, and an overlay of /etc still sees the machine's lock
# files); the last attempt's words on failure.
user_db() {
  local attempt
  for attempt in $(seq 99); do
    "$@" 2>/dev/null && return 0
    sleep 0.1
  done
  "$@"
}

has() { grep -qF -- "$2" "$1"; }
lacks() { ! grep -qF -- "$2" "$1"; }

embedded_note() { python3 - "$1" "$2" <<'PY'
import re, sys
out = open(sys.argv[1], "rb").read()
m = re.search(rb"%BeginKivJTData: (\d+) \r\n\xff\xfe", out)
text = out[m.end():m.end() + int(m.group(1))].decode("utf-16-le") if m else ""
sys.exit(0 if ('<PARAM NAME="JobNote" IT="STR" >%s</PARAM>' % sys.argv[2]) in text else 1)
PY
}
