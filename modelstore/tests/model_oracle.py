#!/usr/bin/env python3
"""Model files read and written from the byte layout alone, as an outside
check of the model store.

  model_oracle.py dump FILE          records in the model file tool's dump format
  model_oracle.py header FILE        the header words as name=value lines
  model_oracle.py build VERSION OUT [MODELID]
                                     a small model made by hand: two nodes, a
                                     link, a text, a freed node and its freed
                                     base list (versions 132 and 133 with the
                                     reserved word 12345678)
"""
import struct
import sys

WORDS = ["nodes", "links", "firstNode", "firstLink", "modelId", "lastNode", "lastLink",
         "freeBaseLists", "freeNodes", "freeLinks", "freeTexts", "root", "firstBNode",
         "lastBNode", "freeBNodes", "soundDirectory"]


def layout(version):
    """(header size, offset of the reserved word or None, offset of the words, word count)"""
    if version >= 132:
        return 75, 7, 11, 16
    if version == 131:
        return 71, None, 7, 16
    return 67, None, 7, 15


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def header(b):
    version = u16(b, 5)
    size, reserved_at, words_at, count = layout(version)
    h = {"signature": b[0:5].decode("latin-1"), "version": version, "size": size,
         "reserved": u32(b, reserved_at) if reserved_at else 0}
    for i, name in enumerate(WORDS):
        h[name] = u32(b, words_at + 4 * i) if i < count else 0
    return h


def prefix(b, at):
    return u16(b, at), u32(b, at + 2), u32(b, at + 6)


def quoted(text):
    out = '"'
    for c in text:
        if c in (0x22, 0x5C):
            out += "\\" + chr(c)
        elif c < 0x20 or c == 0x7F:
            out += "\\x%02X" % c
        else:
            out += chr(c)
    return out + '"'


def dump(b):
    h = header(b)
    lines = []
    node = h["firstNode"]
    while node:
        size, prev, nxt = prefix(b, node)
        text, flags, first_in, first_out, cls = struct.unpack_from("<5I", b, node + 10)
        lines.append("node %X: flags %X text %X in %X out %X class %X"
                     % (node, flags, text, first_in, first_out, cls))
        if not flags & 0x40000008:
            t = text
            while t:
                tsize, tprev, tnext = prefix(b, t)
                body = b[t + 10:t + 10 + tsize]
                owner = u32(body, 0)
                kind = body[4] - 128 if body[4] > 128 else body[4]
                at = 9 if kind == 3 else 5
                language = u32(body, 5) if kind == 3 else 0
                chars = body[at:body.index(0, at)]
                lines.append("  text %X: node %X kind %d language %X prev %X next %X size %d %s"
                             % (t, owner, body[4], language, tprev, tnext, tsize, quoted(chars)))
                t = tnext
        node = nxt
    link = h["firstLink"]
    while link:
        size, prev, nxt = prefix(b, link)
        w = struct.unpack_from("<7I", b, link + 10)
        lines.append("link %X: flags %X class %X qualifier %X tail %X head %X nextIn %X nextOut %X"
                     % ((link,) + w))
        link = nxt
    for what, word in (("node", "freeNodes"), ("link", "freeLinks"), ("text", "freeTexts"),
                       ("base list", "freeBaseLists"), ("B+tree node", "freeBNodes")):
        at = h[word]
        while at:
            size, prev, nxt = prefix(b, at)
            lines.append("free %s %X: size %d next %X" % (what, at, size, nxt))
            at = nxt
    return lines


def record(size, prev, nxt, body):
    body = body + bytes(size - len(body))
    return struct.pack("<HII", size, prev & 0xFFFFFFFF, nxt & 0xFFFFFFFF) + body


def build(version, model_id):
    size, reserved_at, words_at, count = layout(version)
    a = size            # node A
    bb = a + 30         # node B
    link = bb + 30      # link A -> B
    text = link + 38    # text of A: "topNode"
    freed = text + 10 + 13  # a freed node record
    bases = freed + 30  # a freed base-list record of body size 12
    end = bases + 22
    records = b"".join([
        record(20, 0, bb, struct.pack("<5I", text, 0x80000001, 0, link, 0)),
        record(20, a, 0, struct.pack("<5I", 0, 0x80000001, link, 0, a)),
        record(28, 0, 0, struct.pack("<7I", 0x10F00, bb, 0, a, bb, 0, 0)),
        record(13, 0, 0, struct.pack("<IB", a, 1) + b"topNode\0"),
        # freeing leaves the body: the node had flags 0xC00001 and its base list
        record(20, -1, 0, struct.pack("<5I", 0, 0xC00001, 0, 0, bases)),
        record(12, -1, 0, struct.pack("<HII", 2, a, bb)),
    ])
    words = {"nodes": 2, "links": 1, "firstNode": a, "firstLink": link, "modelId": model_id,
             "lastNode": bb, "lastLink": link, "freeNodes": freed, "freeBaseLists": bases}
    head = bytearray(size)
    head[0:5] = b"VARN3"
    struct.pack_into("<H", head, 5, version)
    if reserved_at and version < 134:
        struct.pack_into("<I", head, reserved_at, 0x12345678)
    for i, name in enumerate(WORDS[:count]):
        struct.pack_into("<I", head, words_at + 4 * i, words.get(name, 0))
    data = bytes(head) + records
    assert len(data) == end
    return data


def main():
    if len(sys.argv) >= 3 and sys.argv[1] in ("dump", "header"):
        b = open(sys.argv[2], "rb").read()
        if sys.argv[1] == "dump":
            print("\n".join(dump(b)))
        else:
            for name, value in header(b).items():
                print("%s=%s" % (name, value))
        return 0
    if len(sys.argv) >= 4 and sys.argv[1] == "build":
        model_id = int(sys.argv[4], 0) if len(sys.argv) > 4 else 0x72F758B1
        open(sys.argv[3], "wb").write(build(int(sys.argv[2]), model_id))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
