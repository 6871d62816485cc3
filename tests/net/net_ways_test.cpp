// The ways a network match finds its partner: the network settings file as the player
// writes it, the meeting server's address, the command line and the environment over the
// file, the machine's own addresses told to a guest nearby, and a join code typed alone.
#include "app/net_ways.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/work_folder.h"

namespace {

using vilppu::app::NetWays;

// VILPPU_MEET as a test sets it, and back to what it was afterwards.
class MeetVariable {
 public:
  // A null pointer unsets the variable, while "" sets it to an empty value; the cases below need
  // the two kept apart.
  explicit MeetVariable(const char* value) {
    // The old value is copied into a string before the change, because a later setenv or unsetenv
    // may invalidate the pointer that getenv returned.
    if (const char* was = ::getenv("VILPPU_MEET")) was_ = was;
    if (value) {
      ::setenv("VILPPU_MEET", value, 1);
    } else {
      ::unsetenv("VILPPU_MEET");
    }
  }
  ~MeetVariable() {
    if (was_) {
      ::setenv("VILPPU_MEET", was_->c_str(), 1);
    } else {
      ::unsetenv("VILPPU_MEET");
    }
  }
  // A copy would restore the variable a second time, possibly over a value set since, so copying
  // is ruled out.
  MeetVariable(const MeetVariable&) = delete;
  MeetVariable& operator=(const MeetVariable&) = delete;

 private:
  // Empty when the variable was not set before, so the destructor unsets it instead of leaving an
  // empty value behind.
  std::optional<std::string> was_;
};

// What `f` writes on standard error.
std::string stderr_of(const std::function<void()>& f) {
  // Text still buffered from before must go to the real standard error, not into the captured
  // output.
  std::fflush(stderr);
  std::FILE* tmp = std::tmpfile();
  // Descriptor 2 itself is redirected, not just the stream, so direct writes to it are caught too;
  // the duplicate keeps the way back.
  const int saved = ::dup(2);
  ::dup2(::fileno(tmp), 2);
  f();
  // Flushed while descriptor 2 still leads to the temporary file; any later, the text would miss
  // the capture.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  // The redirected descriptor shares its file position with tmp, which therefore stands at the end
  // of what was written.
  std::rewind(tmp);
  std::string out;
  char b[512];
  for (std::size_t n; (n = std::fread(b, 1, sizeof b, tmp)) > 0;) out.append(b, n);
  std::fclose(tmp);
  return out;
}

TEST(NetWays, TheSettingsFileIsReadLineByLineAndItsFaultsAreToldByLine) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> meet;
    // True unless a line turns it off: the empty text expects true.
    bool upnp;
    std::vector<std::string> faults;
  };
  // Every fault has the same ending, so a case spells out just the file name and the line number
  // before it.
  const std::string fault = ": not a setting (meet = HOST[:PORT] or upnp = no), left out";
  const Case cases[] = {
      {"empty", "", std::nullopt, true, {}},
      {"both settings", "meet = meet.example:7000\nupnp = no\n", "meet.example:7000", false, {}},
      {"spaces, tabs and carriage returns around them",
       "  meet\t=  m.example \r\n\tupnp=no\r\n",
       "m.example",
       false,
       {}},
      {"upnp = yes keeps the router asked", "upnp = yes\n", std::nullopt, true, {}},
      {"comments and blank lines are left alone",
       "# meet = no.example\n\n   \n#upnp = no\n",
       std::nullopt,
       true,
       {}},
      {"the first of each setting holds; a second is a fault",
       "meet = a.example\nupnp = yes\nmeet = b.example\nupnp = no\n",
       "a.example",
       true,
       {"vilppu-net.cfg line 3" + fault, "vilppu-net.cfg line 4" + fault}},
      {"unknown names, empty values, other answers and a bare word",
       "colour = red\nmeet =\nupnp = maybe\nupnp\nMEET = x.example\n",
       std::nullopt,
       true,
       {"vilppu-net.cfg line 1" + fault, "vilppu-net.cfg line 2" + fault,
        "vilppu-net.cfg line 3" + fault, "vilppu-net.cfg line 4" + fault,
        "vilppu-net.cfg line 5" + fault}},
      {"a fault counts the comment lines before it",
       "# one\n\nmeet = m\nnonsense\n",
       "m",
       true,
       {"vilppu-net.cfg line 4" + fault}},
      {"a last line without its newline", "upnp = no", std::nullopt, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so that a setting read in one cannot pass for the result of the next.
    NetWays ways;
    EXPECT_EQ(vilppu::app::read_net_settings(c.text, ways), c.faults);
    EXPECT_EQ(ways.meet, c.meet);
    EXPECT_EQ(ways.upnp, c.upnp);
  }
}

TEST(NetWays, AFileOfThousandsOfLinesTellsTheFaultsOfItsFirstThousandOnly) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "x\n";
  text += "meet = late.example\n";
  NetWays ways;
  const auto faults = vilppu::app::read_net_settings(text, ways);
  // Stops the test here on a wrong count, since back() on an empty list would be undefined.
  ASSERT_EQ(faults.size(), 1000u);
  // rfind from position 0 tests the start of the text alone, and the colon keeps a longer number
  // such as 10000 from matching.
  EXPECT_EQ(faults.back().rfind("vilppu-net.cfg line 1000:", 0), 0u) << faults.back();
  EXPECT_FALSE(ways.meet);
}

