"""Kexalo demonstration instances and an nginx front, started on 127.0.0.1 for the deployment
tests and the cluster benchmark. Every child dies with this process (PR_SET_PDEATHSIG) and is
stopped by Cluster.close(); each has its own working and temporary folder under one temporary
folder that goes with the run."""

import concurrent.futures
import ctypes
import http.client
import os
import pwd
import random
import re
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time

UA = ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36")
LOGIN = "kqzv"
SID = re.compile(r'KX_SessionID_" value="([a-z0-9]{28})"')
LOGIN_PAGE = "<title>To jest test</title>"
SECOND_FORM = 'value="Powr\u00f3t" name="KXBUTTON1"'
TIMEOUT_PAGE = "A time-out has occurred"
START_SECONDS = 20


def _die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)   # PR_SET_PDEATHSIG


def as_user(name):
    """Popen's arguments that run a child as account name (nothing when not root: it runs as
    this process does). The death signal is set after the switch, which would clear it."""
    if name is None or os.geteuid() != 0:
        return {}
    account = pwd.getpwnam(name)
    return {"user": account.pw_uid, "group": account.pw_gid, "extra_groups": []}


def free_port(*taken):
    """A port that was free a moment ago, and not one of taken. It is taken below the system's
    range for outgoing connections: other tests' connections, running at the same time, could
    otherwise take it before nginx binds it."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            first = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        first = 32768
    while True:
        # a range that starts too low leaves no room below it: any free port then
        port = first - 2000 - random.randrange(10000) if first > 13024 else 0
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            port = s.getsockname()[1]
        if port not in taken:
            return port


class Child:
    """A process whose combined output is collected on a thread of its own."""

    def __init__(self, args, cwd=None, env=None, user=None):
        self.args = args
        self.proc = subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     preexec_fn=_die_with_parent, **as_user(user))
        self.output = ""
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._lock:
                self.output += raw.decode("utf-8", "replace")

    def wait_for(self, pattern, seconds=START_SECONDS):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self._lock:
                m = re.search(pattern, self.output)
            if m:
                return m
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise RuntimeError(f"{self.args[0]}: no {pattern!r} in its output:\n{self.output}")

    def stop(self, sig=signal.SIGTERM, seconds=15):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(seconds)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(2)
        self.proc.stdout.close()
        return self.proc.returncode


class Instance(Child):
    """An instance in a folder of its own; with port_ini, also an application folder of its own
    holding that port.ini (an application's settings, such as its database)."""

    def __init__(self, demo, root, tag, extra=(), port_ini=None):
        work = os.path.join(root, tag)
        os.makedirs(os.path.join(work, "tmp"))
        env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        args = [demo, "--headless", "--port=0", "--metrics-port=0", *extra]
        if port_ini is not None:
            app = os.path.join(work, "app")
            os.makedirs(app)
            with open(os.path.join(app, "port.ini"), "w") as f:
                f.write(port_ini)
            args.append(f"--app-folder={app}")
        if tag:
            args.append(f"--node-tag={tag}")
        super().__init__(args, cwd=work, env=env)
        self.tag = tag
        self.port = int(self.wait_for(r"HTTP Port: (\d+)").group(1))
        self.metrics_port = int(self.wait_for(r"Metrics: http://127\.0\.0\.1:(\d+)/metrics").group(1))

    def metrics(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.metrics_port, timeout=10)
        try:
            conn.request("GET", "/metrics")
            answer = conn.getresponse()
            return answer.status, answer.getheader("Content-Type"), answer.read().decode()
        finally:
            conn.close()

    def metric(self, name):
        text = self.metrics()[2]
        m = re.search(r"^" + re.escape(name) + r" (\S+)$", text, re.M)
        return float(m.group(1)) if m else None


class Front(Child):
    """nginx with the shipped configuration, its ports and certificate replaced by the run's."""

    LOG_FORMAT = 'log_format kexalo "sid=[$kexalo_sid] up=[$upstream_addr] $status $request_method $request_uri";'

    def __init__(self, nginx, conf, root, instances):
        self.dir = os.path.join(root, "nginx")
        os.makedirs(os.path.join(self.dir, "logs"))
        os.chmod(root, 0o755)   # workers may run as another user
        os.chmod(self.dir, 0o777)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-keyout",
                        os.path.join(self.dir, "key.pem"), "-out", os.path.join(self.dir, "cert.pem")],
                       check=True, capture_output=True)
        self.port = free_port()
        self.plain_port = free_port(self.port)
        with open(conf) as f:
            site = f.read()
        replacements = {"listen 443 ssl;": f"listen 127.0.0.1:{self.port} ssl;",
                        "listen 80;": f"listen 127.0.0.1:{self.plain_port};",
                        "/etc/kexalo/tls/": self.dir + "/"}
        for i, inst in enumerate(instances, start=1):
            replacements[f"127.0.0.1:888{i}"] = f"127.0.0.1:{inst.port}"
        for old, new in replacements.items():
            if old not in site:
                raise RuntimeError(f"{conf} no longer holds {old!r}")
            site = site.replace(old, new)
        with open(os.path.join(self.dir, "kexalo.conf"), "w") as f:
            f.write(site)
        self.access_log = os.path.join(self.dir, "logs", "access.log")
        d = self.dir
        main = f"""daemon off;
worker_processes 2;
pid {d}/nginx.pid;
error_log {d}/logs/error.log;
events {{ worker_connections 1024; }}
http {{
  {self.LOG_FORMAT}
  access_log {self.access_log} kexalo;
  client_body_temp_path {d}/body;
  proxy_temp_path {d}/proxy;
  fastcgi_temp_path {d}/fastcgi;
  uwsgi_temp_path {d}/uwsgi;
  scgi_temp_path {d}/scgi;
  include {d}/kexalo.conf;
}}
"""
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write(main)
        super().__init__([nginx, "-e", os.path.join(d, "logs", "error.log"), "-p", d, "-c",
                          os.path.join(d, "nginx.conf")])
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                return
            except OSError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.05)
        raise RuntimeError("nginx did not start:\n" + self.output + self.error_log())

    def error_log(self):
        try:
            with open(os.path.join(self.dir, "logs", "error.log")) as f:
                return f.read()
        except OSError:
            return ""

    def log_lines(self):
        """(session id or "", upstream addresses tried, the rest of the line) per request."""
        lines = []
        with open(self.access_log) as f:
            for line in f:
                m = re.match(r"sid=\[([^\]]*)\] up=\[([^\]]*)\] (.*)", line)
                if m:
                    lines.append((m.group(1), m.group(2), m.group(3)))
        return lines


