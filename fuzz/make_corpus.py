#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from
the test fixtures: the sample ROM images, the pattern and word-rule tables of
the unit tests, and a few hand-made response-file and proxy layouts in each
target's input format. Run it again after the fixtures change; the output is
deterministic."""

import hashlib
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus")

ESCAPES = {"n": 10, "t": 9, "r": 13, "v": 11, "f": 12, "a": 7, "b": 8,
           "\\": 92, "\"": 34, "'": 39, "?": 63}


def decode_literal(body):
    """The bytes of the inside of one C string literal."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif e in "01234567":
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        else:
            out.append(ESCAPES.get(e, ord(e)))
            i += 2
    return bytes(out)


LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def leading_literals(line):
    """The row's leading string fields: each field is one or more adjacent
    literals; fields are separated by commas."""
    fields = []
    rest = line.strip()
    if rest.startswith("{"):
        rest = rest[1:]
    while True:
        rest = rest.lstrip()
        if rest.startswith("std::string("):
            rest = rest[len("std::string("):]
        m = LITERAL.match(rest)
        if not m:
            return fields
        value = b""
        while m:
            value += decode_literal(m.group(1))
            rest = rest[m.end():].lstrip()
            m = LITERAL.match(rest)
        fields.append((value, rest))
        if not rest.startswith(","):
            return fields
        rest = rest[1:]


