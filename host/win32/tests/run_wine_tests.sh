#!/usr/bin/env bash
# Cross-builds the Windows host with mingw-w64 and runs its tests under wine on a virtual X
# display, in a fresh wine prefix:
#   1. in-process checks (host_win32_tests.exe) at 96 and at 144 DPI;
#   2. two processes: a first start writes the URL-scheme keys and opens its window; a second
#      start with links hands the first one over and ends with 0 without writing the registry;
#      the first window receives exactly that link;
#   3. a start with a link while no window is open starts normally with the link as argument;
#   4. a start with a link while the running window hangs does not hang: it starts normally.
# Usage: run_wine_tests.sh [build-dir]. Exit 77 (skipped) when the tools are not installed.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"

if [ "${1:-}" != "--inner" ]; then
  build="${1:-$root/build/win32}"
  missing=()
  for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineserver xvfb-run; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    echo "[wine] SKIPPED: not installed: ${missing[*]} (bash scripts/setup installs them)"
    exit 77
  fi
  start=$(date +%s)
  echo "[wine] cross-building the Windows host in $build"
  if ! cmake -S "$root/host" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >"$build.configure.log" 2>&1; then
    cat "$build.configure.log"; echo "[wine] FAILED: configure"; exit 1
  fi
  if ! cmake --build "$build" -j4 >"$build.build.log" 2>&1; then
    cat "$build.build.log"; echo "[wine] FAILED: build"; exit 1
  fi
  echo "[wine] built in $(( $(date +%s) - start )) s"
  # One virtual display for every wine process, big enough for a 1920 x 1080 window.
  exec xvfb-run -a -s "-screen 0 2560x1600x24" bash "${BASH_SOURCE[0]}" --inner "$build"
fi

build="$2"
bin="$build/win32/tests"
work="$(mktemp -d /tmp/quorvel-wine.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
failures=0
host_pid=""

cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

pass() { echo "[PASS] $*"; }
fail() { echo "[FAIL] $*"; failures=$((failures + 1)); }
winpath() { echo "Z:${1//\//\\}"; }
now_ms() { date +%s%3N; }

# Waits up to $2 seconds for a line in file $1 that equals $3.
wait_for_line() {
  local deadline=$(( $(date +%s) + $2 ))
  while [ "$(date +%s)" -le "$deadline" ]; do
    [ -f "$1" ] && tr -d '\r' <"$1" | grep -qxF -- "$3" && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for process $1 to end; its exit code in $exit_code.
wait_for_exit() {
  local deadline=$(( $(date +%s) + $2 ))
  while kill -0 "$1" 2>/dev/null; do
    [ "$(date +%s)" -gt "$deadline" ] && return 1
    sleep 0.1
  done
  wait "$1"; exit_code=$?
  return 0
}

reg_value() { # key, value name ("" for the default value)
  if [ -z "$2" ]; then wine reg query "$1" /ve 2>/dev/null; else wine reg query "$1" /v "$2" 2>/dev/null; fi |
    tr -d '\r' | awk -F'    ' 'NF >= 4 { print $4 }'
}

t0=$(now_ms)
if ! timeout 300 wine wineboot --init >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log"; echo "[wine] FAILED: could not create a wine prefix"; exit 1
fi
wineserver -p 60 >/dev/null 2>&1   # keep one server for all processes of the run
echo "[wine] fresh prefix ready in $(( ($(now_ms) - t0) / 1000 )) s"

# 1. In-process checks at 96 and 144 DPI.
for dpi in 96 144; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  t=$(now_ms)
  timeout 300 wine "$bin/host_win32_tests.exe" >"$work/unit-$dpi.log" 2>"$work/unit-$dpi.err"
  rc=$?
  tr -d '\r' <"$work/unit-$dpi.log" | sed "s/^/  [$dpi dpi] /"
  if [ $rc -eq 0 ]; then pass "in-process checks at $dpi DPI ($(( $(now_ms) - t )) ms)"
  else fail "in-process checks at $dpi DPI: $rc failure(s)"; cat "$work/unit-$dpi.err"; fi
done
case "$(tr -d '\r' <"$work/unit-144.log")" in
  *"monitor at 144 DPI: window at (15, 15) size 1920 x 1080"*) pass "144 DPI: window at (15, 15), 1920 x 1080" ;;
  *) fail "144 DPI geometry (see the lines above)" ;;
esac
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
wine reg delete 'HKCU\Software\Classes\qorv' /f >/dev/null 2>&1

