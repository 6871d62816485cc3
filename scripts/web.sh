#!/usr/bin/env bash
# Builds the web page into ./build-web/page, a folder that holds only what is served:
# index.html, its scripts page.js and online.js (the "Play online" form), its service worker
# sw.js, the worker's script vilppu.js and its module vilppu.wasm, with the shipped data
# files inside the module. The build's own files stay beside it, in build-web/obj and
# build-web/native. JOBS=N builds with N jobs at once (all cores by default).
#   scripts/web.sh           build
#   scripts/web.sh --serve   build, then serve it on http://127.0.0.1:8080/ (PORT=... to
#                            choose another port); Ctrl+C stops the server
set -euo pipefail

serve=0
for arg in "$@"; do
  case $arg in
    --serve) serve=1 ;;
    *)
      echo "usage: scripts/web.sh [--serve]" >&2
      exit 2
      ;;
  esac
done

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"
vilppu_install_missing "${vilppu_web_packages[@]}"

build="$root/build-web"
out="$build/page"
jobs="$(vilppu_jobs)"

# The data files are made by native tools of the project.
native="$build/native"
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DVILPPU_SDL=OFF -DVILPPU_TESTS=OFF \
  -DVILPPU_BENCH=OFF >/dev/null
if grep -q '/vilppu_data\.dir$' "$native/CMakeFiles/TargetDirectories.txt" 2>/dev/null; then
  cmake --build "$native" -j"$jobs" --target vilppu_data
fi

# The network's libraries, ENet and libsodium, come as Debian's source packages, built
# with Emscripten into the module. They are fetched once into build-web/deps with apt's
# own checks (each file's hash against Debian's signed index of sources), through a
# sources list and package lists of their own: the machine's apt configuration and
# lists stay as they are.
deps="$build/deps"
fetch_sources() {
  local apt="$deps/apt" dl="$deps/download"
  rm -rf "$apt" "$dl" "$deps/enet" "$deps/libsodium"
  mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial" "$dl"
  cat >"$apt/sources/debian-sources.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  local o=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache")
  echo "Fetching the sources of ENet and libsodium from Debian (once, into $deps)"
  if ! apt-get "${o[@]}" update >"$deps/fetch.log" 2>&1 ||
    ! (cd "$dl" && apt-get "${o[@]}" source --download-only enet libsodium) >>"$deps/fetch.log" 2>&1; then
    tail -n 20 "$deps/fetch.log" >&2
    echo "Could not fetch the sources of ENet and libsodium (see $deps/fetch.log)" >&2
    exit 1
  fi
  # dpkg-source checks each file against the hashes of its .dsc and applies Debian's
  # patches.
  local name dsc
  for name in enet libsodium; do
    dsc=$(find "$dl" -maxdepth 1 -name "${name}_*.dsc" | head -n 1)
    if [[ -z $dsc ]] || ! dpkg-source -x "$dsc" "$deps/$name" >>"$deps/fetch.log" 2>&1; then
      tail -n 20 "$deps/fetch.log" >&2
      echo "Could not unpack the source of $name (see $deps/fetch.log)" >&2
      exit 1
    fi
  done
  touch "$deps/fetched"
}
if [[ ! -e $deps/fetched ]]; then
  fetch_sources
fi

# Debian's Emscripten runs its JavaScript optimiser with the node on PATH, which finds
# Debian's acorn only there.
if [[ -d /usr/share/nodejs ]]; then
  export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
fi
emcmake cmake -S "$root" -B "$build/obj" -DCMAKE_BUILD_TYPE=Release \
  -DVILPPU_WEB_DATA="$native/data" -DVILPPU_WEB_OUT="$out" \
  -DVILPPU_WEB_ENET_SOURCE="$deps/enet" -DVILPPU_WEB_SODIUM_SOURCE="$deps/libsodium" >/dev/null
cmake --build "$build/obj" -j"$jobs"
# Only the page's own files are served: anything else (left by an older build that put
# the page beside its build folders) goes.
find "$out" -mindepth 1 -maxdepth 1 ! -name index.html ! -name online.js ! -name page.js \
  ! -name sw.js ! -name vilppu.js ! -name vilppu.wasm -exec rm -rf {} +

echo "The page, in $out:"
for f in index.html online.js page.js sw.js vilppu.js vilppu.wasm; do
  printf '  %-12s %8d bytes\n' "$f" "$(stat -c %s "$out/$f")"
done

if ((serve)); then
  exec node "$root/platform/web/serve.mjs" "$out" "${PORT:-8080}"
fi
