// The settings file vilppu.cfg: the first-start file byte for byte, reading short, empty
// and damaged files, the key repair, settings of 13 and 26 kept through a write and a
// read, and a write that fails leaving the old file whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "menu_fixture.h"

namespace {

using namespace menu_test;
using namespace vilppu;

using Settings = std::array<int, 8>;  // in file order

Settings settings_now() {
  return {mox, voitot, blop, hypynpituus, hypyt, kpeli, mmo, kieli};
}

void set_settings(const Settings& s) {
  mox = s[0];
  voitot = s[1];
  blop = s[2];
  hypynpituus = s[3];
  hypyt = s[4];
  kpeli = s[5];
  mmo = s[6];
  kieli = s[7];
}

constexpr Settings first_start = {10, 1, 2, 25, 10, 1, 1, 20};
// Keys a player could have set: what "keeps its value" is compared with.
constexpr Keys own_keys = {0x1071, 0x1177, 0x1265, 0x1372, 0x1474,
                           0x1579, 0x1675, 0x1769, 0x186F, 0x1970};
constexpr Settings scrambled = {3, 4, 5, 6, 7, 8, 9, 11};
constexpr int none = -1;  // a setting read past the end of the file

const std::string example = std::string("\x0D\x0A\x01\x02\x19\x0D\x0A\x01\x01\x14\x0D\x0A", 12) +
                            "18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";

TEST_F(MenuTest, FirstStartSettingsWriteThe66ByteExample) {
  set_settings(first_start);
  set_keys(default_keys);
  tallennaasetukset();
  const std::string bytes = read_bytes("vilppu.cfg");
  EXPECT_EQ(bytes.size(), 66u);
  EXPECT_EQ(bytes, example);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"vilppu.cfg"}) << "no temporary file is left";
}

TEST_F(MenuTest, The66ByteExampleReadsAsTheFirstStart) {
  write_bytes("vilppu.cfg", example);
  set_settings(scrambled);
  set_keys(own_keys);
  lueasetukset();
  EXPECT_EQ(settings_now(), first_start);
  EXPECT_EQ(keys_now(), default_keys);
}

TEST_F(MenuTest, WithoutAFileTheMenuShowsTheFirstStart) {
  set_settings(scrambled);
  set_keys(own_keys);
  lueasetukset();
  EXPECT_EQ(settings_now(), first_start);
  EXPECT_EQ(keys_now(), own_keys) << "the keys keep what they held";
  EXPECT_FALSE(std::filesystem::exists("vilppu.cfg")) << "reading creates nothing";
  ASSERT_EQ(run_menu(), Outcome::waiting);
  const char* rows[] = {"normal   ", "2        ", "2        ", "10       ",
                        "1        ", "10       ", "25       "};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(text(47, 7 + i, 9), rows[i]);
  EXPECT_EQ(text(28, 7, 10), "Game mode:");
}

struct ReadCase {
  const char* what;
  std::string bytes;
  Settings settings;
  Keys keys;  // with own_keys in the key globals before reading
};

std::string eight(const char* s) {
  return std::string(s, 8);
}

Keys own_then(std::initializer_list<std::pair<int, int>> changes) {
  Keys k = own_keys;
  for (auto [i, v] : changes) k[static_cast<std::size_t>(i)] = v;
  return k;
}

const std::string ten_keys = "\n4096 4097 4098 4099 4100 4101 4102 4103 4104 4105";
const Keys ten_read = {4096, 4097, 4098, 4099, 4100, 4101, 4102, 4103, 4104, 4105};

