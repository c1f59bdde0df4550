#!/usr/bin/env bash
# The suggestion engine on its two held-out checks, made in the build folder
# when missing (about four minutes each; not kept in the repository):
# make_heldout.py (hunspell-bn words, forms made by a grammar) and
# make_textforms.py (forms from the word list tesseract-ocr-ben was trained
# with). Prints first and top-3 figures with and without pronunciations.
# Usage: bench/heldout_eval.sh BUILD_DIR   (QUILLMERE_EVAL_MISSES=1 lists misses)
set -euo pipefail
build="$(realpath "$1")"
sets="$(dirname "$(realpath "$0")")/../tests/find/sets"
status=0
for kind in heldout textforms; do
  folder="$build/$kind"
  script="$sets/make_$kind.py"
  [ -s "$folder/inflection.tsv" ] || python3 "$script" "$folder"
  echo "== $kind ($(wc -l < "$folder/inflection.tsv") inflected forms)"
  QUILLMERE_HELDOUT="$folder" "$build/tests/find/quillmere_find_tests" --gtest_filter='Quality.HeldOut*' \
    | grep -E '^(held-out|Latin|Inflected|  |.*Failure|Expected|  Actual)' || status=1
done
exit $status
