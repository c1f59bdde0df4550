#!/usr/bin/env bash
# The bash completion of quillmere-dict, run as bash runs it on a Tab: the
# commands, each command's options as its --help lists them, the values of
# options, files and folders.
# Usage: completion_test.sh QUILLMERE_DICT COMPLETION_SCRIPT
set -uo pipefail

program=$(realpath "$1")
# shellcheck source=/dev/null
source "$2"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

[ "$(complete -p quillmere-dict)" = "complete -F _quillmere_dict quillmere-dict" ] ||
  fail "not registered: $(complete -p quillmere-dict 2>&1)"

# complete_words WORD...: sets got to what a Tab after the words offers (the
# last word is the one being completed), sorted, on one line. It runs in this
# shell, as bash runs it, so what the completion keeps is kept between Tabs.
complete_words() {
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$#
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _quillmere_dict quillmere-dict "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir dicts out
touch 0-Data.txt dicts.tar.gz

commands=$(LC_ALL=C "$program" --help | awk '/^Subcommands:/ { s = 1; next } /^[^ ]/ { s = 0 } s && NF { print $1 }' |
  sort | paste -sd ' ')
[ -n "$commands" ] || fail "quillmere-dict --help lists no commands"

# words typed | what the Tab must offer
while IFS='|' read -r typed expected; do
  read -r -a words <<<"$typed"
  [[ $typed == *" " || -z $typed ]] && words+=("")
  complete_words "${words[@]}"
  [ "$got" = "$expected" ] || fail "'$typed': offered '$got', expected '$expected'"
done <<EOF
|$commands
lo|lookup
--file check lo|lookup
-f 0-Data.txt s|search suggest
--file |0-Data.txt dicts dicts.tar.gz out
--file=0|--file=0-Data.txt
lookup --p|--prefix
lookup -n |
lookup -n 5 |
lookup wa|
export --format |stardict tab
export --format=s|--format=stardict
export --format tab |dicts out
import |0-Data.txt dicts dicts.tar.gz out
import d|dicts dicts.tar.gz
history --export |anki data
history --export anki |0-Data.txt dicts dicts.tar.gz out
history --export anki x.tsv |
history --c|--clear
--vers|--version
EOF

# The program typed with ~ for the home folder.
# shellcheck disable=SC2088
HOME=$(dirname "$program") program="~/$(basename "$program")" complete_words lo
[ "$got" = lookup ] || fail "'~/quillmere-dict lo': offered '$got', expected 'lookup'"

# A program replaced meanwhile (an upgrade) is asked again.
mkdir fake
fake_program() {
  printf '#!/bin/sh\nprintf "Subcommands:\\n  %s  what it does\\n"\n' "$1" >fake/new
  chmod +x fake/new
  mv fake/new fake/quillmere-dict
}
fake_program alpha
program=$work/fake/quillmere-dict complete_words ""
[ "$got" = alpha ] || fail "a stand-in program's commands: offered '$got', expected 'alpha'"
fake_program beta
program=$work/fake/quillmere-dict complete_words ""
[ "$got" = beta ] || fail "after the program was replaced: offered '$got', expected 'beta'"

# Every option a command's --help lists is offered after the command.
for command in $commands; do
  listed=$(LC_ALL=C "$program" "$command" --help | grep -oE '^  -[^ ]+' | tr ',' '\n' | tr -d ' ' | sort)
  complete_words "$command" -
  offered=$(tr ' ' '\n' <<<"$got")
  missing=$(comm -23 <(echo "$listed") <(echo "$offered"))
  [ -z "$missing" ] || fail "'$command -' does not offer: ${missing//$'\n'/ }"
done

if [ "$failures" -ne 0 ]; then
  echo "bash completion: $failures check(s) failed" >&2
  exit 1
fi
echo "bash completion: all checks passed"