_TLS = None


def _client_tls():
    """One client context for every browser: making one loads the system's trusted roots, which
    costs more than a whole login. The front's certificate is the run's own, so nothing is
    verified."""
    global _TLS
    if _TLS is None:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        _TLS = ctx
    return _TLS


class Browser:
    """One browser session's requests over one keep-alive connection (TLS through the front)."""

    def __init__(self, port, tls):
        if tls:
            self.conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=30, context=_client_tls())
        else:
            self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        self.sid = None

    def request(self, method, path, body=None, headers=None):
        h = {"User-Agent": UA}
        if body is not None:
            h["Content-Type"] = "application/x-www-form-urlencoded"
        h.update(headers or {})
        for attempt in range(2):
            try:
                self.conn.request(method, path, body=body, headers=h)
                answer = self.conn.getresponse()
                return answer.status, answer.read().decode("utf-8", "replace")
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                # an idle keep-alive connection the front closed: reconnect once
                self.conn.close()
                if attempt:
                    raise

    def open(self):
        """A new session: the start page, then its size report. The first form's page, or None
        when the start page named no session."""
        status, page = self.request("GET", "/")
        m = SID.search(page)
        if not m:
            return None
        self.sid = m.group(1)
        status, page = self.request("POST", f"/EXEC/0/{self.sid}",
                                    f"KX_width=800&KX_height=600&KX_SessionID_={self.sid}&KX_TrackID_=0")
        return page

    def login(self):
        """The demonstration's login: start page, size report, then the right login. True when
        the second form answers."""
        page = self.open()
        if page is None or LOGIN_PAGE not in page:
            return False
        status, page = self.request("POST", f"/EXEC/1/{self.sid}",
                                    f"KXEDIT2={LOGIN}&KXEDIT3={LOGIN}&KX_Action=KXBUTTON3")
        return status == 200 and SECOND_FORM in page

    def back(self):
        """The second form's back button: (status, page)."""
        return self.request("POST", f"/EXEC/2/{self.sid}", "KXBUTTON1=&KX_Action=KXBUTTON1")

    def close(self):
        self.conn.close()


def run_logins(port, tls, count, workers=16):
    """count login flows at once over workers connections; returns (browsers, failures, seconds)."""
    def one(_):
        b = Browser(port, tls)
        try:
            return b, b.login()
        finally:
            b.close()

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(one, range(count)))
    seconds = time.monotonic() - started
    return [b for b, _ in results], sum(1 for _, ok in results if not ok), seconds


class Cluster:
    """Three tagged instances that trust the front, do not cap its one address and keep its
    connections open, and the front."""

    def __init__(self, demo, nginx, conf, tags=("n1", "n2", "n3"), port_ini=None):
        self.root = tempfile.mkdtemp(prefix="kexalo-cluster-")
        self.instances = []
        self.front = None
        try:
            for tag in tags:
                self.instances.append(Instance(demo, self.root, tag, ["--trusted-proxies=127.0.0.1",
                                                                   "--max-connections-per-address=0",
                                                                   "--keep-alive"], port_ini))
            self.front = Front(nginx, conf, self.root, self.instances)
        except BaseException:
            self.close()
            raise

    def by_tag(self, tag):
        return next(i for i in self.instances if i.tag == tag)

    def close(self):
        if self.front:
            self.front.stop(signal.SIGQUIT)
        for inst in self.instances:
            inst.stop()
        shutil.rmtree(self.root, ignore_errors=True)
