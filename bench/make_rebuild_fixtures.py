#!/usr/bin/env python3
"""Writes the inputs of bench/run's rebuilding figures:

  make_rebuild_fixtures.py DIR COUNT SIZE DAT

DIR/plain/dNNNN.ngc: COUNT dumps of SIZE pseudo-random bytes (every block
written, none sparse); DIR/zips/dNNNN.zip: each of them alone in a zip
(stored); DAT: an XML DAT (system "Rebuild") of one game a dump, the ROM
named gNNNN.ngc. The same arguments give the same bytes."""

import hashlib
import os
import random
import sys
import zipfile
import zlib


def main():
    directory, count, size, dat = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    for folder in ("plain", "zips"):
        os.makedirs(os.path.join(directory, folder), exist_ok=True)
    rng = random.Random(27)
    games = []
    for i in range(count):
        data = rng.randbytes(size)
        name = "d%04d.ngc" % i
        with open(os.path.join(directory, "plain", name), "wb") as out:
            out.write(data)
        with zipfile.ZipFile(os.path.join(directory, "zips", "d%04d.zip" % i), "w",
                             zipfile.ZIP_STORED) as archive:
            archive.writestr(name, data)
        games.append('\t<game name="Game %04d">\n\t\t<rom name="g%04d.ngc" size="%d" crc="%08x" '
                     'sha1="%s"/>\n\t</game>\n' % (i, i, size, zlib.crc32(data),
                                                  hashlib.sha1(data).hexdigest()))
    with open(dat, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<datafile>\n\t<header>\n\t\t<name>Rebuild</name>\n'
                  '\t</header>\n')
        out.writelines(games)
        out.write('</datafile>\n')


if __name__ == "__main__":
    main()