const ReadCase read_cases[] = {
    {"eight bytes and nothing else",
     eight("\x05\x03\x07\x1E\x0C\x00\x02\x14"),
     {5, 3, 7, 30, 12, 0, 2, 20},
     own_keys},
    {"an empty file", "", {none, none, none, none, none, none, none, none}, own_keys},
    {"three bytes", "\x05\x03\x07", {5, 3, 7, none, none, none, none, none}, own_keys},
    {"a plain line feed",
     eight("\x0A\x01\x02\x19\x0A\x01\x01\x14") + ten_keys,
     {10, 1, 2, 25, 10, 1, 1, 20},
     ten_read},
    {"carriage returns anywhere are dropped",
     std::string("\x0D\x0A\x01\x0D\x02\x19\x0A\x01\x01\x14", 10) + "\r\n4096 40\r97 4098\r\r",
     {10, 1, 2, 25, 10, 1, 1, 20},
     own_then({{0, 4096}, {1, 4097}, {2, 4098}})},
    {"zero bytes are settings of 0",
     eight("\x00\x00\x00\x00\x00\x00\x00\x00") + ten_keys,
     {0, 0, 0, 0, 0, 0, 0, 0},
     ten_read},
    {"high bytes read unsigned",
     eight("\xFF\x80\x33\x34\x35\x36\x37\x38") + ten_keys,
     {255, 128, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38},
     ten_read},
    {"a Ctrl-Z ends the settings",
     eight("\x05\x03\x1A\x1E\x0C\x00\x02\x14") + ten_keys,
     {5, 3, none, none, none, none, none, none},
     own_keys},
    {"a Ctrl-Z among the keys",
     eight("\x05\x03\x07\x1E\x0C\x00\x02\x14") + "\n4096 4097\x1A 4098",
     {5, 3, 7, 30, 12, 0, 2, 20},
     own_then({{0, 4096}, {1, 4097}})},
    {"keys that end early",
     eight("\x05\x03\x07\x1E\x0C\x00\x02\x14") + "\n4096 4097 4098 ",
     {5, 3, 7, 30, 12, 0, 2, 20},
     own_then({{0, 4096}, {1, 4097}, {2, 4098}})},
    {"a key that is not a number stops the keys",
     eight("\x05\x03\x07\x1E\x0C\x00\x02\x14") + "\n4096 4097 4098 x4099 4100 4101",
     {5, 3, 7, 30, 12, 0, 2, 20},
     own_then({{0, 4096}, {1, 4097}, {2, 4098}})},
    {"a lone minus sign stops the keys",
     eight("\x05\x03\x07\x1E\x0C\x00\x02\x14") + "\n4096 - 4098 4099 4100 4101",
     {5, 3, 7, 30, 12, 0, 2, 20},
     own_then({{0, 4096}})},
    {"a key of 0 takes its default",
     eight("\x05\x03\x07\x1E\x0C\x00\x02\x14") + "\n0 4097 4098 4099 4100 4101 4102 4103 4104 0",
     {5, 3, 7, 30, 12, 0, 2, 20},
     {0x4800, 4097, 4098, 4099, 4100, 4101, 4102, 4103, 4104, 0x0F09}},
    {"keys below Esc's take their defaults, negative ones too",
     eight("\x05\x03\x07\x1E\x0C\x00\x02\x14") +
         "\n282 283 -5 -32768 40000 +4101 4102 4103 4104 70000",
     {5, 3, 7, 30, 12, 0, 2, 20},
     {0x4800, 283, 0x4B00, 0x4D00, 0x1C0D, 4101, 4102, 4103, 4104, 70000 - 65536}},
    {"keys on lines of their own",
     eight("\x05\x03\x07\x1E\x0C\x00\x02\x14") + "\r\n4096\r\n4097\t4098  4099\n\n4100 4101 "
                                                 "4102 4103 4104 4105\r\n",
     {5, 3, 7, 30, 12, 0, 2, 20},
     ten_read},
};

TEST_F(MenuTest, ShortEmptyAndDamagedFilesReadAsTheFormSays) {
  for (const ReadCase& c : read_cases) {
    SCOPED_TRACE(c.what);
    write_bytes("vilppu.cfg", c.bytes);
    set_settings(scrambled);
    set_keys(own_keys);
    lueasetukset();
    EXPECT_EQ(settings_now(), c.settings);
    EXPECT_EQ(keys_now(), c.keys);
  }
}

