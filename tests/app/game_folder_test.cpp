// The game's folder: the current folder when it holds a game file (in any case), the
// per-user folder otherwise, --dir above both, and never the installed data folder; the
// installed data found beside the executable; file reads falling back to it.
#include "app/game_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless/work_folder.h"
#include "platform/pc.h"
#include "platform/read_fallback.h"

namespace vilppu::app {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(GameFolder, GameFilesInAnyCaseMakeTheCurrentFolderTheGamesFolder) {
  const dos::WorkFolder work;
  const struct {
    const char* file;
    bool counts;
  } cases[] = {
      {"vilppu.cfg", true},      {"VILPPU.DAT", true},  {"Tarina.Dat", true},
      {"vilppu.cfg.bak", false}, {"readme.txt", false}, {"vilppu", false},
  };
  for (const auto& c : cases) {
    const fs::path here = work.path() / "here";
    fs::remove_all(here);
    fs::create_directories(here);
    touch(here / c.file);
    EXPECT_EQ(holds_game_files(here), c.counts) << c.file;
    const Environment env{here, std::nullopt, "/xdg", "/home/p", std::nullopt, std::nullopt};
    EXPECT_EQ(choose_game_folder(env), c.counts ? here : fs::path("/xdg/vilppu")) << c.file;
  }
  // A folder that is not there holds nothing.
  EXPECT_FALSE(holds_game_files(work.path() / "missing"));
}

TEST(GameFolder, PerUserFolderFollowsXdgDataHome) {
  const struct {
    const char* xdg;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/data", "/home/p", "/data/vilppu"},
      {nullptr, "/home/p", "/home/p/.local/share/vilppu"},
      {"", "/home/p", "/home/p/.local/share/vilppu"},
      {"relative/x", "/home/p", "/home/p/.local/share/vilppu"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_folder(c.xdg, c.home), fs::path(c.folder)) << (c.xdg ? c.xdg : "(unset)");
  }
  // No home at all: the game stays where it was started.
  const Environment env{"/started/here", std::nullopt, nullptr,
                        nullptr,         std::nullopt, std::nullopt};
  EXPECT_EQ(choose_game_folder(env), fs::path("/started/here"));
}

TEST(GameFolder, DirOptionWinsAndTheInstalledFolderIsNeverChosen) {
  const dos::WorkFolder work;
  const fs::path share = work.path() / "usr" / "share" / "vilppu";
  touch(share / "vilppu.dat");
  touch(work.path() / "mine" / "vilppu.cfg");
  Environment env{work.path() / "mine", std::string("/elsewhere"), "/xdg", "/h", share,
                  std::nullopt};
  EXPECT_EQ(choose_game_folder(env), fs::path("/elsewhere"));
  env.dir.reset();
  EXPECT_EQ(choose_game_folder(env), work.path() / "mine");
  // Started inside the installed data folder: its files are not the player's, and the
  // settings must not be written there.
  env.current = share;
  EXPECT_EQ(choose_game_folder(env), fs::path("/xdg/vilppu"));
  env.current = share / "." / ".." / "vilppu";
  EXPECT_EQ(choose_game_folder(env), fs::path("/xdg/vilppu"));
}

// The installed tree is never the game's folder, however --dir names it: its data folder,
// its program folder and every folder inside them are refused. An install into ~/.local
// puts the data into the per-user folder itself: that folder is the player's and is the
// game's folder; its program folder still is not.
TEST(GameFolder, EveryFolderOfTheInstalledTreeIsRefusedButTheUsersOwn) {
  const dos::WorkFolder work;
  const fs::path usr = work.path() / "usr", share = usr / "share" / "vilppu";
  const fs::path bin = usr / "games", home = work.path() / "home";
  const fs::path local = home / ".local", local_share = local / "share" / "vilppu";
  touch(share / "vilppu.dat");
  touch(bin / "vilppu");
  touch(local_share / "vilppu.dat");
  touch(local / "bin" / "vilppu");
  const struct {
    const char* name;
    fs::path installed, programs, dir;
    const char* refused;  // "data", "program" or nothing
    bool exact;
  } cases[] = {
      {"data folder", share, bin, share, "data", true},
      {"data folder spelt round", share, bin, share / ".." / "vilppu" / ".", "data", true},
      {"inside the data folder", share, bin, share / "saves", "data", false},
      {"program folder", share, bin, bin, "program", true},
      {"inside the program folder", share, bin, bin / "x" / "y", "program", false},
      {"beside the tree", share, bin, usr / "share" / "vilppu-mine", nullptr, false},
      {"the prefix itself", share, bin, usr, nullptr, false},
      {"per-user install: its data folder", local_share, local / "bin", local_share, nullptr,
       false},
      {"per-user install: inside it", local_share, local / "bin", local_share / "sub", nullptr,
       false},
      {"per-user install: its program folder", local_share, local / "bin", local / "bin", "program",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Environment env{work.path(),  c.dir.string(), nullptr,
                          home.c_str(), c.installed,    c.programs};
    const std::optional<Refusal> r = refused_game_folder(choose_game_folder(env), env);
    ASSERT_EQ(r.has_value(), c.refused != nullptr);
    if (!r) continue;
    EXPECT_STREQ(r->what, c.refused);
    EXPECT_EQ(r->exact, c.exact);
    EXPECT_EQ(r->folder, c.refused == std::string("data") ? c.installed : c.programs);
  }

  // Started anywhere after a per-user install, the game's folder is that folder.
  Environment env{work.path(), std::nullopt, nullptr, home.c_str(), local_share, local / "bin"};
  EXPECT_TRUE(installed_in_user_folder(env));
  EXPECT_EQ(choose_game_folder(env), local_share);
  env.current = local_share;
  EXPECT_EQ(choose_game_folder(env), local_share);
  EXPECT_FALSE(refused_game_folder(local_share, env));
  // Game files in a folder inside the installed tree do not make it the game's folder.
  touch(local / "bin" / "vilppu.cfg");
  env.current = local / "bin";
  EXPECT_EQ(choose_game_folder(env), local_share);
}

// A kill during the last write leaves the writer's temporary file: the next start removes
// the program's own (the settings' and the replay's, in any case) once they are not new,
// and nothing else.
TEST(GameFolder, StaleTemporaryFilesOfTheProgramAreRemoved) {
  const dos::WorkFolder work;
  const fs::path f = work.path() / "game";
  const struct {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {"vilppu.cfg.tmp-a1B2c3", true, true},
      {"last.vlr.tmp-XyZ123", true, true},
      {"VILPPU.CFG.tmp-000000", true, true},
      {"last.vlr.tmp-XyZ124", false, false},
      {"mine.vlr.tmp-abcdef", true, false},
      {"vilppu.cfg.tmp-abc", true, false},
      {"vilppu.cfg", true, false},
      {"last.vlr", true, false},
      {"vilppu.dat.tmp-abcdef", true, false},
      {"notes.tmp-abcdef", true, false},
  };
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const auto& c : cases) {
    touch(f / c.name);
    if (c.old) fs::last_write_time(f / c.name, long_ago);
  }
  remove_stale_temporaries(f);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(f / c.name), !c.removed) << c.name;
}

