"""A small D-Bus client for the tests in real desktops: method calls on a
bus given by its address, a bus name owned, and file descriptors handed
over, in Python alone.

The desktops' own test interfaces need a connection of the test's own that
lives as long as the test (a remote-desktop session ends with the
connection that made it, and a screenshot is taken only for the connection
that owns a given name), and one of them writes into a pipe handed over with
the call: neither fits the command-line tools, and the Python bindings of
the bus library belong to the system's interpreter, which need not be the
one running the tests.

Values: D-Bus types map to Python as usual (strings, ints, floats, bools,
lists, dicts, tuples for structs). A variant to send is a Variant(signature,
value); a received variant is unwrapped to its value. A file descriptor to
send is a Fd(number).
"""

import os
import select
import socket
import struct
import time

METHOD_CALL, METHOD_RETURN, ERROR, SIGNAL = 1, 2, 3, 4
_FIELD_PATH, _FIELD_INTERFACE, _FIELD_MEMBER, _FIELD_ERROR_NAME = 1, 2, 3, 4
_FIELD_REPLY_SERIAL, _FIELD_DESTINATION, _FIELD_SENDER, _FIELD_SIGNATURE = 5, 6, 7, 8
_FIELD_UNIX_FDS = 9
_NO_REPLY_EXPECTED = 1

_ALIGNMENT = {"y": 1, "b": 4, "n": 2, "q": 2, "i": 4, "u": 4, "x": 8, "t": 8, "d": 8,
              "h": 4, "s": 4, "o": 4, "g": 1, "a": 4, "(": 8, "{": 8, "v": 1}
_FIXED = {"y": "B", "b": "I", "n": "h", "q": "H", "i": "i", "u": "I", "x": "q", "t": "Q",
          "d": "d", "h": "I"}


class DBusError(Exception):
    def __init__(self, name, text):
        super().__init__(f"{name}: {text}")
        self.name = name


class Variant:
    def __init__(self, signature, value):
        self.signature = signature
        self.value = value


class Fd:
    def __init__(self, number):
        self.number = number


def _split(signature):
    """The complete types of a signature, one by one."""
    types, i = [], 0
    while i < len(signature):
        end = _type_end(signature, i)
        types.append(signature[i:end])
        i = end
    return types


def _type_end(signature, i):
    c = signature[i]
    if c == "a":
        return _type_end(signature, i + 1)
    if c in "({":
        close = ")" if c == "(" else "}"
        i += 1
        while signature[i] != close:
            i = _type_end(signature, i)
        return i + 1
    return i + 1


class _Writer:
    def __init__(self):
        self.data = bytearray()
        self.fds = []

    def pad(self, alignment):
        self.data += b"\0" * (-len(self.data) % alignment)

    def write(self, signature, value):
        c = signature[0]
        self.pad(_ALIGNMENT[c])
        if c == "h":
            self.fds.append(value.number)
            self.data += struct.pack("<I", len(self.fds) - 1)
        elif c in _FIXED:
            self.data += struct.pack("<" + _FIXED[c], int(value) if c == "b" else value)
        elif c in "so":
            text = value.encode()
            self.data += struct.pack("<I", len(text)) + text + b"\0"
        elif c == "g":
            text = value.encode()
            self.data += bytes([len(text)]) + text + b"\0"
        elif c == "v":
            self.write("g", value.signature)
            self.write(value.signature, value.value)
        elif c == "(":
            for inner, item in zip(_split(signature[1:-1]), value):
                self.write(inner, item)
        elif c == "a":
            element = signature[1:]
            self.data += b"\0\0\0\0"
            length_at = len(self.data) - 4
            self.pad(_ALIGNMENT[element[0]])
            start = len(self.data)
            if element[0] == "{":
                key, item = _split(element[1:-1])
                for k, v in value.items():
                    self.pad(8)
                    self.write(key, k)
                    self.write(item, v)
            else:
                for item in value:
                    self.write(element, item)
            self.data[length_at:length_at + 4] = struct.pack("<I", len(self.data) - start)
        else:
            raise ValueError(f"type {signature} is not handled")


class _Reader:
    def __init__(self, data, offset=0):
        self.data = data
        self.pos = offset

    def align(self, alignment):
        self.pos += -self.pos % alignment

    def read(self, signature):
        c = signature[0]
        self.align(_ALIGNMENT[c])
        if c in _FIXED:
            fmt = "<" + _FIXED[c]
            (value,) = struct.unpack_from(fmt, self.data, self.pos)
            self.pos += struct.calcsize(fmt)
            return bool(value) if c == "b" else value
        if c in "sog":
            if c == "g":
                length = self.data[self.pos]
                self.pos += 1
            else:
                (length,) = struct.unpack_from("<I", self.data, self.pos)
                self.pos += 4
            text = bytes(self.data[self.pos:self.pos + length]).decode()
            self.pos += length + 1
            return text
        if c == "v":
            return self.read(self.read("g"))
        if c == "(":
            return tuple(self.read(inner) for inner in _split(signature[1:-1]))
        if c == "a":
            (length,) = struct.unpack_from("<I", self.data, self.pos)
            self.pos += 4
            element = signature[1:]
            self.align(_ALIGNMENT[element[0]])
            end = self.pos + length
            if element[0] == "{":
                key, item = _split(element[1:-1])
                result = {}
                while self.pos < end:
                    self.align(8)
                    k = self.read(key)
                    result[k] = self.read(item)
                return result
            result = []
            while self.pos < end:
                result.append(self.read(element))
            return result
        raise ValueError(f"type {signature} is not handled")


