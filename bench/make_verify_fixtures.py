#!/usr/bin/env python3
"""Writes the inputs of bench/run's verification figures:

  make_verify_fixtures.py DIR COUNT SIZE DAT ENTRIES

DIR/fileNNN.bin: COUNT files of SIZE pseudo-random bytes; DAT: an XML DAT
(system "Big") of ENTRIES games of one ROM each, with every digest, as the
catalogues of large systems are. The same arguments give the same bytes."""

import hashlib
import os
import random
import sys


def main():
    directory, count, size, dat, entries = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), \
        sys.argv[4], int(sys.argv[5])
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(19)
    block = rng.randbytes(size)
    for i in range(count):
        # Each file differs from the others in its first bytes.
        with open(os.path.join(directory, "file%03d.bin" % i), "wb") as out:
            out.write(i.to_bytes(4, "little") + block[4:])
    with open(dat, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<datafile>\n\t<header>\n\t\t<name>Big</name>\n'
                  '\t\t<description>Big (generated)</description>\n\t</header>\n')
        for i in range(entries):
            seed = hashlib.sha256(i.to_bytes(4, "little")).hexdigest()
            out.write('\t<game name="Game %06d (World) &amp; more">\n'
                      '\t\t<description>Game %06d (World)</description>\n'
                      '\t\t<rom name="game%06d.ngc" size="%d" crc="%s" md5="%s" sha1="%s" sha256="%s"/>\n'
                      '\t</game>\n' % (i, i, i, 1048576 << (i % 4), seed[:8], seed[8:40], seed[:40],
                                       seed))
        out.write("</datafile>\n")


if __name__ == "__main__":
    main()
