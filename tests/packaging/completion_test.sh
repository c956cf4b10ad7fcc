#!/usr/bin/env bash
# completion_test.sh ROMID COMPLETIONS_DIR
# Runs the bash completion in a clean shell (no profile, no bash-completion
# package, empty environment) on a table of command lines, then checks that
# every option `romid --help` lists is completed by the bash and the zsh
# completions, and that an option's value is completed as its help line says
# (a FILE as a file, anything else not at all).
set -euo pipefail
romid=$(realpath "$1") completions=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; failed=1; }
failed=0

bash -n "$completions/romid.bash" || { echo "FAIL: romid.bash does not parse"; exit 1; }
if command -v zsh >/dev/null; then
  zsh -n "$completions/_romid" || { echo "FAIL: _romid does not parse"; exit 1; }
fi

mkdir "$work/files" "$work/files/dir"
: >"$work/files/colour.ngp"
: >"$work/files/list.txt"
: >"$work/files/two words.ngp"

# candidates WORD...: what the completion offers for the last word, with the
# words before it already typed; one candidate a line, sorted.
candidates() {
  (cd "$work/files" && env -i PATH="$PATH" HOME="$work" bash --norc --noprofile -c '
    source "$1" || exit 1
    spec=$(complete -p romid) || { echo "FAIL: the completion registers nothing for romid" >&2; exit 1; }
    function=${spec#*-F }; function=${function%% *}
    shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$function" romid "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' \
    bash "$completions/romid.bash" romid "$@")
}

# expect "WORD..." "CANDIDATES, | between" "why"
expect() {
  local -a words
  read -r -a words <<<"$1"
  [ "${#words[@]}" -gt 0 ] && [ "${1: -1}" != " " ] || words+=("")
  local got
  got=$(candidates "${words[@]}" | paste -sd '|')
  [ "$got" = "$2" ] || fail "$3: '$1' completes to '$got', expected '$2'"
}

expect "" "colour.ngp|dir|list.txt|two words.ngp" "names when nothing is typed"
expect "co" "colour.ngp" "a name"
expect "two" "two words.ngp" "a name with a blank"
expect "@l" "@list.txt" "a response file after @"
expect "--js" "--json" "an option as the first word"
expect "--json --v" "--version" "an option after an option"
expect "--json d" "dir" "a name after an option"
expect "colour.ngp --js" "" "no option after a name"
expect "-- --js" "" "no option after --"
expect "colour.ngp " "colour.ngp|dir|list.txt|two words.ngp" "names after a name"

# Every option --help lists. A romid without --help (it takes the word for a
# name) is let through until it has one.
help=$("$romid" --help 2>/dev/null) || help=""
if [[ $help != *--help* ]]; then
  echo "romid has no --help: the option list is not checked"
else
  mapfile -t options < <(grep -oE -- '(^|[^[:alnum:]-])--[a-z][a-z0-9-]*' <<<"$help" |
    sed 's/^[^-]*//' | LC_ALL=C sort -u)
  [ "${#options[@]}" -gt 0 ] || fail "found no option in romid --help"
  offered=$(candidates --)
  for option in "${options[@]}"; do
    grep -qxF -- "$option" <<<"$offered" || fail "bash completion lacks $option, which romid --help lists"
    grep -qE -- "[')]$option\\[" "$completions/_romid" ||
      fail "zsh completion lacks $option, which romid --help lists"
    # The word after the option in --help names its value, if it has one.
    value=$(grep -oE -- "$option[ =][A-Z][A-Z_]*\\b" <<<"$help" | head -n 1 | sed 's/^[^ =]*[ =]//' || true)
    after=$(candidates "$option" "")
    case $value in
      "") ;;
      FILE) [ "$after" = "$(candidates "")" ] || fail "the FILE of $option is not completed as a file" ;;
      *) [ -z "$after" ] || fail "the $value of $option is completed as a file" ;;
    esac
  done
fi
[ "$failed" = 0 ] && echo "completions OK"
exit "$failed"
