# Shared by the bench scripts (sourced, not run: scripts/bench runs *.sh only).
# program NAME: the path of a built bench program in $build, looked up where
# CMake puts it (build/bench/) and, for older build folders, in build/.
program() {
  local candidate
  for candidate in "$build/bench/$1" "$build/$1"; do
    if [ -x "$candidate" ]; then echo "$candidate"; return; fi
  done
  echo "$1 is not built in $build (ninja -C $build $1)" >&2
  exit 1
}
