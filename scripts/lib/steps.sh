# Shared by scripts/demo, scripts/test and scripts/bench: quiet steps that show their own output
# when they fail. Source it from a script whose working folder is the project root.

# run_step <log name> <command...>: runs the command with its output in build/logs/<log name>.log.
# Silent when it succeeds; when it fails, prints what the command said (the lines ninja marks as
# FAILED with what follows them, or else the end of the log), where the whole log is, and returns 1.
run_step() {
  local name=$1 log
  shift
  mkdir -p build/logs
  log="build/logs/$name.log"
  if "$@" >"$log" 2>&1; then
    return 0
  fi
  step_failure_report "$log" "$*"
  return 1
}

# step_failure_report <log> <command text>: what a failed step said, on standard error.
step_failure_report() {
  {
    echo "---- $2 failed; what it said:"
    if grep -q '^FAILED: ' "$1"; then
      grep -A 25 '^FAILED: ' "$1" | head -n 120
    else
      tail -n 60 "$1"
    fi
    echo "---- the whole output: $1 (run the command above to see it live)"
  } >&2
}

# build_preset <preset> [targets...]: configures and builds one preset.
build_preset() {
  local preset=$1
  shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  run_step "configure-$preset" cmake --preset "$preset" &&
    run_step "build-$preset" cmake --build --preset "$preset" "${targets[@]}"
}

# The Windows preset runs two native programs on the build machine (the publisher's tool, which
# signs the tests' updates, and the writer of the picture fixtures); they are built here, once,
# before it. The Windows build itself only checks that they are there (cmake/native_tool.sh).
native_tools=(vortaline-publicar image_samples)

# build_windows: the native tools, then the Windows preset.
build_windows() {
  build_preset native "${native_tools[@]}" && build_preset windows "$@"
}
