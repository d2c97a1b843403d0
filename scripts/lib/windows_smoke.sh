#!/usr/bin/env bash
# The smoke test of the installed Windows program under wine, run by `scripts/windows --test` once
# the local backend with the demo club is up and the installer is made. In a fresh wine prefix on
# a virtual X display, with Qt's offscreen platform:
#   1. the installer runs silently (/S): program folder, uninstaller and Start menu entry are there;
#   2. quorvel.exe starts and writes the qorv:// keys for itself;
#   3. the smoke driver (the same program with a driver, copied beside quorvel.exe) checks phone
#      numbers by the numbering plan, shows the language choice, signs in as the demo lead and
#      shows the home with the club's games;
#   4. a second start of quorvel.exe with a game link, by the registered command, hands the link
#      to the running window (WM_COPYDATA) and ends; the game day opens in the running window;
#   5. there the driver writes one entry for a unit, and psql finds it on the backend;
#   6. the uninstaller (/S) leaves neither files, Start menu entry nor keys behind.
# Usage: windows_smoke.sh INSTALLER SMOKE_EXE. QUORVEL_WINDOWS_SHOTS names the folder for the
# driver's pictures (default build/windows/smoke-shots). Exit 0 when every step passed, 77 when
# wine or Xvfb is not installed, 1 otherwise. Bounded in time; ends every wine process of its prefix.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

