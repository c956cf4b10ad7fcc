#!/usr/bin/env python3
"""Writes the inputs of bench/run's verification figures:

  make_verify_fixtures.py DIR COUNT SIZE DAT ENTRIES
  make_verify_fixtures.py --software-list LIST DAT ENTRIES

DIR/fileNNN.bin: COUNT files of SIZE pseudo-random bytes; DAT: an XML DAT
(system "Big") of ENTRIES games of one ROM each, with every digest, as the
catalogues of large systems are. With --software-list, LIST: a software list
of ENTRIES software (each with the elements such lists hold, and a
continuation ROM), and DAT the datafile of the same games and ROMs. The same
arguments give the same bytes."""

import hashlib
import os
import random
import sys


def software_lists(list_path, dat_path, entries):
    with open(list_path, "w", encoding="utf-8") as lst, open(dat_path, "w", encoding="utf-8") as dat:
        lst.write('<?xml version="1.0"?>\n<!DOCTYPE softwarelist SYSTEM "softwarelist.dtd">\n'
                  '<softwarelist name="big" description="Big">\n')
        dat.write('<?xml version="1.0"?>\n<datafile>\n\t<header>\n\t\t<name>Big</name>\n'
                  '\t</header>\n')
        for i in range(entries):
            seed = hashlib.sha256(i.to_bytes(4, "little")).hexdigest()
            size = 1048576 << (i % 3)
            game = "Game %06d (World) &amp; more" % i
            rom = 'name="game%06d.bin" size="%d" crc="%s" sha1="%s"' % (i, size, seed[:8], seed[:40])
            lst.write('\t<software name="game%06d">\n\t\t<description>%s</description>\n'
                      '\t\t<year>2000</year>\n\t\t<publisher>Maker</publisher>\n'
                      '\t\t<info name="serial" value="NEOP%05d"/>\n'
                      '\t\t<part name="cart" interface="ngp_cart">\n'
                      '\t\t\t<dataarea name="rom" size="%d">\n'
                      '\t\t\t\t<rom %s offset="000000"/>\n'
                      '\t\t\t\t<rom size="%d" offset="%d" loadflag="reload"/>\n'
                      '\t\t\t</dataarea>\n\t\t</part>\n\t</software>\n'
                      % (i, game, i, 2 * size, rom, size, size))
            dat.write('\t<game name="%s">\n\t\t<description>%s</description>\n'
                      '\t\t<rom %s/>\n\t</game>\n' % (game, game, rom))
        lst.write("</softwarelist>\n")
        dat.write("</datafile>\n")


def main():
    if sys.argv[1] == "--software-list":
        software_lists(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return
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
