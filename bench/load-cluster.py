"""Prints sessions per second of the demonstration's login flow: through nginx (TLS) in front of
three instances, and straight to one instance over plain HTTP. Usage: load-cluster.py DEMO NGINX CONF"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "deploy"))
import kxcluster  # noqa: E402

SESSIONS = int(os.environ.get("KX_BENCH_SESSIONS", "2000"))
WORKERS = int(os.environ.get("KX_BENCH_WORKERS", "16"))


def report(name, port, tls):
    kxcluster.run_logins(port, tls, 100, WORKERS)   # warm-up
    _, failures, seconds = kxcluster.run_logins(port, tls, SESSIONS, WORKERS)
    print(f"load-cluster: {name:<28} {SESSIONS / seconds:8.1f} sessions/s "
          f"({SESSIONS} sessions, {WORKERS} at once, {failures} failed)")


def main(demo, nginx, conf):
    cluster = kxcluster.Cluster(demo, nginx, conf)
    try:
        report("nginx + TLS, 3 instances", cluster.front.port, True)
    finally:
        cluster.close()
    with tempfile.TemporaryDirectory(prefix="kexalo-direct-") as root:
        one = kxcluster.Instance(demo, root, "")
        try:
            report("1 instance, direct HTTP", one.port, False)
        finally:
            one.stop()


if __name__ == "__main__":
    main(*sys.argv[1:4])
