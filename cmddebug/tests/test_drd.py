"""The console's threads under valgrind's DRD in a real terminal: the command loop reading
keys while the signal watcher suspends, resumes (raw mode back, the line shown again) and
the middleware answers."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_terminal  # noqa: E402
from test_terminal import CONSOLE, Pane, wait_file  # noqa: E402

SUPP = os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../platform/hwbinder/tests/drd.supp')


def setUpModule():
    test_terminal.setUpModule()


def tearDownModule():
    test_terminal.tearDownModule()


def wait_console_stopped(timeout=30.0):
    """The job's shell stops at once; the console stops itself through its watcher a little
    later, and a continue sent before that would be followed by its stop."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        states = []
        for pid in filter(str.isdigit, os.listdir('/proc')):
            try:
                with open('/proc/%s/cmdline' % pid, 'rb') as f:
                    argv = f.read().split(b'\0')
                with open('/proc/%s/stat' % pid) as f:
                    state = f.read().rsplit(')', 1)[1].split()[0]
            except OSError:
                continue
            if any(a.endswith(CONSOLE.encode()) for a in argv) and b'-c' not in argv:
                states.append(state)
        if states and all(s == 'T' for s in states):
            return
        time.sleep(0.02)
    raise AssertionError('the console did not stop')


class DrdTest(unittest.TestCase):
    def test_suspend_resume_and_commands(self):
        drd = ('valgrind --tool=drd --error-exitcode=9 --log-file=/tmp/drd.txt --suppressions=%s %s'
               % (os.path.abspath(SUPP), CONSOLE))
        pane = Pane('env PS1="sh> " dash -i')
        try:
            pane.wait_for('sh> ')
            if os.path.exists('/tmp/rc'):
                os.unlink('/tmp/rc')
            pane.line("sh -c '%s; echo $? > /tmp/rc'" % drd)
            pane.wait_for('TV $', timeout=60)
            pane.line('audio')
            pane.wait_for('audio@TV $', timeout=30)
            pane.line('getvol 1')
            pane.wait_for('volume:30', timeout=30)
            pane.keys('C-z')
            pane.wait_for('Stopped', timeout=30)
            wait_console_stopped()
            pane.line('fg')
            pane.wait_for('audio@TV $', count=3, timeout=30)
            pane.line('getvol 1')
            pane.wait_for('volume:30', count=2, timeout=30)
            pane.line('quit')
            pane.line('quit')
            rc = wait_file('/tmp/rc', timeout=60)
            with open('/tmp/drd.txt') as f:
                report = f.read()
            self.assertEqual('0\n', rc, report)
        finally:
            pane.close()


if __name__ == '__main__':
    unittest.main(verbosity=2)
