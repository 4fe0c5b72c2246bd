#!/usr/bin/env bash
# The main job: a complete update of a sample product, on this machine, with nothing set
# up by hand. It installs the Debian packages, builds the updater, the privileged helper
# and the tool stand-ins, then:
#
#   1. installs the sample product "Corvane Sample" 1.0 into a sandbox system volume;
#   2. builds its installer image 2.0 from files in the tree;
#   3. serves the resource server's answer and the image with nginx on a free loopback port;
#   4. runs the updater for the product, the way the product starts it, under Xvfb and the
#      openbox window manager when there is no display, taking screenshots of its window;
#   5. reports the old and new version, the relaunched product's output and the log file.
#
# Everything it makes lives in one work folder outside the repository: $CORVANE_DEMO_DIR,
# or a fresh folder under /tmp. Exit status 0 when the product was updated to 2.0 and
# relaunched.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

say() { printf '\n== %s\n' "$*"; }

say "Installing the Debian packages (if any are missing)"
./scripts/install-deps.sh

build="$repo/build"
say "Building in $build"
cmake -S . -B "$build" -G Ninja >/dev/null
targets=(updater UpdaterHelper standin_installer standin_open sample_product_1_0 sample_product_2_0)
known=$(cmake --build "$build" --target help)
missing=()
for target in "${targets[@]}"; do
  grep -q "^$target:" <<<"$known" || missing+=("$target")
done
for script in scripts/make-sample-image.sh tools/standins/hdiutil.sh tools/standins/umount.sh; do
  [ -x "$script" ] || missing+=("$script")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "This tree does not have every part of the demo yet; missing: ${missing[*]}" >&2
  exit 1
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

updater="$build/updatemanager/src/updater/updater"
helper="$build/tools/helper/UpdaterHelper"
standins="$build/tools/standins"

