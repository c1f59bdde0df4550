#!/usr/bin/env bash
# Installs the Debian packages of a purpose that are not installed yet.
# Usage: scripts/deps.sh build|run|test|bench...
set -euo pipefail

packages=()
for purpose in "$@"; do
  case "$purpose" in
    build) packages+=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev zlib1g-dev libcli11-dev
      libxcb1-dev libicu-dev qt6-multimedia-dev libespeak-ng-dev libtesseract-dev libleptonica-dev libxxhash-dev) ;;
    run) packages+=(fonts-noto-core espeak-ng-data tesseract-ocr-ben) ;;
    test) packages+=(libgtest-dev libbenchmark-dev qt6-base-private-dev fonts-noto-core desktop-file-utils appstream xvfb xauth acl
      sdcv dict-freedict-eng-hin dict-freedict-ara-eng dict-vera stardict-czech hunspell-bn espeak-ng-data xclip man-db
      groff-base tesseract-ocr-ben) ;;
    package) packages+=(dpkg-dev file lintian) ;;
    fuzz) packages+=(clang libclang-rt-14-dev cmake ninja-build libicu-dev libtesseract-dev libleptonica-dev libxxhash-dev) ;;
    bench) packages+=(libbenchmark-dev hunspell-bn wamerican hyperfine time sdcv jq xvfb xclip xdotool pulseaudio
      tesseract-ocr tesseract-ocr-ben pango1.0-tools fonts-noto-core fonts-lohit-beng-bengali fonts-beng-extra imagemagick
      python3 hunspell-tools aspell-bn espeak-ng m17n-db) ;;
    screenshot) packages+=(xvfb xauth x11-apps x11-utils imagemagick fonts-noto-core) ;;
    *) echo "deps.sh: unknown purpose '$purpose'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
