"""The shipped systemd unit: systemd-analyze accepts it (where systemd-analyze exists), and its
ExecStart line, run as the service would run it (the built executable, a state folder of its
own, no display), serves from that folder and stops cleanly on SIGTERM.

Usage: service_test.py DEMO UNIT"""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import kxcluster

INSTALLED = "/usr/lib/kexalo/kexalo-demo"
PACKAGED_TEMPLATES = "/usr/share/kexalo/demo/Templates"


def unit_value(text, key):
    m = re.search(r"^" + key + r"=(.*)$", text, re.M)
    return m.group(1).strip() if m else None


class ServiceTest(unittest.TestCase):
    def setUp(self):
        with open(UNIT) as f:
            self.unit = f.read()
        self.root = tempfile.TemporaryDirectory(prefix="kexalo-service-")

    def tearDown(self):
        self.root.cleanup()

    def test_systemd_accepts_the_unit(self):
        analyze = shutil.which("systemd-analyze")
        if not analyze:
            self.skipTest("systemd-analyze is not installed")
        self.assertIn(INSTALLED, self.unit)
        unit = os.path.join(self.root.name, "kexalo-demo.service")
        with open(unit, "w") as f:
            f.write(self.unit.replace(INSTALLED, DEMO))
        run = subprocess.run([analyze, "verify", unit], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stderr.strip(), "")

    def test_exec_start_serves_from_the_state_folder_and_stops_on_sigterm(self):
        self.assertEqual(unit_value(self.unit, "KillSignal"), "SIGTERM")
        self.assertEqual(unit_value(self.unit, "Restart"), "on-failure")
        state = os.path.join(self.root.name, "state")
        uploads = os.path.join(state, "uploads")
        os.makedirs(uploads)
        args = shlex.split(unit_value(self.unit, "ExecStart"))
        self.assertEqual(args[0], INSTALLED)
        args = [DEMO] + [a.replace("/var/lib/kexalo", state).replace("--metrics-port=9888", "--metrics-port=0")
                         for a in args[1:]]
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TMPDIR"] = self.root.name

        # a bad value in the state folder's port.ini: a failed start (Restart=on-failure retries
        # it) that names the key on the output, which is the journal
        with open(os.path.join(state, "port.ini"), "w") as f:
            f.write("[PORTS]\nPort=0\n[CLUSTER]\nNodeTag=s-1\n")
        failed = subprocess.run(args, cwd=uploads, env=env, capture_output=True, timeout=60)
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn(b"[CLUSTER] NodeTag", failed.stdout + failed.stderr)

        # ExecStartPre: the packaged templates (here the build's, beside the executable) go into the
        # state folder's Templates/, and a copy the operator edited stays on the next start
        pre = shlex.split(unit_value(self.unit, "ExecStartPre").lstrip("-"))
        self.assertIn(PACKAGED_TEMPLATES, pre)
        pre = [a.replace(PACKAGED_TEMPLATES, os.path.join(os.path.dirname(DEMO), "Templates"))
               .replace("/var/lib/kexalo", state) for a in pre]
        message = os.path.join(state, "Templates", "KXShowMessage.html")
        subprocess.run(pre, check=True, timeout=60)
        with open(message) as f:
            page = f.read()
        self.assertIn("{%textMessage%}", page)
        with open(message, "w") as f:
            f.write(page.replace("{%textMessage%}", "Operator's page: {%textMessage%}"))
        subprocess.run(pre, timeout=60)

        with open(os.path.join(state, "port.ini"), "w") as f:
            f.write("[PORTS]\nPort=0\n[CLUSTER]\nNodeTag=s1\n")
        child = kxcluster.Child(args, cwd=uploads, env=env)
        try:
            port = int(child.wait_for(r"HTTP Port: (\d+)").group(1))
            b = kxcluster.Browser(port, False)
            self.assertTrue(b.login())
            self.assertTrue(b.sid.startswith("s1"), "port.ini of the state folder was read")
            b.back()
            status, page = b.request("POST", f"/EXEC/3/{b.sid}", "KXEDIT2=kqzv&KXEDIT3=x&KX_Action=KXBUTTON3")
            self.assertIn("Operator's page: <div class=\"TEXTMESSAGECSS\"", page)
            self.assertIn("Nieprawidłowy login lub hasło", page)
            b.close()
        finally:
            rc = child.stop(signal.SIGTERM)
        self.assertEqual(rc, 0, child.output)
        self.assertIn("Stopped.", child.output)

if __name__ == "__main__":
    DEMO, UNIT = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
