#!/usr/bin/env python3
"""Inputs of the archive figures beyond the small zips.

  make_archive_fixtures.py dumps DIR COUNT DISTINCT
      DIR/ff and DIR/random: COUNT one-member zips (deflated) of 2 MiB dumps,
      dumps padded with 0xFF and dumps of pseudo-random bytes; DIR/ff-plain
      and DIR/random-plain the same dumps as plain files. DISTINCT different
      files of each kind are written, the others are hard links to them, so
      the inputs fit on the disk; each list (DIR/KIND.list) names its files
      separated by zero bytes.
  make_archive_fixtures.py members DIR
      DIR/m5k.zip (5,000 members) and DIR/m70k.zip (70,000 members) of 1 KiB
      dumps, and DIR/m5k.list (200 times m5k.zip), DIR/m70k.list (100 times
      m70k.zip).
"""
import os
import random
import sys
import zipfile

DUMP = 2 << 20


def header(i):
    h = bytearray(64)
    h[0:28] = b"bench dump, no game data    "
    h[0x1C:0x20] = (0x200000).to_bytes(4, "little")
    title = b"BENCH %05d" % (i % 100000)
    h[0x24:0x24 + len(title)] = title
    h[0x20:0x22] = (i % 65536).to_bytes(2, "little")
    h[0x23] = 0x10
    return bytes(h)


def write_list(path, names):
    with open(path, "wb") as out:
        for name in names:
            out.write(name.encode() + b"\0")


def dumps(directory, count, distinct):
    rng = random.Random(24)
    noise = rng.randbytes(DUMP + distinct)
    for kind in ("ff", "random"):
        zips, plains = os.path.join(directory, kind), os.path.join(directory, kind + "-plain")
        os.makedirs(zips, exist_ok=True)
        os.makedirs(plains, exist_ok=True)
        zip_names, plain_names = [], []
        for i in range(count):
            zip_name, plain_name = "%s/%05d.zip" % (zips, i), "%s/%05d.ngp" % (plains, i)
            if i < distinct:
                body = b"\xff" * (DUMP - 64) if kind == "ff" else noise[i:i + DUMP - 64]
                dump = header(i) + body
                with open(plain_name, "wb") as out:
                    out.write(dump)
                with zipfile.ZipFile(zip_name, "w", zipfile.ZIP_DEFLATED) as z:
                    z.writestr("game.ngp", dump)
            else:
                os.link("%s/%05d.zip" % (zips, i % distinct), zip_name)
                os.link("%s/%05d.ngp" % (plains, i % distinct), plain_name)
            zip_names.append(zip_name)
            plain_names.append(plain_name)
        write_list(os.path.join(directory, kind + ".list"), zip_names)
        write_list(os.path.join(directory, kind + "-plain.list"), plain_names)


def members(directory):
    for count, name, names in ((5000, "m5k", 200), (70000, "m70k", 100)):
        path = os.path.join(directory, name + ".zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(count):
                z.writestr("d%04d/game%05d.ngp" % (i // 100, i), header(i) + bytes(1024 - 64))
        write_list(os.path.join(directory, name + ".list"), [path] * names)


if __name__ == "__main__":
    if sys.argv[1] == "dumps":
        dumps(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        members(sys.argv[2])
