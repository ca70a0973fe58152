# Bash completion for the vga command: its commands, their options, the PC's key names, after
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
    key)
      # The PC's keys by name (single characters need none); after shift-, ctrl- or alt-, those
      # that are not modifiers themselves.
      local keys="esc enter space tab backspace up down left right home end pgup pgdn insert
        delete f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11 f12"
      if [[ $word =~ ^((shift-|ctrl-|alt-)+) ]]; then
        local held=${BASH_REMATCH[1]}
        mapfile -t COMPREPLY < <(compgen -P "$held" -W "$keys" -- "${word#"$held"}")
        return
      fi
      options="--clear $keys shift rshift ctrl alt"
      ;;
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
