"""A patch server run by an attacker, in the test's own process: it speaks the stream protocol
only as far as it likes. It sends the go-ahead, reads the patcher's version, names the file it was
told to (at the size it was told to), and then either drops the connection or reads the resume
offset and sends its bytes from there. Every connection is counted, with what the patcher sent."""

import socket
import struct
import threading


class HostilePatchServer:
    def __init__(self, name="", size=None, data=b"", version=101, drop=False, reply=None):
        """`reply`: bytes sent in reply to the version instead of the file header (a refusal, a
        malformed reply); the connection is then held until the patcher closes it."""
        self.name = name.encode("latin-1") if isinstance(name, str) else name
        self.reply = reply
        self.data = data
        self.size = len(data) if size is None else size
        self.version = version
        self.drop = drop
        self.received = []  # per connection: the bytes the patcher sent
        self._lock = threading.Lock()
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        # Closing a socket does not wake an accept on Linux: the loop looks up now and then.
        self._listener.settimeout(0.1)
        self.port = self._listener.getsockname()[1]
        self._stopping = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    @property
    def address(self):
        return f"127.0.0.1:{self.port}"

    @property
    def connections(self):
        with self._lock:
            return len(self.received)

    def header(self):
        return struct.pack(">IIH", self.version, self.size, len(self.name)) + self.name

    def stop(self):
        self._stopping = True
        self._thread.join(10)
        self._listener.close()

    def _serve(self):
        while not self._stopping:
            try:
                peer, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._talk, args=(peer,), daemon=True).start()

    def _talk(self, peer):
        with self._lock:
            self.received.append(b"")
            index = len(self.received) - 1
        try:
            peer.settimeout(30)
            peer.sendall(b"\x01")
            self._note(index, self._read(peer, 4))
            if self.reply is not None:
                peer.sendall(self.reply)
                while peer.recv(4096):
                    pass
                return
            peer.sendall(self.header())
            if self.drop:
                return
            offset = self._read(peer, 4)
            self._note(index, offset)
            if len(offset) == 4:
                start = struct.unpack(">I", offset)[0]
                peer.sendall(self.data[start:self.size])
                # Held until the patcher closes it, however long it waits for the rest.
                peer.settimeout(None)
                while peer.recv(4096):
                    pass
        except OSError:
            pass
        finally:
            peer.close()

    def _note(self, index, data):
        with self._lock:
            self.received[index] += data

    @staticmethod
    def _read(peer, count):
        data = b""
        while len(data) < count:
            chunk = peer.recv(count - len(data))
            if not chunk:
                break
            data += chunk
        return data
