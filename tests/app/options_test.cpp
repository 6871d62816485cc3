// The command line: every option in its forms, the faults that end the reading with one
// message naming them, and a help text that lists every option of the table.
#include "app/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/net_run.h"

namespace vilppu::app {
namespace {

ParseResult read(std::vector<std::string_view> words) {
  return parse(words);
}

TEST(Options, EachOptionInEachOfItsForms) {
  EXPECT_TRUE(read({}).error.empty());
  EXPECT_FALSE(read({}).command_line.help);
  EXPECT_TRUE(read({"--help"}).command_line.help);
  EXPECT_TRUE(read({"--version"}).command_line.version);
  EXPECT_TRUE(read({"--fullscreen"}).command_line.fullscreen);
  for (const auto& words : {std::vector<std::string_view>{"--dir", "/tmp/x"},
                            std::vector<std::string_view>{"--dir=/tmp/x"}}) {
    const ParseResult r = read(words);
    EXPECT_EQ(r.error, "");
    ASSERT_TRUE(r.command_line.dir.has_value());
    EXPECT_EQ(*r.command_line.dir, "/tmp/x");
  }
  // A folder whose name starts with a dash is still the argument of --dir.
  EXPECT_EQ(read({"--dir", "-odd"}).command_line.dir.value_or(""), "-odd");
  const ParseResult all = read({"--fullscreen", "--dir", "d", "--version"});
  EXPECT_EQ(all.error, "");
  EXPECT_TRUE(all.command_line.fullscreen && all.command_line.version);
  EXPECT_EQ(all.command_line.dir.value_or(""), "d");
  // The last --dir counts.
  EXPECT_EQ(read({"--dir", "a", "--dir=b"}).command_line.dir.value_or(""), "b");
  // A host with an open door; a guest with its code in either place.
  const ParseResult open = read({"--host", "--open"});
  EXPECT_EQ(open.error, "");
  EXPECT_EQ(open.command_line.host.value_or("(none)"), "");
  EXPECT_TRUE(open.command_line.open);
  const ParseResult coded = read({"--join", "h:7000/ABCD-EFGH", "--code=abcdefgh"});
  EXPECT_EQ(coded.command_line.join.value_or(""), "h:7000/ABCD-EFGH");
  EXPECT_EQ(coded.command_line.code.value_or(""), "abcdefgh");
  EXPECT_EQ(read({"--code"}).error, "option '--code' needs CODE");
}

TEST(Options, FaultsAreNamed) {
  const struct {
    std::vector<std::string_view> words;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-h"}, "unknown option '-h'"},
      {{"-"}, "unknown option '-'"},
      {{"--"}, "unknown option '--'"},
      {{"game.cfg"}, "unexpected argument 'game.cfg'"},
      {{"--dir"}, "option '--dir' needs FOLDER"},
      {{"--dir="}, "option '--dir' needs FOLDER"},
      {{"--fullscreen", "--dir"}, "option '--dir' needs FOLDER"},
      {{"--help=yes"}, "option '--help' takes no argument"},
      {{"--help", "--nope"}, "unknown option '--nope'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.words).error, c.error) << c.words.front();
  }
}

TEST(Options, OptionalArgumentTakesTheNextWordUnlessItIsAnOption) {
  // No option of the executable has an optional argument yet; the rules are read on a
  // table of one that has.
  const Option table[] = {{"port", Argument::optional, "[PORT]", "",
                           [](CommandLine& c, std::optional<std::string_view> v) {
                             c.dir = v ? std::string(*v) : std::string("(none)");
                           }}};
  const struct {
    std::vector<std::string_view> words;
    const char* stored;
    const char* error;
  } cases[] = {
      {{"--port"}, "(none)", ""},
      {{"--port", "7000"}, "7000", ""},
      {{"--port=7000"}, "7000", ""},
      {{"--port="}, "", ""},
      {{"--port", "--port"}, "(none)", ""},
      {{"--port", "7000", "extra"}, "7000", "unexpected argument 'extra'"},
      {{"--port", "-"}, "(none)", "unknown option '-'"},
  };
  for (const auto& c : cases) {
    const ParseResult r = parse(c.words, table);
    EXPECT_EQ(r.error, c.error) << c.words.size();
    EXPECT_EQ(r.command_line.dir.value_or(""), c.stored) << c.words.size();
  }
}

TEST(Options, HelpListsEveryOptionFilesStatusesAndKeys) {
  const std::string help = help_text("vilppu");
  EXPECT_EQ(help.rfind("Usage: vilppu", 0), 0u);
  for (const Option& o : options()) {
    std::string line = "  --";
    line.append(o.name);
    if (!o.argument_name.empty()) {
      line += ' ';
      line.append(o.argument_name);
    }
    EXPECT_NE(help.find(line), std::string::npos) << line;
    EXPECT_NE(help.find(o.help), std::string::npos) << o.name;
  }
  for (const char* word : {"vilppu.cfg",   "vilppu.dat", "tarina.dat", "last.vlr", "XDG_DATA_HOME",
                           "share/vilppu", "  0 ",       "  1 ",       "  2 ",     "  3 ",
                           "  64 ",        "  65 ",      "  69 ",      "  73 ",    "Alt+Enter",
                           "F12",          "Shift+F12",  "Ctrl+C",     "SIGTERM",  "SIGHUP"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(version_text().rfind("vilppu ", 0), 0u);
}

#ifdef VILPPU_SOURCE_DIR
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The part of `text` from `from` up to `to` (or the end).
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return {};
  const std::size_t end = text.find(to, start + from.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// True when `text` holds `n` as a number of its own (not a part of a longer one).
bool holds_number(const std::string& text, int n) {
  const std::string digits = std::to_string(n);
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t at = text.find(digits); at != std::string::npos;
       at = text.find(digits, at + 1)) {
    const bool before = at > 0 && is_digit(text[at - 1]);
    const std::size_t end = at + digits.size();
    const bool after = end < text.size() && is_digit(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

// The help, the README and the manual page agree with the program: each names every
// option, and each one's list of exit statuses holds every status the program ends with.
TEST(Options, TheHelpTheReadmeAndTheManualPageNameEveryOptionAndStatus) {
  const std::string readme = slurp(VILPPU_SOURCE_DIR "/README.md");
  const std::string man = slurp(VILPPU_SOURCE_DIR "/dist/vilppu.6");
  const std::string help = help_text("vilppu");
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(man.empty());
  const struct {
    const char* name;
    const std::string& text;
    std::string option_prefix;  // how the document writes "--"
    std::string statuses;       // its list of exit statuses
  } documents[] = {
      {"--help", help, "--", section(help, "Exit status:\n", "\n\n")},
      {"README.md", readme, "`--", section(readme, "Exit status: ", "\n\n")},
      {"vilppu.6", man, "\\-\\-", section(man, ".SH EXIT STATUS", ".SH SEE ALSO")},
  };
  const int statuses[] = {exit_ok,    exit_emergency,  exit_no_display, exit_replay_differs,
                          exit_usage, exit_bad_replay, exit_no_partner, exit_cannot_create};
  for (const auto& d : documents) {
    SCOPED_TRACE(d.name);
    for (const Option& o : options()) {
      const std::string spelt = d.option_prefix + std::string(o.name);
      EXPECT_NE(d.text.find(spelt), std::string::npos) << "lacks " << spelt;
    }
    ASSERT_FALSE(d.statuses.empty());
    for (const int status : statuses) {
      EXPECT_TRUE(holds_number(d.statuses, status)) << "lacks status " << status;
    }
    for (const char* word : {"last.vlr", "Shift+F12"})
      EXPECT_NE(d.text.find(word), std::string::npos) << "lacks " << word;
  }
}
#endif

}  // namespace
}  // namespace vilppu::app