TEST_F(MenuTest, EmptyFileLeavesTheKeysAtTheirDefaults) {
  write_bytes("vilppu.cfg", "");
  set_keys(default_keys);
  lueasetukset();
  EXPECT_EQ(keys_now(), default_keys);
  // The menu shows the -1 of each missing setting as it is.
  ASSERT_EQ(run_menu([] {}), Outcome::waiting);
  EXPECT_EQ(text(47, 10, 10), "-1        ");
  EXPECT_EQ(text(47, 7, 9), "conquer  ");
}

// The second line after the keys is taken only when all eight of its values stand on
// the bytes read: 13 on 12, 26 on 25, every other value on itself.
TEST_F(MenuTest, TheSecondLineCountsOnlyWhenEveryValueStandsOnItsByte) {
  struct Case {
    const char* what;
    const char* line;
    Settings settings;
  };
  // The bytes: 12 1 12 25 25 1 2 10 (the 10 as CR LF).
  const std::string head =
      std::string("\x0C\x01\x0C\x19\x19\x01\x02\x0D\x0A", 9) + ten_keys.substr(1);
  const Settings bytes = {12, 1, 12, 25, 25, 1, 2, 10};
  const Case cases[] = {
      {"the writer's own line", "\n13 1 13 26 26 1 2 10", {13, 1, 13, 26, 26, 1, 2, 10}},
      {"some of the stand-ins true", "\n12 1 13 25 26 1 2 10", {12, 1, 13, 25, 26, 1, 2, 10}},
      {"a line that changes nothing", "\n12 1 12 25 25 1 2 10", bytes},
      {"one other value", "\n13 1 13 26 26 1 2 20", bytes},
      {"a 26 on a 12", "\n26 1 13 26 26 1 2 10", bytes},
      {"a 13 on a 25", "\n13 1 13 13 26 1 2 10", bytes},
      {"a 13 on a byte of 1", "\n13 13 13 26 26 1 2 10", bytes},
      {"a value whose low byte is 13", "\n269 1 13 26 26 1 2 10", bytes},
      {"a 13 as -243", "\n-243 1 13 26 26 1 2 10", bytes},
      {"seven values", "\n13 1 13 26 26 1 2", bytes},
      {"a value that is no number", "\n13 1 13 26 x 1 2 10", bytes},
      {"CR LF line ends and more after the line",
       "\r\n13 1 13 26 26 1 2 10\r\n99",
       {13, 1, 13, 26, 26, 1, 2, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes("vilppu.cfg", head + c.line);
    set_settings(scrambled);
    set_keys(own_keys);
    lueasetukset();
    EXPECT_EQ(settings_now(), c.settings);
    EXPECT_EQ(keys_now(), ten_read);
  }
}

// Settings round a write and a read; the keys with them.
const Settings round_trips[] = {
    first_start,
    {13, 1, 2, 25, 10, 1, 1, 20},
    {10, 13, 2, 25, 10, 1, 1, 20},
    {10, 1, 13, 25, 10, 1, 1, 10},
    {10, 1, 2, 13, 10, 1, 1, 20},
    {10, 1, 2, 25, 13, 1, 1, 20},
    {10, 1, 2, 26, 10, 1, 1, 20},
    {10, 1, 2, 25, 26, 1, 1, 20},
    {13, 13, 13, 13, 13, 0, 2, 10},
    {13, 13, 13, 26, 26, 0, 1, 20},
    {12, 13, 12, 25, 26, 1, 2, 10},  // a true 12 or 25 beside a 13 or 26
    {25, 25, 25, 26, 25, 1, 1, 20},
    {12, 12, 12, 12, 12, 0, 1, 10},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {25, 25, 25, 50, 30, 1, 2, 20},
    {1, 1, 0, 0, 0, 0, 1, 10},
    {-1, -1, -1, -1, -1, -1, -1, -1},  // a damaged file's -1 comes back as its low byte
    {13, -1, 2, 26, 10, 1, -1, 20},    // a 13 and a 26 beside a damaged file's -1
};

TEST_F(MenuTest, EverySettingSurvivesAWriteAndARead) {
  const Keys keys = {0x011B, 0x7FFF, 0x3920, 0x1C0D, 0x4800, 0x2D78, 0x0E08, 0x5300, 0x4F00, 300};
  for (const Settings& s : round_trips) {
    SCOPED_TRACE(::testing::PrintToString(s));
    set_settings(s);
    set_keys(keys);
    tallennaasetukset();
    set_settings(scrambled);
    set_keys(own_keys);
    lueasetukset();
    Settings expected = s;
    for (int& v : expected) v &= 0xFF;
    EXPECT_EQ(settings_now(), expected);
    EXPECT_EQ(keys_now(), keys);
  }
}

// Every setting that the menu can reach, one slot at a time.
TEST_F(MenuTest, EveryMenuValueOfEverySlotSurvives) {
  for (int slot = 0; slot < 8; ++slot) {
    for (int value = 0; value <= 50; ++value) {
      Settings s = first_start;
      s[static_cast<std::size_t>(slot)] = value;
      set_settings(s);
      set_keys(default_keys);
      tallennaasetukset();
      set_settings(scrambled);
      lueasetukset();
      ASSERT_EQ(settings_now(), s) << "slot " << slot << ", value " << value;
      ASSERT_EQ(keys_now(), default_keys) << "slot " << slot << ", value " << value;
    }
  }
}

TEST_F(MenuTest, FileWithoutThirteenOrTwentySixKeepsThePlainForm) {
  const Settings plain[] = {{12, 25, 0, 50, 30, 0, 2, 10}, {10, 11, 14, 25, 27, 1, 1, 20}};
  for (const Settings& s : plain) {
    set_settings(s);
    set_keys(default_keys);
    tallennaasetukset();
    const std::string bytes = read_bytes("vilppu.cfg");
    const std::string tail = "7777 8292 3849";
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail) << "nothing after the last key";
  }
}

TEST_F(MenuTest, ThirteenAndTwentySixStandInThePlainFormAsTheirNeighbours) {
  // A reader of the plain form that stops after the ten keys gets a value one below, and
  // every later setting and every key in its right place.
  set_settings({13, 26, 13, 26, 26, 1, 1, 20});
  set_keys(own_keys);
  tallennaasetukset();
  const std::string bytes = read_bytes("vilppu.cfg");
  const std::size_t end = bytes.find("6512");  // 0x1970, the last key
  ASSERT_NE(end, std::string::npos);
  write_bytes("vilppu.cfg", bytes.substr(0, end + 4));
  set_keys(default_keys);
  lueasetukset();
  EXPECT_EQ(settings_now(), (Settings{12, 25, 12, 25, 25, 1, 1, 20}));
  EXPECT_EQ(keys_now(), own_keys);
}

// The old file is replaced only by a whole new one.
TEST_F(MenuTest, FailedWriteLeavesTheOldFileWhole) {
  write_bytes("vilppu.cfg", example);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A disk that fills after 20 bytes.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20, 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    set_settings({13, 5, 5, 5, 5, 0, 2, 10});
    tallennaasetukset();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_bytes("vilppu.cfg"), example);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++files;
  EXPECT_EQ(files, 1) << "the half-written file is removed";
}

