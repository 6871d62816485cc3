// app: where the game keeps its files.
#include "app/game_folder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <system_error>

namespace vilppu::app {

namespace fs = std::filesystem;

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool holds_game_files(const fs::path& folder) {
  constexpr std::array<std::string_view, 3> names{"vilppu.cfg", "vilppu.dat", "tarina.dat"};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (const std::string_view n : names) {
      if (equal_ignoring_case(name, n)) return true;
    }
  }
  return false;
}

fs::path user_folder(const char* xdg_data_home, const char* home) {
  if (xdg_data_home && *xdg_data_home && fs::path(xdg_data_home).is_absolute()) {
    return fs::path(xdg_data_home) / "vilppu";
  }
  if (home && *home) return fs::path(home) / ".local" / "share" / "vilppu";
  return {};
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

fs::path choose_game_folder(const Environment& env) {
  if (env.dir) return fs::path(*env.dir);
  const bool installed_here = env.installed && same_folder(env.current, *env.installed);
  if (!installed_here && holds_game_files(env.current)) return env.current;
  fs::path user = user_folder(env.xdg_data_home, env.home);
  return user.empty() ? env.current : user;
}

std::optional<fs::path> installed_data_folder(const fs::path& exe, const fs::path& compiled_in) {
  std::error_code ec;
  if (!exe.empty()) {
    const fs::path beside = exe.parent_path().parent_path() / "share" / "vilppu";
    if (fs::is_directory(beside, ec)) return beside.lexically_normal();
  }
  if (!compiled_in.empty() && fs::is_directory(compiled_in, ec)) return compiled_in;
  return std::nullopt;
}

fs::path executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

}  // namespace vilppu::app
