#!/usr/bin/env bash
# Speech from the request until the audio device takes its first samples, on
# a PulseAudio server of its own with a null sink (no sound card needed),
# against the engine alone making the same word.
# Usage: bench/speech_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build="$(realpath "$1")"
runs="${2:-41}"
rt="$(mktemp -d)"
chmod 700 "$rt"
export XDG_RUNTIME_DIR="$rt" HOME="$rt" PULSE_SERVER="unix:$rt/pulse/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --load=module-null-sink \
  --load="module-native-protocol-unix auth-anonymous=1" >/dev/null 2>&1 &
pa=$!
trap 'kill $pa 2>/dev/null || true; rm -rf "$rt"' EXIT
for _ in $(seq 100); do
  [ -S "$rt/pulse/native" ] && break
  sleep 0.1
done
"$build/bench/quillmere_speech" "$runs"
