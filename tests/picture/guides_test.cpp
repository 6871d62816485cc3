// The two player's guides the credits screen points to, README.TXT in English and
// PELIDOKU.TXT in Finnish: DOS text files in code page 437 that a DOS `type` shows
// without wrapping, each naming every row of the settings menu as the menu writes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec.h"
#include "platform/cp437.h"

namespace {

using namespace dos::literals;

struct Guide {
  const char* path;
  bool english;
  std::vector<std::string> menu_rows;  // the labels without their padding
  const char* start_heading;           // the section on what the start shows
  const char* story;                   // the words for the story and the title there
  const char* title;
};

const Guide guides[] = {
    {VILPPU_SHIPPED_README,
     true,
     {"Game mode", "Players", "Number of blocks", "Delay", "Number of wins", "Number of jumps",
      "Length of jumps", "Start the game!", "Language to finnish", "Change keys", "Goodbye"},
     "\r\nSTARTING\r\n",
     "story",
     "title"},
    {VILPPU_SHIPPED_PELIDOKU,
     false,
     {"Pelitapa", "Pelaajia", u8"Esteiden määrä"_cp437, "Hidastuskerroin",
      u8"Voittojen määrä"_cp437, u8"Hyppyjen määrä"_cp437, "Hyppyjen pituus", "Aloita peli!",
      "Language to english", u8"Vaihda näppäimiä"_cp437, "Poistu Vilppusta"},
     "\r\nALKU\r\n",
     "tarina",
     "otsikko"},
};

TEST(Guides, AreDosTextFilesThatFitTheScreen) {
  for (const Guide& g : guides) {
    SCOPED_TRACE(g.path);
    const auto bytes = vilppudat::read_file(g.path);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(bytes.back(), '\n');
    int line = 1;
    std::size_t length = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint8_t b = bytes[i];
      if (b == '\r') {
        ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n')
            << "a CR without LF, line " << line;
        continue;
      }
      if (b == '\n') {
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a LF without CR, line " << line;
        ++line;
        length = 0;
        continue;
      }
      ASSERT_GE(b, 0x20) << "control byte on line " << line;
      ASSERT_LT(++length, 80u) << "line " << line << " wraps";
      if (g.english) {
        ASSERT_LT(b, 0x80) << "a letter beyond English on line " << line;
      }
      // Code page 437 writes ä and ö as single bytes; a UTF-8 file would hold 0xC3 leads.
      ASSERT_NE(b, 0xC3) << "UTF-8, not code page 437, on line " << line;
    }
  }
}

TEST(Guides, NameEveryMenuRow) {
  for (const Guide& g : guides) {
    const auto bytes = vilppudat::read_file(g.path);
    const std::string text(bytes.begin(), bytes.end());
    for (const std::string& row : g.menu_rows)
      EXPECT_NE(text.find(row), std::string::npos) << g.path << " lacks " << row;
    for (const char* file : {"vilppu.cfg", "vilppu.dat", "tarina.dat"})
      EXPECT_NE(text.find(file), std::string::npos) << g.path << " lacks " << file;
  }
}

// The guides tell the start as it is, the story before the title picture; name the window's
// keys, the replay file and where the files are for a game started anywhere and for an
// installed one.
TEST(Guides, TellTheStartTheWindowKeysAndWhereTheFilesAre) {
  for (const Guide& g : guides) {
    SCOPED_TRACE(g.path);
    const auto bytes = vilppudat::read_file(g.path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t start = text.find(g.start_heading);
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = text.find("\r\n\r\n\r\n", start);
    const std::string section = text.substr(start, end - start);
    const std::size_t story = section.find(g.story), title = section.find(g.title);
    ASSERT_NE(story, std::string::npos) << section;
    ASSERT_NE(title, std::string::npos) << section;
    EXPECT_LT(story, title) << "the story comes first: " << section;
    for (const char* word : {"Shift+F12", "Ctrl+C", "last.vlr", "~/.local/share/vilppu",
                             "$XDG_DATA_HOME/vilppu", "/usr/share/vilppu", "--dir"})
      EXPECT_NE(text.find(word), std::string::npos) << "lacks " << word;
  }
}

}  // namespace