TEST(NetWays, TheCommandLineOverTheEnvironmentOverTheFileInTheCurrentFolder) {
  const dos::WorkFolder folder;
  {
    // The inner block closes the stream, so the text is on disk before net_ways reads it.
    std::ofstream file(vilppu::app::net_settings_file, std::ios::binary);
    file << "meet = file.example:7001\nupnp = no\n";
  }
  struct Case {
    const char* name;
    std::optional<std::string> option;
    const char* variable;
    bool no_upnp;
    std::optional<std::string> meet;
  };
  const Case cases[] = {
      {"the file alone", std::nullopt, nullptr, false, "file.example:7001"},
      {"an empty variable counts as none", std::nullopt, "", false, "file.example:7001"},
      {"the variable over the file", std::nullopt, "env.example", false, "env.example"},
      {"the option over both", "option.example:9", "env.example", true, "option.example:9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so each case starts from the variable as it was before the
    // test.
    const MeetVariable variable(c.variable);
    NetWays ways;
    // A file without faults is read without a word.
    EXPECT_EQ(stderr_of([&] { ways = vilppu::app::net_ways(c.option, c.no_upnp); }), "");
    EXPECT_EQ(ways.meet, c.meet);
    // The file says no to the router whatever the command line left on.
    EXPECT_FALSE(ways.upnp);
  }
}

TEST(NetWays, TheFilesFaultsAreToldOnStandardErrorOneLineEach) {
  const dos::WorkFolder folder;
  const MeetVariable variable(nullptr);
  {
    std::ofstream file(vilppu::app::net_settings_file, std::ios::binary);
    // The second line has a colon for the equals sign and is the fault; the first is valid and
    // must still take effect.
    file << "upnp = no\nupnp: no\n";
  }
  NetWays ways;
  EXPECT_EQ(stderr_of([&] { ways = vilppu::app::net_ways(std::nullopt, false); }),
            "vilppu: vilppu-net.cfg line 2: not a setting (meet = HOST[:PORT] or upnp = no), "
            "left out\n");
  // The command line argument was false, so this no can have come from the file's first line
  // alone.
  EXPECT_FALSE(ways.upnp);
}

TEST(NetWays, WithoutAFileOrAVariableOnlyTheCommandLineCounts) {
  const dos::WorkFolder folder;
  const MeetVariable variable(nullptr);
  NetWays ways = vilppu::app::net_ways(std::nullopt, false);
  EXPECT_FALSE(ways.meet);
  EXPECT_TRUE(ways.upnp);
  ways = vilppu::app::net_ways("m.example", true);
  EXPECT_EQ(ways.meet, "m.example");
  EXPECT_FALSE(ways.upnp);
}

TEST(NetWays, TheMeetingServersAddressTakesItsOwnPortUnlessOneIsGiven) {
  struct Case {
    const char* text;
    std::uint16_t port;
  };
  const Case found[] = {{"127.0.0.1", 7475},
                        {"127.0.0.1:9000", 9000},
                        {"localhost:1", 1},
                        {"127.0.0.2:65535", 65535}};
  for (const Case& c : found) {
    SCOPED_TRACE(c.text);
    std::string why;
    const auto server = vilppu::app::resolve_meeting_server(c.text, why);
    ASSERT_TRUE(server) << why;
    EXPECT_EQ(server->port, c.port);
    // The address is in network byte order; after ntohl its top byte is the first number, 127 for
    // any loopback address, whichever one localhost gives.
    EXPECT_EQ(ntohl(server->ip) >> 24, 127u);
    EXPECT_EQ(why, "");
  }
  std::string why;
  const auto two = vilppu::app::resolve_meeting_server("127.0.0.2", why);
  ASSERT_TRUE(two);
  EXPECT_EQ(ntohl(two->ip), 0x7F000002u);
  // In turn: nothing at all, no host, no digits after the colon, port 0, one past the largest
  // 16-bit port, and a letter after the digits.
  for (const char* bad :
       {"", ":7475", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:70a"}) {
    SCOPED_TRACE(bad);
    // Emptied so that the message checked below must come from this call.
    why.clear();
    EXPECT_FALSE(vilppu::app::resolve_meeting_server(bad, why));
    EXPECT_EQ(why, std::string("not a meeting server's address (HOST or HOST:PORT): ") + bad);
  }
}

TEST(NetWays, TheMachinesOwnAddressesLeaveOutTheLoopbackAndCarryThePort) {
  const auto addresses = vilppu::app::local_addresses(4321);
  // An empty list passes too, as on a machine with no network but its loopback.
  EXPECT_LE(addresses.size(), meet::most_local_addresses);
  for (const meet::Endpoint& e : addresses) {
    EXPECT_NE(ntohl(e.ip) >> 24, 127u);
    EXPECT_EQ(e.port, 4321);
  }
}

TEST(NetWays, AJoinCodeAloneIsFourLettersADashAndFourLetters) {
  struct Case {
    const char* text;
    bool alone;
  };
  // Either case of letter will do, even mixed. "ABCD-EF-H" has the right length and its first dash
  // in place, but fails for a second dash where a letter belongs.
  const Case cases[] = {
      {"ABCD-EFGH", true},  {"abcd-efgh", true},   {"AbCd-eFgH", true},  {"ABCDEFGH", false},
      {"ABC-DEFGH", false}, {"ABCDE-FGH", false},  {"ABCD EFGH", false}, {"ABCD-EFG1", false},
      {"1BCD-EFGH", false}, {"ABCD-EFGHI", false}, {"ABCD-EFG", false},  {"", false},
      {"localhost", false}, {"ab12-cdef", false},  {"ABCD-EF-H", false}, {"ABCD_EFGH", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vilppu::app::is_code_alone(c.text), c.alone);
  }
}

}  // namespace