# 2. The hand-over between two processes.
exe="$bin/quorvel_test_host.exe"
command_value="\"$(winpath "$exe")\" \"%1\""
QUORVEL_TEST_LOG="$(winpath "$work/first.log")" wine "$exe" >"$work/first.out" 2>&1 &
host_pid=$!
t=$(now_ms)
if wait_for_line "$work/first.log" 90 "first frame"; then
  pass "first start shows its window with the first frame ($(( $(now_ms) - t )) ms)"
else
  fail "first start did not show its window"; cat "$work/first.out" "$work/first.log" 2>/dev/null
fi

if [ "$(reg_value 'HKCU\Software\Classes\qorv' '')" = "URL:Qorv Protocol" ] &&
   wine reg query 'HKCU\Software\Classes\qorv' /v "URL Protocol" >/dev/null 2>&1 &&
   [ "$(reg_value 'HKCU\Software\Classes\qorv\shell\open\command' '')" = "$command_value" ]; then
  pass "a normal start writes Software\\Classes\\qorv and ...\\shell\\open\\command = $command_value"
else
  fail "registry after a normal start:"; wine reg query 'HKCU\Software\Classes\qorv' /s 2>&1 | tr -d '\r'
fi
wine reg delete 'HKCU\Software\Classes\qorv' /f >/dev/null 2>&1

t=$(now_ms)
QUORVEL_TEST_LOG="$(winpath "$work/second.log")" timeout 60 wine "$exe" --flag 'qorv://game/42?tab=log&x=1' qorv://game/43 \
  >"$work/second.out" 2>&1
rc=$?
second_ms=$(( $(now_ms) - t ))
if [ $rc -eq 0 ] && [ ! -e "$work/second.log" ]; then
  pass "second start with links hands over and ends with 0, no engine started (${second_ms} ms)"
else
  fail "second start: exit $rc"; cat "$work/second.out" "$work/second.log" 2>/dev/null
fi
if wait_for_line "$work/first.log" 60 'link qorv://game/42?tab=log&x=1' &&
   [ "$(grep -c '^link ' "$work/first.log")" -eq 1 ]; then
  pass "the first window received exactly the first link"
else
  fail "links received by the first window:"; grep '^link ' "$work/first.log"
fi
if wine reg query 'HKCU\Software\Classes\qorv' >/dev/null 2>&1; then
  fail "the hand-over wrote the registry"
else
  pass "the hand-over leaves the registry alone"
fi

wine "$bin/host_win32_tests.exe" --close >/dev/null 2>&1
if wait_for_exit "$host_pid" 60 && [ "$exit_code" -eq 0 ]; then
  pass "closing the window ends the first start with 0"
else
  fail "first start did not end with 0 after its window closed (${exit_code:-still running})"
fi
host_pid=""

# 3. A link while no window is open: a normal start with the link among the arguments.
QUORVEL_TEST_LOG="$(winpath "$work/third.log")" wine "$exe" qorv://game/7 >"$work/third.out" 2>&1 &
host_pid=$!
if wait_for_line "$work/third.log" 60 "first frame" && grep -qxF "arg qorv://game/7" "$work/third.log" &&
   [ "$(reg_value 'HKCU\Software\Classes\qorv\shell\open\command' '')" = "$command_value" ]; then
  pass "a link without a running window starts normally with it as argument and registers the scheme"
else
  fail "start with a link and no window:"; cat "$work/third.out" "$work/third.log" 2>/dev/null
fi
wine "$bin/host_win32_tests.exe" --close >/dev/null 2>&1
wait_for_exit "$host_pid" 60 || true
host_pid=""

# 4. A running window that no longer answers must not hold the second start.
wine "$bin/host_win32_tests.exe" --hang >"$work/hung.out" 2>&1 &
hung_pid=$!
if wait_for_line "$work/hung.out" 60 "hung"; then
  t=$(now_ms)
  QUORVEL_TEST_LOG="$(winpath "$work/fourth.log")" wine "$exe" qorv://game/8 >"$work/fourth.out" 2>&1 &
  host_pid=$!
  if wait_for_line "$work/fourth.log" 60 "first frame" && grep -qxF "arg qorv://game/8" "$work/fourth.log"; then
    pass "a hung running window does not hang the start: it starts normally after $(( $(now_ms) - t )) ms"
  else
    fail "start with a link while the running window hangs:"; cat "$work/fourth.out" "$work/fourth.log" 2>/dev/null
  fi
else
  fail "could not open the hung window"; cat "$work/hung.out"
fi
kill "$hung_pid" 2>/dev/null

echo "[wine] total $(( ($(now_ms) - t0) / 1000 )) s, $failures failure(s)"
[ $failures -eq 0 ]
