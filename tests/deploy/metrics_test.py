"""The metrics endpoint scraped while the demonstration serves logins: it listens on its own port
on 127.0.0.1, speaks the Prometheus text format, its counters only grow and add up to what the
load did, and the application's port knows nothing of it.

Usage: metrics_test.py DEMO"""

import re
import sys
import tempfile
import threading
import time
import unittest

import kxcluster

SESSIONS = 200


def samples(text):
    """{name{labels}: value} of every sample line; HELP and TYPE must precede each family."""
    values, typed = {}, set()
    for line in text.splitlines():
        if line.startswith("# TYPE "):
            typed.add(line.split()[2])
            continue
        if line.startswith("#") or not line:
            continue
        m = re.fullmatch(r"([a-z_]+)(\{[^}]*\})? (\S+)", line)
        assert m, f"not a sample line: {line!r}"
        family = re.sub(r"_(bucket|sum|count)$", "", m.group(1))
        assert m.group(1) in typed or family in typed, f"no TYPE before {line!r}"
        values[m.group(1) + (m.group(2) or "")] = float(m.group(3))
    return values


class MetricsTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory(prefix="kexalo-metrics-")
        self.demo = kxcluster.Instance(DEMO, self.root.name, "")

    def tearDown(self):
        self.demo.stop()
        self.root.cleanup()

    def test_scrapes_during_a_load_run_add_up(self):
        status, ctype, text = self.demo.metrics()
        self.assertEqual(status, 200)
        self.assertTrue(ctype.startswith("text/plain; version=0.0.4"), ctype)
        before = samples(text)

        scrapes, done = [], threading.Event()

        def scrape():
            while not done.is_set():
                scrapes.append(samples(self.demo.metrics()[2]))

        scraper = threading.Thread(target=scrape)
        scraper.start()
        try:
            _, failures, _ = kxcluster.run_logins(self.demo.port, False, SESSIONS, workers=8)
        finally:
            done.set()
            scraper.join()
        self.assertEqual(failures, 0)
        after = samples(self.demo.metrics()[2])

        self.assertGreater(len(scrapes), 3)
        for earlier, later in zip(scrapes, scrapes[1:] + [after]):
            for name, value in earlier.items():
                if name.endswith("_total") or "_total{" in name or name.endswith("_count"):
                    self.assertLessEqual(value, later[name], name)
        self.assertTrue(any(s["kexalo_connections_open"] > 0 for s in scrapes))

        grew = {k: after[k] - before.get(k, 0) for k in after}
        self.assertEqual(grew["kexalo_sessions_started_total"], SESSIONS)
        self.assertEqual(after["kexalo_sessions_live"], SESSIONS)
        self.assertEqual(grew['kexalo_requests_total{code="2xx"}'], 3 * SESSIONS)
        self.assertEqual(grew['kexalo_requests_total{code="5xx"}'], 0)
        self.assertEqual(grew["kexalo_request_duration_seconds_count"], 3 * SESSIONS)
        self.assertEqual(grew['kexalo_request_duration_seconds_bucket{le="+Inf"}'], 3 * SESSIONS)
        self.assertGreaterEqual(grew["kexalo_render_duration_seconds_count"], 2 * SESSIONS)
        self.assertGreater(grew["kexalo_sent_bytes_total"], 3 * SESSIONS * 500)
        # the last connections close just after their answers arrive
        deadline = time.monotonic() + 5
        while self.demo.metric("kexalo_connections_open") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.demo.metric("kexalo_connections_open"), 0)

    def test_endpoint_is_apart_from_the_application(self):
        self.assertNotEqual(self.demo.metrics_port, self.demo.port)
        self.assertIn(f"Metrics: http://127.0.0.1:{self.demo.metrics_port}/metrics", self.demo.output)
        app = kxcluster.Browser(self.demo.port, False)
        status, page = app.request("GET", "/metrics")
        self.assertNotIn("kexalo_requests_total", page)
        app.close()
        other = kxcluster.Browser(self.demo.metrics_port, False)
        self.assertEqual(other.request("GET", "/")[0], 404)
        self.assertEqual(other.request("POST", "/metrics", "x=1")[0], 405)
        other.close()


if __name__ == "__main__":
    DEMO = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
