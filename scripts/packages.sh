# shellcheck shell=bash disable=SC2034
# Sourced by play.sh and test.sh: makes sure the Debian packages a command needs are
# installed. As root it installs what is missing; otherwise it prints the command to run.

# What building and starting the game needs (ENet for play over the network, libsodium for
# its join code, miniupnpc and libnatpmp for the router's mapping of its port; Xlib puts the window full screen where no window manager does;
# libwebsockets lets the meeting server vilppu-meet take the game's page).
vilppu_play_packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev zlib1g-dev libenet-dev
                      libsodium-dev libx11-dev libminiupnpc-dev libnatpmp-dev libwebsockets-dev)
# What building and running every test needs besides: clang and its libFuzzer runtime for
# the fuzz targets, GoogleTest, Google Benchmark; the Debian package's tools and checkers
# (dpkg-dev for the dependencies, lintian, desktop-file-utils, appstream, man-db, strace);
# debhelper for the source package (debian/) and devscripts for hardening-check;
# clang-format for the format check; a virtual X server for the window's tests without a
# window manager; network namespaces with NAT (iproute2, nftables) and a router's UPnP
# daemon (miniupnpd-nftables) for the small internet of tests/meet/internet.sh; openssl
# makes the certificate of the meeting server's wss:// tests.
# debian/control's Build-Depends are the build list above, GoogleTest and Xvfb
# (scripts/package_check.sh compares them).
vilppu_test_packages=("${vilppu_play_packages[@]}" clang libclang-rt-14-dev libgtest-dev
                      libbenchmark-dev dpkg-dev debhelper devscripts lintian
                      desktop-file-utils appstream man-db strace clang-format xvfb
                      iproute2 nftables miniupnpd-nftables openssl)
# What building the web page needs (scripts/web.sh): a native build for the data files,
# Emscripten with its optimiser, and the JavaScript parser its JavaScript optimiser uses;
# apt with Debian's archive keys and dpkg-source, which fetch, check and unpack the sources
# of ENet and libsodium that are built into the page.
vilppu_web_packages=(build-essential cmake libpng-dev zlib1g-dev emscripten binaryen node-acorn
                     apt debian-archive-keyring dpkg-dev)
# What trying the page in a browser needs besides (the web step of test.sh): Debian's
# chromium, node with npm for puppeteer-core, and Python's static server, which the tests
# serve the page with as a plain host would.
vilppu_web_test_packages=("${vilppu_web_packages[@]}" chromium nodejs python3)
# Debian's nodejs comes without npm; a node from elsewhere that brings its own conflicts
# with Debian's npm package, so npm is asked for only where the command is missing.
if ! command -v npm >/dev/null 2>&1; then
  vilppu_web_test_packages+=(npm)
fi

# vilppu_install_missing PACKAGE...
vilppu_install_missing() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "Not a Debian system: make sure these are installed: $*" >&2
    return 0
  fi
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]} == 0)); then
    return 0
  fi
  if [[ $(id -u) -eq 0 ]]; then
    echo "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get update || ! apt-get install -y --no-install-recommends "${missing[@]}" </dev/null; then
      echo "Could not install: ${missing[*]}" >&2
      exit 1
    fi
  else
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    echo "then run this command again." >&2
    exit 1
  fi
}

# How many jobs a build runs at once: JOBS when set (a whole number from 1), else every core.
vilppu_jobs() {
  if [[ -n ${JOBS:-} ]]; then
    if [[ ! $JOBS =~ ^[1-9][0-9]*$ ]]; then
      echo "JOBS must be a whole number from 1, not '$JOBS'" >&2
      exit 2
    fi
    echo "$JOBS"
    return 0
  fi
  nproc 2>/dev/null || echo 2
}
