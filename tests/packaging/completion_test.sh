#!/usr/bin/env bash
# completion_test.sh ROMID COMPLETIONS_DIR
# Runs the bash completion in a clean shell (no profile, no bash-completion
# package, empty environment) and the zsh one in an interactive zsh on a
# pseudo-terminal, on a table of command lines; then checks that every option
# `romid --help` lists is completed by both, and that an option's value is
# completed as its help line says (a FILE as a file, anything else not at all).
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

# zsh: each case is a line typed with a tab, and a text the terminal then
# shows or lacks. (Skipped where zsh or its pty module is missing.)
zsh_lines=() zsh_kinds=() zsh_texts=() zsh_whys=()
zsh_expect() { zsh_lines+=("$1"); zsh_kinds+=("$2"); zsh_texts+=("$3"); zsh_whys+=("$4"); }
zsh_expect "romid --js" shows "romid --json" "an option as the first word"
zsh_expect "romid --json --v" shows "romid --json --version" "an option after an option"
zsh_expect "romid colour.ngp --js" lacks "--json" "no option after a name"
zsh_expect "romid -- --js" lacks "--json" "no option after --"
zsh_expect "romid co" shows "romid colour.ngp" "a name"
zsh_expect "romid @l" shows "romid @list.txt" "a response file after @"
zsh_expect "romid --json @l" shows "romid --json @list.txt" "a response file after an option"

# Every option --help lists.
help=$("$romid" --help 2>/dev/null) || fail "romid --help failed"
[[ $help == *--help* ]] || fail "romid --help does not list --help"
mapfile -t options < <(grep -oE -- '(^|[^[:alnum:]-])--[a-z][a-z0-9-]*' <<<"$help" |
  sed 's/^[^-]*//' | LC_ALL=C sort -u)
[ "${#options[@]}" -gt 0 ] || fail "found no option in romid --help"
offered=$(candidates --)
for option in "${options[@]}"; do
  grep -qxF -- "$option" <<<"$offered" || fail "bash completion lacks $option, which romid --help lists"
  zsh_expect "romid --" shows "$option " "the option list of romid --help"
  # The word after the option in --help names its value, if it has one.
  value=$(grep -oE -- "$option[ =][A-Z][A-Z_]*\\b" <<<"$help" | head -n 1 | sed 's/^[^ =]*[ =]//' || true)
  after=$(candidates "$option" "")
  case $value in
    "") ;;
    FILE)
      [ "$after" = "$(candidates "")" ] || fail "the FILE of $option is not completed as a file"
      zsh_expect "romid $option co" shows "colour.ngp" "the FILE of $option" ;;
    *)
      [ -z "$after" ] || fail "the $value of $option is completed as a file"
      zsh_expect "romid $option co" lacks "colour.ngp" "the $value of $option" ;;
  esac
done

if command -v zsh >/dev/null && zsh -fc 'zmodload zsh/zpty' 2>/dev/null; then
  shown=() block=""
  while IFS= read -r line; do
    if [ "$line" = "@@" ]; then shown+=("$block"); block=""; else block+=$line$'\n'; fi
  done < <(zsh -f "$(dirname "$0")/zsh_complete.zsh" "$completions" "$work/files" "${zsh_lines[@]}" |
    sed -E $'s/\x1b\\[[0-9;?]*[A-Za-z]//g; s/[\r\a]//g')
  [ "${#shown[@]}" = "${#zsh_lines[@]}" ] || fail "zsh answered ${#shown[@]} of ${#zsh_lines[@]} lines"
  for i in "${!shown[@]}"; do
    case ${zsh_kinds[i]}:${shown[i]} in
      shows:*"${zsh_texts[i]}"* | lacks:*) ;;
      *) fail "zsh, ${zsh_whys[i]}: '${zsh_lines[i]}' shows no '${zsh_texts[i]}': ${shown[i]}" ;;
    esac
    if [ "${zsh_kinds[i]}" = lacks ] && [[ ${shown[i]} == *"${zsh_texts[i]}"* ]]; then
      fail "zsh, ${zsh_whys[i]}: '${zsh_lines[i]}' shows '${zsh_texts[i]}': ${shown[i]}"
    fi
  done
else
  echo "no zsh with its pty module: the zsh completion is not run"
fi
[ "$failed" = 0 ] && echo "completions OK"
exit "$failed"
