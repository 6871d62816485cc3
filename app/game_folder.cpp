// app: where the game keeps its files.
#include "app/game_folder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string_view>
#include <system_error>

namespace vilppu::app {

namespace fs = std::filesystem;

namespace {

// Decides by path tests where the game's files live and whether a folder may be used for them. The
// choice takes an explicit folder first, then a current folder outside the installed tree that
// already holds game files, then the per-user folder; a separate check refuses folders in the
// installed tree. Both rest on comparing resolved paths rather than their spelling. Filesystem
// errors are not thrown from the directory scans and comparisons but read as a plain no, or end
// the scan.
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
  // A missing or unreadable folder sets ec and gives false. Only names are compared, so a
  // subfolder called vilppu.dat counts too.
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
  // False when either path doesn't exist, so a folder yet to be made matches nothing.
  return fs::equivalent(a, b, ec) && !ec;
}

bool inside_folder(const fs::path& folder, const fs::path& tree) {
  std::error_code ec;
  // Links are resolved in the part that exists and the rest is kept as written, so a folder not
  // made yet can be tested.
  const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return false;
  const fs::path t = fs::weakly_canonical(fs::absolute(tree, ec), ec);
  if (ec) return false;
  auto fi = f.begin();
  for (auto ti = t.begin(); ti != t.end(); ++ti, ++fi) {
    if (ti->empty()) continue;  // the empty last part of a path that ends in a separator
    // Compared part by part: /usr/share/vilppu2 is not inside /usr/share/vilppu, though its text
    // begins with it.
    if (fi == f.end() || *fi != *ti) return false;
  }
  return true;
}

bool installed_in_user_folder(const Environment& env) {
  if (!env.installed) return false;
  const fs::path user = user_folder(env.xdg_data_home, env.home);
  return !user.empty() && same_folder(user, *env.installed);
}

std::optional<Refusal> refused_game_folder(const fs::path& game, const Environment& env) {
  // After an install into the per-user folder the data check is skipped, or the default folder
  // would be refused; the program folder is still checked.
  if (env.installed && !installed_in_user_folder(env) && inside_folder(game, *env.installed)) {
    return Refusal{*env.installed, "data", same_folder(game, *env.installed)};
  }
  if (env.programs && inside_folder(game, *env.programs)) {
    return Refusal{*env.programs, "program", same_folder(game, *env.programs)};
  }
  return std::nullopt;
}

fs::path choose_game_folder(const Environment& env) {
  // Taken untested; refused_game_folder judges it afterwards.
  if (env.dir) return fs::path(*env.dir);
  // The shipped data files would make an installed folder look like a game folder, so it is ruled
  // out before the name test.
  const bool installed_here = (env.installed && inside_folder(env.current, *env.installed)) ||
                              (env.programs && inside_folder(env.current, *env.programs));
  if (!installed_here && holds_game_files(env.current)) return env.current;
  fs::path user = user_folder(env.xdg_data_home, env.home);
  return user.empty() ? env.current : user;
}

std::optional<fs::path> installed_data_folder(const fs::path& exe, const fs::path& compiled_in) {
  std::error_code ec;
  if (!exe.empty()) {
    // For /usr/bin/vilppu this gives /usr/share/vilppu.
    const fs::path beside = exe.parent_path().parent_path() / "share" / "vilppu";
    if (fs::is_directory(beside, ec)) return beside.lexically_normal();
  }
  if (!compiled_in.empty() && fs::is_directory(compiled_in, ec)) return compiled_in;
  return std::nullopt;
}

fs::path installed_program_folder(const fs::path& exe, const fs::path& installed) {
  if (!exe.empty() && same_folder(exe.parent_path().parent_path() / "share" / "vilppu", installed))
    return exe.parent_path().lexically_normal();
  return (installed.parent_path().parent_path() / "bin").lexically_normal();
}

void remove_stale_temporaries(const fs::path& folder, int older_than_seconds) {
  constexpr std::array<std::string_view, 2> names{"vilppu.cfg", "last.vlr"};
  constexpr std::string_view mark = ".tmp-";
  constexpr std::size_t random_part = 6;  // mkstemp's XXXXXX
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Keeps the subtraction below from wrapping round, and leaves at least one character for the
    // stem.
    if (name.size() <= mark.size() + random_part) continue;
    // For vilppu.cfg.tmp-Ab12Cd, 21 characters, the stem is 21 - 6 - 5 = 10, just where the mark
    // begins.
    const std::size_t stem = name.size() - random_part - mark.size();
    if (name.compare(stem, mark.size(), mark) != 0) continue;
    const std::string_view own = std::string_view(name).substr(0, stem);
    if (std::none_of(names.begin(), names.end(),
                     [&](std::string_view n) { return equal_ignoring_case(own, n); }))
      continue;
    // Separate from ec, which the loop tests: a failure on one file skips that file and the scan
    // goes on.
    std::error_code e;
    if (!it->is_regular_file(e) || e) continue;
    const auto written = it->last_write_time(e);
    if (e || now - written < std::chrono::seconds(older_than_seconds)) continue;
    fs::remove(it->path(), e);
  }
}

fs::path executable_path() {
  std::error_code ec;
  // Where this link can't be read the path is empty, and installed_data_folder falls back on
  // compiled_in.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

}  // namespace vilppu::app
