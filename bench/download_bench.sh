#!/usr/bin/env bash
# Download benchmark on loopback, against nginx serving files of random bytes from a
# temporary folder. In each round, in alternating order:
#   ours:      download_bench download (the download engine end to end, verification included)
#   reference: curl -o FILE, then md5sum FILE
# and, on the same file, Check::ComputeChecksum against md5sum alone. Prints the median
# throughput of each, their ratios and the peak resident memory of our program for a small
# and a large file, against the targets:
#   download + verification >= 0.8 x curl + md5sum;  MD5 >= 0.9 x md5sum;
#   peak memory the same for both sizes within 2 MiB.
#
#   bench/download_bench.sh [ROUNDS] [LARGE_MIB] [SMALL_MIB]     (defaults: 5 1024 64)
# Needs nginx-light and curl (scripts/install-deps.sh), about 3 x LARGE_MIB of free space
# under TMPDIR, and a quiet machine: the figures are wall-clock times.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-5}
large_mib=${2:-1024}
small_mib=${3:-64}
nginx=${NGINX:-/usr/sbin/nginx}

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATER_BUILD_GUI=OFF -DUPDATER_SANITIZE= >/dev/null
cmake --build "$build" --target download_bench >/dev/null
program=$PWD/$build/bench/download_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench-XXXXXX")
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/tmp" "$work/out"
echo "Writing ${large_mib} MiB and ${small_mib} MiB of random bytes..."
head -c $((large_mib * 1048576)) /dev/urandom >"$work/www/large.bin"
head -c $((small_mib * 1048576)) /dev/urandom >"$work/www/small.bin"
large_md5=$(md5sum "$work/www/large.bin" | cut -d' ' -f1)
small_md5=$(md5sum "$work/www/small.bin" | cut -d' ' -f1)
large_bytes=$((large_mib * 1048576))

# A port nobody answers on; nginx reports it if another process takes it first.
port=$((20000 + RANDOM % 40000))
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((20000 + RANDOM % 40000)); done
cat >"$work/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 128; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  server { listen 127.0.0.1:$port; root $work/www; }
}
EOF
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null -r 0-0 "http://127.0.0.1:$port/small.bin" && break
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$work/error.log" >&2; exit 1; }
  sleep 0.05
done
url=http://127.0.0.1:$port

now() { date +%s.%N; }
calc() { awk "BEGIN { print ($1) }"; }
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

ours_download() { # $1 name, $2 md5 -> prints the program's line
  "$program" download "$url/$1.bin" "$work/out/ours.bin" "$2"
  rm -f "$work/out/ours.bin"
}
reference_download() { # $1 name -> prints seconds
  local start end
  start=$(now)
  curl -s -o "$work/out/curl.bin" "$url/$1.bin"
  md5sum "$work/out/curl.bin" >/dev/null
  end=$(now)
  rm -f "$work/out/curl.bin"
  calc "$end - $start"
}

: >"$work/ours" ; : >"$work/ref" ; : >"$work/ours_md5" ; : >"$work/ref_md5"
small_rss=$(ours_download small "$small_md5" | field peak_rss_kib)
large_rss=0
echo "Rounds: $rounds"
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    line=$(ours_download large "$large_md5"); reference=$(reference_download large)
  else
    reference=$(reference_download large); line=$(ours_download large "$large_md5")
  fi
  status=$(echo "$line" | field status)
  if [ "$status" != 4 ]; then echo "download engine ended in state $status: $line" >&2; exit 1; fi
  echo "$line" | field seconds >>"$work/ours"
  echo "$reference" >>"$work/ref"
  rss=$(echo "$line" | field peak_rss_kib); [ "$rss" -gt "$large_rss" ] && large_rss=$rss
  small=$(ours_download small "$small_md5" | field peak_rss_kib); [ "$small" -gt "$small_rss" ] && small_rss=$small

  # Checksum alone, on the page-cached source file.
  if [ $((round % 2)) -eq 1 ]; then
    "$program" md5 "$work/www/large.bin" | field seconds >>"$work/ours_md5"
    start=$(now); md5sum "$work/www/large.bin" >/dev/null; end=$(now); calc "$end - $start" >>"$work/ref_md5"
  else
    start=$(now); md5sum "$work/www/large.bin" >/dev/null; end=$(now); calc "$end - $start" >>"$work/ref_md5"
    "$program" md5 "$work/www/large.bin" | field seconds >>"$work/ours_md5"
  fi
  echo "  round $round: ours $(tail -1 "$work/ours") s, curl+md5sum $(tail -1 "$work/ref") s;" \
       "md5 ours $(tail -1 "$work/ours_md5") s, md5sum $(tail -1 "$work/ref_md5") s"
done

throughput() { calc "$large_bytes / 1048576 / $1"; }
ours_s=$(median <"$work/ours"); ref_s=$(median <"$work/ref")
ours_md5_s=$(median <"$work/ours_md5"); ref_md5_s=$(median <"$work/ref_md5")
download_ratio=$(calc "$ref_s / $ours_s")
md5_ratio=$(calc "$ref_md5_s / $ours_md5_s")
rss_gap=$(( large_rss > small_rss ? large_rss - small_rss : small_rss - large_rss ))

verdict() { if [ "$(calc "($1) ? 1 : 0")" = 1 ]; then echo "met"; else echo "NOT met"; fi; }
printf '\nFile: %d MiB, medians of %d rounds\n' "$large_mib" "$rounds"
printf 'Download + verification, engine : %8.1f MiB/s (%.2f s)\n' "$(throughput "$ours_s")" "$ours_s"
printf 'curl + md5sum                   : %8.1f MiB/s (%.2f s)\n' "$(throughput "$ref_s")" "$ref_s"
printf 'Ratio engine / curl+md5sum      : %8.2f   (target >= 0.80: %s)\n' "$download_ratio" \
  "$(verdict "$download_ratio >= 0.8")"
printf 'MD5, Check::ComputeChecksum     : %8.1f MiB/s\n' "$(throughput "$ours_md5_s")"
printf 'MD5, md5sum                     : %8.1f MiB/s\n' "$(throughput "$ref_md5_s")"
printf 'Ratio ComputeChecksum / md5sum  : %8.2f   (target >= 0.90: %s)\n' "$md5_ratio" \
  "$(verdict "$md5_ratio >= 0.9")"
printf 'Peak RSS of the engine          : %d KiB for %d MiB, %d KiB for %d MiB (target: within 2048 KiB: %s)\n' \
  "$small_rss" "$small_mib" "$large_rss" "$large_mib" "$(verdict "$rss_gap <= 2048")"