// Leaves the menu (with the delay set to 20) in a child that permissions bind: root gives
// its rights away first. 0 when the program ended normally; see the message otherwise.
// With stderr_fd, the child's standard error goes there.
int leave_as_normal_user(dos::HeadlessHost& host, int stderr_fd = -1) {
  const pid_t child = ::fork();
  if (child < 0) return 7;
  if (child == 0) {
    if (stderr_fd >= 0) ::dup2(stderr_fd, 2);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    if (::access(".", W_OK) == 0) ::_exit(4);
    host.key_at(10, down_key);
    host.key_at(20, esc_key);
    int exit_status = -1;
    try {
      exit_status = dos::run(host, [] {
        mox = 20;
        ahommat();
      });
    } catch (...) {
      ::_exit(5);
    }
    ::_exit(exit_status == 0 ? 0 : 6);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 8;
  return WEXITSTATUS(status);
}

constexpr const char* child_codes =
    "3: no user to drop to, 4: still writable, 5: threw, 6: another exit status, 7: no fork, "
    "8: the child did not end";

// Leaving the menu in a folder where nothing can be created, with a file that may not be
// written: the old file stays, and the program ends normally.
TEST_F(MenuTest, UnwritableFolderLeavesTheOldFileAndEndsNormally) {
  write_bytes("vilppu.cfg", example);
  ASSERT_EQ(::chmod("vilppu.cfg", 0444), 0);
  ASSERT_EQ(::chmod(".", 0555), 0);
  const int result = leave_as_normal_user(host());
  ::chmod(".", 0755);
  EXPECT_EQ(result, 0) << child_codes;
  EXPECT_EQ(read_bytes("vilppu.cfg"), example);
}

// A settings file that may be written is saved even where no new file can be made beside
// it: it is rewritten in its place.
TEST_F(MenuTest, AWritableFileInAnUnwritableFolderIsSavedOnLeaving) {
  write_bytes("vilppu.cfg", example);
  ASSERT_EQ(::chmod("vilppu.cfg", 0644), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown("vilppu.cfg", 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(".", 0555), 0);
  const int result = leave_as_normal_user(host());
  ::chmod(".", 0755);
  EXPECT_EQ(result, 0) << child_codes;
  std::string saved(1, '\x14');  // the delay of 20 in place of the 10's CR LF
  saved.append(example, 2);
  EXPECT_EQ(read_bytes("vilppu.cfg"), saved);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"vilppu.cfg"});
}

