#!/usr/bin/env python3
"""A stand-in for the Debugger program, for the tests of the debug link.

It publishes a window of class "DebuggerWClass" the way the window core
does (an endpoint of the runtime folder: "debuggerwclass.sock", a SEQPACKET
socket, owned through a lock on "debuggerwclass.lock"), answers the
messages the server sends, and reads each record from the shared-memory
object "DebugObject_SM_MEM" (header 152 bytes, then the record). The
server writes a record before it sends the message and waits for the
answer before it writes the next, so the record is read here without
taking the object's lock. One line per message goes to $FAKE_DEBUGGER_LOG:
  TEXT <text> | VARIABLE <name>=<value> | SOURCE <module> <path> |
  LINE <module> <line> | CLEAR | RESET <module> | TIME | CLOSE
With $FAKE_DEBUGGER_HANG set it logs HUNG for a record and never answers.
"""
import fcntl
import mmap
import os
import socket
import struct
import sys
import time

RECORD = 1025
WM_SYSCOMMAND = 0x112
SC_CLOSE = 0xF060


def text(area, at, width):
    raw = area[at:at + width + 1]
    return raw.split(b"\0", 1)[0].decode("latin-1")


def describe(area):
    kind = struct.unpack_from("<i", area, 0)[0]
    if kind == 1:
        return "TEXT " + text(area, 4, 512)
    if kind == 2:
        return "VARIABLE %s=%s" % (text(area, 4, 40), text(area, 45, 256))
    if kind == 3:
        return "SOURCE %d %s" % (struct.unpack_from("<i", area, 4)[0], text(area, 8, 255))
    if kind == 4:
        return "LINE %d %d" % struct.unpack_from("<ii", area, 4)
    return "KIND %d" % kind


def main():
    folder = os.environ["VARN_RUNTIME_DIR"].rstrip("/")
    log = open(os.environ["FAKE_DEBUGGER_LOG"], "a", buffering=1)
    hang = bool(os.environ.get("FAKE_DEBUGGER_HANG"))
    lock = open(os.path.join(folder, "debuggerwclass.lock"), "a")
    fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    path = os.path.join(folder, "debuggerwclass.sock")
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    listener.bind(path)
    listener.listen(16)
    while True:
        peer, _ = listener.accept()
        while True:
            packet = peer.recv(16)
            if len(packet) != 16:
                break
            kind, message, wparam, _ = struct.unpack("<IIiI", packet)
            if kind == 3:  # the window's state: it exists and is visible
                peer.send(struct.pack("<i", 1 | 8 | 16))
                continue
            if kind != 1:
                continue
            if message == RECORD:
                if hang:
                    log.write("HUNG\n")
                    time.sleep(3600)
                with open(os.path.join(folder, "DebugObject_SM_MEM"), "r+b") as f:
                    area = mmap.mmap(f.fileno(), 0)[152:]
                log.write(describe(area) + "\n")
            elif message == 1026:
                log.write("CLEAR\n")
            elif message == 1027:
                log.write("RESET %d\n" % wparam)
            elif message == 1028:
                log.write("TIME\n")
            elif message == WM_SYSCOMMAND and (wparam & 0xFFF0) == SC_CLOSE:
                log.write("CLOSE\n")
                peer.send(struct.pack("<i", 0))
                os.unlink(path)
                return
            peer.send(struct.pack("<i", 1))


if __name__ == "__main__":
    main()
