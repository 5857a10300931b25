#!/usr/bin/env bash
# Idle-connection benchmark: 10,000 keep-alive connections (KX_BENCH_IDLE sets the count) each get
# one answer and then stay silent, first against Kexalo (--keep-alive, pooled threads), then
# against nginx in the same run. Prints, for each server, its threads and resident memory before
# and with the idle connections open (memory per idle connection), and the latency of a fresh
# client meanwhile: 2,000 requests, each on a new connection, median and 99th percentile.
# Targets: threads at most the pool plus the cores plus 4, at most 4 KiB per idle connection, p99
# under 2 ms. Then the same over TLS with a tenth of the connections (memory and threads only).
# The machine's load is printed with the figures: on a busy machine they are noisy.
set -euo pipefail
BUILD="${1:-build}"
DEMO="$(cd "$BUILD/bin" && pwd)/kexalo-demo"
IDLE="${KX_BENCH_IDLE:-10000}"
PROBES="${KX_BENCH_PROBES:-2000}"
POOL=32   # the controller's ThreadPoolSize, which --thread-pool defaults to

for tool in nginx curl openssl python3; do
  command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] || { echo "load-idle: $tool is missing"; exit 1; }
done
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
[ -x "$DEMO" ] || { echo "load-idle: $DEMO is not built"; exit 1; }
# both ends of every idle connection are in this machine's processes
NEED=$((IDLE + 1000))
[ "$(ulimit -Hn)" = unlimited ] || [ "$(ulimit -Hn)" -ge "$NEED" ] || { echo "load-idle: needs $NEED descriptors (ulimit -Hn)"; exit 1; }
ulimit -n "$NEED" 2>/dev/null || ulimit -n "$(ulimit -Hn)"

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
mkdir -p "$WORK/kx/tmp" "$WORK/app"
cp "$DEMO" "$WORK/app/kexalo-demo"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 \
  -keyout "$WORK/app/key.pem" -out "$WORK/app/cert.pem" 2>/dev/null
KX_TLS="$(free_port)"
TMPDIR="$WORK/kx/tmp" "$WORK/app/kexalo-demo" --headless --port=0 --ssl-port="$KX_TLS" --keep-alive \
  --keep-alive-timeout=600000 --keep-alive-requests=0 --max-connections=$((IDLE + 100)) \
  --max-connections-per-address=0 >"$WORK/kx/kexalo.out" 2>&1 &
KX_PID=$!
KX_PORT=""
for _ in $(seq 1 100); do
  KX_PORT="$(grep -o 'HTTP Port: [0-9]*' "$WORK/kx/kexalo.out" | grep -o '[0-9]*$' || true)"
  [ -n "$KX_PORT" ] && break
  sleep 0.1
done
[ -n "$KX_PORT" ] || { echo "load-idle: kexalo-demo did not start"; cat "$WORK/kx/kexalo.out"; exit 1; }

