// Finding and writing files as DOS does: names without regard to the case of their
// letters, and a written file that keeps the rules of fopen "w" (a file that may not be
// written is refused, a link writes what it points to, a file in a folder where nothing
// new can be made is still saved).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

class FileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vilppu-names-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0755);
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Writes `text` as a new file through the DOS file layer; whether it was saved whole.
  static bool write(const std::string& p, const std::string& text) {
    auto f = dos::fopen(p, "w");
    if (!f) return false;
    f->printf("%s", text.c_str());
    return f->close();
  }
  static std::string read(const std::string& p) {
    auto f = dos::fopen(p, "r");
    if (!f) return "(none)";
    std::string out;
    for (int c = f->getc(); c != dos::eof; c = f->getc()) out.push_back(static_cast<char>(c));
    return out;
  }

  // Runs `body` as a user whom permissions bind: root gives its rights away in a child
  // first (to nobody, who then owns the folder and its files). The result is body's.
  int as_normal_user(const std::function<bool()>& body) const {
    if (::geteuid() == 0) {
      for (const auto& e : fs::directory_iterator(dir_))
        if (::lchown(e.path().c_str(), nobody, nobody) != 0) return 10;
      if (::chown(dir_.c_str(), nobody, nobody) != 0) return 10;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return 11;
    if (child == 0) {
      if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(12);
      ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 13;
    return WEXITSTATUS(status);
  }

  fs::path dir_;
};

TEST_F(FileNames, ADosNameFindsTheFileWhateverTheCaseOfItsLetters) {
  const char* const on_disk[] = {"VILPPU.DAT", "Vilppu.Dat", "vilppu.DAT", "vilppu.dat",
                                 "TARINA.DAT", "Tarina.dat", "VILPPU.CFG", "vIlPpU.cFg"};
  for (const char* name : on_disk) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    put(name, std::string("from ") + name);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(read(path(lower)), std::string("from ") + name);
    // Relative to the current folder, as the game opens them.
    const fs::path old = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(read(lower), std::string("from ") + name);
    fs::current_path(old);
  }
}

TEST_F(FileNames, TheExactNameComesFirstThenTheFirstInByteOrder) {
  put("Vilppu.cfg", "mixed");
  put("VILPPU.CFG", "upper");
  EXPECT_EQ(read(path("vilppu.cfg")), "upper");
  put("vilppu.cfg", "exact");
  EXPECT_EQ(read(path("vilppu.cfg")), "exact");
  EXPECT_EQ(read(path("Vilppu.cfg")), "mixed");
}

TEST_F(FileNames, OnlyAFileWithTheSameLettersIsTaken) {
  put("vilppu.cfg~", "backup");
  put("vilppu_cfg", "other");
  put("xvilppu.cfg", "other");
  fs::create_directories(dir_ / "VILPPU.CFG");
  EXPECT_EQ(read(path("vilppu.cfg")), "(none)");
  EXPECT_EQ(read(path("VILPPU.DAT")), "(none)");
  // A link of another case to a file counts as the file.
  put("target", "linked");
  fs::create_symlink("target", dir_ / "Vilppu.Cfg");
  EXPECT_EQ(read(path("vilppu.cfg")), "linked");
}

TEST_F(FileNames, AFileFoundUnderAnotherCaseIsRewrittenUnderThatName) {
  put("VILPPU.CFG", "old");
  ASSERT_TRUE(write(path("vilppu.cfg"), "new"));
  EXPECT_EQ(names(), std::vector<std::string>{"VILPPU.CFG"});
  EXPECT_EQ(get("VILPPU.CFG"), "new");
  // Without any such file the name is made as the program gives it.
  fs::remove(dir_ / "VILPPU.CFG");
  ASSERT_TRUE(write(path("vilppu.cfg"), "first"));
  EXPECT_EQ(names(), std::vector<std::string>{"vilppu.cfg"});
}

TEST_F(FileNames, AFileThatMayNotBeWrittenIsRefusedAndStaysAsItWas) {
  put("vilppu.cfg", "old");
  ASSERT_EQ(::chmod(path("vilppu.cfg").c_str(), 0444), 0);
  const std::string p = path("vilppu.cfg");
  EXPECT_EQ(as_normal_user([p] { return !dos::fopen(p, "w"); }), 0);
  EXPECT_EQ(get("vilppu.cfg"), "old");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(names(), std::vector<std::string>{"vilppu.cfg"});
  // The same under another case.
  fs::rename(p, dir_ / "VILPPU.CFG");
  EXPECT_EQ(as_normal_user([p] { return !dos::fopen(p, "w"); }), 0);
  EXPECT_EQ(get("VILPPU.CFG"), "old");
}

TEST_F(FileNames, ALinkWritesTheFileItPointsToAndStaysALink) {
  fs::create_directories(dir_ / "real");
  put("real/settings", "old");
  fs::create_symlink("real/settings", dir_ / "vilppu.cfg");  // relative to the link's folder
  fs::create_symlink(dir_ / "vilppu.cfg", dir_ / "chain.cfg");
  fs::create_symlink("real/missing", dir_ / "dangling.cfg");
  fs::create_symlink("loop2.cfg", dir_ / "loop1.cfg");
  fs::create_symlink("loop1.cfg", dir_ / "loop2.cfg");

  ASSERT_TRUE(write(path("vilppu.cfg"), "new"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "vilppu.cfg"));
  EXPECT_EQ(get("real/settings"), "new");
  ASSERT_TRUE(write(path("chain.cfg"), "again"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "chain.cfg"));
  EXPECT_EQ(get("real/settings"), "again");
  ASSERT_TRUE(write(path("dangling.cfg"), "made"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.cfg"));
  EXPECT_EQ(get("real/missing"), "made");
  EXPECT_FALSE(dos::fopen(path("loop1.cfg"), "w"));
  std::vector<std::string> real;
  for (const auto& e : fs::directory_iterator(dir_ / "real")) real.push_back(e.path().filename());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"missing", "settings"})) << "no temporary file left";
}

TEST_F(FileNames, AWritableFileInAFolderWhereNothingCanBeMadeIsSavedInPlace) {
  put("vilppu.cfg", "old contents, longer than the new");
  put("other.dat", "x");
  ASSERT_EQ(::chmod(path("vilppu.cfg").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  const std::string p = path("vilppu.cfg");
  const std::string made = path("new.cfg");
  EXPECT_EQ(as_normal_user([p, made] {
              // Dropped before closing: the old contents stay.
              {
                auto f = dos::fopen(p, "w");
                if (!f) return false;
                f->printf("half");
              }
              if (read(p) != "old contents, longer than the new") return false;
              if (!write(p, "new\n")) return false;
              // A new file cannot be made here at all.
              return !dos::fopen(made, "w");
            }),
            0);
  EXPECT_EQ(get("vilppu.cfg"), "new\r\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"other.dat", "vilppu.cfg"}));
}

}  // namespace
