# bash completion for romid.
#
# Options are only the leading words of the command line, and "--" or the
# first name ends them; after that every word is a name: a file, or "@" and
# a response file. An option that takes a value has it completed as the
# option needs (a file, or nothing to offer).

_romid() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  # Kept in step with `romid --help` (a test compares them).
  local options="--help --version --json --hash --missing --quiet --zip --dry-run"
  local file_value_options="--dat --fixdat"  # the option's value is a file
  local other_value_options="--threads --rebuild"    # the option's value is typed, not completed
  COMPREPLY=()

  local i=1 word
  while ((i < COMP_CWORD)); do
    word=${COMP_WORDS[i]}
    if [[ " $file_value_options $other_value_options " == *" $word "* ]]; then
      if ((i + 1 == COMP_CWORD)); then
        if [[ " $file_value_options " == *" $word "* ]]; then
          compopt -o filenames 2>/dev/null
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return 0
      fi
      ((i += 2))
    elif [[ " $options " == *" $word "* ]]; then
      ((i += 1))
    else
      break  # "--" or a name
    fi
  done

  if ((i == COMP_CWORD)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options $file_value_options $other_value_options" -- "$cur")
    return 0
  fi
  compopt -o filenames 2>/dev/null
  if [[ $cur == @* ]]; then
    mapfile -t COMPREPLY < <(compgen -f -P @ -- "${cur#@}")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
  return 0
}
complete -F _romid romid
