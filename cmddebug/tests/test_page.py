"""The console against an independent page peer: the request bytes it writes and how it
takes scripted replies, good and bad."""

import os
import signal
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_driver import Console  # noqa: E402
from page_peer import PagePeer, Reader, Reply, i32, string16  # noqa: E402

PAGE_PATH = '/data/vendor/.tv'
TABLES = '/data/vendor/cust/atv/dbg'
FRAME = '=' * 27
MODS = '[t]\ncommand = t\ninstruction = 5\n'
CMDS = ('[all]\ncommand = all\nbelong module = t\ninstruction = 10\npara format = dDfFs\n'
        '[rows]\ncommand = rows\nbelong module = t\ninstruction = 11\nprint format = ds\nprint tags = id,name\n'
        '[name]\ncommand = name\nbelong module = t\ninstruction = 12\nprint format = s\nprint tags = name\n')
ROWS = i32(0) + i32(7) + string16('abc') + i32(8) + string16('xy')
ROWS_TEXT = FRAME + '\nid:7\tname:abc\t\nid:8\tname:xy\t\n' + FRAME + '\n'


class PageTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(TABLES, exist_ok=True)
        with open(TABLES + '/mods.conf', 'w') as f:
            f.write(MODS)
        with open(TABLES + '/cmds.conf', 'w') as f:
            f.write(CMDS)
        if os.path.lexists(PAGE_PATH):
            os.unlink(PAGE_PATH)
        self.peer = None
        self.console = None

    def tearDown(self):
        if self.console:
            self.console.close()
        if self.peer:
            self.peer.stop()

    def start(self, replies):
        self.peer = PagePeer(PAGE_PATH, replies)
        self.console = Console()
        self.console.send('t')
        self.console.wait_for('t@TV $')

    def run_rows(self):
        mark = self.console.mark()
        self.peer.set_replies([Reply(ROWS)])
        self.console.send('rows')
        self.console.wait_for(ROWS_TEXT, since=mark)

    def test_para_values_arrive_exactly(self):
        self.start([Reply(i32(0))])
        mark = self.console.mark()
        self.console.send('all -5 123456789012 1e3 2.5 h\u00e9llo')
        self.console.wait_for('t@TV $', since=mark)
        request = Reader(self.peer.requests[-1])
        self.assertEqual(0x10, request.take('<i'))  # instructions are hexadecimal
        self.assertEqual(-5, request.take('<i'))
        self.assertEqual(123456789012, request.take('<q'))
        self.assertEqual(1000.0, request.take('<f'))
        self.assertEqual(2.5, request.take('<d'))
        self.assertEqual('h\u00e9llo', request.string16())
        self.assertEqual(0, request.left())
        self.assertEqual(4 + 4 + 8 + 4 + 8 + 4 + 12, len(self.peer.requests[-1]))

    def test_rows_are_printed_between_frames(self):
        self.start([Reply(ROWS)])
        self.run_rows()
        self.assertNotIn('call failed', self.console.output())

    def test_scripted_replies(self):
        cases = [
            # name, command, reply, text expected after the command
            ('a size above the payload', 'rows', Reply(ROWS, size=5000),
             'reply size:5000 too large, max:4088\ncall failed'),
            ('a 2-byte under-run', 'rows', Reply(i32(0) + i32(7) + string16('abc') + i32(8) + b'\x01\x02'),
             FRAME + '\nid:7\tname:abc\t\nid:8\t\n' + FRAME + '\nreply: 2 bytes left unread\n'),
            ('a short payload', 'rows', Reply(i32(0) + b'\x01\x02'),
             FRAME + '\n' + FRAME + '\nreply: 2 bytes left unread\n'),
            ('a bogus String16 length', 'name', Reply(i32(0) + i32(0x7fffffff) + i32(0)),
             FRAME + '\n' + FRAME + '\nreply: 8 bytes left unread\n'),
            ('a non-zero status', 'rows', Reply(i32(-1) + i32(7)), 'request failure! ret:0xffffffff\ncall failed'),
            ('size 0', 'rows', Reply(b''), FRAME + '\n' + FRAME + '\n'),
        ]
        self.start([Reply(ROWS)])
        for name, command, reply, expected in cases:
            with self.subTest(name):
                mark = self.console.mark()
                self.peer.set_replies([reply])
                self.console.send(command)
                self.assertLess(self.console.wait_for(expected, since=mark), 1.0)
                self.console.wait_for('t@TV $', since=mark)
                self.run_rows()  # still usable

    def test_a_late_reply_is_awaited(self):
        self.start([Reply(ROWS, delay=1.5)])
        mark = self.console.mark()
        self.console.send('rows')
        self.assertGreater(self.console.wait_for(ROWS_TEXT, since=mark), 1.3)

    def test_a_zero_byte_page_file_is_extended(self):
        open(PAGE_PATH, 'w').close()
        self.start([Reply(ROWS)])
        self.assertIn('swap file /data/vendor/.tv held 0 bytes, extended to 4096', self.console.output())
        self.assertEqual(4096, os.path.getsize(PAGE_PATH))
        self.run_rows()

    def test_no_reply_waits_and_the_interrupt_still_ends_it(self):
        self.start([Reply(silent=True)])
        self.console.send('rows')
        time.sleep(0.5)
        self.assertIsNone(self.console.proc.poll())
        start = time.monotonic()
        self.console.proc.send_signal(signal.SIGINT)
        self.console.proc.wait(10)
        self.assertLess(time.monotonic() - start, 1.0)

    def test_help_and_quit_from_a_pipe(self):
        self.console = Console()
        self.console.send('help')
        self.console.send('q')
        self.assertEqual(0, self.console.proc.wait(10))
        self.console.wait_for('======= Command ============== Description ============\n\tt\t\t\n')


if __name__ == '__main__':
    unittest.main(verbosity=2)
