#!/usr/bin/env bash
# The README's per-user install as a new user takes it, with a home of its own:
# `cmake --install build --prefix ~/.local`, then the game started from an empty folder
# and through the desktop entry's Exec line with the PATH a fresh login gives (which need
# not hold ~/.local/bin yet). Each run is ended as a logout ends it (SIGTERM) and must
# end as the close button does: status 0, the settings and the run's replay in
# ~/.local/share/vilppu, the shipped files there untouched, nothing in the folder it was
# started from. The game runs on SDL's dummy drivers.
#
#   user_install_check.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: user_install_check.sh BUILD_DIR}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "user install: $*" >&2
  failed=1
}

export HOME="$scratch/home"
mkdir -p "$HOME"
unset XDG_DATA_HOME
cmake --install "$build" --prefix ~/.local >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; exit 1; }
data="$HOME/.local/share/vilppu"
names=()
for f in "$data"/*; do names+=("$(basename "$f")"); done
shipped="$(cd "$data" && md5sum -- "${names[@]}")"
login_path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games

# start FOLDER WORD...: runs the words in FOLDER with a fresh login's environment, ends
# them with SIGTERM after a while and checks what is left.
start() {
  local folder=$1 what=$2
  shift 2
  rm -f "$data/vilppu.cfg" "$data/last.vlr"
  (
    cd "$folder" &&
      exec env -i HOME="$HOME" PATH="$login_path" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        "$@" >"$scratch/out.log" 2>"$scratch/err.log"
  ) &
  local game=$!
  sleep "${VILPPU_INSTALL_RUN_SECONDS:-2}"
  kill -TERM "$game"
  local status
  wait "$game"
  status=$?
  [[ $status -eq 0 ]] || fail "$what: status $status: $(cat "$scratch/err.log")"
  [[ -f $data/vilppu.cfg ]] || fail "$what: no settings file in $data"
  [[ -f $data/last.vlr ]] || fail "$what: no replay in $data"
  [[ "$(cd "$data" && md5sum -- "${names[@]}")" == "$shipped" ]] ||
    fail "$what: a shipped file in $data changed"
}

mkdir -p "$scratch/empty"
start "$scratch/empty" "from an empty folder" "$HOME/.local/bin/vilppu"
[[ -z "$(ls -A "$scratch/empty")" ]] || fail "from an empty folder: files left there"

entry="$HOME/.local/share/applications/vilppu.desktop"
exec_line="$(sed -n 's/^Exec=//p' "$entry" | head -n 1)"
[[ -n $exec_line ]] || fail "no Exec line in $entry"
# Every Exec line (the entry's and its actions') starts the installed program with that PATH.
while IFS= read -r line; do
  eval "set -- $line"
  [[ -x "$(PATH=$login_path command -v "$1")" ]] || fail "the desktop entry runs $1, not found"
done < <(sed -n 's/^Exec=//p' "$entry")
# The entry's Exec line as a launcher splits it (its quoting is the shell's for these names).
eval "set -- $exec_line"
start "$HOME" "the desktop entry ($exec_line)" "$@"
[[ -z "$(ls -A "$HOME" | grep -v '^\.local$')" ]] || fail "the desktop entry: files left in the home"

# The replay recorded there verifies, the folder named outright is the same folder, and the
# installed program folder is refused.
if ! out="$(env -i HOME="$HOME" PATH="$login_path" "$HOME/.local/bin/vilppu" --dir "$data" \
  --verify "$data/last.vlr" 2>&1)"; then
  fail "--verify of the installed game's replay: $out"
fi
env -i HOME="$HOME" PATH="$login_path" "$HOME/.local/bin/vilppu" --dir "$HOME/.local/bin" \
  >/dev/null 2>"$scratch/err.log"
status=$?
[[ $status -eq 64 ]] || fail "--dir ~/.local/bin: status $status"

if ((failed)); then exit 1; fi
echo "user install: ok"
