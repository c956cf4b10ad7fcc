#!/usr/bin/env bash
# man_page_test.sh PAGE: renders the manual page with every groff warning
# turned on and fails on any warning; then checks that the rendered page has
# its sections and states the tool's messages.
set -euo pipefail
page=$1
command -v groff >/dev/null || { echo "groff not found (Debian package groff-base)"; exit 1; }

# Typeset for print and for a terminal, where man shows it.
for device in ps utf8; do
  warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1) || { echo "$warnings"; echo "groff -T$device failed on $page"; exit 1; }
  if [ -n "$warnings" ]; then
    echo "$warnings"
    echo "groff -T$device warned about $page"
    exit 1
  fi
done

# The text as a reader sees it, lines joined so phrases may wrap anywhere.
text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null | tr -s ' \n' '  ')
missing=0
for want in NAME SYNOPSIS DESCRIPTION "RESPONSE FILES" WILDCARDS ENVIRONMENT "EXIT STATUS" EXAMPLES \
    "unable to open input file:" "error reading NGP header in file:" \
    "is NOT a valid NGP rom" "header has invalid type: 0x" "response file includes itself" \
    "No memory to gather arguments" "FNCASE" "LFN" "-print0 | romid @/dev/stdin"; do
  case "$text" in
    *"$want"*) ;;
    *) echo "the rendered page lacks: $want"; missing=1 ;;
  esac
done
exit $missing
