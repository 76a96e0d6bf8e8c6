"""Runs the console with its input from a pipe and collects what it prints."""

import os
import subprocess
import threading
import time

CONSOLE = '/vendor/bin/kv_cmd_debug'


class Console:
    def __init__(self):
        self.proc = subprocess.Popen([CONSOLE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, bufsize=0)
        self._out = b''
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(65536) if hasattr(self.proc.stdout, 'read1') else os.read(
                self.proc.stdout.fileno(), 65536)
            if not chunk:
                return
            with self._lock:
                self._out += chunk

    def output(self):
        with self._lock:
            return self._out.decode('utf-8', 'replace')

    def mark(self):
        return len(self.output())

    def send(self, line):
        self.proc.stdin.write(line.encode('utf-8') + b'\n')
        self.proc.stdin.flush()

    def wait_for(self, text, timeout=10.0, since=0):
        """Seconds until text appeared after offset since; fails after timeout."""
        start = time.monotonic()
        while time.monotonic() - start < timeout:
            if text in self.output()[since:]:
                return time.monotonic() - start
            time.sleep(0.005)
        raise AssertionError('%r not printed within %.1f s; output:\n%s' % (text, timeout, self.output()[since:]))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)
        self._reader.join(5)
