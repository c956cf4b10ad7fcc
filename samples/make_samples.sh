#!/bin/sh
# Writes the sample dumps into the given directory (default: this script's
# directory). They are made up here, byte for byte, and hold no game data:
#   colour.ngp   a colour header, 2 Mbit of zeros behind it
#   mono.ngp     a black-and-white header, 1 Mbit
#   invalid.ngp  a text file that only carries the extension
#   short.ngp    a header cut off after 40 bytes
set -eu
out=${1:-$(dirname "$0")}

# header START CATALOGUE VERSION TYPE TITLE: the 64 header bytes. The numbers
# are octal escapes, little-endian; TITLE is up to 12 bytes, padded with zeros.
header() {
  printf '%-28.28s' 'romid sample, no game data'
  printf "$1$2$3$4"
  title=$5
  printf '%s' "$title"
  pad=$((12 - ${#title}))
  while [ "$pad" -gt 0 ]; do printf '\000'; pad=$((pad - 1)); done
  printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
}

# zeros COUNT: COUNT * 64 zero bytes.
zeros() {
  head -c $(($1 * 64)) /dev/zero
}

# Start 0x200040, catalogue 101, version 2, colour; 4096 * 64 bytes = 2 Mbit.
{ header '\100\000\040\000' '\145\000' '\002' '\020' 'ROMID COLOUR'; zeros 4095; } >"$out/colour.ngp"
# Start 0x200040, catalogue 102, version 1, black and white; 1 Mbit.
{ header '\100\000\040\000' '\146\000' '\001' '\000' 'ROMID MONO'; zeros 2047; } >"$out/mono.ngp"
printf 'This is a text file that only carries the .ngp extension; it is no ROM dump.\n' >"$out/invalid.ngp"
# head -c reads until it has its 40 bytes, however the pipe hands them over
# (a read from a pipe may return fewer bytes than asked).
header '\100\000\040\000' '\147\000' '\001' '\020' 'ROMID SHORT' | head -c 40 >"$out/short.ngp"
