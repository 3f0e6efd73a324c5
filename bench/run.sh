#!/usr/bin/env bash
# Builds tripart, the floor and the exhaustive reference with release flags,
# times them on the benchmark's inputs, and writes docs/performance.md and
# docs/performance.svg. `bash bench/run.sh --quick` times a few sizes only and
# writes into build/bench/quick instead of docs/; `--all-classes` times the
# structured input classes at every size, not only at 19, 25, 28 and N. When a
# run fails or writes a wrong answer the benchmark exits with an error and its
# inputs and outputs stay in the runs/ directory beside the table.
set -euo pipefail
cd "$(dirname "$0")/.."

out=docs
if [[ " $* " == *" --quick "* ]]; then
  out=build/bench/quick
fi
mkdir -p "$out"

if ! command -v gnuplot >/dev/null; then
  if [[ $(id -u) -eq 0 ]]; then
    { apt-get update -qq && apt-get install -y -qq gnuplot-nox >/dev/null; } ||
      echo "bench: could not install gnuplot; the plot is skipped" >&2
  else
    echo "bench: gnuplot is not installed (apt-get install gnuplot-nox); the plot is skipped" >&2
  fi
fi

cmake --preset bench >/dev/null
cmake --build --preset bench
./build/bench/bench/tripart_bench --bin build/bench --out "$out" "$@"

if command -v gnuplot >/dev/null; then
  gnuplot -e "data='$out/performance.dat'; out='$out/performance.svg'" bench/performance.gp
fi
rm -rf "$out/runs"
echo "bench: wrote $out/performance.md$(command -v gnuplot >/dev/null && echo " and $out/performance.svg")"
