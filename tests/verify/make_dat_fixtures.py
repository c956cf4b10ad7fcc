#!/usr/bin/env python3
"""Writes a small audited collection into a directory (default: the current
one): dumps, a zip holding one of them, and catalogues of them in both DAT
forms, pocket.xml and pocket.dat, which describe the same games:

  verified.ngp     "Fish & Chips (Europe) (Rev 1)", status verified
  baddump.ngp      "Bad <Dump> (Japan)", status baddump
  plain.ngp        "Caf\u00e9 \u30dd (World)", no status (good)
  twin_a.ngp, twin_b.ngp
                   "Twin A", "Twin B": the same size and CRC-32, other SHA-1
  twin_c.ngp       the same size and CRC-32 again, in no catalogue
  two_1.ngp, two_2.ngp
                   the two ROMs of "Two ROMs"
  nodump.ngp       the digests of a nodump entry of "No Dump"
  stranger.ngp     in no catalogue
  set.zip          plain.ngp stored as set.zip/plain.ngp
  big.ngp.gz       a 2 Mbit dump, "BIG", in a gzip stream (which records no
                   size), in no catalogue
  "Never Seen (USA)" has a ROM no file here holds.

other.dat is a second catalogue in the text form with no header name (its
system is then its file name), holding only "Plain Again" (plain.ngp's
digests) and a game not seen. The output is deterministic."""

import argparse
import gzip
import hashlib
import os
import random
import zipfile
import zlib

SYSTEM = "Pocket Test"


def header(title, catalogue):
    """64 header bytes that the inspector accepts (colour, version 1)."""
    preamble = b"romid test dump, no game!!!!"[:28]
    title = title.encode("ascii")[:12].ljust(12, b"\0")
    return (preamble + (0x200000).to_bytes(4, "little") + catalogue.to_bytes(2, "little")
            + bytes([1, 0x10]) + title + bytes(16))


def dump(title, catalogue, size, seed):
    rng = random.Random(seed)
    return header(title, catalogue) + bytes(rng.getrandbits(8) for _ in range(size - 64))