if [ "${1:-}" != --inner ]; then
  missing=()
  for tool in wine wineserver winepath xvfb-run timeout; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    echo "[windows-smoke] SKIPPED: not installed: ${missing[*]} (bash scripts/setup installs them)"
    exit 77
  fi
  work="$(mktemp -d /tmp/quorvel-windows-smoke.XXXXXX)"
  shots="${QUORVEL_WINDOWS_SHOTS:-$root/build/windows/smoke-shots}"
  rm -rf "$shots" && mkdir -p "$shots"
  status=0
  # The whole run, the prefix's creation included, within fifteen minutes.
  timeout --kill-after=15 900 xvfb-run -a -s "-screen 0 1920x1080x24" \
    bash "${BASH_SOURCE[0]}" --inner "$1" "$2" "$work" "$shots" || status=$?
  # Whatever the inner run left (it ends its own wine server; this is the last word).
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  # A failed run keeps its programs' output beside the pictures.
  if [ "$status" != 0 ]; then
    mkdir -p "$shots/logs" && cp "$work"/*.out "$shots/logs/" 2>/dev/null || true
  fi
  rm -rf "$work"
  [ "$status" = 124 ] && echo "[windows-smoke] FAILED: the run took longer than 900 s"
  exit "$status"
fi

installer="$2" smoke="$3" work="$4" shots="$5"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix, and no menu entries on this machine.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export QT_QPA_PLATFORM=offscreen
# The application's log on standard error, where the failure report shows it.
export QT_FORCE_STDERR_LOGGING=1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# The demo club's first game (backend/seed/demo.sql) and a text no other entry has.
game=d0000000-0000-4000-8000-000000000701
entry="Smoke test under wine $(date +%s)"
command_key='HKCU\Software\Classes\qorv\shell\open\command'
t_all=$(date +%s)

fail() {
  echo "[windows-smoke] FAILED: $*"
  for log in "$work"/*.out; do
    [ -f "$log" ] || continue
    echo "--- $(basename "$log")"
    tr -d '\r' <"$log" | grep -v ':fixme:' | tail -n 30 || true
  done
  # The application's own log, which it keeps in its preferences (not on standard error).
  local prefs="${users:-/nonexistent}/AppData/Roaming/quorvel/preferences.json"
  if [ -f "$prefs" ]; then
    echo "--- the application's log"
    python3 -c 'import json, sys; print("\n".join(json.load(open(sys.argv[1])).get("app_debug_logs", [])[-40:]))' \
      "$prefs" 2>/dev/null || true
  fi
  exit 1
}

step() { echo "[windows-smoke] $* ($(($(date +%s) - t_all)) s)"; }

# reg_value KEY [NAME]: the value's data as reg.exe prints it, empty when there is none.
reg_value() {
  local args=(/ve)
  [ -n "${2:-}" ] && args=(/v "$2")
  wine reg query "$1" "${args[@]}" 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *\([^ ].*\)\?  *REG_SZ  *\(.*\)$/\2/p' | head -n 1
}
reg_present() { wine reg query "$1" >/dev/null 2>&1; }

# wait_for SECONDS COMMAND...: true once COMMAND succeeds within SECONDS.
wait_for() {
  local deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 1
  done
}
said() { tr -d '\r' <"$work/smoke.out" 2>/dev/null | grep -q "^\[smoke\] $1"; }
running() { kill -0 "$1" 2>/dev/null; }

timeout 300 wine wineboot --init >"$work/wineboot.out" 2>&1 || fail "could not create a wine prefix"
# A crash ends the program with wine's report on its standard error, not with a crash dialog
# that nobody answers on the virtual display.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 ||
  fail "could not turn wine's crash dialog off"
step "fresh wine prefix"

# 1. The silent install, per user.
timeout 300 wine "$installer" /S >"$work/install.out" 2>&1 || fail "the installer ended with an error"
users="$WINEPREFIX/drive_c/users/$(id -un)"
[ -d "$users" ] || users=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n 1)
installed="$users/AppData/Local/Programs/Quorvel"
menu="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quorvel.lnk"
for f in "$installed/quorvel.exe" "$installed/Uninstall.exe" "$installed/platforms/qwindows.dll" "$menu"; do
  [ -f "$f" ] || fail "not installed: ${f#"$WINEPREFIX/"}"
done
reg_present 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel' || fail "no uninstall entry"
reg_present 'HKCU\Software\Classes\qorv' && fail "the installer wrote the qorv keys (the program does)"
step "installed: $(find "$installed" -type f | wc -l) files in $(winepath -w "$installed"), Start menu entry"

# 2. The program as users start it registers qorv:// for itself.
exe=$(winepath -w "$installed/quorvel.exe")
wine "$installed/quorvel.exe" >"$work/first.out" 2>&1 &
first=$!
wait_for 180 reg_present "$command_key" || fail "quorvel.exe wrote no qorv keys"
registered=$(reg_value "$command_key")
[ "$registered" = "\"$exe\" \"%1\"" ] || fail "the open command is '$registered', not '\"$exe\" \"%1\"'"
[ "$(reg_value 'HKCU\Software\Classes\qorv')" = "URL:Qorv Protocol" ] || fail "the qorv key's default value"
wine reg query 'HKCU\Software\Classes\qorv' /v "URL Protocol" >/dev/null 2>&1 || fail "no URL Protocol value"
# Ended hard: a later start without a link would otherwise bring this one to the front.
kill -KILL "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
wait_for 30 bash -c "! wine tasklist 2>/dev/null | grep -qi '^quorvel.exe'" || true
step "quorvel.exe registered qorv:// as $registered"

# 3. The driver beside the installed program: language, sign-in, home with games. The demo club's
# current terms are accepted first, as its administrator would have (the consent gate would
# cover the home), and taken back at the end.
acceptance=d0000000-0000-4000-8000-0000000009f2
backend_sql() { bash "$root/scripts/backend" psql -q -v ON_ERROR_STOP=1 -c "$1" >/dev/null; }
backend_sql "INSERT INTO public.organization_legal_document_acceptances (id, organization_id, document_version_id,
  document_key, version_number) VALUES ('$acceptance', 'd0000000-0000-4000-8000-000000000001',
  'd0000000-0000-4000-8000-000000000981', 'terms', 2) ON CONFLICT DO NOTHING" || fail "the terms could not be accepted"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  backend_sql "DELETE FROM public.organization_legal_document_acceptances WHERE id = '$acceptance'" || true
}
trap cleanup EXIT
cp "$smoke" "$installed/quorvel_smoke.exe"
: >"$work/smoke.out"
QUORVEL_SMOKE_MEMBER=4711-1 QUORVEL_SMOKE_PASSWORD=demo-lead-2024 QUORVEL_SMOKE_ENTRY="$entry" \
  QUORVEL_SMOKE_SHOTS="$(winepath -w "$shots")" QUORVEL_SMOKE_STOP="$(winepath -w "$work/stop")" \
  wine "$installed/quorvel_smoke.exe" >"$work/smoke.out" 2>"$work/smoke.err.out" &
driver=$!
wait_for 480 bash -c "tr -d '\r' <'$work/smoke.out' | grep -q -e '^\[smoke\] waiting for a game link' -e FAILED" ||
  fail "the home with the club's games did not come"
said FAILED && fail "the driver stopped"
tr -d '\r' <"$work/smoke.out" | grep '^\[smoke\]' | sed 's/^/  /'
said "phone numbers checked by the numbering plan" || fail "phone numbers are not checked by the numbering plan"

# 4. A second start with a game link, by the registered command: it hands over and ends.
t0=$(date +%s)
second=0
timeout 90 wine "$installed/quorvel.exe" "qorv://game/$game" >"$work/second.out" 2>&1 || second=$?
[ "$second" = 0 ] || fail "the second start did not hand the link over (exit status $second)"
step "the second start handed qorv://game/$game over and ended in $(($(date +%s) - t0)) s"
wait_for 180 said "game day opened by the handed-over link" || fail "the running window did not open the game"

# 5. One entry on the game day, found on the backend.
wait_for 240 bash -c "tr -d '\r' <'$work/smoke.out' | grep -q -e '^\[smoke\] entry written' -e FAILED" ||
  fail "the entry was not written"
said FAILED && fail "the driver stopped"
stored() {
  [ "$(bash "$root/scripts/backend" psql -tA -c \
    "SELECT count(*) FROM public.game_logs WHERE game_id = '$game' AND message = '$entry'" 2>/dev/null)" = 1 ]
}
wait_for 120 stored || fail "psql does not find the entry '$entry' on the backend"
step "psql finds the entry '$entry' of game $game on the backend"
touch "$work/stop"
wait_for 60 bash -c "! kill -0 $driver 2>/dev/null" || fail "the driver did not end"
driver_status=0
wait "$driver" || driver_status=$?
tr -d '\r' <"$work/smoke.out" | grep '^\[smoke\]' | sed -n '/waiting for a game link/,$p' | tail -n +2 | sed 's/^/  /'
[ "$driver_status" = 0 ] || fail "the driver ended with $driver_status"

# 6. Uninstall: the test's own driver goes first, the uninstaller removes the rest.
wait_for 30 bash -c "! wine tasklist 2>/dev/null | grep -qi '^quorvel'" || true
rm -f "$installed/quorvel_smoke.exe"
timeout 120 wine "$installed/Uninstall.exe" /S >"$work/uninstall.out" 2>&1 || fail "the uninstaller ended with an error"
# The uninstaller runs from a copy of itself and returns at once.
wait_for 120 bash -c "[ ! -e '$installed' ]" || fail "left behind: $(find "$installed" | sed "s|$installed/||" | tr '\n' ' ')"
[ -e "$menu" ] && fail "the Start menu entry is left behind"
reg_present 'HKCU\Software\Classes\qorv' && fail "the qorv keys are left behind"
reg_present 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel' && fail "the uninstall entry is left behind"
step "uninstalled: no program folder, Start menu entry, qorv or uninstall keys left"
echo "[windows-smoke] PASSED in $(($(date +%s) - t_all)) s (pictures in $shots)"
