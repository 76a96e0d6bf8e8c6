"""A middleware's side of the console's shared page, written from the page's layout alone:
flags byte at 0 (bit 0 request ready, bit 1 reply ready), three reserved bytes, a
little-endian uint32 size at 4, the payload at 8; parcel values are 4-byte aligned."""

import mmap
import os
import struct
import threading
import time

PAGE = 4096
PAYLOAD_MAX = PAGE - 8


def i32(v):
    return struct.pack('<i', v)


def string16(text):
    units = text.encode('utf-16-le')
    body = units + b'\0\0'
    body += b'\0' * (-len(body) % 4)
    return i32(len(units) // 2) + body


class Reader:
    """Reads parcel values back to back from a payload."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        value = struct.unpack_from(fmt, self.data, self.pos)[0]
        self.pos += size + (-size % 4)
        return value

    def string16(self):
        n = self.take('<i')
        raw = self.data[self.pos:self.pos + 2 * n]
        self.pos += 2 * n + 2
        self.pos += -self.pos % 4
        return raw.decode('utf-16-le')

    def left(self):
        return len(self.data) - self.pos


class Reply:
    """One scripted answer: payload bytes, an announced size (default: the payload's),
    a delay before answering; silent=True never answers."""

    def __init__(self, payload=b'', size=None, delay=0.0, silent=False):
        self.payload = payload
        self.size = len(payload) if size is None else size
        self.delay = delay
        self.silent = silent


class PagePeer:
    """Maps the page file once it is a whole page and answers each request with the next
    scripted Reply (the last one repeats)."""

    def __init__(self, path, replies):
        self.path = path
        self.replies = list(replies)
        self.requests = []  # the payload bytes of every request seen
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def set_replies(self, replies):
        with self._lock:
            self.replies = list(replies)

    def stop(self):
        self._stop.set()
        self._thread.join(5)

    def _map(self):
        while not self._stop.is_set():
            try:
                if os.path.getsize(self.path) >= PAGE:
                    fd = os.open(self.path, os.O_RDWR | os.O_NOFOLLOW)
                    try:
                        return mmap.mmap(fd, PAGE, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
                    finally:
                        os.close(fd)
            except OSError:
                pass
            time.sleep(0.005)
        return None

    def _serve(self):
        page = self._map()
        while page is not None and not self._stop.is_set():
            flags = page[0]
            if flags & 1 and not flags & 2:
                size = struct.unpack_from('<I', page, 4)[0]
                request = bytes(page[8:8 + min(size, PAYLOAD_MAX)])
                with self._lock:
                    self.requests.append(request)
                    reply = self.replies[0] if len(self.replies) == 1 else self.replies.pop(0)
                if reply.silent:
                    page[0] = 0  # taken, never answered
                    continue
                if reply.delay:
                    time.sleep(reply.delay)
                payload = reply.payload[:PAYLOAD_MAX]
                page[8:8 + len(payload)] = payload
                struct.pack_into('<I', page, 4, reply.size)
                page[0] = 2  # last: the reply and its size are in place
            time.sleep(0.005)
