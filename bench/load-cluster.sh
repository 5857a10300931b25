#!/usr/bin/env bash
# Sessions per second of the demonstration's login flow (start page, size report, login: three
# requests on one keep-alive connection per session) through nginx terminating TLS in front of
# three instances, against one instance reached directly over plain HTTP.
set -euo pipefail
BUILD="${1:-build}"
DEMO="$(cd "$BUILD/bin" && pwd)/kexalo-demo"
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"
[ -x "$DEMO" ] || { echo "load-cluster: $DEMO is not built"; exit 1; }
[ -x "$NGINX" ] || { echo "load-cluster: nginx is missing"; exit 1; }
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
exec python3 "$ROOT/bench/load-cluster.py" "$DEMO" "$NGINX" "$ROOT/deploy/nginx/kexalo.conf"
