#!/usr/bin/env bash
# Load benchmark of the HTTP server: requests per second and latency (median, 99th percentile)
# for an internal script file, a small image and /PING, against nginx serving copies of the same
# bytes in the same run. Close per request at 16 and 256 connections: the shipped server (pooled
# threads over the readiness loop) beside nginx and beside the thread-per-connection model
# (--thread-pool=0); then keep-alive on both sides at 16 and 256 connections. The machine's load
# is printed before and after: on a busy machine the figures are noisy.
set -euo pipefail
BUILD="${1:-build}"
DEMO="$(cd "$BUILD/bin" && pwd)/kexalo-demo"
DURATION="${KX_BENCH_DURATION:-5s}"
SCRIPT_PATH="/js/KXCommon.js"
IMAGE_PATH="/gfx/Tp.gif"

for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || { echo "load-http: $tool is missing"; exit 1; }
done
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
[ -x "$DEMO" ] || { echo "load-http: $DEMO is not built"; exit 1; }

WORK="$(mktemp -d)"
KX_PIDS=()
NGINX_PID=""
cleanup() {
  for p in "${KX_PIDS[@]}"; do kill -TERM "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  [ -n "$NGINX_PID" ] && kill -QUIT "$NGINX_PID" 2>/dev/null || true
  sleep 0.3
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# One Kexalo instance with its own temporary folder (its cache folder goes with the run); the
# extra arguments are its switches. Sets KX_PORT. wrk's connections all come from 127.0.0.1: the
# cap on one address's connections (64, against a single abusive client) is lifted, as nginx has none.
start_kexalo() {
  local name="$1"; shift
  mkdir -p "$WORK/$name/tmp"
  TMPDIR="$WORK/$name/tmp" "$DEMO" --headless --port=0 --max-connections-per-address=0 "$@" >"$WORK/$name/kexalo.out" 2>&1 &
  KX_PIDS+=($!)
  KX_PORT=""
  for _ in $(seq 1 100); do
    KX_PORT="$(grep -o 'HTTP Port: [0-9]*' "$WORK/$name/kexalo.out" | grep -o '[0-9]*$' || true)"
    [ -n "$KX_PORT" ] && break
    sleep 0.1
  done
  [ -n "$KX_PORT" ] || { echo "load-http: kexalo-demo $* did not start"; cat "$WORK/$name/kexalo.out"; exit 1; }
}
start_kexalo pooled; KX_POOLED="$KX_PORT"; KX_POOLED_PID="${KX_PIDS[-1]}"
start_kexalo thread --thread-pool=0; KX_THREAD="$KX_PORT"; KX_THREAD_PID="${KX_PIDS[-1]}"
start_kexalo kept --keep-alive; KX_KEPT="$KX_PORT"; KX_KEPT_PID="${KX_PIDS[-1]}"

# nginx on two free loopback ports (closing, and keeping connections), serving the same bytes.
NG_PORT="$(free_port)"
NG_KEPT="$(free_port)"
mkdir -p "$WORK/www/js" "$WORK/www/gfx" "$WORK/nginx/logs"
chmod 755 "$WORK"   # nginx workers run as another user
for path in "$SCRIPT_PATH" "$IMAGE_PATH" /PING; do curl -s -o "$WORK/www$path" "http://127.0.0.1:$KX_POOLED$path"; done
chmod -R a+rX "$WORK/www"
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NG_PORT;
    root $WORK/www;
    # /PING's own bytes and framing: its status body ends with the connection, without a
    # Content-Length (the no-op substitution makes the length unknown, as it is for Kexalo's answer)
    location = /PING {
      default_type text/html; add_header Pragma no-cache;
      sub_filter '</HTML>' '</HTML>'; chunked_transfer_encoding off;
    }
  }
  server {
    listen 127.0.0.1:$NG_KEPT;
    keepalive_timeout 65;
    keepalive_requests 100;   # as Kexalo's --keep-alive-requests default
    root $WORK/www;
    location = /PING { default_type text/html; add_header Pragma no-cache; }   # framed by its length, as Kexalo's kept answer
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' 2>"$WORK/nginx/start.err" &
NGINX_PID=$!
for _ in $(seq 1 50); do
  curl -s -o /dev/null "http://127.0.0.1:$NG_PORT/PING" && break
  sleep 0.1
done

# One wrk run: prints "rps p50 p99 errors eof" (latencies in ms). wrk counts a read error for
# every answer whose body ends with the connection instead of a Content-Length (our status-page
# answers such as /PING): those are reported apart as "eof" when the answer has no length.
run_wrk() {
  local url="$1" conns="$2" framed="$3" out
  out="$(wrk -t2 -c"$conns" -d"$DURATION" --latency "$url" 2>&1)"
  python3 - "$out" "$framed" <<'PY'
import re, sys
t, framed = sys.argv[1], sys.argv[2] == "1"
def ms(v):
    m = re.match(r"([\d.]+)(us|ms|s)", v)
    if not m: return float("nan")
    n, u = float(m.group(1)), m.group(2)
    return n / 1000 if u == "us" else n * 1000 if u == "s" else n
rps = re.search(r"Requests/sec:\s+([\d.]+)", t)
total = re.search(r"(\d+) requests in", t)
p50 = re.search(r"^\s+50%\s+(\S+)", t, re.M)
p99 = re.search(r"^\s+99%\s+(\S+)", t, re.M)
err = eof = 0
m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", t)
if m:
    c, r, w, to = (int(x) for x in m.groups())
    err += c + w + to
    if framed: err += r
    else: eof += r
m = re.search(r"Non-2xx or 3xx responses: (\d+)", t)
if m: err += int(m.group(1))
print(f"{float(rps.group(1)) if rps else 0:.0f} {ms(p50.group(1)) if p50 else float('nan'):.2f} "
      f"{ms(p99.group(1)) if p99 else float('nan'):.2f} {err} {eof} {total.group(1) if total else 0}")
PY
}

# CPU time (user + system, in clock ticks) of a process and its children that are still alive
# (nginx's workers): on a shared machine a steadier figure than the request rate.
cpu_ticks() {
  local pids="$1 $(ps -o pid= --ppid "$1" 2>/dev/null | tr '\n' ' ')" sum=0 p
  for p in $pids; do
    [ -r "/proc/$p/stat" ] || continue
    sum=$((sum + $(awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$p/stat")))
  done
  echo "$sum"
}

# One wrk run against the process APID: "rps p50 p99 errors eof cpu-us-per-request".
measure() {
  local url="$1" conns="$2" pid="$3" before after R50 R99 RR RE REOF RT
  before="$(cpu_ticks "$pid")"
  read -r RR R50 R99 RE REOF RT <<<"$(run_wrk "$url" "$conns" "$(framed "$url")")"
  after="$(cpu_ticks "$pid")"
  echo "$RR $R50 $R99 $RE $REOF $(python3 -c "print(f'{($after-$before)*1e6/$(getconf CLK_TCK)/max($RT,1):.0f}')")"
}

# 1 when the answer at that address carries a Content-Length.
framed() { curl -s -D - -o /dev/null "$1" | grep -qi '^Content-Length:' && echo 1 || echo 0; }

# One table row: Kexalo (process KXPID at URL KX) beside nginx (NG), and optionally a second
# Kexalo (the previous figure: PREVPID at PREV). Server CPU per request beside each rate.
STATUS=0
row() {
  local label="$1" conns="$2" kx="$3" kxpid="$4" ng="$5" prev="${6:-}" prevpid="${7:-}"
  local KR K50 K99 KE KEOF KC NR N50 N99 NE NEOF NC PR P50 P99 PE PEOF PC prevcol="" ratio
  read -r KR K50 K99 KE KEOF KC <<<"$(measure "$kx" "$conns" "$kxpid")"
  read -r NR N50 N99 NE NEOF NC <<<"$(measure "$ng" "$conns" "$NGINX_PID")"
  if [ -n "$prev" ]; then
    read -r PR P50 P99 PE PEOF PC <<<"$(measure "$prev" "$conns" "$prevpid")"
    prevcol="$(printf "%9s %7s %7s %6s" "$PR" "$P50" "$P99" "$PC")"
  fi
  ratio="$(python3 -c "print(f'{$KR/$NR:.2f}' if $NR else 'n/a')")"
  printf "%-26s %5s | %9s %7s %8s %6s %6s %6s | %9s %7s %7s %6s %6s | %6s | %s\n" "$label" "$conns" \
    "$KR" "$K50" "$K99" "$KE" "$KEOF" "$KC" "$NR" "$N50" "$N99" "$NE" "$NC" "$ratio" "$prevcol"
  [ "$KE" = "0" ] || STATUS=1
}

SIZE="$(stat -c %s "$WORK/www$SCRIPT_PATH")"
echo "Load benchmark: wrk -t2, $DURATION per run; script file $SCRIPT_PATH ($SIZE bytes), image $IMAGE_PATH"
echo "Kexalo pooled on port $KX_POOLED, thread per connection on $KX_THREAD, keep-alive on $KX_KEPT; nginx on $NG_PORT and $NG_KEPT"
echo "cpu: server CPU time per request in microseconds (all nginx processes for nginx)"
printf "%-26s %5s | %9s %7s %8s %6s %6s %6s | %9s %7s %7s %6s %6s | %6s | %s\n" case conns \
  "kx req/s" "p50 ms" "p99 ms" errors eof cpu "ng req/s" "p50 ms" "p99 ms" errors cpu "kx/ng" \
  "thread-per-connection: req/s p50 p99 cpu"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for path in "$SCRIPT_PATH" "$IMAGE_PATH" /PING; do
  for conns in 16 256; do
    row "close $path" "$conns" "http://127.0.0.1:$KX_POOLED$path" "$KX_POOLED_PID" "http://127.0.0.1:$NG_PORT$path" \
      "http://127.0.0.1:$KX_THREAD$path" "$KX_THREAD_PID"
  done
done
for path in "$SCRIPT_PATH" "$IMAGE_PATH" /PING; do
  for conns in 16 256; do
    row "keep-alive $path" "$conns" "http://127.0.0.1:$KX_KEPT$path" "$KX_KEPT_PID" "http://127.0.0.1:$NG_KEPT$path"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$STATUS" = "0" ] || echo "load-http: Kexalo had errors or timeouts"
echo "eof: answers whose body ends with the connection (no Content-Length), counted by wrk as read errors"
exit 0