// A settings file that cannot be written is not lost without a word: one line on
// standard error names the file in full and the reason.
TEST_F(MenuTest, AFailedWriteOfTheSettingsIsToldOnStandardError) {
  const std::string here = std::filesystem::current_path().string();
  const struct {
    const char* name;
    bool old_file;       // a read-only vilppu.cfg is there
    bool folder_locked;  // nothing can be made in the folder
    bool disk_full;      // the disk fills after 20 bytes
    const char* reason;
  } cases[] = {
      {"a folder where nothing can be made", false, true, false, "Permission denied"},
      {"a read-only file in such a folder", true, true, false, "Permission denied"},
      {"a full disk", true, false, true, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("vilppu.cfg");
    if (c.old_file) {
      write_bytes("vilppu.cfg", example);
      ASSERT_EQ(::chmod("vilppu.cfg", c.disk_full ? 0644 : 0444), 0);
    }
    if (c.folder_locked) {
      ASSERT_EQ(::chmod(".", 0555), 0);
    }
    // A pipe: the full disk's limit would hold back a file.
    int err[2] = {-1, -1};
    ASSERT_EQ(::pipe(err), 0);
    if (c.disk_full) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::dup2(err[1], 2);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{20, 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        tallennaasetukset();
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
    } else {
      EXPECT_EQ(leave_as_normal_user(host(), err[1]), 0) << child_codes;
    }
    ::chmod(".", 0755);
    ::close(err[1]);
    std::string told(512, '\0');
    const ssize_t n = ::read(err[0], told.data(), told.size());
    told.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    ::close(err[0]);
    EXPECT_EQ(told, "vilppu: cannot write " + here + "/vilppu.cfg: " + c.reason + "\n");
    if (c.old_file) {
      EXPECT_EQ(read_bytes("vilppu.cfg"), example);
    }
  }
}

}  // namespace
