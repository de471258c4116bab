"""A running `qen serve` on the sample data for the HTTP and page tests:
QEN_CLI names the qen program and QEN_DATA the data folder (test.sh sets
both)."""

import os
import re
import signal
import subprocess
import time
import urllib.request

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _need(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail("%s is not set (test.sh sets it)" % name)
    return value


class Server:
    def __init__(self, cli, data, *extra):
        self.proc = subprocess.Popen([cli, "serve", "--data", data, "--port", "0", "--threads", "8", *extra],
                                     stderr=subprocess.PIPE, text=True)
        line = self.proc.stderr.readline()
        m = re.search(r"listening on (http://127\.0\.0\.1:\d+)", line)
        if not m:
            self.proc.kill()
            raise RuntimeError("qen serve did not start: %s%s" % (line, self.proc.stderr.read()))
        self.url = m.group(1)

    def stop(self):
        """SIGTERM; the exit status and the rest of standard error."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            rest = self.proc.stderr.read()
            return self.proc.wait(timeout=20), rest
        finally:
            if self.proc.poll() is None:
                self.proc.kill()


@pytest.fixture(scope="session")
def server():
    s = Server(_need("QEN_CLI"), _need("QEN_DATA"), "--quiet")
    yield s
    s.stop()


@pytest.fixture(scope="session")
def start_server():
    started = []

    def start(*extra):
        s = Server(_need("QEN_CLI"), _need("QEN_DATA"), *extra)
        started.append(s)
        return s

    yield start
    for s in started:
        if s.proc.poll() is None:
            s.proc.kill()
