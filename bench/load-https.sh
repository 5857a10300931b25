#!/usr/bin/env bash
# Load benchmark of the TLS port: requests per second for a small internal file (/favicon.ico),
# Kexalo against nginx with the same certificate and key: every request on a new connection (the
# client asks to close, so every request is a full handshake), then on kept connections. Prints the
# rate of each, their ratio and the TLS version and cipher each chose, with the machine's load.
# KX_BENCH_DURATION: seconds per run (default 5s); KX_BENCH_KEY: ec (P-256, default) or rsa (2048);
# KX_BENCH_KEEP=1: keep Kexalo's log file as /tmp/https-bench.log.
set -euo pipefail
BUILD="${1:-build}"
DEMO="$(cd "$BUILD/bin" && pwd)/kexalo-demo"
DURATION="${KX_BENCH_DURATION:-5s}"
KEY_KIND="${KX_BENCH_KEY:-ec}"
FILE_PATH="/favicon.ico"

for tool in wrk nginx curl openssl python3; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || { echo "load-https: $tool is missing"; exit 1; }
done
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
[ -x "$DEMO" ] || { echo "load-https: $DEMO is not built"; exit 1; }

WORK="$(mktemp -d)"
KX_PID=""
NGINX_PID=""
cleanup() {
  [ -n "$KX_PID" ] && kill -TERM "$KX_PID" 2>/dev/null && wait "$KX_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill -QUIT "$NGINX_PID" 2>/dev/null || true
  sleep 0.3
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# The application folder is the executable's: a copy of the demo gets the certificate beside it.
mkdir -p "$WORK/app" "$WORK/tmp"
cp "$DEMO" "$WORK/app/kexalo-demo"
if [ "$KEY_KIND" = rsa ]; then
  KEYOPT=(-newkey rsa:2048)
else
  KEYOPT=(-newkey ec -pkeyopt ec_paramgen_curve:P-256)
fi
openssl req -x509 "${KEYOPT[@]}" -nodes -days 2 -subj /CN=127.0.0.1 \
  -keyout "$WORK/app/key.pem" -out "$WORK/app/cert.pem" 2>/dev/null

KX_TLS="$(free_port)"
TMPDIR="$WORK/tmp" "$WORK/app/kexalo-demo" --headless --port=0 --ssl-port="$KX_TLS" --keep-alive \
  --max-connections-per-address=0 >"$WORK/kexalo.out" 2>&1 &
KX_PID=$!
for _ in $(seq 1 100); do
  grep -q "HTTPS Port: $KX_TLS" "$WORK/kexalo.out" && break
  sleep 0.1
done
grep -q "HTTPS Port: $KX_TLS" "$WORK/kexalo.out" || { echo "load-https: kexalo-demo did not start"; cat "$WORK/kexalo.out"; exit 1; }

NG_TLS="$(free_port)"
mkdir -p "$WORK/www" "$WORK/nginx/logs"
chmod 755 "$WORK"   # nginx workers run as another user
curl -sk -o "$WORK/www$FILE_PATH" "https://127.0.0.1:$KX_TLS$FILE_PATH"
chmod -R a+rX "$WORK/www" "$WORK/app"
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 65;
  keepalive_requests 100;   # as Kexalo's --keep-alive-requests default
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NG_TLS ssl;
    ssl_certificate $WORK/app/cert.pem;
    ssl_certificate_key $WORK/app/key.pem;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $WORK/www;
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' 2>"$WORK/nginx/start.err" &
NGINX_PID=$!
for _ in $(seq 1 50); do
  curl -sk -o /dev/null "https://127.0.0.1:$NG_TLS$FILE_PATH" && break
  sleep 0.1
done

# "version cipher" as a default client negotiates them.
negotiated() {
  openssl s_client -connect "127.0.0.1:$1" </dev/null 2>/dev/null |
    awk '/^New, /{v=$2; sub(",","",v); c=$NF} END{print v, c}'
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

# One wrk run against the process APID: "requests/s errors cpu-us-per-request". With "close"
# every answer closes its connection, so every request is a new TLS connection with a full
# handshake (wrk resumes no sessions).
run_wrk() {
  local out header=() before after
  [ "$3" = close ] && header=(-H 'Connection: close')
  before="$(cpu_ticks "$4")"
  out="$(wrk -t2 -c"$2" -d"$DURATION" "${header[@]}" "$1" 2>&1)"
  after="$(cpu_ticks "$4")"
  python3 - "$out" "$((after - before))" "$(getconf CLK_TCK)" <<'PY'
import re, sys
t, ticks, hz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rps = re.search(r"Requests/sec:\s+([\d.]+)", t)
total = re.search(r"(\d+) requests in", t)
err = 0
m = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", t)
if m: err += sum(int(x) for x in m.groups())
m = re.search(r"Non-2xx or 3xx responses: (\d+)", t)
if m: err += int(m.group(1))
n = int(total.group(1)) if total else 0
print(f"{float(rps.group(1)) if rps else 0:.0f} {err} {ticks * 1e6 / hz / max(n, 1):.0f}")
PY
}

SIZE="$(stat -c %s "$WORK/www$FILE_PATH")"
echo "HTTPS benchmark: wrk -t2, $DURATION per run, a new TLS connection per request ($FILE_PATH, $SIZE bytes, $KEY_KIND key)"
echo "  Kexalo negotiates: $(negotiated "$KX_TLS"); nginx negotiates: $(negotiated "$NG_TLS")"
echo "  Kexalo's log line: $(grep -m1 -ao 'Cipher: .*' "$WORK/app/"*.log | tr -d '\r' || true)"
echo "  machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  cpu: server CPU time per request in microseconds (all nginx processes for nginx)"
printf "  %-10s %5s | %10s %6s %5s | %10s %6s %5s | %6s\n" case conns "kx req/s" errors cpu "ng req/s" errors cpu ratio
for mode in close keep-alive; do
  for conns in 16 64; do
    read -r KR KE KC <<<"$(run_wrk "https://127.0.0.1:$KX_TLS$FILE_PATH" "$conns" "$mode" "$KX_PID")"
    read -r NR NE NC <<<"$(run_wrk "https://127.0.0.1:$NG_TLS$FILE_PATH" "$conns" "$mode" "$NGINX_PID")"
    RATIO="$(python3 -c "print(f'{$KR/$NR:.2f}' if $NR else 'n/a')")"
    printf "  %-10s %5s | %10s %6s %5s | %10s %6s %5s | %6s\n" "$mode" "$conns" "$KR" "$KE" "$KC" "$NR" "$NE" "$NC" "$RATIO"
  done
done
echo "  load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
LINES="$(grep -ac 'Cipher: name = ' "$WORK/app/"*.log || true)"
FAILED="$(grep -ac 'SSL status:' "$WORK/app/"*.log || true)"
echo "  Kexalo's log: $LINES cipher lines, $FAILED failed handshakes"
[ -n "${KX_BENCH_KEEP:-}" ] && cp "$WORK/app/"*.log /tmp/https-bench.log
exit 0
