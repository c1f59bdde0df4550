#!/usr/bin/env bash
# quillmere-dict beside its peers in the same run, medians of hyperfine:
# lookup of one word in the 1,000,000-line dictionary against sdcv on the same
# dictionary exported to StarDict, with their index caches and without them
# (the first lookup after a change); suggest for a miss (a misspelling, Latin
# typing) against sdcv's fuzzy lookup of the same misspelling, both with their
# caches; import of that 1,000,000-entry StarDict
# dictionary into an empty file, and export, against LC_ALL=C sort -f of the
# resulting lines. Usage: bench/cli_bench.sh BUILD_DIR (built with the benchmarks)
set -euo pipefail

build=$(cd "$1" && pwd)
bin=$build/cli/quillmere-dict
big=$build/benchdata/lines-1000000.txt
work=$build/benchrun/cli
mkdir -p "$(dirname "$big")"
[ -s "$big" ] || "$build/bench/quillmere_gen" --lines 1000000 --out "$big"
rm -rf "$work"
mkdir -p "$work/home"
# Both programs keep their lookup caches under here or beside the dictionary.
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache

# hyperfine's medians in ms, each with its ratio to the peer (the last command).
medians() {
  jq -r '.results as $r | $r[] | "\(.median * 1000 | floor) ms  \(.median / $r[-1].median * 100 | floor / 100) x  \(.command)"' "$1"
}

"$bin" --file "$big" export --format stardict "$work/sd" >/dev/null
# A headword from the middle of the file, without spaces (hyperfine -N splits at them).
word=$(awk 'NR >= 500000 && $2 == "[" { print $1; exit }' "$big")
echo "== lookup of \"$word\" against sdcv on the StarDict export, both with their index caches (made in the warm-up)"
hyperfine -N -w 5 -r 40 --export-json "$work/lookup.json" \
  "$bin --file $big lookup $word" "sdcv -n -e --utf8-output -x -2 $work/sd $word" >/dev/null
medians "$work/lookup.json"
echo "== the same lookups without the caches (the first lookup after the file changed)"
hyperfine -N -w 1 -r 10 --export-json "$work/lookup-cold.json" \
  --prepare "rm -rf $XDG_CACHE_HOME" "$bin --file $big lookup $word" \
  --prepare "rm -f $work/sd/sd.idx.oft" "sdcv -n -e --utf8-output -x -2 $work/sd $word" >/dev/null
medians "$work/lookup-cold.json"

# The same headword misspelled (its last character doubled) and typed in Latin letters.
miss="$word${word: -1}"
latin=$(awk -v w="$word" '$1 == w { print $3; exit }' "$big")
echo "== suggest for \"$miss\" and \"$latin\" against sdcv's fuzzy lookup of \"$miss\", with their caches (made in the warm-up)"
hyperfine -N -i -w 5 -r 40 --export-json "$work/suggest.json" \
  "$bin --file $big suggest $miss" "$bin --file $big suggest $latin" \
  "sdcv -n --utf8-output -x -2 $work/sd $miss" >/dev/null
medians "$work/suggest.json"
echo "== the first suggest after the file changed (makes the suggestion index)"
hyperfine -N -i -w 1 -r 5 --export-json "$work/suggest-cold.json" \
  --prepare "rm -rf $XDG_CACHE_HOME" "$bin --file $big suggest $miss" \
  --prepare "rm -f $work/sd/sd.idx.oft" "sdcv -n --utf8-output -x -2 $work/sd $miss" >/dev/null
medians "$work/suggest-cold.json"

echo "== import of the 1,000,000-entry StarDict dictionary into an empty file, export, against sort -f of the result"
"$bin" --file "$work/imported.txt" import "$work/sd/sd.ifo" >/dev/null
hyperfine -N -w 1 -r 10 --export-json "$work/import.json" \
  --prepare "rm -f $work/imported.txt" "$bin --file $work/imported.txt import $work/sd/sd.ifo" \
  --prepare "true" "env LC_ALL=C sort -f $work/imported.txt -o $work/sorted.txt" >/dev/null
medians "$work/import.json"
hyperfine -N -w 1 -r 10 --export-json "$work/export.json" \
  "$bin --file $big export --format stardict $work/sd2" "env LC_ALL=C sort -f $work/imported.txt -o $work/sorted.txt" \
  >/dev/null
medians "$work/export.json"
