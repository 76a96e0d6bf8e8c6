"""The console in a real terminal (a tmux pane), and the device's tables from a pipe, with
the simulated middleware (the HAL host) answering its commands through the page."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_driver import Console  # noqa: E402

CONSOLE = '/vendor/bin/kv_cmd_debug'
TMUX = ['tmux', '-L', 'kvconsole', '-f', '/tmp/tmux.conf']
HOST_LOG = '/tmp/kvhalhost.log'
host = None


def setUpModule():
    global host
    with open('/tmp/tmux.conf', 'w') as f:
        f.write('set -g remain-on-exit on\nset -g history-limit 5000\n')
    with open(HOST_LOG, 'w') as log:
        host = subprocess.Popen(['/vendor/bin/kvhalhost'], stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        with open(HOST_LOG) as f:
            if 'serving vendor.korvane.hardware.hwtvmw@1.0::IHwtvmw/default' in f.read():
                return
        time.sleep(0.05)
    raise AssertionError('the HAL host did not come up')


def tearDownModule():
    subprocess.run(TMUX + ['kill-server'], capture_output=True)
    if host:
        host.kill()
        host.wait()


class Pane:
    def __init__(self, command):
        env = dict(os.environ, TERM='xterm')
        subprocess.run(TMUX + ['kill-server'], capture_output=True)
        subprocess.run(TMUX + ['new-session', '-d', '-s', 'c', '-x', '250', '-y', '60', command], env=env, check=True)
        self.tty = subprocess.run(TMUX + ['display-message', '-p', '-t', 'c', '#{pane_tty}'],
                                  capture_output=True, text=True, check=True).stdout.strip()

    def text(self):
        return subprocess.run(TMUX + ['capture-pane', '-p', '-J', '-S', '-', '-t', 'c'],
                              capture_output=True, text=True).stdout

    def keys(self, *keys):
        subprocess.run(TMUX + ['send-keys', '-t', 'c'] + list(keys), check=True)

    def type(self, text):
        subprocess.run(TMUX + ['send-keys', '-t', 'c', '-l', text], check=True)

    def line(self, text):
        self.type(text)
        self.keys('Enter')

    def wait_for(self, text, count=1, timeout=15.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.text().count(text) >= count:
                return
            time.sleep(0.02)
        raise AssertionError('%r (x%d) not in the pane:\n%s' % (text, count, self.text()))

    def stty(self):
        return subprocess.run(['stty', '-F', self.tty, '-a'], capture_output=True, text=True).stdout

    def close(self):
        subprocess.run(TMUX + ['kill-server'], capture_output=True)


def line_mode(stty_text):
    words = stty_text.split()
    return 'icanon' in words and 'echo' in words


def raw_mode(stty_text):
    words = stty_text.split()
    return '-icanon' in words and '-echo' in words


def wait_file(path, timeout=15.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.05)
            with open(path) as f:
                return f.read()
        time.sleep(0.005)
    raise AssertionError(path + ' not written')


class TerminalTest(unittest.TestCase):
    def setUp(self):
        for name in ('/tmp/stty.after', '/tmp/stty.before', '/tmp/end', '/tmp/rc'):
            if os.path.exists(name):
                os.unlink(name)
        self.pane = None

    def tearDown(self):
        if self.pane:
            self.pane.close()

    def test_module_completion_command_history_and_quit(self):
        self.pane = Pane('sh -c \'%s; echo $? > /tmp/rc; stty -a > /tmp/stty.after\'' % CONSOLE)
        p = self.pane
        p.wait_for('TV $')
        self.assertTrue(raw_mode(p.stty()), p.stty())
        p.line('audio')
        p.wait_for('audio@TV $')
        p.keys('Tab')
        p.wait_for('================================== all mods ==================================\n'
                   'audio\tpicture\tsystem\n'
                   '==================================audio cmds==================================\n'
                   'getmute\tgetvol\tsetmute\tsetvol\n'.expandtabs())
        p.line('getvol 1')
        p.wait_for('volume:30')
        p.keys('Up')
        p.wait_for('audio@TV $getvol 1', count=2)
        p.keys('Enter')
        p.wait_for('volume:30', count=2)
        p.line('quit')
        p.line('quit')
        self.assertEqual('0\n', wait_file('/tmp/rc'))
        self.assertTrue(line_mode(wait_file('/tmp/stty.after')))

    def test_a_line_of_1024_characters_ends_the_console(self):
        self.pane = Pane('sh -c \'%s; echo $? > /tmp/rc; stty -a > /tmp/stty.after\'' % CONSOLE)
        p = self.pane
        p.wait_for('TV $')
        p.line('x' * 1023)
        p.wait_for('Error:Illegal Command.')
        p.line('x' * 1024)
        p.wait_for('Error:m_strInbuffer too large')
        self.assertEqual('0\n', wait_file('/tmp/rc'))
        self.assertTrue(line_mode(wait_file('/tmp/stty.after')))

    # The parent is a shell without job control, which restores nothing itself.
    def test_interrupt_ends_it_at_once_with_the_terminal_restored(self):
        best = None
        for _ in range(3):
            for name in ('/tmp/stty.after', '/tmp/end'):
                if os.path.exists(name):
                    os.unlink(name)
            self.pane = Pane('sh -c \'trap "" INT; %s; date +%%s.%%N > /tmp/end; stty -a > /tmp/stty.after\'' % CONSOLE)
            self.pane.wait_for('TV $')
            self.pane.line('audio')
            self.pane.wait_for('audio@TV $')
            start = time.time()
            self.pane.keys('C-c')
            took = float(wait_file('/tmp/end')) - start
            self.assertTrue(line_mode(wait_file('/tmp/stty.after')))
            best = took if best is None else min(best, took)
            self.pane.close()
            if best < 0.1:
                break
        self.assertLess(best, 0.1)

    # bash puts its own settings back when a job stops; dash leaves the terminal as the job did.
    def test_suspend_and_resume_under_job_control_shells(self):
        # Without line editing the shells read in line mode, so their settings show.
        for shell in ('bash --norc --noprofile --noediting -i', 'dash -i'):
            with self.subTest(shell):
                self.suspend_and_resume('env PS1="sh> " ' + shell)
                self.pane.close()

    def suspend_and_resume(self, shell):
        self.pane = Pane(shell)
        p = self.pane
        p.wait_for('sh> ')
        p.line(CONSOLE)
        p.wait_for('TV $')
        p.line('audio')
        p.wait_for('audio@TV $')
        p.keys('C-z')
        p.wait_for('Stopped')
        self.assertTrue(line_mode(p.stty()), p.stty())  # the shell gets its terminal back
        p.line('fg')
        p.wait_for('audio@TV $', count=2)
        time.sleep(0.5)
        self.assertEqual(2, p.text().count('audio@TV $'), p.text())  # resumed once, not again and again
        deadline = time.monotonic() + 10
        while not raw_mode(p.stty()) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(raw_mode(p.stty()), p.stty())
        p.line('getvol 1')
        p.wait_for('volume:30')
        self.assertIn('audio@TV $getvol 1\n', p.text())  # typed keys echoed once
        p.line('quit')
        p.line('quit')
        p.wait_for('sh> ', count=3)
        self.assertTrue(line_mode(p.stty()))

    # The device's own tables, every para and print letter, answered by the middleware.
    def test_device_tables_through_the_middleware(self):
        console = Console()
        try:
            for line in ('picture', 'setctp -5 123456789012 1e3 2.5 h\u00e9llo', 'getctp', 'system', 'bootver'):
                console.send(line)
            console.wait_for('mode:-5\tstamp:123456789012\tgain:1000.000000\toffset:        2.500000\t'
                             'name:h\u00e9llo\t\n')
            console.wait_for('version:KVSIM-BOOT-1.0\t\n')
            console.send('q')
            console.send('q')
            self.assertEqual(0, console.proc.wait(10))
        finally:
            console.close()

    # A console that cannot map its page ends at once and leaves the terminal as it found it.
    def test_an_early_end_restores_the_terminal(self):
        if os.path.lexists('/data/vendor/.tv'):
            os.unlink('/data/vendor/.tv')
        os.symlink('/data/vendor/elsewhere', '/data/vendor/.tv')
        try:
            self.pane = Pane('sh -c \'%s; echo $? > /tmp/rc; stty -a > /tmp/stty.after\'' % CONSOLE)
            self.assertEqual('0\n', wait_file('/tmp/rc'))
            after = wait_file('/tmp/stty.after')
            self.assertTrue(line_mode(after), after + self.pane.text())
            self.pane.wait_for("can't open swap file /data/vendor/.tv, errno = 40")
            self.assertFalse(os.path.lexists('/data/vendor/elsewhere'))
        finally:
            os.unlink('/data/vendor/.tv')

    def test_input_from_a_pipe_leaves_the_terminal_alone(self):
        self.pane = Pane('sh -c \'stty -echo; stty -a > /tmp/stty.before; printf "help\\nq\\n" | %s; '
                         'echo $? > /tmp/rc; stty -a > /tmp/stty.after\'' % CONSOLE)
        self.assertEqual('0\n', wait_file('/tmp/rc'))
        self.assertEqual(wait_file('/tmp/stty.before'), wait_file('/tmp/stty.after'))
        self.pane.wait_for('======= Command ============== Description ============')
        self.pane.wait_for('audio')


if __name__ == '__main__':
    unittest.main(verbosity=2)