work="${CORVANE_DEMO_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/corvane-demo.XXXXXX")}"
case "$work" in
  "$repo"|"$repo"/*) echo "CORVANE_DEMO_DIR must lie outside the repository" >&2; exit 2 ;;
esac
rm -rf -- "$work"/{home,system,Volumes,run,www,nginx,screenshots}
mkdir -p "$work"/{home/Downloads,system,Volumes,run,www,nginx/tmp,screenshots}
shots="$work/screenshots"

children=()
cleanup() {
  local pid
  for pid in "${children[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

sku="corvane-sample"
product="$work/system/Applications/Corvane Sample.app/Contents/MacOS/Corvane Sample"

say "Installing Corvane Sample 1.0 into the sandbox volume $work/system"
demo/make-sample-bundle.sh "$build/demo/sample_product_1_0" 1.0 "$work/system"
"$product" | sed -n 1p

say "Building the installer image of Corvane Sample 2.0"
image_name="CorvaneSample-2.0.dmg"
mkdir -p "$work/www/downloads"
demo/make-sample-installer.sh "$build/demo/sample_product_2_0" 2.0 "$work/www/downloads/$image_name"
image_size=$(stat -c %s "$work/www/downloads/$image_name")
image_md5=$(md5sum "$work/www/downloads/$image_name" | cut -d' ' -f1)
echo "$image_name: $image_size bytes, MD5 $image_md5"

# The download is slowed down so that the window can be seen at work; DEMO_RATE (nginx's
# limit_rate syntax, 0 for none) changes it.
rate="${DEMO_RATE:-96k}"
start_nginx() {
  local port="$1" n="$work/nginx"
  cat >"$n/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $n/nginx.pid;
error_log $n/error.log warn;
events { worker_connections 64; }
http {
  access_log $n/access.log;
  client_body_temp_path $n/tmp/body;
  proxy_temp_path $n/tmp/proxy;
  fastcgi_temp_path $n/tmp/fastcgi;
  uwsgi_temp_path $n/tmp/uwsgi;
  scgi_temp_path $n/tmp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location /api/ { default_type application/json; }
    location /downloads/ { limit_rate $rate; }
  }
}
CONF
  /usr/sbin/nginx -p "$n" -c "$n/nginx.conf" -e "$n/error.log" >"$n/output.log" 2>&1 &
  nginx_pid=$!
}

write_answer() {
  local base="$1" answer="$work/www/api/resources/soft/$sku/mac/latest"
  mkdir -p "$(dirname "$answer")"
  cat >"$answer" <<JSON
{
  "total": 1,
  "resources": [
    {
      "product_sku": "$sku",
      "name": "Corvane Sample",
      "version": "2.0",
      "permalink": "$base/downloads/$image_name",
      "links": { "product_page": { "href": "$base/sample" } },
      "platform_min_version": "10.9",
      "platform_max_version": "",
      "platform_display_version": "macOS 10.9 or later",
      "size": "$image_size",
      "checksum": "$image_md5"
    }
  ]
}
JSON
}

say "Starting nginx on a free loopback port"
port=""
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  candidate=$(shuf -i 20000-60999 -n 1)
  write_answer "http://127.0.0.1:$candidate"
  start_nginx "$candidate"
  for _ in $(seq 50); do
    if curl -fs -o /dev/null "http://127.0.0.1:$candidate/api/resources/soft/$sku/mac/latest"; then
      port=$candidate
      break
    fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$port" ]; then
    children+=("$nginx_pid")
    break
  fi
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
done
if [ -z "$port" ]; then
  echo "nginx did not start:" >&2
  cat "$work/nginx/output.log" "$work/nginx/error.log" >&2 2>/dev/null || true
  exit 1
fi
server="http://127.0.0.1:$port"
echo "resource server: $server"

export HOME="$work/home"
export CORVANE_UPDATER_RESOURCE_SERVER="$server"
export CORVANE_UPDATER_OS_VERSION="10.13.6"
export CORVANE_UPDATER_HDIUTIL="$standins/hdiutil"
export CORVANE_UPDATER_UMOUNT="$standins/umount"
export CORVANE_UPDATER_VOLUMES="$work/Volumes"
export CORVANE_UPDATER_OPEN="$standins/open"
export CORVANE_UPDATER_INSTALLER="$standins/installer"
export CORVANE_UPDATER_INSTALL_ROOT="$work/system"
export CORVANE_UPDATER_HELPER_SOCKET_DIR="$work/run"
export CORVANE_UPDATER_HELPER_PATH="$helper"
export CORVANE_UPDATER_LOG_CONF="$work/log.conf"

say "Starting the privileged helper stand-in"
"$helper" >"$work/helper.log" 2>&1 &
children+=("$!")

if [ -z "${DISPLAY:-}" ]; then
  say "No display: starting Xvfb and openbox"
  Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp -noreset >"$work/xvfb.display" 2>"$work/xvfb.log" &
  children+=("$!")
  for _ in $(seq 100); do
    [ -s "$work/xvfb.display" ] && break
    sleep 0.1
  done
  [ -s "$work/xvfb.display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$work/xvfb.display")"
  openbox >"$work/openbox.log" 2>&1 &
  children+=("$!")
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  echo "display $DISPLAY"
fi

say "Running: updater --product-sku $sku -- \"$product\" --updated"
"$updater" --product-sku "$sku" -- "$product" --updated >"$work/updater.out" 2>"$work/updater.err" &
updater_pid=$!
n=0
while kill -0 "$updater_pid" 2>/dev/null; do
  import -display "$DISPLAY" -window root "$shots/shot-$(printf %03d $n).png" 2>/dev/null || true
  n=$((n + 1))
  sleep 0.25
done
set +e
wait "$updater_pid"
status=$?
set -e

# Keep one screenshot per distinct screen, and none of the empty screen before the window
# opens and after it closes.
previous=""
for shot in "$shots"/shot-*.png; do
  [ -e "$shot" ] || continue
  signature=$(identify -format '%#' "$shot" 2>/dev/null || echo "$shot")
  mean=$(identify -format '%[fx:mean]' "$shot" 2>/dev/null || echo 1)
  if [ "$signature" = "$previous" ] || [ "$mean" = "0" ]; then
    rm -f -- "$shot"
  fi
  previous="$signature"
done

say "What happened"
log_file=$(ls -t "$HOME"/updatemanager/logs/updatemanager_*.log 2>/dev/null | head -1 || true)
echo "updater exit status: $status"
echo "old version:         Corvane Sample 1.0"
echo "new version:         $("$product" | sed -n 1p)"
# The relaunched product writes to the standard output it inherits from the updater, after
# whatever the updater itself printed there.
if grep -q "^Corvane Sample " "$work/updater.out"; then
  echo "the updater's own standard output, before the relaunch:"
  sed -n '/^Corvane Sample /q;s/^/    /p' "$work/updater.out"
  echo "relaunched product's output:"
  sed -n '/^Corvane Sample /,$s/^/    /p' "$work/updater.out"
else
  echo "the updater's standard output (no relaunch):"
  sed 's/^/    /' "$work/updater.out"
fi
echo "log file:            ${log_file:-(none)}"
echo "screenshots:         $shots ($(ls "$shots" | wc -l) distinct)"
echo "work folder:         $work"

if [ "$status" -eq 0 ] && grep -q "^Corvane Sample 2.0$" "$work/updater.out"; then
  echo "The product was updated from 1.0 to 2.0 and relaunched."
else
  echo "The update did not complete; see $work/updater.err and the log file." >&2
  exit 1
fi
