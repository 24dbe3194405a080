#!/usr/bin/env bash
# The bash completion as bash runs it: each case the words typed so far, and the
# completions expected (filter and parameter names from the plug-in file itself).
#   bash_completion.sh TOOL COMPLETION
set -uo pipefail
tool=$1
source "$2"
# compopt works only inside a completion bash runs itself.
compopt() { :; }

failures=0
expect() {
  local want=$1
  shift
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _optifix
  local got= reply
  for reply in "${COMPREPLY[@]}"; do got+="$reply|"; done
  if [ "$got" != "$want" ]; then
    printf 'optifix %s<TAB>: got "%s", want "%s"\n' "$*" "$got" "$want" >&2
    failures=$((failures + 1))
  fi
}

expect 'apply|' ap
expect 'chart|calibrate|' c
expect '--help|--version|' --
expect '--filter|' apply --fi
expect '--size|--vignette|--help|--force|--output-format|' chart --
expect '--board|' calibrate --b
expect 'filters|fit|' f
expect '--flat-field|' calibrate --fl
expect '--save-state|--save-vignetting-state|' fit --sa
expect 'Perspective\ Distortion|' apply --filter P
expect 'Vignetting|' stream --size 64x48 --filter V
expect 'Inner\ Offset=|' apply --filter vignetting --set Inn
expect 'Strength=|' apply --filter "perspective distortion" --set St
expect 'RGB24|RGB32|' stream --format R
expect 'ja|' filters --language j
expect 'png|jpeg|' apply --output-format ''
expect 'png|' chart --output-format ''
expect '444|420|' apply --subsampling ''
expect '--set|--state|--save-state|--strict|--suffix|--skip-existing|--subsampling|--strip|' apply --s
expect '' chart --size ''
# A plug-in file named on the line is the one asked.
expect '' apply --plugin /nonexistent.ftf --filter ''

[ $failures -eq 0 ] && echo "bash completion: all cases as expected"
exit $((failures > 0))
