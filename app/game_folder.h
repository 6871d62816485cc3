// app: where the game keeps its files. The game's folder holds the settings file and the
// screenshots and may hold the player's own data files; the installed data folder holds
// the shipped ones and is only ever read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vilppu::app {

// True when folder holds vilppu.cfg, vilppu.dat or tarina.dat, in any case.
bool holds_game_files(const std::filesystem::path& folder);

// The per-user folder: $XDG_DATA_HOME/vilppu, or ~/.local/share/vilppu when XDG_DATA_HOME is
// unset, empty or not absolute. Empty when there is no home either.
std::filesystem::path user_folder(const char* xdg_data_home, const char* home);

struct Environment {
  std::filesystem::path current;                   // the current folder
  std::optional<std::string> dir;                  // --dir FOLDER
  const char* xdg_data_home = nullptr;             // $XDG_DATA_HOME
  const char* home = nullptr;                      // $HOME
  std::optional<std::filesystem::path> installed;  // the installed data folder, if any
  std::optional<std::filesystem::path> programs;   // the installed program folder, if any
};

// The game's folder: --dir when given; the current folder when it holds game files (unless
// it lies in the installed tree, which is never written); else the per-user folder (the
// current folder when there is no home to put it in).
std::filesystem::path choose_game_folder(const Environment& env);

// True when the installed data folder is the per-user folder itself, as after an install
// into ~/.local: then it is the player's own folder, the game's folder, and only the
// shipped files in it are never written.
bool installed_in_user_folder(const Environment& env);

// Why `game` cannot be the game's folder: the installed folder it lies in (the data folder
// or the program folder, or a folder inside one), with `what` naming which. Nothing when
// it may be used.
struct Refusal {
  std::filesystem::path folder;
  const char* what = "";
  bool exact = false;  // `game` is that folder itself
};
std::optional<Refusal> refused_game_folder(const std::filesystem::path& game,
                                           const Environment& env);

// True when `folder` is `tree` or lies inside it (both as they resolve; `folder` need not
// exist yet).
bool inside_folder(const std::filesystem::path& folder, const std::filesystem::path& tree);

// The installed data folder for an executable at exe: <exe's folder>/../share/vilppu when
// it exists, else compiled_in when that exists.
std::optional<std::filesystem::path> installed_data_folder(
    const std::filesystem::path& exe, const std::filesystem::path& compiled_in);

// The installed program folder for an executable at exe whose installed data folder is
// `installed`: the executable's own folder when the data lies beside it, else the bin
// folder beside the data's share folder.
std::filesystem::path installed_program_folder(const std::filesystem::path& exe,
                                               const std::filesystem::path& installed);

// Removes what an interrupted write of the program's own files left in `folder`: the
// settings file's and the replay's temporary files (<name>.tmp-XXXXXX) not touched for
// `older_than_seconds`. A younger one may belong to a game writing in the same folder
// right now.
void remove_stale_temporaries(const std::filesystem::path& folder, int older_than_seconds = 10);

// The running executable's path (empty when it cannot be told).
std::filesystem::path executable_path();

// True when a and b name the same existing folder.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vilppu::app
