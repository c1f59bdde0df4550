#!/usr/bin/env bash
# Builds the Debian package, installs it, checks the installed files and the
# menu entry's launcher (first-start copy, no overwrite later), then removes
# the package and checks its files are gone. Uses sudo for apt-get when not root.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

failures=0
ok() { echo "ok: $*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What the build needs, dpkg-shlibdeps (dpkg-dev, file) for the dependencies,
# and lintian.
scripts/deps.sh build package

echo "== build and package"
cmake --preset release >/dev/null
cmake --build --preset release
rm -f build-release/quillmere_*.deb
(cd build-release && cpack -G DEB)
debs=(build-release/quillmere_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one package, found: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Depends Recommends

echo "== lintian"
# Errors and warnings fail; the info and pedantic tags left are listed in the
# README with their reasons.
lintian_log=$(mktemp)
lintian -I -E --pedantic --no-tag-display-limit "$deb" | tee "$lintian_log"
if grep -Eq '^[EW]: ' "$lintian_log"; then
  fail "lintian reports errors or warnings"
else
  ok "lintian: no error or warning"
fi
rm -f "$lintian_log"

depends=$(dpkg-deb --field "$deb" Depends)
for d in libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 libqt6multimedia6 libespeak-ng1 espeak-ng-data fonts-noto-core libc6; do
  if grep -Eq "(^|, )$d( |,|$)" <<<"$depends"; then ok "Depends: $d"; else fail "Depends lacks $d"; fi
done
for plugin in imageformats/libqsvg.so iconengines/libqsvgicon.so; do
  owner=$(dpkg -S "$plugin" 2>/dev/null | cut -d: -f1 | head -n 1)
  if [ -n "$owner" ] && grep -Eq "(^|, )$owner( |,|$)" <<<"$depends"; then
    ok "Depends names $owner, which has $plugin"
  else
    fail "no dependency provides $plugin (owner: ${owner:-unknown})"
  fi
done

echo "== install"
if dpkg-query -W -f='${Status}' quillmere 2>/dev/null | grep -q 'install ok installed'; then
  apt_get remove -y quillmere
fi
apt_get update -qq
apt_get install -y "./$deb"

app=org.quillmere.Quillmere
files=(
  /usr/bin/quillmere
  /usr/bin/quillmere-launcher
  /usr/libexec/quillmere/quillmere-window
  /usr/libexec/quillmere/quillmere-ocr-reader
  "/usr/share/applications/$app.desktop"
  "/usr/share/metainfo/$app.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$app.svg"
  /usr/share/quillmere/0-Data.txt
  /usr/share/doc/quillmere/copyright
  /usr/share/doc/quillmere/changelog.Debian.gz
  /usr/share/bash-completion/completions/quillmere-dict
  /usr/share/lintian/overrides/quillmere
)
for program in quillmere quillmere-launcher quillmere-dict; do files+=("/usr/share/man/man1/$program.1.gz"); done
for size in 16 32 48 64 128 256; do files+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app.png"); done
for f in "${files[@]}"; do
  if [ -s "$f" ] && dpkg -S "$f" >/dev/null 2>&1; then ok "installed $f"; else fail "not installed by the package: $f"; fi
done
for f in /usr/bin/quillmere /usr/bin/quillmere-launcher; do
  [ -x "$f" ] || fail "$f is not executable"
done
sample=/usr/share/quillmere/0-Data.txt
cmp -s "$sample" data/0-Data.txt && ok "the shipped sample is data/0-Data.txt" || fail "the shipped sample differs"
[ "$(stat -c %a "$sample")" = 644 ] && ok "the shipped sample has mode 644" || fail "$sample has mode $(stat -c %a "$sample")"
# The installed completion, as bash loads it on the first Tab.
if [ "$(bash -c 'source /usr/share/bash-completion/completions/quillmere-dict && complete -p quillmere-dict')" = \
  "complete -F _quillmere_dict quillmere-dict" ]; then
  ok "the bash completion registers quillmere-dict"
else
  fail "the installed bash completion does not register quillmere-dict"
fi

echo "== the menu entry's command, offscreen"
exec_cmd=$(sed -n 's/^Exec=//p' /usr/share/applications/$app.desktop | head -n 1)
launcher=$(command -v "$exec_cmd") || { fail "Exec=$exec_cmd is not on PATH"; launcher=/usr/bin/quillmere-launcher; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"

# launch [VAR=VALUE | -u VAR]...: the program must still be running after 5 s.
launch() {
  local status=0
  env "$@" HOME="$tmp/home" QT_QPA_PLATFORM=offscreen timeout 5 "$launcher" >>"$tmp/launch.log" 2>&1 || status=$?
  if [ "$status" -eq 124 ]; then
    ok "started and still running after 5 s ($*)"
  else
    fail "the launcher ended with status $status ($*): $(tail -n 5 "$tmp/launch.log")"
  fi
}

user="$tmp/xdg/quillmere"
launch XDG_DATA_HOME="$tmp/xdg"
if cmp -s "$user/0-Data.txt" "$sample" && [ "$(stat -c %a "$user/0-Data.txt")" = 644 ]; then
  ok "first start copied the sample to $user as a writable file"
else
  fail "no writable copy of the sample in $user"
fi
echo 'নতুন [ notun ]  new' >>"$user/0-Data.txt"
cp "$user/0-Data.txt" "$tmp/edited"
launch XDG_DATA_HOME="$tmp/xdg"
cmp -s "$user/0-Data.txt" "$tmp/edited" && ok "a second start kept the edited dictionary" || fail "a second start changed $user/0-Data.txt"

launch -u XDG_DATA_HOME
cmp -s "$tmp/home/.local/share/quillmere/0-Data.txt" "$sample" &&
  ok "without XDG_DATA_HOME the dictionary is in ~/.local/share/quillmere" ||
  fail "without XDG_DATA_HOME no copy in ~/.local/share/quillmere"

echo "== remove"
apt_get remove -y quillmere
dpkg-query -W -f='${Status}' quillmere 2>/dev/null | grep -q 'install ok installed' && fail "quillmere is still installed"
for f in "${files[@]}"; do
  [ ! -e "$f" ] || fail "$f is still there after removal"
done
[ ! -e /usr/share/quillmere ] || fail "/usr/share/quillmere is still there after removal"
[ "$failures" -ne 0 ] || ok "all ${#files[@]} installed files are gone"

echo "== purge"
# apt-get knows a package installed from a file only while it is installed.
$sudo dpkg --purge quillmere
status=$(dpkg-query -W -f='${db:Status-Status}' quillmere 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] && ok "purged: nothing of quillmere is known to dpkg" ||
  fail "after purge quillmere's status is $status"

echo
if [ "$failures" -ne 0 ]; then
  echo "package test: $failures check(s) failed" >&2
  exit 1
fi
echo "package test: all checks passed ($deb)"
