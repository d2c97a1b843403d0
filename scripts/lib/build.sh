# Shared by scripts/run and scripts/backend: the one normal (non-sanitizer) build folder that
# holds the application, the host and the gateway, so the gateway is built once per checkout.
run_build=build/run
run_config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=OFF -DQUORVEL_BACKEND_ENVIRONMENT=development
  -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF)

# configure TAG BUILD_DIR ARGS...: cmake's own output only when it fails. After choose_jobs, the
# links share a ninja pool of link_jobs.
configure() {
  local tag=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  echo "[$tag] configuring $dir" >&2
  local pool=()
  [ -n "${link_jobs:-}" ] && pool=(-DCMAKE_JOB_POOLS="link=$link_jobs" -DCMAKE_JOB_POOL_LINK=link)
  if ! cmake -S . -B "$dir" -G Ninja "${pool[@]}" "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log" >&2
    echo "[$tag] cmake failed (log above, also in $dir/configure.log)" >&2
    return 1
  fi
}

# still_compiling TAG BUILD_DIR: every 30 s, the files the compilers of BUILD_DIR are still on.
# Ninja names a file only when it is done, and one large unit can take minutes. Its output goes to
# stderr only, and its sleep ends with it: a sleep left behind kept a caller's captured stdout open
# (`out=$(scripts/backend start)`) for up to 30 s after the build had finished.
still_compiling() {
  local tag=$1 dir pid files nap
  dir=$(cd "$2" && pwd -P)
  exec >&2
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  while true; do
    sleep 30 &
    nap=$!
    wait "$nap"
    files=""
    for pid in $(pgrep -x 'cc1plus|clang\+\+-16' 2>/dev/null); do
      [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$dir" ] || continue
      files+=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -E '\.(cxx|cpp)$' | grep -v '^-' | sed 's|^\(\.\./\)*||' | head -n 1)" "
    done
    if [ -n "${files// /}" ]; then echo "[$tag] still compiling: $files"; fi
  done
}

# Peak memory of one build step, in MB, measured on a cold build of this tree (the largest
# resident size of one compiler or linker process, plus a margin): a unity unit of the sanitizer
# build took up to 1.5 GB, of the normal build up to 1.1 GB, and a test executable's link with lld
# up to 0.5 GB. Links are never the peak, but they get a pool of their own so that a machine short
# of memory still compiles while one links.
compile_mb_sanitize=1700
compile_mb_normal=1300
link_mb=700
# Memory left to the rest of the machine (the desktop, the database server of the tests, ninja).
reserve_mb=1536

# available_mb: the memory this build may use, in MB: the kernel's estimate of what can be had
# without swapping, or less where a control group limits this process.
available_mb() {
  local avail limit used cg
  avail=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
  cg=/sys/fs/cgroup$(awk -F: '$1 == "0" {print $3}' /proc/self/cgroup 2>/dev/null)
  if [ -r "$cg/memory.max" ] && [ -r "$cg/memory.current" ]; then
    limit=$(cat "$cg/memory.max")
    if [ "$limit" != max ]; then
      used=$(cat "$cg/memory.current")
      limit=$(((limit - used) / 1048576))
      [ "$limit" -lt "$avail" ] && avail=$limit
    fi
  fi
  echo "$avail"
}

# choose_jobs TAG PER_JOB_MB: sets build_jobs (parallel steps) and link_jobs (of them, links at
# once) from the cores and the available memory, and says what it chose and why. QUORVEL_JOBS
# overrides both, as before.
choose_jobs() {
  local tag=$1 per_job=$2 cores avail budget
  cores=$(nproc)
  if [ -n "${QUORVEL_JOBS:-}" ]; then
    build_jobs=$QUORVEL_JOBS
    link_jobs=$QUORVEL_JOBS
    echo "[$tag] $build_jobs parallel jobs (QUORVEL_JOBS)" >&2
    return
  fi
  avail=$(available_mb)
  budget=$((avail - reserve_mb))
  build_jobs=$((budget / per_job))
  [ "$build_jobs" -gt "$cores" ] && build_jobs=$cores
  [ "$build_jobs" -lt 1 ] && build_jobs=1
  link_jobs=$build_jobs
  if [ "$link_mb" -gt "$per_job" ]; then
    link_jobs=$(((budget - build_jobs * per_job) / (link_mb - per_job)))
    [ "$link_jobs" -gt "$build_jobs" ] && link_jobs=$build_jobs
    [ "$link_jobs" -lt 1 ] && link_jobs=1
  fi
  echo "[$tag] $build_jobs parallel jobs, $link_jobs of them links: $cores cores, $((avail / 1024)).$((avail % 1024 * 10 / 1024)) GB" \
    "available, up to $per_job MB per compile and $link_mb MB per link, $reserve_mb MB kept free" \
    "(QUORVEL_JOBS=N overrides)" >&2
}

# build TAG BUILD_DIR TARGET...: ninja's [n/N] progress and any compiler error go to stderr.
build() {
  local tag=$1 dir=$2
  shift 2
  local note="" rc=0 beat
  [ -f "$dir/.ninja_log" ] || note=" (a first build takes several minutes)"
  echo "[$tag] building $* in $dir$note" >&2
  still_compiling "$tag" "$dir" &
  beat=$!
  cmake --build "$dir" -j "${build_jobs:-${QUORVEL_JOBS:-$(nproc)}}" --target "$@" >&2 || rc=$?
  kill "$beat" 2>/dev/null || true
  wait "$beat" 2>/dev/null || true
  if [ "$rc" -ne 0 ]; then
    echo "[$tag] the build of $* failed; the compiler's error is above" >&2
    return 1
  fi
}
