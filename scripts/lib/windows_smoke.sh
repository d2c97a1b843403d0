#!/usr/bin/env bash
# The smoke test of the Windows program under wine, run by `scripts/windows --test` once the
# backend is up and the folder is laid out: a copy of the folder with the smoke driver beside
# quorvel.exe starts in a fresh wine prefix on a virtual X display with Qt's offscreen platform,
# shows the language choice, signs in as the demo lead and shows the home.
# Usage: windows_smoke.sh FOLDER SMOKE_EXE. Exit 0 when the home was shown, 77 when wine or Xvfb
# is not installed, 1 otherwise. Bounded in time; ends every wine process of its prefix.
set -euo pipefail

if [ "${1:-}" != --inner ]; then
  missing=()
  for tool in wine wineserver xvfb-run timeout; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    echo "[windows-smoke] SKIPPED: not installed: ${missing[*]} (bash scripts/setup installs them)"
    exit 77
  fi
  work="$(mktemp -d /tmp/quorvel-windows-smoke.XXXXXX)"
  status=0
  # The whole run, the prefix's creation included, within ten minutes.
  timeout --kill-after=15 600 xvfb-run -a -s "-screen 0 1920x1080x24" \
    bash "${BASH_SOURCE[0]}" --inner "$1" "$2" "$work" || status=$?
  # Whatever the inner run left (it ends its own wine server; this is the last word).
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
  [ "$status" = 124 ] && echo "[windows-smoke] FAILED: the run took longer than 600 s"
  exit "$status"
fi

folder="$2" smoke="$3" work="$4"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

t0=$(date +%s)
if ! timeout 300 wine wineboot --init >"$work/wineboot.log" 2>&1; then
  tail -n 40 "$work/wineboot.log"; echo "[windows-smoke] FAILED: could not create a wine prefix"; exit 1
fi
echo "[windows-smoke] fresh wine prefix in $(($(date +%s) - t0)) s"

cp -r "$folder" "$work/Quorvel"
cp "$smoke" "$work/Quorvel/"
t0=$(date +%s)
status=0
QT_QPA_PLATFORM=offscreen QUORVEL_SMOKE_MEMBER=4711-1 QUORVEL_SMOKE_PASSWORD=demo-lead-2024 \
  timeout --kill-after=10 420 wine "$work/Quorvel/$(basename "$smoke")" >"$work/smoke.out" 2>"$work/smoke.err" ||
  status=$?
tr -d '\r' <"$work/smoke.out" | grep '^\[smoke\]' || true
if [ "$status" = 0 ] && tr -d '\r' <"$work/smoke.out" | grep -q '^\[smoke\] home shown'; then
  echo "[windows-smoke] PASSED in $(($(date +%s) - t0)) s: language choice, sign-in as the demo lead, home"
  exit 0
fi
echo "[windows-smoke] the program's last output:"
tr -d '\r' <"$work/smoke.err" | grep -v '^[0-9a-f]*:fixme:' | tail -n 40
echo "[windows-smoke] FAILED (exit status $status)"
exit 1
