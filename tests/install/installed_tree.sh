#!/usr/bin/env bash
# Installs the build into a DESTDIR and into a plain prefix, checks the
# installed files, and starts the installed launcher on the offscreen platform:
# the program proper must replace the launcher's process and run in the
# per-user folder, which gets the sample on the first start only.
# Usage: installed_tree.sh CMAKE BUILD_DIR WORK_DIR DATA_SOURCE_DIR VERSION
set -euo pipefail

cmake=$1 build=$2 data_src=$4 version=$5
# Quotes and spaces in every path the launcher handles.
work="$3/it's a work dir"
rm -rf "$3"
mkdir -p "$work"

app=org.quillmere.Quillmere
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- the staged install, as the package lays it out
dest="$work/dest"
DESTDIR="$dest" "$cmake" --install "$build" --prefix /usr >/dev/null
root="$dest/usr"

for f in bin/quillmere bin/quillmere-launcher; do
  [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "$f is not an installed program"
done
# The program proper, and the screen's reader that it starts from beside itself.
for f in libexec/quillmere/quillmere-window libexec/quillmere/quillmere-ocr-reader; do
  [ -f "$root/$f" ] && [ -x "$root/$f" ] || fail "$f is not an installed program"
done
for f in share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
  share/icons/hicolor/scalable/apps/$app.svg share/doc/quillmere/copyright; do
  [ -s "$root/$f" ] || fail "$f is missing"
done

# Each PNG is a real PNG of its size (IHDR: width and height, big-endian).
for size in 16 32 48 64 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/$app.png"
  if [ ! -s "$png" ]; then
    fail "$png is missing"
    continue
  fi
  read -r -a b <<<"$(od -An -tu1 -w24 -N24 "$png")"
  w=$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))
  h=$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))
  [ "${b[1]}.${b[2]}.${b[3]}" = "80.78.71" ] && [ "$w" -eq "$size" ] && [ "$h" -eq "$size" ] ||
    fail "$png is not a ${size}x${size} PNG (${w}x${h})"
done

sample="$root/share/quillmere/0-Data.txt"
cmp -s "$sample" "$data_src/0-Data.txt" || fail "the installed sample differs from data/0-Data.txt"
[ "$(stat -c %a "$sample")" = 644 ] || fail "the installed sample has mode $(stat -c %a "$sample"), not 644"

