# Shared by scripts/run and scripts/backend: the one normal (non-sanitizer) build folder that
# holds the application, the host and the gateway, so the gateway is built once per checkout.
run_build=build/run
run_config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=OFF -DQUORVEL_BACKEND_ENVIRONMENT=development
  -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF)

# configure TAG BUILD_DIR ARGS...: cmake's own output only when it fails.
configure() {
  local tag=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  echo "[$tag] configuring $dir" >&2
  if ! cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log" >&2
    echo "[$tag] cmake failed (log above, also in $dir/configure.log)" >&2
    return 1
  fi
}

# still_compiling TAG BUILD_DIR: every 30 s, the files the compilers of BUILD_DIR are still on.
# Ninja names a file only when it is done, and one large unit can take minutes.
still_compiling() {
  local tag=$1 dir pid files
  dir=$(cd "$2" && pwd -P)
  while sleep 30; do
    files=""
    for pid in $(pgrep -x cc1plus 2>/dev/null); do
      [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$dir" ] || continue
      files+=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -E '\.(cxx|cpp)$' | grep -v '^-' | sed 's|^\(\.\./\)*||' | head -n 1)" "
    done
    if [ -n "${files// /}" ]; then echo "[$tag] still compiling: $files" >&2; fi
  done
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
  cmake --build "$dir" -j "${QUORVEL_JOBS:-$(nproc)}" --target "$@" >&2 || rc=$?
  kill "$beat" 2>/dev/null || true
  wait "$beat" 2>/dev/null || true
  if [ "$rc" -ne 0 ]; then
    echo "[$tag] the build of $* failed; the compiler's error is above" >&2
    return 1
  fi
}
