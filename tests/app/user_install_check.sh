#!/usr/bin/env bash
# The README's per-user install as a new user takes it, with a home of its own:
# `cmake --install build --prefix ~/.local`, then the game started from an empty folder
# and through the desktop entry's Exec line with the PATH a fresh login gives (which need
# not hold ~/.local/bin yet). Each run is ended as a logout ends it (SIGTERM) and must
# end as the close button does: status 0, the settings and the run's replay in
# ~/.local/share/vilppu, the shipped files there untouched, nothing in the folder it was
# started from. The game runs on SDL's dummy drivers. The folders are the build's own
# (GAME_DIR for the game, BIN_DIR for the other programs, DATA_DIR for the data, each
# under the prefix): Debian's build puts the game in games/.
#
# Then the README's uninstall, `xargs -d '\n' rm < build/install_manifest.txt`, of that
# install and of one into /usr/local (under DESTDIR): no file of the game may be left,
# the desktop entry least of all; in ~/.local only the player's own files stay. The
# build's own install_manifest.txt is put back as it was.
#
#   user_install_check.sh BUILD_DIR [GAME_DIR [BIN_DIR [DATA_DIR]]]
set -uo pipefail

build=${1:?usage: user_install_check.sh BUILD_DIR [GAME_DIR [BIN_DIR [DATA_DIR]]]}
game_dir=${2:-bin}
bin_dir=${3:-bin}
data_dir=${4:-share}
scratch="$(mktemp -d)"
manifest="$build/install_manifest.txt"
kept_manifest=0
if [[ -f $manifest ]]; then
  cp -p "$manifest" "$scratch/kept_manifest" && kept_manifest=1
fi
restore() {
  if ((kept_manifest)); then cp -p "$scratch/kept_manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$scratch"
}
trap restore EXIT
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
data="$HOME/.local/$data_dir/vilppu"
game="$HOME/.local/$game_dir/vilppu"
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
start "$scratch/empty" "from an empty folder" "$game"
[[ -z "$(ls -A "$scratch/empty")" ]] || fail "from an empty folder: files left there"

entry="$HOME/.local/$data_dir/applications/vilppu.desktop"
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
if ! out="$(env -i HOME="$HOME" PATH="$login_path" "$game" --dir "$data" \
  --verify "$data/last.vlr" 2>&1)"; then
  fail "--verify of the installed game's replay: $out"
fi
env -i HOME="$HOME" PATH="$login_path" "$game" --dir "$HOME/.local/$game_dir" \
  >/dev/null 2>"$scratch/err.log"
status=$?
[[ $status -eq 64 ]] || fail "--dir ~/.local/$game_dir: status $status"
[[ -x $HOME/.local/$bin_dir/vilppu-dat ]] || fail "no vilppu-dat in ~/.local/$bin_dir"

# uninstall DESTDIR ROOT WHAT: the README's uninstall line in the build's parent folder
# (the manifest names the files without DESTDIR: with one, each name is put under it),
# then what is left under ROOT: every file but the ones named in the rest of the arguments.
uninstall() {
  local destdir=$1 root=$2 what=$3
  shift 3
  if [[ -z $destdir ]]; then
    (cd "$build/.." && xargs -d '\n' rm < "$(basename "$build")/install_manifest.txt") ||
      fail "$what: the uninstall line failed"
  else
    sed "s|^|$destdir|" "$manifest" | xargs -d '\n' rm || fail "$what: the uninstall line failed"
  fi
  local left
  left="$(cd "$root" && find . -type f | sed 's|^\./||' | sort)"
  local own
  for own in "$@"; do left="$(grep -vx -- "$own" <<<"$left")"; done
  [[ -z $left ]] || fail "$what: left behind after uninstalling: $(tr '\n' ' ' <<<"$left")"
}
uninstall "" "$HOME/.local" "~/.local" "$data_dir/vilppu/vilppu.cfg" "$data_dir/vilppu/last.vlr"

# Into /usr/local, under a scratch DESTDIR: the desktop entry runs the game by its name
# there, and goes with the rest.
DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr/local >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install --prefix /usr/local failed"; }
system_entry="$scratch/root/usr/local/$data_dir/applications/vilppu.desktop"
grep -qx 'Exec=vilppu' "$system_entry" || fail "/usr/local: the desktop entry does not run vilppu by its name"
uninstall "$scratch/root" "$scratch/root" "/usr/local"

if ((failed)); then exit 1; fi
echo "user install: ok"
