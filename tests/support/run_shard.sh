#!/usr/bin/env bash
# Runs one test shard. LeakSanitizer stops the process's threads with a tracer of its own; under
# heavy load that tracer itself sometimes crashes at exit ("Tracer caught signal 11") after every
# test passed, and the shard fails without a leak having been looked for. Such a shard runs once
# more so that the leak check does happen; any other failure stands as it is.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -ne 0 ] && grep -q "Tracer caught signal" "$log" && ! grep -q "^\[  FAILED  \]" "$log"; then
  echo "[run_shard] the leak checker's tracer crashed after the tests passed; running the shard again" >&2
  "$@"
  rc=$?
fi
exit "$rc"
