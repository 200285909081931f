# Shared by the bench scripts (sourced, not run: scripts/bench runs *.sh only).
# Where things are: the build folder ($KESTRIN_BUILD, default build), the
# sample stores written once and reused ($KESTRIN_BENCH_STORES, default
# build/bench-stores, made here) and the KestrinQuery being measured.
build=${KESTRIN_BUILD:-build}
stores=${KESTRIN_BENCH_STORES:-build/bench-stores}
query="$build/KestrinQuery"
mkdir -p "$stores"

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

# large_store: the large sample store that several scripts measure on,
# written once (a few minutes) and reused; sets $store to its folder.
large_store() {
  store="$stores/screen-text-large"
  if [ ! -f "$store/kestrin.sqlite" ]; then
    echo "writing the large sample store (a few minutes, once)"
    "$build/kestrin-sample" --out "$store" --size large --seed 1 --force >/dev/null
  fi
}
