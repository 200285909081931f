#!/usr/bin/env bash
# CPU time of KestrinMicHelper per minute of capture, and the age of each
# buffer when its record reaches the reader (the stream latency the helper
# subtracts from the wall clock, plus the pipe).
#
#   bench/mic_cpu.sh [seconds] [helper]
#
# seconds  capture length, default 60
# helper   the binary, default build/KestrinMicHelper beside this script
#
# By default it runs against a private PulseAudio daemon (a null-sink "room"
# heard by a remapped "mic", a tone playing into the room), so it works
# headless and never touches the desktop's audio. MIC_BENCH_SESSION=1 uses
# the session's own server and microphone instead.
set -euo pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
helper=${2:-$here/build/KestrinMicHelper}
[ -x "$helper" ] || { echo "mic_cpu: no helper at $helper" >&2; exit 1; }
for tool in /usr/bin/time python3 pactl pacat; do
  command -v "$tool" >/dev/null || { echo "mic_cpu: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kestrin-mic-bench-XXXXXX)
daemon=""
player=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null || true
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null || true
    for _ in $(seq 1 60); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$daemon" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "${MIC_BENCH_SESSION:-0}" != 1 ]; then
  command -v pulseaudio >/dev/null || { echo "mic_cpu: pulseaudio is missing" >&2; exit 1; }
  export XDG_RUNTIME_DIR=$work HOME=$work PULSE_SERVER=unix:$work/native
  unset PULSE_SINK PULSE_SOURCE PULSE_COOKIE PULSE_CLIENTCONFIG
  cat >"$work/startup.pa" <<PA
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/native
load-module module-null-sink sink_name=room
load-module module-null-sink sink_name=speakers
load-module module-remap-source source_name=mic master=room.monitor
set-default-sink speakers
set-default-source mic
PA
  pulseaudio -n --daemonize=no --exit-idle-time=-1 -F "$work/startup.pa" >"$work/daemon.log" 2>&1 &
  daemon=$!
  for _ in $(seq 1 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl info >/dev/null || { cat "$work/daemon.log" >&2; exit 1; }

  python3 - "$work/tone.f32" "$((seconds + 5))" <<'PY'
import math, struct, sys
rate, seconds = 48000, int(sys.argv[2])
step = 2 * math.pi * 440 / rate
one = b"".join(struct.pack("<f", 0.5 * math.sin(step * i)) for i in range(rate))
with open(sys.argv[1], "wb") as out:
    for _ in range(seconds):
        out.write(one)  # 440 cycles per second: each second joins the next seamlessly
PY
  pacat --playback --device=room --format=float32le --rate=48000 --channels=1 --latency-msec=30 \
    "$work/tone.f32" &
  player=$!
fi

cat >"$work/reader.py" <<'PY'
import statistics, struct, sys, time
stream = sys.stdin.buffer
ages, frames, rate = [], 0, 0.0
while True:
    header = stream.read(20)
    if len(header) < 20:
        break
    n, rate, start = struct.unpack("<Idd", header)
    stream.read(4 * n)
    # The record is complete: how old its first frame is now.
    ages.append(time.time() - start)
    frames += n
if not ages:
    sys.exit("mic_cpu: no records")
ages.sort()
print("records %d, audio %.1f s at %.0f Hz, %.0f frames per record on average"
      % (len(ages), frames / rate, rate, frames / len(ages)))
print("buffer age at arrival: median %.1f ms, 95th %.1f ms, max %.1f ms"
      % (1000 * statistics.median(ages), 1000 * ages[int(0.95 * (len(ages) - 1))], 1000 * ages[-1]))
PY

echo "mic_cpu: capturing for $seconds s with $helper"
(sleep "$seconds") | /usr/bin/time -f "%U %S %e" -o "$work/time" "$helper" | python3 "$work/reader.py"
read -r user system elapsed <"$work/time"
python3 - "$user" "$system" "$elapsed" <<'PY'
import sys
user, system, elapsed = map(float, sys.argv[1:])
cpu = user + system
print("helper CPU: %.2f s user + %.2f s system over %.1f s" % (user, system, elapsed))
print("per minute of capture: %.2f s CPU = %.2f%% of one core" % (60 * cpu / elapsed, 100 * cpu / elapsed))
PY
