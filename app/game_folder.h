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
};

// The game's folder: --dir when given; the current folder when it holds game files (unless
// it is the installed data folder, which is never written); else the per-user folder (the
// current folder when there is no home to put it in).
std::filesystem::path choose_game_folder(const Environment& env);

// The installed data folder for an executable at exe: <exe's folder>/../share/vilppu when
// it exists, else compiled_in when that exists.
std::optional<std::filesystem::path> installed_data_folder(
    const std::filesystem::path& exe, const std::filesystem::path& compiled_in);

// The running executable's path (empty when it cannot be told).
std::filesystem::path executable_path();

// True when a and b name the same existing folder.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vilppu::app