def force_crc(data, at, target):
    """data with the four bytes at offset at chosen so that its CRC-32 is
    target (CRC-32 is affine over GF(2) in the input bits, so 32 bits solve
    it)."""
    base = bytearray(data)
    base[at:at + 4] = bytes(4)
    zero = zlib.crc32(base)
    columns = []
    for bit in range(32):
        trial = bytearray(base)
        trial[at + bit // 8] ^= 1 << (bit % 8)
        columns.append(zlib.crc32(trial) ^ zero)
    # Gaussian elimination: rows are (column, bit mask).
    rows = [(columns[bit], 1 << bit) for bit in range(32)]
    solution_rows = []
    for pivot in range(31, -1, -1):
        index = next((i for i, (value, _) in enumerate(rows) if value >> pivot & 1), None)
        if index is None:
            continue
        row = rows.pop(index)
        rows = [(v ^ row[0], m ^ row[1]) if v >> pivot & 1 else (v, m) for v, m in rows]
        solution_rows = [(v ^ row[0], m ^ row[1]) if v >> pivot & 1 else (v, m)
                         for v, m in solution_rows]
        solution_rows.append(row)
    want = target ^ zero
    patch = 0
    for value, mask in solution_rows:
        top = value.bit_length() - 1
        if want >> top & 1:
            want ^= value
            patch ^= mask
    assert want == 0, "no solution"
    base[at:at + 4] = patch.to_bytes(4, "little")
    assert zlib.crc32(base) == target
    return bytes(base)


def digests(data):
    return {"size": len(data), "crc": "%08x" % zlib.crc32(data),
            "md5": hashlib.md5(data).hexdigest(), "sha1": hashlib.sha1(data).hexdigest(),
            "sha256": hashlib.sha256(data).hexdigest()}


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def write_xml(path, system, games):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<!DOCTYPE datafile PUBLIC "-//ROM catalogue//DTD Datafile//EN" '
             '"http://example.org/datafile.dtd">',
             "<datafile>", "\t<header>", "\t\t<name>%s</name>" % xml_escape(system),
             "\t\t<description>%s (test)</description>" % xml_escape(system), "\t</header>"]
    for game, roms in games:
        lines.append('\t<game name="%s">' % xml_escape(game))
        lines.append("\t\t<description>%s</description>" % xml_escape(game))
        for name, d, status, fields in roms:
            attributes = ['name="%s"' % xml_escape(name), 'size="%d"' % d["size"]]
            attributes += ['%s="%s"' % (f, d[f]) for f in fields]
            if status:
                attributes.append('status="%s"' % status)
            lines.append("\t\t<rom %s/>" % " ".join(attributes))
        lines.append("\t</game>")
    lines.append("</datafile>")
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def write_text(path, system, games):
    lines = []
    if system:
        lines += ["clrmamepro (", '\tname "%s"' % system, '\tdescription "%s (test)"' % system,
                  '\tversion "1"', ")", ""]
    for game, roms in games:
        lines += ["game (", '\tname "%s"' % game, '\tdescription "%s"' % game]
        for name, d, status, fields in roms:
            parts = ['name "%s"' % name, "size %d" % d["size"]]
            parts += ["%s %s" % (f, d[f].upper() if f == "crc" else d[f]) for f in fields]
            if status:
                parts.append("flags %s" % status)
            lines.append("\trom ( %s )" % " ".join(parts))
        lines += [")", ""]
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("directory", nargs="?", default=".",
                        help="where to write the collection (created if missing; default: .)")
    out = parser.parse_args().directory
    os.makedirs(out, exist_ok=True)
    every = ["crc", "md5", "sha1", "sha256"]
    files = {
        "verified.ngp": dump("FISH", 1, 4096, 1),
        "baddump.ngp": dump("BAD", 2, 2048, 2),
        "plain.ngp": dump("CAFE", 3, 1024, 3),
        "twin_a.ngp": dump("TWIN", 4, 1024, 4),
        "two_1.ngp": dump("TWO", 6, 512, 6),
        "two_2.ngp": dump("TWO", 7, 512, 7),
        "nodump.ngp": dump("NODUMP", 8, 512, 8),
        "stranger.ngp": dump("STRANGER", 9, 512, 9),
    }
    twin_crc = zlib.crc32(files["twin_a.ngp"])
    for name, seed in (("twin_b.ngp", 5), ("twin_c.ngp", 10)):
        other = bytearray(dump("TWIN", 4, 1024, seed))
        files[name] = force_crc(bytes(other), 500, twin_crc)
    never = dump("NEVER", 11, 512, 11)
    d = {name: digests(data) for name, data in files.items()}

    games = [
        ("Fish & Chips (Europe) (Rev 1)", [("fish.ngp", d["verified.ngp"], "verified", every)]),
        ("Bad <Dump> (Japan)", [("bad.ngp", d["baddump.ngp"], "baddump", ["crc", "md5", "sha1"])]),
        ("Caf\u00e9 \u30dd (World)", [("caf\u00e9.ngp", d["plain.ngp"], "", ["crc", "sha1"])]),
        ("Twin A", [("twin a.ngp", d["twin_a.ngp"], "", ["crc", "sha1"])]),
        ("Twin B", [("twin b.ngp", d["twin_b.ngp"], "verified", ["crc", "sha1"])]),
        ("Two ROMs", [("two.u1", d["two_1.ngp"], "", ["crc", "md5"]),
                      ("two.u2", d["two_2.ngp"], "", ["crc", "md5"])]),
        ("No Dump", [("nodump.ngp", d["nodump.ngp"], "nodump", ["crc", "sha1"])]),
        ("Never Seen (USA)", [("never.ngp", digests(never), "", every)]),
    ]
    write_xml(os.path.join(out, "pocket.xml"), SYSTEM, games)
    write_text(os.path.join(out, "pocket.dat"), SYSTEM, games)
    write_text(os.path.join(out, "other.dat"), "",
               [("Plain Again", [("plain.ngp", d["plain.ngp"], "", ["crc", "sha1"])]),
                ("Other Never", [("never.ngp", digests(never), "", ["crc"])])])

    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "big.ngp.gz"), "wb") as f:
        f.write(gzip.compress(dump("BIG", 12, 2 * 131072, 12), mtime=0))
    with zipfile.ZipFile(os.path.join(out, "set.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        info = zipfile.ZipInfo("plain.ngp", date_time=(2000, 1, 1, 0, 0, 0))
        z.writestr(info, files["plain.ngp"], zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
