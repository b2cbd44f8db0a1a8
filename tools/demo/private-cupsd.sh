# A private CUPS scheduler for the demo and the shell tests, in a folder of
# its own: its own configuration, unix socket, filters (links to the
# system's, and paramsplice), spool and log. The folder is laid out by
# chroma-private-cupsd of the build ($CHROMA_BUILD_DIR, else the checkout's
# build/), the same configuration as the C++ tests' private cupsd. Source
# this file, then:
#   private_cupsd_start DIR FILTER     starts cupsd; exports CUPS_SERVER
#   private_cupsd_start DIR -          the same with the system's ServerBin
#                                      (/usr/lib/cups: its filters, backends
#                                      and cups-driverd, for lpadmin -m)
#   private_cupsd_queue NAME PPD [URI] adds an enabled queue (default device:
#                                      a file DIR/out/NAME.prn) and returns
#                                      once the scheduler lists it; PPD is a
#                                      file, or model:NAME for lpadmin -m
#   private_cupsd_lpadmin ARGS...      lpadmin on it, tried again while it
#                                      does not answer yet
#   private_cupsd_stop                 stops it
# cupsd runs as whoever runs this; as a normal user its filters and backends
# run as that user, as root as lp.

PRIVATE_CUPSD_CHECKOUT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

private_cupsd_start() {
  local dir="$1" filter="$2"
  local tool="${CHROMA_BUILD_DIR:-$PRIVATE_CUPSD_CHECKOUT/build}/tests/support/chroma-private-cupsd"
  PRIVATE_CUPSD_DIR="$dir"
  local layout=("$dir")
  if [ "$filter" = "-" ]; then layout+=(--system-serverbin); else layout+=(--filter "$filter" paramsplice); fi
  "$tool" "${layout[@]}" || { echo "the private cupsd's folder could not be laid out ($tool)" >&2; return 1; }
  /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" > "$dir/log/cupsd.out" 2>&1 &
  PRIVATE_CUPSD_PID=$!
  export CUPS_SERVER="$dir/cups.sock"
  private_cupsd_wait_ready 60 ||
    { echo "the private cupsd did not start; see $dir/log:" >&2; cat "$dir/log/cupsd.out" >&2; return 1; }
}

# The scheduler answers on its socket ("lpstat -r" says so in words only:
# its status is 0 either way).
private_cupsd_ready() { [ "$(LC_ALL=C lpstat -h "$CUPS_SERVER" -r 2>&1)" = "scheduler is running" ]; }

# private_cupsd_wait_ready SECONDS: until the scheduler answers, while it
# runs.
private_cupsd_wait_ready() {
  local end=$((SECONDS + $1))
  until private_cupsd_ready; do
    if [ $SECONDS -ge $end ] || ! kill -0 "$PRIVATE_CUPSD_PID" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
}

# private_cupsd_lpadmin ARGS...: lpadmin on the private scheduler, tried
# again while the scheduler does not answer yet (bounded); a refusal of a
# scheduler that answers stops at once. On failure, lpadmin's own words.
private_cupsd_lpadmin() {
  local end=$((SECONDS + 60)) out
  until out="$(LC_ALL=C lpadmin -h "$CUPS_SERVER" "$@" 2>&1)"; do
    if private_cupsd_ready || [ $SECONDS -ge $end ] || ! private_cupsd_wait_ready $((end - SECONDS)); then
      echo "lpadmin $* failed: ${out:-no message}" >&2
      private_cupsd_ready || echo "(the private cupsd does not answer; see $PRIVATE_CUPSD_DIR/log)" >&2
      return 1
    fi
  done
}

# private_cupsd_listed NAME: the scheduler lists the queue.
private_cupsd_listed() { lpstat -h "$CUPS_SERVER" -p "$1" >/dev/null 2>&1; }

private_cupsd_queue() {
  local name="$1" ppd="$2" uri="${3:-file://$PRIVATE_CUPSD_DIR/out/$1.prn}"
  local model=(-P "$ppd") end=$((SECONDS + 30))
  case "$ppd" in model:*) model=(-m "${ppd#model:}") ;; esac
  touch "$PRIVATE_CUPSD_DIR/out/$name.prn" && chmod 0666 "$PRIVATE_CUPSD_DIR/out/$name.prn" || return 1
  private_cupsd_lpadmin -p "$name" -E -v "$uri" "${model[@]}" || return 1
  until private_cupsd_listed "$name"; do
    [ $SECONDS -lt $end ] || { echo "lpadmin added $name, but the scheduler does not list it: $(lpstat -h "$CUPS_SERVER" -p "$name" 2>&1)" >&2; return 1; }
    sleep 0.1
  done
}

private_cupsd_stop() {
  [ -n "${PRIVATE_CUPSD_PID:-}" ] || return 0
  kill "$PRIVATE_CUPSD_PID" 2>/dev/null || true
  wait "$PRIVATE_CUPSD_PID" 2>/dev/null || true
  PRIVATE_CUPSD_PID=""
}
