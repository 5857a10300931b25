"""Three task-list instances behind nginx share one PostgreSQL server: a task added through a
session on one instance is listed by new sessions on the other two. The server is the test's own
(a fresh cluster in a temporary folder, on a free port of 127.0.0.1) and goes with the test.

Usage: tasks_postgres_test.py TASKS NGINX CONF"""

import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

import kxcluster

TITLE = "Renew the parking permit"
EMPTY_LIST = "Nothing to do yet."


class Postgres:
    """The newest installed server (Debian's postgresql package) on a cluster of its own. It runs
    in the foreground, so it dies with this process even when close() is never reached; as root it
    runs as the postgres account, since the server refuses root."""

    def __init__(self):
        found = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"), key=lambda p: int(p.split("/")[4]))
        if not found:
            raise RuntimeError("PostgreSQL's server is not installed (Debian package postgresql)")
        bin_dir = os.path.dirname(found[-1])
        self.dir = tempfile.mkdtemp(prefix="kexalo-postgres-")
        self.server = None
        try:
            if os.geteuid() == 0:
                account = kxcluster.pwd.getpwnam("postgres")
                os.chown(self.dir, account.pw_uid, account.pw_gid)
            data = os.path.join(self.dir, "data")
            subprocess.run([os.path.join(bin_dir, "initdb"), "-D", data, "-U", "postgres", "-A", "trust",
                            "-E", "UTF8", "--no-locale", "--no-sync"],
                           cwd=self.dir, check=True, capture_output=True, **kxcluster.as_user("postgres"))
            self.port = kxcluster.free_port()
            self.server = kxcluster.Child([os.path.join(bin_dir, "postgres"), "-D", data, "-p", str(self.port),
                                           "-k", self.dir, "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off"],
                                          cwd=self.dir, user="postgres")
            self.server.wait_for("ready to accept connections", 60)
        except BaseException:
            self.close()
            raise

    def connection(self):
        return f"host=127.0.0.1 port={self.port} user=postgres dbname=postgres connect_timeout=5"

    def close(self):
        if self.server:
            self.server.stop(signal.SIGINT)   # a fast shutdown: clients are cut off
        shutil.rmtree(self.dir, ignore_errors=True)


class TasksOnPostgresTest(unittest.TestCase):
    def test_a_task_added_on_one_instance_is_listed_on_the_others(self):
        db = Postgres()
        self.addCleanup(db.close)
        cluster = kxcluster.Cluster(TASKS, NGINX, CONF, port_ini=f"[DATA]\nConnection = {db.connection()}\n")
        self.addCleanup(cluster.close)   # runs before the database's: cleanups go last to first

        adder = kxcluster.Browser(cluster.front.port, True)
        self.addCleanup(adder.close)
        self.assertIn(EMPTY_LIST, adder.open())
        # what the page posts when the title was typed and Add clicked
        fields = urllib.parse.urlencode({"KXNEWTASK": TITLE, "KXADD": "", "KX_Action": "KXADD",
                                         "KX_ActionParam": "", "KX_FormName": "TaskListForm",
                                         "KX_FormClass": "TKXTaskListForm", "KX_width": "", "KX_height": ""})
        status, answer = adder.request("POST", f"/callback/1/{adder.sid}?callback=KXADD.DoOnAsyncClick"
                                       "&x=5&y=5&which=1&modifiers=&AjaxRequestUniqueId=1", fields)
        self.assertEqual(status, 200, answer[:500])
        self.assertIn(f"Added &quot;{TITLE}&quot;.", answer)

        # a new session may start on any instance: open them until each other one holds one
        others = {i.tag for i in cluster.instances} - {adder.sid[:2]}
        pages = {}
        for _ in range(40):
            b = kxcluster.Browser(cluster.front.port, True)
            page = b.open()
            b.close()
            if b.sid[:2] in others:
                pages[b.sid[:2]] = page
            if set(pages) == others:
                break
        self.assertEqual(set(pages), others)
        for tag, page in pages.items():
            count = re.search(r'id="KXCOUNT">([^<]*)<', page)
            self.assertEqual((TITLE in page, count and count.group(1)), (True, "1 open of 1"), tag)


if __name__ == "__main__":
    TASKS, NGINX, CONF = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
