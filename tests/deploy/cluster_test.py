"""Three demonstration instances behind nginx (TLS at the front, routing by the node tag that
starts every session id): 1,000 logins, no request reaches an instance other than its session's,
every tracking method's address form is routed by its id, and when one instance stops its
sessions get the session-time-out page while the others' go on.

Usage: cluster_test.py DEMO NGINX CONF"""

import collections
import os
import sys
import time
import unittest

import kxcluster

SESSIONS = int(os.environ.get("KX_CLUSTER_SESSIONS", "1000"))


class ClusterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = kxcluster.Cluster(DEMO, NGINX, CONF)

    @classmethod
    def tearDownClass(cls):
        cls.cluster.close()

    def assertRoutedByTag(self):
        """Every logged request that named a session reached the instance its tag names."""
        ports = {i.tag: str(i.port) for i in self.cluster.instances}
        misrouted, named = [], 0
        for fields in self.cluster.front.log_lines():
            sid, upstream = fields[0], fields[1]
            if not sid or sid == "-":
                continue
            named += 1
            first = upstream.split(",")[0].strip()   # the owner is always tried first
            if not first.endswith(":" + ports[sid[:2]]):
                misrouted.append(fields)
        self.assertEqual(misrouted, [])
        return named

    def test_1_logins_stay_on_their_instance(self):
        browsers, failures, _ = kxcluster.run_logins(self.cluster.front.port, True, SESSIONS)
        self.assertEqual(failures, 0)
        tags = collections.Counter(b.sid[:2] for b in browsers)
        self.assertEqual(set(tags), {"n1", "n2", "n3"}, tags)
        self.assertGreaterEqual(self.assertRoutedByTag(), 2 * SESSIONS)
        for inst in self.cluster.instances:
            self.assertEqual(inst.metric("kexalo_foreign_session_requests_total"), 0, inst.tag)
            self.assertEqual(inst.metric("kexalo_sessions_started_total"), tags[inst.tag], inst.tag)
        type(self).browsers = browsers

    def test_2_every_tracking_form_is_routed_by_its_id(self):
        for inst in self.cluster.instances:
            b = kxcluster.Browser(self.cluster.front.port, True)
            self.assertTrue(b.login())
            sid = b.sid
            forms = [("GET", f"/32/EXEC/2/{sid}", {}),
                     ("GET", f"/UPDATE/2/{sid}", {}),
                     ("GET", f"/callback/2/{sid}?callback=X.Y", {}),
                     ("GET", f"/cache/user/{sid}/none.txt", {}),
                     ("GET", f"/RESIZE?KX_SessionID_={sid}&KX_TrackID_=2", {}),
                     ("GET", f"/EXEC?{sid}2", {}),
                     ("GET", f"/EXEC/call?KXAPP/2/{sid}", {}),
                     ("GET", "/EXEC", {"Cookie": f"KX_CookieCheck_=Enabled; Kexalo_MyApp={sid}_2"}),
                     ("GET", f"/STOP/{sid}", {})]
            for method, path, headers in forms:
                b.request(method, path, headers=headers)
            b.close()
            # nginx writes a request's line just after its answer has gone
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                lines = [f for f in self.cluster.front.log_lines() if f[0] == sid]
                if len(lines) == 2 + len(forms):   # the start page names no session
                    break
                time.sleep(0.05)
            self.assertEqual(len(lines), 2 + len(forms), "\n".join(map(str, lines)))
        self.assertRoutedByTag()

    def test_3_a_stopped_instance_takes_only_its_own_sessions(self):
        gone = self.cluster.by_tag("n2")
        self.assertEqual(gone.stop(), 0, gone.output)
        expired, went_on = 0, 0
        for b in self.browsers:
            status, page = b.back()   # the closed connection opens again
            b.close()
            if b.sid.startswith("n2"):
                self.assertIn(kxcluster.TIMEOUT_PAGE, page, b.sid)
                expired += 1
            else:
                self.assertEqual(status, 200, b.sid)
                self.assertIn(kxcluster.LOGIN_PAGE, page, b.sid)
                went_on += 1
        self.assertGreater(expired, 0)
        self.assertGreater(went_on, 0)
        # new sessions still start, on the instances that are left
        browsers, failures, _ = kxcluster.run_logins(self.cluster.front.port, True, 30, workers=4)
        self.assertEqual(failures, 0)
        self.assertTrue(all(not b.sid.startswith("n2") for b in browsers))


if __name__ == "__main__":
    DEMO, NGINX, CONF = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
