"""Sessions kept in a folder store outlive the process: sessions at every point of the
demonstration's flow (just started, login form with typed values, second form) go on after a
SIGTERM and a start, and after a SIGKILL with what their last answered request left; a corrupt
or newer state file is dropped with a log line and its session gets the time-out page.

Usage: session_store_test.py DEMO"""

import concurrent.futures
import os
import signal
import sys
import tempfile
import time
import unittest

import kxcluster

SESSIONS = int(os.environ.get("KX_STORE_SESSIONS", "1000"))
WORKERS = 8


class Demo(kxcluster.Child):
    """The demonstration with a store folder; started again on the same port and folder."""

    def __init__(self, root, store, port=0):
        env = dict(os.environ, TMPDIR=root)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        super().__init__([DEMO, "--headless", f"--port={port}", f"--session-store={store}"], cwd=root, env=env)
        self.port = int(self.wait_for(r"HTTP Port: (\d+)").group(1)) if port == 0 else port
        self.wait_for(r"Session store: ")
        if port:
            self.wait_for(r"HTTP Port: ")


class Flow(kxcluster.Browser):
    """One browser left at a point of the flow: 0 just started, 1 typed into the login form,
    2 on the second form."""

    def __init__(self, port, point):
        super().__init__(port, False)
        self.point = point
        self.login_text = f"u{id(self) % 100000}"

    def reach(self):
        status, page = self.request("GET", "/")
        self.sid = kxcluster.SID.search(page).group(1)
        if self.point == 0:
            return True
        status, page = self.request("POST", f"/EXEC/0/{self.sid}",
                                    f"KX_width=800&KX_height=600&KX_SessionID_={self.sid}&KX_TrackID_=0")
        if self.point == 1:
            # typed, then the upload button with no file chosen: the form stays, with the values
            status, page = self.request("POST", f"/EXEC/1/{self.sid}",
                                        f"KXEDIT2={self.login_text}&KXEDIT3=secret&KX_Action=KXBUTTON4")
            return status == 200 and f'value="{self.login_text}"' in page
        status, page = self.request("POST", f"/EXEC/1/{self.sid}",
                                    f"KXEDIT2={kxcluster.LOGIN}&KXEDIT3={kxcluster.LOGIN}&KX_Action=KXBUTTON3")
        return status == 200 and kxcluster.SECOND_FORM in page

    def go_on(self):
        """The next step from where the session was; None when it went on, else what went wrong."""
        if self.point == 0:
            status, page = self.request("POST", f"/EXEC/0/{self.sid}",
                                        f"KX_width=800&KX_height=600&KX_SessionID_={self.sid}&KX_TrackID_=0")
            return None if kxcluster.LOGIN_PAGE in page else page[:300]
        if self.point == 1:
            # the page re-rendered by the next request still shows what was typed before the stop
            status, page = self.request("POST", f"/EXEC/2/{self.sid}", "KX_Action=KXBUTTON4")
            if f'value="{self.login_text}"' not in page:
                return page[:300]
            status, page = self.request("POST", f"/EXEC/3/{self.sid}",
                                        f"KXEDIT2={kxcluster.LOGIN}&KXEDIT3={kxcluster.LOGIN}&KX_Action=KXBUTTON3")
            return None if kxcluster.SECOND_FORM in page else page[:300]
        status, page = self.request("POST", f"/EXEC/2/{self.sid}", "KXBUTTON1=&KX_Action=KXBUTTON1")
        return None if kxcluster.LOGIN_PAGE in page and kxcluster.TIMEOUT_PAGE not in page else page[:300]


def in_pool(fn, items):
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        return list(pool.map(fn, items))


def await_files(store, count, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if len([n for n in os.listdir(store) if n.endswith(".state")]) >= count:
            return True
        time.sleep(0.05)
    return False


class SessionStoreTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory(prefix="kexalo-store-")
        self.store = os.path.join(self.root.name, "sessions")
        self.demo = Demo(self.root.name, self.store)

    def tearDown(self):
        self.demo.stop()
        self.root.cleanup()

    def restart(self, sig):
        self.assertEqual(self.demo.stop(sig), -sig if sig == signal.SIGKILL else 0, self.demo.output[-2000:])
        self.demo = Demo(self.root.name, self.store, self.demo.port)

    def flows(self, count):
        flows = [Flow(self.demo.port, i % 3) for i in range(count)]
        self.assertEqual(in_pool(lambda f: f.reach(), flows), [True] * count)
        for f in flows:
            f.close()
        return flows

    def go_on(self, flows):
        failures = [(f.point, f.sid, r) for f, r in zip(flows, in_pool(lambda f: f.go_on(), flows)) if r]
        self.assertEqual(failures[:5], [], f"{len(failures)} of {len(flows)} sessions did not go on")

    def test_sessions_go_on_after_a_stop_and_a_start(self):
        flows = self.flows(SESSIONS)
        self.restart(signal.SIGTERM)
        self.go_on(flows)

    def test_sessions_go_on_after_a_kill_with_their_last_answer(self):
        flows = self.flows(60)
        # written behind the answers: every session is in the store soon after its last one
        self.assertTrue(await_files(self.store, 60))
        time.sleep(0.3)
        self.restart(signal.SIGKILL)
        self.go_on(flows)

    def test_an_unreadable_state_is_dropped_with_a_log_line(self):
        flows = self.flows(6)
        self.restart(signal.SIGTERM)
        corrupt, newer = flows[1], flows[4]   # both on the login form with typed values
        with open(os.path.join(self.store, corrupt.sid + ".state"), "wb") as f:
            f.write(b"KXSESSION 1\nid 28\n" + b"\xff" * 10)
        with open(os.path.join(self.store, newer.sid + ".state"), "wb") as f:
            f.write(b"KXSESSION 99\nid 28\n" + newer.sid.encode() + b"\n")
        for f in (corrupt, newer):
            status, page = f.request("POST", f"/EXEC/2/{f.sid}", "KX_Action=KXBUTTON4")
            self.assertIn(kxcluster.TIMEOUT_PAGE, page)
            self.assertFalse(os.path.exists(os.path.join(self.store, f.sid + ".state")))
            f.close()
        self.demo.wait_for(f"Session {corrupt.sid} not restored: Unreadable session state: the state is cut short")
        self.demo.wait_for(f"Session {newer.sid} not restored: Unreadable session state: version 99")
        self.go_on([f for f in flows if f not in (corrupt, newer)])

    def test_an_ended_session_leaves_the_store(self):
        flows = self.flows(3)
        self.assertTrue(await_files(self.store, 3))
        f = flows[2]
        f.request("GET", f"/STOP/{f.sid}")
        deadline = time.monotonic() + 10
        while os.path.exists(os.path.join(self.store, f.sid + ".state")) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(os.path.exists(os.path.join(self.store, f.sid + ".state")))
        self.restart(signal.SIGTERM)
        status, page = f.request("POST", f"/EXEC/2/{f.sid}", "KXBUTTON1=&KX_Action=KXBUTTON1")
        self.assertIn(kxcluster.TIMEOUT_PAGE, page)


if __name__ == "__main__":
    DEMO = sys.argv.pop(1)
    unittest.main()
