#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [normal|sanitize|bench] [extra cmake arguments...]
# normal   -> build/          (RelWithDebInfo, warnings are errors)
# sanitize -> build-sanitize/ (AddressSanitizer + UndefinedBehaviorSanitizer)
# bench    -> build-bench/    (Release, benchmarks on)
# fuzz     -> build-fuzz/     (clang, sanitizers, libraries instrumented;
#                              builds only the libFuzzer programs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kind="${1:-normal}"
shift || true

target=()
case "$kind" in
  normal)   dir=build;          args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WERROR=ON) ;;
  sanitize) dir=build-sanitize; args=(-DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_WERROR=ON) ;;
  bench)    dir=build-bench;    args=(-DCMAKE_BUILD_TYPE=Release -DVX_BUILD_BENCH=ON -DVX_BUILD_TESTS=OFF) ;;
  fuzz)     dir=build-fuzz;     args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=ON -DVX_BUILD_FUZZ=ON
                                      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
            target=(--target fuzzers) ;;
  *) echo "build: unknown kind '$kind' (normal, sanitize, bench, fuzz)" >&2; exit 2 ;;
esac

gen=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$root/$dir/Makefile" ]; then
  gen=(-G Ninja)
fi
jobs="${VX_JOBS:-$(nproc)}"
cmake -S "$root" -B "$root/$dir" "${gen[@]}" "${args[@]}" "$@" >/dev/null
cmake --build "$root/$dir" -j "$jobs" "${target[@]}"
