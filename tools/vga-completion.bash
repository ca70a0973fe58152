# Bash completion for the vga command: its commands, their options, key names, and after
# `vga record OUT --` or `vga shot --frame N OUT --` the program to run.

_vga() {
  local word=${COMP_WORDS[COMP_CWORD]}
  local commands="monitor record shot key status pause resume step reset help"
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$commands --help -h --version" -- "$word")
    return
  fi
  local options
  case ${COMP_WORDS[1]} in
    monitor) options="--square --terminal" ;;
    record | shot)
      if [[ ${COMP_WORDS[1]} == record ]]; then
        options="--from --frames --seconds --rate --scale --paced"
      else
        options="--frame"
      fi
      local i
      for ((i = 2; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
          if ((i == COMP_CWORD - 1)); then
            mapfile -t COMPREPLY < <(compgen -c -- "$word")
          elif declare -F _command_offset >/dev/null; then
            _command_offset $((i + 1))
          else
            mapfile -t COMPREPLY < <(compgen -f -- "$word")
          fi
          return
        fi
      done
      ;;
    key) options="--clear esc enter space tab backspace" ;;
    help) options="$commands" ;;
  esac
  case ${COMP_WORDS[1]} in
    record | shot)
      if [[ $word != -* ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$word")
        return
      fi
      ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$options --help -h" -- "$word")
}
complete -F _vga vga