class Connection:
    """One connection to the bus at address (unix:path=... or
    unix:abstract=...), authenticated as the calling process's user."""

    def __init__(self, address, timeout=30):
        self.timeout = timeout
        self._serial = 0
        self._buffer = b""
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.settimeout(timeout)
        self._sock.connect(self._socket_address(address))
        self._authenticate()
        self.unique_name = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "Hello")

    @staticmethod
    def _socket_address(address):
        for part in address.split(";"):
            transport, _, params = part.partition(":")
            if transport != "unix":
                continue
            values = dict(p.split("=", 1) for p in params.split(",") if "=" in p)
            if "path" in values:
                return values["path"]
            if "abstract" in values:
                return "\0" + values["abstract"]
        raise ValueError(f"no unix socket in the bus address {address}")

    def _line(self):
        while b"\r\n" not in self._buffer:
            chunk = self._sock.recv(4096)
            if not chunk:
                raise ConnectionError("the bus closed the connection")
            self._buffer += chunk
        line, self._buffer = self._buffer.split(b"\r\n", 1)
        return line.decode()

    def _authenticate(self):
        uid = str(os.getuid()).encode().hex()
        self._sock.sendall(b"\0AUTH EXTERNAL " + uid.encode() + b"\r\n")
        if not self._line().startswith("OK "):
            raise ConnectionError("the bus refused this user")
        self._sock.sendall(b"NEGOTIATE_UNIX_FD\r\n")
        if not self._line().startswith("AGREE_UNIX_FD"):
            raise ConnectionError("the bus takes no file descriptors")
        self._sock.sendall(b"BEGIN\r\n")

    def _send(self, kind, fields, signature="", args=(), flags=0):
        body = _Writer()
        for item_type, item in zip(_split(signature), args):
            body.write(item_type, item)
        self._serial += 1
        header_fields = [(code, Variant(sig, value)) for code, sig, value in fields]
        if signature:
            header_fields.append((_FIELD_SIGNATURE, Variant("g", signature)))
        if body.fds:
            header_fields.append((_FIELD_UNIX_FDS, Variant("u", len(body.fds))))
        header = _Writer()
        header.write("y", ord("l"))
        header.write("y", kind)
        header.write("y", flags)
        header.write("y", 1)
        header.write("u", len(body.data))
        header.write("u", self._serial)
        header.write("a(yv)", header_fields)
        header.pad(8)
        message = bytes(header.data + body.data)
        if body.fds:
            socket.send_fds(self._sock, [message], body.fds)
        else:
            self._sock.sendall(message)
        return self._serial

    def _message(self, deadline):
        """The next message from the bus: (kind, header fields, body reader,
        signature)."""
        while True:
            if len(self._buffer) >= 16:
                body_length, = struct.unpack_from("<I", self._buffer, 4)
                fields_length, = struct.unpack_from("<I", self._buffer, 12)
                header_end = 16 + fields_length + (-(16 + fields_length) % 8)
                total = header_end + body_length
                if len(self._buffer) >= total:
                    data, self._buffer = self._buffer[:total], self._buffer[total:]
                    if data[0:1] != b"l":
                        raise ConnectionError("a big-endian message")
                    reader = _Reader(data, 12)
                    fields = dict(reader.read("a(yv)"))
                    return data[1], fields, _Reader(data, header_end), \
                        fields.get(_FIELD_SIGNATURE, "")
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self._sock], [], [], remaining)[0]:
                raise TimeoutError("the bus did not answer in time")
            chunk = self._sock.recv(65536)
            if not chunk:
                raise ConnectionError("the bus closed the connection")
            self._buffer += chunk

    def call(self, destination, path, interface, member, signature="", *args, timeout=None):
        """Calls a method and returns what it returns: None for nothing, the
        value for one, a tuple for more. An error reply raises DBusError."""
        serial = self._send(METHOD_CALL, [(_FIELD_PATH, "o", path),
                                          (_FIELD_INTERFACE, "s", interface),
                                          (_FIELD_MEMBER, "s", member),
                                          (_FIELD_DESTINATION, "s", destination)],
                            signature, args)
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            kind, fields, body, reply_signature = self._message(deadline)
            if fields.get(_FIELD_REPLY_SERIAL) != serial:
                continue
            values = [body.read(t) for t in _split(reply_signature)]
            if kind == ERROR:
                raise DBusError(fields.get(_FIELD_ERROR_NAME), values[0] if values else "")
            if not values:
                return None
            return values[0] if len(values) == 1 else tuple(values)

    def own_name(self, name):
        """Takes the bus name name for this connection; fails if another
        connection has it."""
        primary_owner = 1
        reply = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "RequestName", "su", name, 4)
        if reply != primary_owner:
            raise DBusError("RequestName", f"{name} is owned by another connection")

    def name_has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", "s", name)

    def close(self):
        self._sock.close()
