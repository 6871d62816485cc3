# Sourced by play.sh and test.sh: makes sure the Debian packages the build needs are
# installed. As root it installs what is missing; otherwise it prints the command to run.

vilppu_packages=(build-essential cmake g++ clang libsdl2-dev libgtest-dev libbenchmark-dev
                 zlib1g-dev xvfb xauth console-setup-linux)

vilppu_install_missing() {
  local missing=() p
  for p in "${vilppu_packages[@]}"; do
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
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
  else
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    echo "then run this command again." >&2
    exit 1
  fi
}

vilppu_jobs() {
  nproc 2>/dev/null || echo 2
}
