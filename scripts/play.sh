#!/usr/bin/env bash
# Builds the game (Release) and starts it in the working folder ./run, where its settings
# file lives and where the shipped data files are laid out beside it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
vilppu_install_missing "${vilppu_play_packages[@]}"

build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVILPPU_TESTS=OFF -DVILPPU_BENCH=OFF
targets=(vilppu)
# The picture file is made by the build where the project has its generator.
if grep -q '/vilppu_data\.dir$' "$build/CMakeFiles/TargetDirectories.txt" 2>/dev/null; then
  targets+=(vilppu_data)
fi
cmake --build "$build" -j"$(vilppu_jobs)" --target "${targets[@]}"

run="$root/run"
mkdir -p "$run"
# The picture file from the build; the story and the player's guides from the repository.
for f in "$build/data/vilppu.dat" "$root/data/tarina.dat" "$root/data/README.TXT" \
  "$root/data/PELIDOKU.TXT"; do
  if [[ -f $f ]]; then
    cp -f "$f" "$run/"
  fi
done

cd "$run"
exec "$build/app/vilppu"
