# zsh -f zsh_complete.zsh COMPLETIONS_DIR DIRECTORY LINE...: types each LINE
# and a tab into an interactive zsh on a pseudo-terminal (no startup files;
# compinit with COMPLETIONS_DIR first in fpath), in DIRECTORY, and prints
# what the terminal showed for each, escape sequences and all, then "@@".
zmodload zsh/zpty || exit 2
dir=$1 files=$2; shift 2
zpty z 'zsh -f -i'
# wait_for TEXT: reads the terminal until TEXT has appeared; prints what came.
wait_for() {
  local got='' chunk
  local -i tries=0
  while [[ $got != *"$1"* ]] && (( tries++ < 200 )); do
    if zpty -r -t z chunk; then got+=$chunk; else sleep 0.05; fi
  done
  print -rn -- "$got"
}
zpty -w z "PS1='> '; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D; cd ${(q)files}; print READY\$((1))"
wait_for READY1 >/dev/null
local -i n=1
for line in "$@"; do
  (( n++ ))
  zpty -w -n z "$line"$'\t'$'\x15'"print DONE\$(($n))"$'\n'
  wait_for "DONE$n"$'\r'
  print -r -- "@@"
done
zpty -d z