NG_PORT="$(free_port)"
NG_TLS="$(free_port)"
mkdir -p "$WORK/www/gfx" "$WORK/nginx/logs"
chmod 755 "$WORK"   # nginx workers run as another user
chmod -R a+rX "$WORK/app"
curl -s -o "$WORK/www/gfx/Tp.gif" "http://127.0.0.1:$KX_PORT/gfx/Tp.gif"
chmod -R a+rX "$WORK/www"
cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
worker_rlimit_nofile $((IDLE + 1000));
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections $((IDLE + 1000)); }
http {
  access_log off;
  keepalive_timeout 600;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server {
    listen 127.0.0.1:$NG_PORT;
    root $WORK/www;
  }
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
  curl -s -o /dev/null "http://127.0.0.1:$NG_PORT/gfx/Tp.gif" && break
  sleep 0.1
done

echo "Idle-connection benchmark: $IDLE keep-alive connections, one answer each, then silent;"
echo "a fresh client meanwhile: $PROBES requests for /gfx/Tp.gif, each on a new connection"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

# Opens the idle connections, measures the server process(es) APIDS before and with them open, and
# times the fresh client; prints one table row.
python3 - "$KX_PORT" "$KX_PID" "$NG_PORT" "$NGINX_PID" "$IDLE" "$PROBES" "$POOL" "$(nproc)" "$KX_TLS" "$NG_TLS" <<'PY'
import os, selectors, socket, ssl, sys, time

kx_port, kx_pid, ng_port, ng_pid, idle, probes, pool, cores, kx_tls, ng_tls = (int(a) for a in sys.argv[1:])

def pids(root):
    """The process and its children (nginx's workers)."""
    out = [root]
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open(f"/proc/{p}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == root:
                        out.append(int(p))
            except (OSError, IndexError, ValueError):
                pass
    return out

def state(root):
    """Threads and resident KiB over the process and its children."""
    threads = rss = 0
    for p in pids(root):
        with open(f"/proc/{p}/status") as f:
            for line in f:
                if line.startswith("Threads:"): threads += int(line.split()[1])
                if line.startswith("VmRSS:"): rss += int(line.split()[1])
    return threads, rss

def open_idle(port, count):
    """count connections, each with one keep-alive answer read; returns the sockets, still open."""
    sel = selectors.DefaultSelector()
    request = b"GET /gfx/Tp.gif HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    socks, pending = [], {}
    for i in range(count):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        socks.append(s)
        sel.register(s, selectors.EVENT_WRITE, b"")
        pending[s] = b""
        # keep the handshakes in flight bounded, as a crowd of browsers arriving would
        while len(pending) > 500:
            drain(sel, pending, request, 1.0)
    while pending:
        if not drain(sel, pending, request, 10.0):
            raise SystemExit(f"load-idle: {len(pending)} connections got no answer")
    sel.close()
    return socks

def drain(sel, pending, request, timeout):
    events = sel.select(timeout)
    for key, mask in events:
        s = key.fileobj
        if mask & selectors.EVENT_WRITE:
            s.send(request)
            sel.modify(s, selectors.EVENT_READ)
            continue
        data = s.recv(65536)
        if not data:
            raise SystemExit("load-idle: a server closed an idle connection")
        got = pending[s] + data
        head, sep, body = got.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        if sep and len(body) >= length:
            sel.unregister(s)
            del pending[s]
        else:
            pending[s] = got
    return bool(events)

def probe(port, count):
    """Milliseconds per request of a client that connects, asks, reads the answer and closes."""
    request = b"GET /gfx/Tp.gif HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    times = []
    for _ in range(count):
        t = time.perf_counter()
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(request)
        while s.recv(65536):
            pass
        s.close()
        times.append((time.perf_counter() - t) * 1000)
    times.sort()
    return times[len(times) // 2], times[min(len(times) - 1, int(len(times) * 0.99))]

def measure(name, port, root):
    probe(port, 200)   # warm: the server's threads and caches, as the idle clients will find them
    time.sleep(1)
    t0, r0 = state(root)
    calm = probe(port, probes)
    socks = open_idle(port, idle)
    time.sleep(2)      # what the server frees once the answers are out
    t1, r1 = state(root)
    loaded = probe(port, probes)
    t2, r2 = state(root)
    for s in socks:
        s.close()
    per = (r1 - r0) / idle
    print(f"{name:7} | {t0:7} {t1:7} {t2:7} | {r0:9} {r1:9} {per:8.2f} | {calm[0]:6.2f} {calm[1]:6.2f} | "
          f"{loaded[0]:6.2f} {loaded[1]:6.2f}")
    return t1, per, loaded[1]

print(f"{'server':7} | {'threads':>7} {'idle':>7} {'probed':>7} | {'RSS KiB':>9} {'idle':>9} {'KiB/conn':>8} | "
      f"{'calm p50 p99 ms':>13} | {'idle p50 p99 ms':>13}")
kt, kper, kp99 = measure("kexalo", kx_port, kx_pid)
time.sleep(1)
nt, nper, np99 = measure("nginx", ng_port, ng_pid)
limit = pool + cores + 4
print(f"targets: threads <= {limit} ({'met' if kt <= limit else 'MISSED'}: {kt}), "
      f"<= 4 KiB per idle connection ({'met' if kper <= 4 else 'MISSED'}: {kper:.2f}), "
      f"p99 < 2 ms ({'met' if kp99 < 2 else 'MISSED'}: {kp99:.2f}); nginx: {nper:.2f} KiB per connection, p99 {np99:.2f} ms")

def tls_idle(name, port, root, count):
    """count TLS connections with one keep-alive answer each, held open; threads and KiB per connection."""
    ctx = ssl.create_default_context()
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    def one():
        s = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port)))
        s.sendall(b"GET /gfx/Tp.gif HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        got = b""
        while b"\r\n\r\n" not in got or len(got.partition(b"\r\n\r\n")[2]) < 43:
            got += s.recv(65536)
        return s
    for _ in range(50):
        one().close()
    time.sleep(1)
    t0, r0 = state(root)
    socks = [one() for _ in range(count)]
    time.sleep(2)
    t1, r1 = state(root)
    for s in socks:
        s.close()
    print(f"{name:7} | {t0:7} {t1:7} {'':7} | {r0:9} {r1:9} {(r1 - r0) / count:8.2f} |")

print(f"over TLS, {idle // 10} idle connections:")
tls_idle("kexalo", kx_tls, kx_pid, idle // 10)
time.sleep(1)
tls_idle("nginx", ng_tls, ng_pid, idle // 10)
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit 0