desktop="$root/share/applications/$app.desktop"
# The entry's command and its actions' (the popup, and the popup reading the
# screen), each an installed program.
while read -r exec_cmd _; do
  [ -x "$root/bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not an installed program"
done < <(sed -n 's/^Exec=//p' "$desktop")
[ "$(sed -n 's/^Exec=//p' "$desktop" | sed -n 2p)" = "quillmere-launcher --popup" ] ||
  fail "the desktop entry has no action running quillmere-launcher --popup"
[ "$(sed -n 's/^Exec=//p' "$desktop" | sed -n 3p)" = "quillmere-launcher --popup --ocr" ] ||
  fail "the desktop entry has no action running quillmere-launcher --popup --ocr"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app" ] || fail "Icon= is not $app"
grep -q "<release version=\"$version\"" "$root/share/metainfo/$app.metainfo.xml" ||
  fail "the metainfo has no release entry for version $version"

launcher="$root/bin/quillmere-launcher"
grep -q '@[A-Z_]*@' "$launcher" && fail "the launcher has unfilled @ placeholders"
grep -qx "data_fallback='/usr/share/quillmere'" "$launcher" || fail "the launcher's fallback is not /usr/share/quillmere"

if command -v appstreamcli >/dev/null; then
  appstreamcli validate-tree --no-net "$root" >"$work/validate-tree.log" 2>&1 ||
    fail "appstreamcli validate-tree: $(cat "$work/validate-tree.log")"
fi

# --- starting the launcher
home="$work/home dir"
mkdir -p "$home"

# start EXPECTED_PROGRAM EXPECTED_FOLDER LAUNCHER [-u VAR | VAR=VALUE]...
# Runs the launcher until the program has replaced it and stays up, then ends it.
start() {
  local program=$1 folder=$2 launch=$3
  shift 3
  env "$@" HOME="$home" QT_QPA_PLATFORM=offscreen "$launch" >>"$work/launch.log" 2>&1 &
  local pid=$! exe="" i
  for ((i = 0; i < 100; i++)); do
    # No link once the process has ended (also while it is a zombie).
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || break
    [ "$exe" = "$(realpath "$program")" ] && break
    sleep 0.1
  done
  if [ "$exe" != "$(realpath "$program")" ]; then
    fail "$launch ($*) did not become $program (process: ${exe:-gone}); log: $(tail -n 5 "$work/launch.log")"
  else
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || fail "$program ended right after the start; log: $(tail -n 5 "$work/launch.log")"
    local cwd
    cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null || true)
    [ "$cwd" = "$(realpath -m "$folder")" ] || fail "$program runs in '$cwd', not in '$folder'"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# check_copy FOLDER: the folder holds a private, writable copy of the sample.
check_copy() {
  cmp -s "$1/0-Data.txt" "$data_src/0-Data.txt" || fail "$1/0-Data.txt is not a copy of the sample"
  [ "$(stat -c %a "$1/0-Data.txt")" = 644 ] || fail "$1/0-Data.txt has mode $(stat -c %a "$1/0-Data.txt"), not 644"
  [ "$(stat -c %a "$1")" = 700 ] || fail "$1 has mode $(stat -c %a "$1"), not 700"
  [ "$(find "$1" -mindepth 1 | wc -l)" -eq 1 ] || fail "$1 holds more than the dictionary: $(ls -A "$1")"
}

# First start without XDG_DATA_HOME: ~/.local/share/quillmere.
user="$home/.local/share/quillmere"
window=libexec/quillmere/quillmere-window
start "$root/$window" "$user" "$launcher" -u XDG_DATA_HOME
check_copy "$user"

# Later starts keep the user's file; an empty or relative XDG_DATA_HOME is ignored.
echo 'নতুন [ notun ]  new' >>"$user/0-Data.txt"
cp "$user/0-Data.txt" "$work/edited"
start "$root/$window" "$user" "$launcher" XDG_DATA_HOME=
start "$root/$window" "$user" "$launcher" XDG_DATA_HOME=relative/share
cmp -s "$user/0-Data.txt" "$work/edited" || fail "a later start changed the user's dictionary"

# Without an absolute XDG_DATA_HOME or HOME there is no folder to start in.
if (cd "$work" && env -u XDG_DATA_HOME HOME=relative/home QT_QPA_PLATFORM=offscreen "$launcher") >"$work/nohome.log" 2>&1; then
  fail "the launcher started without an absolute HOME"
fi
grep -q "neither XDG_DATA_HOME nor HOME is an absolute path" "$work/nohome.log" ||
  fail "the launcher did not say why it could not start: $(cat "$work/nohome.log")"
[ ! -e "$work/relative" ] || fail "the launcher made a folder under a relative HOME"

# The launcher's folder is the one the program names.
# check_named EXPECTED_FOLDER [-u VAR | VAR=VALUE]...
check_named() {
  local expected=$1 named
  shift
  named=$(env "$@" HOME="$home" "$root/bin/quillmere" --data-home)
  [ "$named" = "$expected" ] || fail "quillmere --data-home ($*) names '$named', the launcher uses '$expected'"
}
check_named "$user" -u XDG_DATA_HOME
check_named "$user" XDG_DATA_HOME=
check_named "$user" XDG_DATA_HOME=relative/share
check_named "$work/xdg/quillmere" XDG_DATA_HOME="$work/xdg"

# An absolute XDG_DATA_HOME is used, through a symbolic link to the launcher.
mkdir -p "$work/links"
ln -s "$launcher" "$work/links/ql"
start "$root/$window" "$work/xdg/quillmere" "$work/links/ql" XDG_DATA_HOME="$work/xdg"
check_copy "$work/xdg/quillmere"

# A relocated tree finds its own program and sample.
mv "$dest" "$work/moved"
start "$work/moved/usr/$window" "$work/xdg2/quillmere" "$work/moved/usr/bin/quillmere-launcher" \
  XDG_DATA_HOME="$work/xdg2"
[ -s "$work/xdg2/quillmere/0-Data.txt" ] || fail "the relocated launcher copied no sample"

# --- a plain prefix: a launcher copied elsewhere falls back to the prefix's folders
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
mkdir -p "$work/elsewhere"
cp "$prefix/bin/quillmere-launcher" "$work/elsewhere/"
start "$prefix/$window" "$work/xdg3/quillmere" "$work/elsewhere/quillmere-launcher" XDG_DATA_HOME="$work/xdg3"
check_copy "$work/xdg3/quillmere"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree and launcher: all checks passed"
