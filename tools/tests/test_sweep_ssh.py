"""vantrel-sweep --sshlogin over real SSH: an sshd of the test's own on a
loopback port, with a host key and a user key made for it; the sweep's
results file equals the same sweep's run on this machine alone.

Needs Debian's openssh-server and openssh-client and root (sshd checks the
login's keys as the user it logs in); without them the test exits with
status 77, which CTest reports as skipped.
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import support


def missing_prerequisites():
    if os.geteuid() != 0:
        return "the SSH test runs sshd, which needs root"
    for program in ("sshd", "ssh", "ssh-keygen"):
        if not shutil.which(program, path=os.environ.get("PATH", "") + ":/usr/sbin"):
            return "%s is not installed (Debian's openssh-server and openssh-client)" % program
    return None


class SshSweepTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="vantrel-sweep-ssh-")
        top = cls.dir = cls.scratch.name
        for name in ("host_key", "user_key"):
            subprocess.run(
                ["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(top, name)],
                check=True,
            )
        shutil.copy(os.path.join(top, "user_key.pub"), os.path.join(top, "authorized_keys"))
        port = support.free_port()
        support.write(
            os.path.join(top, "sshd_config"),
            "\n".join(
                [
                    "Port %d" % port,
                    "ListenAddress 127.0.0.1",
                    "HostKey %s/host_key" % top,
                    "AuthorizedKeysFile %s/authorized_keys" % top,
                    "PidFile %s/sshd.pid" % top,
                    "UsePAM no",
                    "StrictModes no",
                    "PasswordAuthentication no",
                    "KbdInteractiveAuthentication no",
                    "PermitRootLogin prohibit-password",
                    # GNU parallel opens many logins at once.
                    "MaxStartups 100",
                    "MaxSessions 100",
                    "",
                ]
            ),
        )
        support.write(
            os.path.join(top, "ssh_config"),
            "\n".join(
                [
                    "Host vantrel-test",
                    "  HostName 127.0.0.1",
                    "  Port %d" % port,
                    "  User %s" % "root",
                    "  IdentityFile %s/user_key" % top,
                    "  IdentitiesOnly yes",
                    "  BatchMode yes",
                    "  StrictHostKeyChecking no",
                    "  UserKnownHostsFile /dev/null",
                    "  LogLevel ERROR",
                    "",
                ]
            ),
        )
        os.makedirs("/run/sshd", exist_ok=True)
        cls.log = open(os.path.join(top, "sshd.log"), "w")
        cls.sshd = subprocess.Popen(
            [
                shutil.which("sshd") or "/usr/sbin/sshd",
                "-D",
                "-e",
                "-f",
                os.path.join(top, "sshd_config"),
            ],
            stdin=subprocess.DEVNULL,
            stdout=cls.log,
            stderr=cls.log,
        )
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                if cls.sshd.poll() is not None or time.monotonic() > deadline:
                    cls.tearDownClass()
                    raise RuntimeError("sshd did not start; see its log")
                time.sleep(0.05)
        support.write(os.path.join(top, "test_pfn_coeffs_pfn1.txt"), support.LINEAR_COEFFS)

    @classmethod
    def tearDownClass(cls):
        cls.sshd.terminate()
        try:
            cls.sshd.wait(10)
        except subprocess.TimeoutExpired:
            cls.sshd.kill()
            cls.sshd.wait()
        cls.log.close()
        cls.scratch.cleanup()

    def sweep_into(self, name, options):
        folder = os.path.join(self.dir, name)
        os.mkdir(folder)
        completed = support.sweep(
            self.dir, options + [os.path.join(folder, "r.txt")] + support.GRID
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        with open(os.path.join(folder, "r.txt"), encoding="utf-8") as stream:
            return stream.read()

    def logins(self):
        with open(os.path.join(self.dir, "sshd.log"), encoding="utf-8") as log:
            return log.read().count("Accepted publickey")

    def test_rows_over_ssh_equal_the_local_sweep(self):
        login = "4/ssh -F %s vantrel-test" % os.path.join(self.dir, "ssh_config")
        before = self.logins()
        over_ssh = self.sweep_into("ssh", ["--sshlogin", login])
        self.assertEqual(self.sweep_into("local", []), over_ssh)
        # One login a point (GNU parallel may add its own few).
        self.assertGreaterEqual(self.logins() - before, 6)

    def test_hostile_folder_name_reaches_the_other_machine_as_data(self):
        login = "2/ssh -F %s vantrel-test" % os.path.join(self.dir, "ssh_config")
        over_ssh = self.sweep_into(support.HOSTILE_NAME, ["--sshlogin", login])
        self.assertEqual(self.sweep_into("plain", []), over_ssh)
        self.assertEqual([], support.planted(self.dir))

    def test_search_over_ssh_equals_the_one_process_search(self):
        # From a folder whose name the shells on both sides would misread;
        # one chunk at a time on the login, as it has no "N/".
        folder = os.path.join(self.dir, "search " + support.HOSTILE_NAME)
        os.mkdir(folder)
        login = "ssh -F %s vantrel-test" % os.path.join(self.dir, "ssh_config")
        before = self.logins()
        completed = support.search_sweep(
            folder,
            ["--sshlogin", login, "--chunks", "3"],
            "t.tsv",
            ["--tsv"] + support.SEARCH_ARGUMENTS,
        )
        self.assertEqual(0, completed.returncode, completed.stderr)
        # A login a chunk at least.
        self.assertGreaterEqual(self.logins() - before, 3)
        self.assertEqual(
            support.one_process_search(folder, ["--tsv"] + support.SEARCH_ARGUMENTS),
            support.read(os.path.join(folder, "t.tsv")),
        )
        self.assertEqual(["space.txt", "t.tsv"], sorted(os.listdir(folder)))
        self.assertEqual([], support.planted(self.dir))


if __name__ == "__main__":
    support.main(missing_prerequisites)