TEST(GameFolder, InstalledDataBesideTheExecutableOrTheCompiledInFolder) {
  const dos::WorkFolder work;
  const fs::path root = work.path() / "root";
  const fs::path exe = root / "usr" / "bin" / "vilppu";
  const fs::path compiled_in = work.path() / "prefix" / "share" / "vilppu";
  fs::create_directories(compiled_in);
  touch(exe);
  EXPECT_EQ(installed_data_folder(exe, compiled_in), compiled_in);
  EXPECT_EQ(installed_data_folder(exe, work.path() / "nowhere"), std::nullopt);
  EXPECT_EQ(installed_data_folder({}, compiled_in), compiled_in);
  fs::create_directories(root / "usr" / "share" / "vilppu");
  EXPECT_EQ(installed_data_folder(exe, compiled_in), root / "usr" / "share" / "vilppu");
  EXPECT_FALSE(executable_path().empty());
}

TEST(GameFolder, ReadsFallBackToTheSecondFolderAndWritesNever) {
  const dos::WorkFolder work;
  const fs::path share = work.path() / "share";
  touch(share / "tarina.dat", "shipped");
  touch(share / "vilppu.cfg", "shipped settings");
  touch(work.path() / "game" / "vilppu.cfg", "own settings");
  fs::current_path(work.path() / "game");

  const auto read = [](const std::string& path) {
    std::string text;
    if (auto f = dos::fopen(path, "r")) {
      for (int c = f->getc(); c != dos::eof; c = f->getc()) text.push_back(static_cast<char>(c));
    } else {
      text = "(none)";
    }
    return text;
  };
  EXPECT_EQ(read("tarina.dat"), "(none)");
  dos::set_read_fallback(share.string());
  EXPECT_EQ(read("tarina.dat"), "shipped");
  EXPECT_EQ(read("vilppu.cfg"), "own settings");  // the game's folder comes first
  EXPECT_EQ(read((work.path() / "tarina.dat").string()), "(none)");  // absolute: no second try
  {
    auto f = dos::fopen("tarina.dat", "w");
    ASSERT_TRUE(f);
    f->printf("mine");
    EXPECT_TRUE(f->close());
  }
  EXPECT_EQ(read("tarina.dat"), "mine");
  EXPECT_EQ(read((share / "tarina.dat").string()), "shipped");
  dos::set_read_fallback("");
  fs::remove("tarina.dat");
  EXPECT_EQ(read("tarina.dat"), "(none)");
  fs::current_path(work.path());
}

}  // namespace
}  // namespace vilppu::app