def write(target, data):
    directory = os.path.join(OUT, target)
    os.makedirs(directory, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def header_seeds():
    samples = os.path.join(ROOT, "samples")
    for name in sorted(os.listdir(samples)) if os.path.isdir(samples) else []:
        if name.endswith(".ngp"):
            with open(os.path.join(samples, name), "rb") as f:
                data = f.read(64 + 16)
            write("header_fuzz", data)
            write("header_fuzz", data[:64] + b"%s%n%d.ngp")
    header = bytearray(64)
    header[28:32] = struct.pack("<I", 0x200000)
    header[32:34] = struct.pack("<H", 258)
    header[34] = 1
    header[35] = 0x10
    header[36:42] = b"PUZZLE"
    for length in (0, 27, 28, 35, 36, 47, 48, 63, 64):
        write("header_fuzz", bytes(header[:length]))


def pattern_seeds():
    flags = {"0": 0, "kNoEsc": 1, "kPath": 2, "kCase": 8}
    with open(os.path.join(ROOT, "src", "cmdline", "pattern_test.cc"), encoding="latin-1") as f:
        for line in f:
            fields = leading_literals(line)
            if len(fields) < 2:
                continue
            pattern, name = fields[0][0], fields[1][0]
            rest = fields[1][1].lstrip(",").strip()
            value = 0
            for part in rest.split(",")[0].split("|"):
                value |= flags.get(part.strip(), 0)
            write("pattern_fuzz", bytes([value]) + pattern + b"\0" + name)


def word_seeds():
    with open(os.path.join(ROOT, "src", "cmdline", "arguments_test.cc"), encoding="latin-1") as f:
        for line in f:
            fields = leading_literals(line)
            if fields and ("removing" in fields[0][1] or "keeping" in fields[0][1]):
                write("words_fuzz", fields[0][0])
    for text in (b"D:\\TOOLS\\ROMID.EXE", b"romid", b"C:AVERYLONGPROGRAMNAME.EXE",
                 b"a\0b\0\0c\0", b"\"@list\" @x \"*.ngp\" '...'"):
        write("words_fuzz", text)


def response_seeds():
    layouts = [
        b"@r0 tail.ngp%%fa.ngp @r1 z.ngp%%fb.ngp \"c d.ngp\"",
        b"@r0%%f@r0 self",
        b"@r0%%f@r1 one%%f@r2 two%%f@r0 three",
        b"@r0 @r1%%fx\0y z\0@r1\0%%l",
        b"@r0 @R0 @./r0 @sub\\r1%%fword%%sinner \"quoted word\"",
        b"@r0 @r1 @missing @ @r2%%uhidden%%d%%fend\x1a",
        b"@r0%%f@r1 \"@r1\" '@r1'%%f'*.ngp' \"...\" a\\\"b",
        b"@r0%%f@r1 @r1 @r1 @r1%%f@r2 @r2 @r2%%fleaf",
        b"@r0%%f\x1a\x1a%%f",
    ]
    for layout in layouts:
        write("response_fuzz", layout)


def dos_seeds():
    def table(address, offsets):
        return b"%05x" % address + b"".join(struct.pack("<H", o) for o in offsets)

    def string(address, text):
        return b"%05x" % address + text + b"\0"

    layouts = [
        b"game.ngp \"two words\" *.ngp",
        b" \t ",
        b"!proxy 3 1000 0%%-%%" + table(0x10000, [8, 12, 20]) + b"%%" +
        string(0x10008, b"one") + b"%%" + string(0x1000c, b"\"a b\"c") + b"%%" +
        string(0x10014, b"*.ngp"),
        b"ignored tail%%2 1000 0%%" + table(0x10000, [8, 16]) + b"%%" +
        string(0x10008, b" lead") + b"%%" + string(0x10010, b"'*.x' y"),
        b"%%1 FFFF FFF0%%" + table(0x10FFE0, [0x20]),
        b"%%FFFFFFFF 0 0",
        b"%%1 2",
        b"!PROXY 1 0 0",
        b"!proxy 0 0 0 extra words",
        b"!proxy 1 10FFE 10",
        bytes([0x80 | 9]) + b"abc def gh" + bytes(128 - 11),
    ]
    for layout in layouts:
        write("dos_fuzz", layout)


def wildcard_seeds():
    tree = (b"%%fGAME.NGP%%fOther.Ngp%%fgame.ngp%%hsecret.ngp%%Hhid/in.ngp"
            b"%%ssys/in.ngp%%fsub/a.ngp%%fsub/deep/b.NGP%%dempty")
    for word in (b"*.ngp", b"*.NGP", b".../*.ngp", b"...\\*.ngp", b"...", b"sub/...",
                 b"*/*.ngp", b"c:*.ngp", b"[a-z]*.?gp", b"a*/*.ngp", b"*", b"none*",
                 b"plain.ngp", b"GAME.NGP"):
        for settings in (b"\0", b"\1", b"\2", b"\4", b"\x08", b"\x10", b"\x20", b"\xe0"):
            write("wildcard_fuzz", word + b"%%" + settings + tree)
    long_name = b"n" * 120
    write("wildcard_fuzz", b".../*%%\0%%r\x14\0" + long_name)
    write("wildcard_fuzz", b"*/*/*/*/*/*/*/*/*/*/*/*/*/*/*/*/*/*%%\0%%r\x14\0" + long_name)
    write("wildcard_fuzz", long_name * 17 + b"/*%%\0%%r\x14\0" + long_name)
    # A long run of tokens over a chain as deep as the walk buffer allows,
    # and runs of tokens among other searching components.
    write("wildcard_fuzz", b".../" * 500 + b"end%%\0%%r\xe8\x03d%%fx.ngp")
    write("wildcard_fuzz", b".../*%%\x10%%r\xb0\x04x%%r\x05\0ab")
    write("wildcard_fuzz", b".../.../a*/.../.../e*%%\0%%r\x10\0a")


def hex_seeds():
    for text in (b"", b"0", b"1F", b"ffffffff", b"123456789", b"zz", b"\x80\xff", b"A0b1C2d3E4"):
        write("hex_fuzz", text)


def archive_seeds():
    """Small archives of every kind the reader takes, deterministic (fixed
    times), each with a dump, a short member and a directory; the first
    byte of each seed is the target's mode byte."""
    import bz2
    import gzip
    import io
    import lzma
    import tarfile
    import zipfile

    dump = bytearray(256)
    dump[0:28] = b"COPYRIGHT BY SNK CORPORATION"
    dump[28:32] = struct.pack("<I", 0x200000)
    dump[35] = 0x10
    dump[36:41] = b"ALPHA"
    dump = bytes(dump)
    members = [("games/alpha.ngp", dump), ("short.bin", b"tiny"), ("readme.txt", b"hello\n")]

    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("games/", (2020, 1, 1, 0, 0, 0)), b"")
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    zipped = out.getvalue()

    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as t:
        directory = tarfile.TarInfo("games")
        directory.type = tarfile.DIRTYPE
        t.addfile(directory)
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    tarred = out.getvalue()

    for mode in (0, 1, 2):
        prefix = bytes([mode])
        write("archive_fuzz", prefix + zipped)
        write("archive_fuzz", prefix + gzip.compress(tarred, mtime=0))
        write("archive_fuzz", prefix + gzip.compress(dump, mtime=0))
    write("archive_fuzz", b"\0" + tarred)
    write("archive_fuzz", b"\0" + bz2.compress(tarred))
    write("archive_fuzz", b"\0" + lzma.compress(tarred))
    write("archive_fuzz", b"\0" + zipped[: len(zipped) // 2])
    for seed in archive_kind_seeds(dump, members):
        write("archive_fuzz", b"\0" + seed)
        write("archive_fuzz", b"\3" + seed)
    for seed in zip_directory_seeds(dump):
        write("archive_fuzz", b"\0" + seed)
        write("archive_fuzz", b"\2" + seed)


def zip_directory_seeds(dump):
    """Zips of the shapes romid's own directory reader takes from a file:
    zip64 records, data descriptors, a comment, a member longer than its
    start, a name with backslashes."""
    import io
    import zipfile

    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.bytes = bytearray()

        def writable(self):
            return True

        def write(self, data):
            self.bytes += data
            return len(data)

    noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(5000))
    seeds = []
    for zip64, comment, stream in ((True, b"", False), (False, b"TORRENTZIPPED-00000000", False),
                                   (False, b"", True)):
        out = Unseekable() if stream else io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            z.comment = comment
            for name, data, method in (("games\\alpha.ngp", dump + noise, zipfile.ZIP_DEFLATED),
                                       ("stored.bin", noise[:100], zipfile.ZIP_STORED)):
                info = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
                info.compress_type = method
                with z.open(info, "w", force_zip64=zip64) as member:
                    member.write(data)
        seeds.append(bytes(out.bytes if stream else out.getvalue()))
    return seeds


def archive_kind_seeds(dump, members):
    """The entry kinds a reader passes over or joins: a hard link and a
    directory listing carrying data, ar (no file types, a long-name table),
    cpio (newc) with a link set, and with the tools where they are, solid
    and non-solid 7z and an ISO 9660 image."""
    import bz2
    import shutil
    import subprocess
    import tempfile

    def tar_entry(name, kind, data, link=b""):
        header = bytearray(512)
        header[0:len(name)] = name
        header[100:107] = b"0000644"
        header[124:135] = b"%011o" % len(data)
        header[136:147] = b"%011o" % 1577836800
        header[156] = ord(kind)
        header[157:157 + len(link)] = link
        header[257:265] = b"ustar  \0" if kind == "D" else b"ustar\x0000"
        header[148:156] = b" " * 8
        header[148:155] = b"%06o\0" % sum(header)
        return bytes(header) + data + bytes(-len(data) % 512)

    record = b"17 path=link.ngp\n"
    linked = (tar_entry(b"alpha.ngp", "0", dump) + tar_entry(b"PaxHeader", "x", record) +
              tar_entry(b"link.ngp", "1", bytes(2048), b"alpha.ngp") +
              tar_entry(b"after.ngp", "0", dump) + bytes(1024))
    listing = tar_entry(b"dir", "D", b"Nalpha.ngp\0\0") + tar_entry(b"after.ngp", "0", dump) + bytes(1024)
    seeds = [bz2.compress(linked), linked, listing]

    long_name = b"a member name of more than sixteen bytes.ngp"
    table = long_name + b"/\n"
    ar = b"!<arch>\n" + b"//" + b" " * 46 + b"%-10d" % len(table) + b"`\n" + table
    for name, data in ((b"/0", dump), (b"short.bin/", b"tiny")):
        ar += b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name, 1577836800, 0, 0, b"644", len(data))
        ar += data + b"\n" * (len(data) % 2)
    seeds.append(ar)

    def newc(name, data, ino, links):
        fields = (ino, 0o100644, 0, 0, links, 1577836800, len(data), 0, 0, 0, 0, len(name) + 1, 0)
        head = b"070701" + b"".join(b"%08X" % f for f in fields) + name + b"\0"
        return head + bytes(-len(head) % 4) + data + bytes(-len(data) % 4)

    seeds.append(newc(b"alpha.ngp", b"", 7, 2) + newc(b"link.ngp", dump, 7, 2) +
                 newc(b"readme.txt", b"hello\n", 8, 1) + newc(b"TRAILER!!!", b"", 0, 1))

    with tempfile.TemporaryDirectory() as work:
        for name, data in members:
            path = os.path.join(work, "in", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        made = []
        if shutil.which("7z"):
            for solid in ("on", "off"):
                out = os.path.join(work, "set-%s.7z" % solid)
                subprocess.run(["7z", "a", "-bd", "-mx=1", "-ms=" + solid, out, "."],
                               cwd=os.path.join(work, "in"), check=True, stdout=subprocess.DEVNULL)
                made.append(out)
        if shutil.which("genisoimage"):
            out = os.path.join(work, "set.iso")
            subprocess.run(["genisoimage", "-quiet", "-R", "-o", out, os.path.join(work, "in")], check=True)
            made.append(out)
        for path in made:
            with open(path, "rb") as f:
                seeds.append(f.read())
    return seeds


def seven_zip_seeds():
    """7z files as the 7z command writes them (a compressed header, one
    stored as it is, solid and not, coders bound together, an encrypted
    header), and the stored headers' records alone; for the archive
    target, a non-solid 7z whose first member (zeros) is large enough to be
    passed over by opening the archive again."""
    import shutil
    import subprocess
    import struct
    import tempfile

    if not shutil.which("7z"):
        return
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "a.ngp"), "wb") as f:
            f.write(b"alpha" * 600)
        with open(os.path.join(work, "b.ngp"), "wb") as f:
            f.write(bytes(range(256)) * 8)
        os.makedirs(os.path.join(work, "e"))
        with open(os.path.join(work, "0.bin"), "wb") as f:
            f.truncate(20 << 20)
        options = (["-ms=off"], ["-ms=on"], ["-ms=off", "-mhc=off"], ["-ms=on", "-mhc=off"],
                   ["-ms=off", "-mf=BCJ2"], ["-ms=off", "-mf=BCJ2", "-mhc=off"],
                   ["-ms=off", "-m0=copy", "-mhc=off"], ["-ms=off", "-mhe=on", "-pword"])
        for number, words in enumerate(options):
            out = os.path.join(work, "set%d.7z" % number)
            subprocess.run(["7z", "a", "-bd", "-mx=1"] + words + [out, "a.ngp", "b.ngp", "e"],
                           cwd=work, check=True, stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                made = f.read()
            write("seven_zip_fuzz", b"\0" + made)
            offset, size = struct.unpack_from("<QQ", made, 12)
            write("seven_zip_fuzz", b"\1" + made[32 + offset:32 + offset + size])
        out = os.path.join(work, "large.7z")
        subprocess.run(["7z", "a", "-bd", "-mx=1", "-ms=off", out, "0.bin", "a.ngp", "b.ngp"],
                       cwd=work, check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            write("archive_fuzz", b"\0" + f.read())


def dat_seeds():
    """Software lists for the XML target, and DATs of each form packed as they
    are downloaded for the loading target."""
    import bz2
    import gzip
    import io
    import lzma
    import tarfile
    import zipfile

    crc = "crc=\"deadbeef\" sha1=\"" + "0123456789" * 4 + "\""
    software_list = (
        "<?xml version=\"1.0\"?>\n<!DOCTYPE softwarelist SYSTEM \"softwarelist.dtd\">\n"
        "<softwarelist name=\"pocket\" description=\"Pocket &amp; Co\">\n"
        "<software name=\"alpha\" cloneof=\"beta\"><description>\n Alpha (World) \n</description>"
        "<year>1999</year><info name=\"serial\" value=\"1\"/><sharedfeat name=\"a\" value=\"b\"/>"
        "<part name=\"cart\" interface=\"c\"><feature name=\"f\" value=\"v\"/>"
        "<dataarea name=\"rom\" size=\"0x200000\">\n"
        "<rom name=\"a.bin\" size=\"0x100000\" " + crc + " offset=\"0\"/>\n"
        "<rom size=\"0x100000\" offset=\"0x100000\" loadflag=\"continue\"/>\n"
        "<rom name=\"b.bin\" size=\"16\" crc=\"00000001\" status=\"baddump\"/>\n"
        "<rom name=\"c.bin\" size=\"1\" status=\"nodump\"/>\n"
        "</dataarea></part></software>\n"
        "<software name=\"beta\"><part><dataarea><rom name=\"d\" size=\"1\"/></dataarea>"
        "</part></software>\n</softwarelist>\n").encode()
    write("dat_xml_fuzz", software_list)
    write("dat_xml_fuzz", software_list.decode().encode("utf-16"))
    write("dat_xml_fuzz", b"<softwarelist name=\"x\"><software name=\"P&eacute;\"/></softwarelist>")

    datafile = ("<datafile><header><name>Sys</name></header><game name=\"g\">"
                "<rom name=\"r\" size=\"1\" " + crc + "/></game></datafile>\n").encode()
    text = b"clrmamepro ( name \"S \\\"q\\\"\" )\ngame ( name g rom ( name r size 1 crc deadbeef ) )\n"
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in (("readme.txt", b"hi"), ("a/One.DAT", text), ("two.xml", datafile),
                           ("list.xml", software_list)):
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    write("dat_pack_fuzz", out.getvalue())
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as t:
        info = tarfile.TarInfo("pack/x.dat")
        info.size = len(datafile)
        t.addfile(info, io.BytesIO(datafile))
    write("dat_pack_fuzz", bz2.compress(out.getvalue()))
    write("dat_pack_fuzz", gzip.compress(text, mtime=0))
    write("dat_pack_fuzz", lzma.compress(software_list))
    write("dat_pack_fuzz", datafile)


def main():
    dat_seeds()
    header_seeds()
    archive_seeds()
    seven_zip_seeds()
    pattern_seeds()
    word_seeds()
    response_seeds()
    dos_seeds()
    hex_seeds()
    wildcard_seeds()
    for target in sorted(os.listdir(OUT)):
        print(target, len(os.listdir(os.path.join(OUT, target))), file=sys.stderr)


if __name__ == "__main__":
    main()
