#!/usr/bin/env bash
# The manual page is clean for man (no warnings) and describes every command and every
# option that the tool's own help lists.
#   manual_page.sh TOOL PAGE
set -euo pipefail
tool=$1 page=$2
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf 'man warns about %s:\n%s\n' "$page" "$warnings" >&2
  exit 1
fi
text=$(MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)

missing=0
commands=$("$tool" --help | sed -n '/^commands:/,/^$/{s/^  \([a-z]\+\) .*/\1/p}')
[ -n "$commands" ] || { echo "no commands in optifix --help" >&2; exit 1; }
for command in $commands; do
  grep -q "optifix $command" <<<"$text" || { echo "the manual page has no optifix $command" >&2; missing=1; }
  for option in $("$tool" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$text" || { echo "the manual page lacks $command's $option" >&2; missing=1; }
  done
done
grep -q -- '--version' <<<"$text" || { echo "the manual page lacks --version" >&2; missing=1; }
[ $missing -eq 0 ] && echo "manual page: $(wc -w <<<"$commands") commands, their options, no warnings"
exit $missing
