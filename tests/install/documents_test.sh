#!/usr/bin/env bash
# The documents of a staged install, as Debian wants them: a man page for
# every program, compressed with gzip -9n, dated, ASCII only (Bengali as
# \[uXXXX] escapes, each with a fallback), and formatted by man without a
# warning in a UTF-8 locale and in a non-UTF-8 one; the Debian changelog,
# compressed the same way, and a machine-readable copyright.
# Usage: documents_test.sh CMAKE BUILD_DIR WORK_DIR
set -uo pipefail

cmake=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
DESTDIR="$work/dest" "$cmake" --install "$build" --prefix /usr >/dev/null || exit 1
root="$work/dest/usr"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# gzip's header: no file name (flags byte 0), no time (bytes 4-7), best
# compression (extra flags 2).
check_gzip() {
  local header
  header=$(od -An -tu1 -N9 "$1" | tr -s ' ' | sed 's/^ //')
  gzip -t "$1" 2>/dev/null || { fail "$1 is not gzip"; return; }
  [[ $header == "31 139 8 0 0 0 0 0 2" ]] || fail "$1 is not compressed with gzip -9n (header: $header)"
}

programs=$(ls "$root/bin")
[ -n "$programs" ] || fail "no program installed"
for program in $programs; do
  page="$root/share/man/man1/$program.1.gz"
  if [ ! -s "$page" ]; then
    fail "$program has no man page"
    continue
  fi
  check_gzip "$page"
  text=$(zcat "$page")
  bad=$(LC_ALL=C grep -n '[^[:print:][:space:]]' <<<"$text" | head -n 3)
  [ -z "$bad" ] || fail "$program.1 has bytes that are not ASCII: $bad"
  grep -Eq '^\.TH [^ ]+ 1 "?[0-9]{4}-[0-9]{2}-[0-9]{2}"? ' <<<"$text" || fail "$program.1 has no date in .TH"
  for escape in $(grep -oE '\\\[u[0-9A-F]{4}\]' <<<"$text" | sort -u); do
    grep -qF ".fchar $escape " <<<"$text" || fail "$program.1 has no fallback for $escape"
  done
  for locale in C.UTF-8 C; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns on $program.1 in $locale: $warnings"
  done
done

doc="$root/share/doc/quillmere"
[ -s "$doc/changelog.Debian.gz" ] && check_gzip "$doc/changelog.Debian.gz" || fail "no changelog.Debian.gz"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright is not machine-readable"
grep -q '^License: .*BSD-3-Clause' "$doc/copyright" || fail "the copyright does not name CLI11's licence"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "documents: all checks passed"
