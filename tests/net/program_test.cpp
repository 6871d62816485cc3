// Two real programs, a host and a guest, on the loopback address, each on the headless host
// in real time with scripted keys: a whole match with the same stream and the same round
// ends on both sides, and a kill of either side at any moment leaves the other with its
// message and a clean end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/enet_link.h"
#include "net/watch.h"
#include "platform/headless/work_folder.h"
#include "replay/format.h"
#include "replay/player.h"
#include "tests/net/net_programs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using net_programs::now_ms;
using net_programs::Player;

replay::Recording load(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  std::string error;
  auto r = replay::decode(b, error);
  EXPECT_TRUE(r) << file << ": " << error;
  return r ? *r : replay::Recording{};
}

struct Pair {
  dos::WorkFolder folder;
  fs::path host_dir = folder.path() / "host", guest_dir = folder.path() / "guest";
  std::unique_ptr<Player> host, relay, guest;
  bool open = false;  // the host asks for no join code
  std::string code;   // the host's join code, as its notice shows it
  std::string port;   // where the guest goes (the host's port, or the relay's)
  // The host, the relay between (when `link` gives its delay, jitter, loss and seed), the
  // guest, who gives the host's code unless `join` says what follows the address.
  bool start(const std::vector<std::string>& link = {},
             std::optional<std::string> join = std::nullopt) {
    fs::create_directories(host_dir);
    fs::create_directories(guest_dir);
    if (open) ::setenv("NET_PLAYER_OPEN", "1", 1);
    host = std::make_unique<Player>(NET_PLAYER,
                                    std::vector<std::string>{"host", "0", host_dir.string()});
    ::unsetenv("NET_PLAYER_OPEN");
    auto port = host->line("port ", 5000);
    if (!port) return false;
    if (!open) {
      const auto shown = host->line("code ", 5000);
      if (!shown) return false;
      code = *shown;
    }
    if (!link.empty()) {
      std::vector<std::string> args{*port};
      args.insert(args.end(), link.begin(), link.end());
      relay = std::make_unique<Player>(LOSSY_RELAY, args);
      port = relay->line("port ", 5000);
      if (!port) return false;
    }
    this->port = *port;
    const std::string target = "127.0.0.1:" + *port + join.value_or(open ? "" : "/" + code);
    guest = std::make_unique<Player>(NET_PLAYER,
                                     std::vector<std::string>{"join", target, guest_dir.string()});
    return true;
  }
};

// The step period of one side's play, from its "play N steps in M ms" line.
double period_ms(Player& p) {
  const std::string out = p.output();
  const auto at = out.find("play ");
  long long steps = 0, ms = 0;
  for (auto pos = out.find("\nplay "); pos != std::string::npos;
       pos = out.find("\nplay ", pos + 1)) {
    if (std::sscanf(out.c_str() + pos + 1, "play %lld steps in %lld ms", &steps, &ms) == 2) break;
  }
  (void)at;
  return steps > 0 ? static_cast<double>(ms) / static_cast<double>(steps) : 0.0;
}

// The directions a worm took in one side's play, from its "turn WORM D" lines.
std::set<int> turns(const std::string& out, const std::string& worm) {
  std::set<int> dirs;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const std::string head = "turn " + worm + " ";
    if (line.rfind(head, 0) == 0) dirs.insert(std::atoi(line.c_str() + head.size()));
  }
  return dirs;
}

bool verifies(const fs::path& dir) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  fs::current_path(dir);
  const int status = replay::verify((dir / "last.vlr").string(), out, err);
  std::fclose(out);
  std::fclose(err);
  return status == 0;
}

// A whole match of the scripted players, through a lossy relay when `relay` names its
// delay, jitter and loss (and an outage); `outage` says both sides showed their notice;
// `open`, that the host asks for no join code.
void whole_match(const std::vector<std::string>& relay, bool outage = false, bool open = false) {
  Pair p;
  p.open = open;
  ASSERT_TRUE(p.start(relay));
  const auto guest_status = p.guest->wait(90'000);
  const auto host_status = p.host->wait(15'000);
  ASSERT_TRUE(guest_status && host_status) << p.host->output() << p.guest->output();
  EXPECT_EQ(*host_status, 0) << p.host->output();
  EXPECT_EQ(*guest_status, 0) << p.guest->output();
  EXPECT_NE(p.guest->output().find("said Vilppu left the game"), std::string::npos)
      << p.guest->output();

  const replay::Recording h = load(p.host_dir / "last.vlr");
  const replay::Recording g = load(p.guest_dir / "last.vlr");
  EXPECT_EQ(h.header.settings, g.header.settings) << "the guest ran with the host's settings";
  // The stream: everything but the run's own entries (round ends, the end) is the same,
  // each at the same query. (The times are only the pace a window replay shows, and each
  // file keeps them in step with its own round ends.)
  auto input = [](const replay::Recording& r) {
    std::vector<dos::stream::Entry> v;
    for (auto e : r.entries) {
      e.t_ms = 0;
      if (e.kind != dos::stream::Kind::check && e.kind != dos::stream::Kind::end) v.push_back(e);
    }
    return v;
  };
  auto checks = [](const replay::Recording& r) {
    std::vector<std::tuple<std::uint64_t, int, int, int, std::uint64_t>> v;
    // The round ends; the check of each run's end is its own (the guest ends a query later).
    for (const auto& e : r.entries)
      if (e.kind == dos::stream::Kind::check && e.code != dos::stream::run_end)
        v.emplace_back(e.at, e.code, e.x, e.y, e.value);
    return v;
  };
  const auto hi = input(h), gi = input(g);
  ASSERT_FALSE(hi.empty());
  ASSERT_EQ(hi.size(), gi.size());
  for (std::size_t i = 0; i + 1 < hi.size(); ++i) ASSERT_EQ(hi[i], gi[i]) << "entry " << i;
  // The last entry is the host's quit: at its query on the host, at the next on the guest.
  EXPECT_EQ(hi.back().kind, dos::stream::Kind::quit);
  EXPECT_EQ(gi.back().kind, dos::stream::Kind::quit);
  // The match was played to its end: a worm has the two wins it needs.
  const auto ch = checks(h);
  ASSERT_GE(ch.size(), 2u);
  EXPECT_TRUE(std::get<2>(ch.back()) == 2 || std::get<3>(ch.back()) == 2);
  EXPECT_EQ(ch, checks(g));

  // The guest's presses (left and down) steered Sulo, the host's (right and down) Vilppu,
  // as both runs showed them.
  for (Player* side : {p.host.get(), p.guest.get()}) {
    const std::string out = side->output();
    EXPECT_TRUE(turns(out, "sulo").contains(3)) << "the guest's left turn moved Sulo\n" << out;
    EXPECT_FALSE(turns(out, "vilppu").contains(3)) << "and never Vilppu\n" << out;
    EXPECT_TRUE(turns(out, "vilppu").contains(2)) << "the host's right turn moved Vilppu\n" << out;
    EXPECT_FALSE(turns(out, "sulo").contains(2)) << "and never Sulo\n" << out;
  }
  if (outage) {
    EXPECT_NE(p.host->output().find("overlay Waiting for Sulo..."), std::string::npos)
        << p.host->output();
    EXPECT_NE(p.guest->output().find("overlay Waiting for Vilppu..."), std::string::npos)
        << p.guest->output();
  }

  // Both verify alike.
  for (const fs::path& d : {p.host_dir, p.guest_dir}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    fs::current_path(d);
    const int status = replay::verify((d / "last.vlr").string(), out, err);
    std::rewind(err);
    char line[512] = "";
    if (!std::fgets(line, sizeof line, err)) line[0] = 0;
    EXPECT_EQ(status, 0) << d << ": " << line;
    std::fclose(out);
    std::fclose(err);
  }

  // The step period each side kept in play (the settings' delay is 10 ms) is a figure, not
  // a check: on a loaded machine, or under the sanitizers, real time says nothing of the
  // game. It is printed and recorded in the test report; the lock-step model checks the
  // period on its own clock.
  for (Player* side : {p.host.get(), p.guest.get()}) {
    const double period = period_ms(*side);
    EXPECT_GT(period, 0.0) << "no steps of play counted\n" << side->output();
    const char* name = side == p.host.get() ? "host_step_ms" : "guest_step_ms";
    std::printf("%s %.2f\n", name, period);
    ::testing::Test::RecordProperty(name, std::to_string(period));
  }
  const auto sent = p.host->output().find("sent ");
  if (sent != std::string::npos)
    ::testing::Test::RecordProperty("host_sent", p.host->output().substr(sent, 60));
}

// A host whose settings file says one player (with a jump length of 26, which the file's
// second line carries) and who tries every way to change the menu's Players value: the
// match is a two-player one on both sides, the guest steering Sulo, the other settings as
// the file gave them; both recordings verify, and the host's file keeps its own setting.
TEST(NetProgram, AHostsOnePlayerSettingStillMakesATwoPlayerMatch) {
  Pair p;
  fs::create_directories(p.host_dir);
  // The eight setting bytes: delay, wins, blocks, jump length, jumps, players, mode, language.
  auto bytes = [](std::initializer_list<char> b) { return std::string(b); };
  const std::string keys = "\n18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";
  {
    std::ofstream cfg(p.host_dir / "vilppu.cfg", std::ios::binary);
    cfg << bytes({10, 1, 2, 25, 10, 0, 1, 20}) << keys << "\n10 1 2 26 10 0 1 20";
  }
  ::setenv("NET_PLAYER_TRY_PLAYERS", "1", 1);
  const bool started = p.start();
  ::unsetenv("NET_PLAYER_TRY_PLAYERS");
  ASSERT_TRUE(started);
  const auto guest_status = p.guest->wait(90'000);
  const auto host_status = p.host->wait(15'000);
  ASSERT_TRUE(guest_status && host_status) << p.host->output() << p.guest->output();
  EXPECT_EQ(*host_status, 0) << p.host->output();
  EXPECT_EQ(*guest_status, 0) << p.guest->output();
  for (Player* side : {p.host.get(), p.guest.get()}) {
    const std::string out = side->output();
    EXPECT_NE(out.find("settings players 2 jump length 26"), std::string::npos) << out;
    EXPECT_NE(out.find("menu players 2"), std::string::npos) << out;
    EXPECT_EQ(out.find("menu players 1"), std::string::npos) << out;
  }
  const replay::Recording h = load(p.host_dir / "last.vlr");
  const replay::Recording g = load(p.guest_dir / "last.vlr");
  ASSERT_TRUE(h.header.settings);
  EXPECT_EQ(h.header.settings, g.header.settings);
  EXPECT_EQ(std::string(h.header.settings->begin(), h.header.settings->end()),
            bytes({10, 1, 2, 25, 10, 1, 1, 20}) + keys + "\n10 1 2 26 10 1 1 20");
  // The guest's keys steered Sulo: the rounds ended, a worm took its two wins.
  const auto ends = std::count_if(h.entries.begin(), h.entries.end(),
                                  [](const auto& e) { return e.kind == dos::stream::Kind::check; });
  EXPECT_GE(ends, 2);
  for (const fs::path& d : {p.host_dir, p.guest_dir}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    fs::current_path(d);
    const int status = replay::verify((d / "last.vlr").string(), out, err);
    std::rewind(err);
    char line[512] = "";
    if (!std::fgets(line, sizeof line, err)) line[0] = 0;
    EXPECT_EQ(status, 0) << d << ": " << line;
    std::fclose(out);
    std::fclose(err);
  }
  // The host's own file: its one player, and the wins its menu set.
  std::ifstream cfg(p.host_dir / "vilppu.cfg", std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(cfg)), {});
  std::erase(saved, '\r');  // a DOS text file: each line feed is written after a return
  EXPECT_EQ(saved, bytes({10, 2, 2, 25, 10, 0, 1, 20}) + keys + "\n10 2 2 26 10 0 1 20");
}

TEST(NetProgram, AWholeMatchOnLoopbackHasTheSameStreamAndRoundEndsOnBothSides) {
  whole_match({});
}

TEST(NetProgram, AWholeMatchOverASlowLossyLinkToo) {
  // 100 ms round trip, 20 ms jitter (10 each way), 5 % of the datagrams lost each way.
  whole_match({"50", "10", "0.05", "7"});
}

TEST(NetProgram, AnOpenHostPlaysAWholeMatchWithAGuestWithoutACode) {
  whole_match({}, false, true);
}

// A guest with a wrong code, then one without a code, then the partner with the right
// one: each refused guest ends with its one line on its screen, the host's notice says
// whom it refused and why (and still shows the code), and the right code joins.
TEST(NetProgram, OnlyTheHostsCodeJoinsAndARefusedGuestIsToldOnBothSides) {
  Pair p;
  // The host stays in its menu, where its notice shows.
  ::setenv("NET_PLAYER_MENU_MS", "1000000", 1);
  const bool started = p.start({}, "/WRONGCOD");
  ::unsetenv("NET_PLAYER_MENU_MS");
  ASSERT_TRUE(started);
  ASSERT_EQ(p.code.size(), 9u);
  ASSERT_NE(p.code, "WRON-GCOD");
  const auto refused = [&](Player& guest, const std::string& said, const std::string& notice) {
    const auto status = guest.wait(20'000);
    ASSERT_TRUE(status) << guest.output();
    EXPECT_EQ(*status, 69) << guest.output();
    EXPECT_NE(guest.output().find("said " + said + "\n"), std::string::npos) << guest.output();
    const auto line = p.host->line("notice Refused", 10'000);
    ASSERT_TRUE(line) << p.host->output();
    EXPECT_EQ(*line, " 127.0.0.1: " + notice + " - code " + p.code);
  };
  refused(*p.guest, "Refused: a wrong join code", "a wrong join code");
  const fs::path dir = p.folder.path() / "other";
  fs::create_directories(dir);
  Player without(NET_PLAYER, {"join", "127.0.0.1:" + p.port, dir.string()});
  refused(without, "The host asks for its join code: --join HOST/CODE", "no join code");

  // The right code, typed in small letters without the dash.
  std::string typed = p.code.substr(0, 4) + p.code.substr(5);
  for (char& c : typed) c = static_cast<char>(c - 'A' + 'a');
  Player right(NET_PLAYER, {"join", "127.0.0.1:" + p.port + "/" + typed, dir.string()});
  EXPECT_TRUE(p.host->line("notice Sulo has joined", 20'000)) << p.host->output();
  EXPECT_TRUE(right.line("phase menu", 20'000)) << right.output();
}

TEST(NetProgram, AnOutageOfThreeSecondsInPlayIsWaitedOutWithANoticeOnBothScreens) {
  // Nothing gets through from 7 s to 10 s after the guest's first datagram: the host's
  // match is in play then.
  whole_match({"5", "0", "0", "7", "7000", "3000"}, true);
}

// A bit of one datagram in five changed on its way for the middle of the match (most of
// them in a signed message's tag): each changed one is dropped as a forgery, the genuine
// message is never resent (the transport took the changed one), and the match goes on to
// its end in step on both sides.
TEST(NetProgram, ChangedDatagramsMidMatchCostNothing) {
  whole_match({"5", "0", "0", "7", "0", "0", "2000", "15000"});
}

TEST(NetProgram, ALateJoinerRunsTheHostsPastAtFullSpeedAndIsInStepAtOnce) {
  Pair p;
  fs::create_directories(p.host_dir);
  fs::create_directories(p.guest_dir);
  // The host's menu keys start a second after the guest joins.
  ::setenv("NET_PLAYER_MENU_MS", "11000", 1);
  p.host = std::make_unique<Player>(NET_PLAYER,
                                    std::vector<std::string>{"host", "0", p.host_dir.string()});
  ::unsetenv("NET_PLAYER_MENU_MS");
  const auto port = p.host->line("port ", 5000);
  ASSERT_TRUE(port);
  const auto code = p.host->line("code ", 5000);
  ASSERT_TRUE(code);
  // The host waits in its menu, alone, for ten seconds.
  usleep(10'000'000);
  p.guest = std::make_unique<Player>(
      NET_PLAYER,
      std::vector<std::string>{"join", "127.0.0.1:" + *port + "/" + *code, p.guest_dir.string()});
  const auto guest_menu = p.guest->line("phase menu ", 5000);
  ASSERT_TRUE(guest_menu) << p.guest->output();
  ASSERT_TRUE(p.host->line("phase play ", 30'000)) << p.host->output();
  const std::int64_t host_play = now_ms();
  ASSERT_TRUE(p.guest->line("phase play ", 30'000)) << p.guest->output();
  EXPECT_LE(now_ms() - host_play, 1000) << "the guest plays the host's past at once";
  const auto guest_status = p.guest->wait(90'000);
  const auto host_status = p.host->wait(15'000);
  ASSERT_TRUE(guest_status && host_status) << p.host->output() << p.guest->output();
  EXPECT_EQ(*host_status, 0);
  EXPECT_EQ(*guest_status, 0);
  EXPECT_TRUE(verifies(p.host_dir));
  EXPECT_TRUE(verifies(p.guest_dir));
}

TEST(NetProgram, ConnectionsThatNeverGreetLeaveTheHostsNoticeAsItWas) {
  // A port scan: one connection that goes at once, one that stays silent.
  Pair p;
  fs::create_directories(p.host_dir);
  ::setenv("NET_PLAYER_MENU_MS", "1000000", 1);
  ::setenv("NET_PLAYER_QUIT_MS", "9000", 1);
  p.host = std::make_unique<Player>(NET_PLAYER,
                                    std::vector<std::string>{"host", "0", p.host_dir.string()});
  ::unsetenv("NET_PLAYER_MENU_MS");
  ::unsetenv("NET_PLAYER_QUIT_MS");
  const auto port = p.host->line("port ", 5000);
  ASSERT_TRUE(port);
  for (const int stay_ms : {100, 4000}) {
    auto node = net::EnetNode::connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(*port)));
    for (std::int64_t from = now_ms(); now_ms() - from < 3000 && !node->partner();)
      node->service(5);
    ASSERT_TRUE(node->partner());
    for (std::int64_t from = now_ms(); now_ms() - from < stay_ms;) node->service(5);
  }
  const auto status = p.host->wait(15'000);
  ASSERT_TRUE(status) << p.host->output();
  EXPECT_EQ(*status, 0);
  const std::string out = p.host->output();
  EXPECT_EQ(out.find("notice Lost"), std::string::npos) << out;
  EXPECT_EQ(out.find("notice Sulo"), std::string::npos) << out;
  EXPECT_NE(out.find("notice Waiting for a partner on port"), std::string::npos) << out;
}

// A guest whose story file is not the host's comes while the host's program still shows
// its first screen (the warning of a game without pictures, before it has read the story;
// an open host, since the code shows only in the menu): the guest is told which file
// differs and shows nothing of the host's program, and the host's bar says so.
TEST(NetProgram, AGuestWithAnotherStoryIsStoppedAtTheHostsFirstScreen) {
  Pair p;
  fs::create_directories(p.host_dir);
  fs::create_directories(p.guest_dir);
  std::ofstream(p.host_dir / "tarina.dat") << "The host's story.\n";
  std::ofstream(p.guest_dir / "tarina.dat") << "Another story.\n";
  // A free port, known before the host's menu shows it.
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  ::close(s);
  ::setenv("NET_PLAYER_START_MS", "8000", 1);
  ::setenv("NET_PLAYER_OPEN", "1", 1);
  p.host = std::make_unique<Player>(NET_PLAYER,
                                    std::vector<std::string>{"host", port, p.host_dir.string()});
  ::unsetenv("NET_PLAYER_START_MS");
  ::unsetenv("NET_PLAYER_OPEN");
  ASSERT_TRUE(p.host->line("PRESS ANY KEY", 5000)) << p.host->output();
  p.guest = std::make_unique<Player>(
      NET_PLAYER, std::vector<std::string>{"join", "127.0.0.1:" + port, p.guest_dir.string()});
  const auto status = p.guest->wait(20'000);
  ASSERT_TRUE(status) << p.guest->output();
  EXPECT_EQ(*status, 69) << p.guest->output();
  const std::string out = p.guest->output();
  EXPECT_NE(out.find("said The game's files differ from the host's: tarina.dat"), std::string::npos)
      << out;
  // Nothing of the host's program showed: not its first screen, not its menu.
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  EXPECT_EQ(out.find("phase menu"), std::string::npos) << out;
  EXPECT_EQ(p.host->output().find("phase menu"), std::string::npos)
      << "the guest came only after the host's first screen\n"
      << p.host->output();
  EXPECT_TRUE(p.host->line("notice Sulo's game files differ from this game's", 20'000))
      << p.host->output();
}

// Strangers on the guest's own address that connect, say nothing and connect again at
// once whenever they are dropped (more of them than the host keeps from one address): the
// guest with the code still gets in at its first try.
TEST(NetProgram, SilentStrangersThatReconnectAtOnceDoNotKeepTheGuestOut) {
  Pair p;
  fs::create_directories(p.host_dir);
  fs::create_directories(p.guest_dir);
  p.host = std::make_unique<Player>(NET_PLAYER,
                                    std::vector<std::string>{"host", "0", p.host_dir.string()});
  const auto port = p.host->line("port ", 5000);
  ASSERT_TRUE(port);
  const auto code = p.host->line("code ", 5000);
  ASSERT_TRUE(code);
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::thread strangers([&] {
    std::vector<std::unique_ptr<net::EnetNode>> nodes(2 * net::peers_per_address);
    while (!stop) {
      for (auto& n : nodes) {
        const bool over = !n || n->turned_away() || n->attempt_failed() ||
                          (n->partner() && !n->partner()->open());
        if (over) {
          n = net::EnetNode::connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(*port)));
          ++connections;
        }
        n->service(0);
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
  });
  // The strangers hold their places before the guest comes.
  std::this_thread::sleep_for(milliseconds(4000));
  p.guest = std::make_unique<Player>(
      NET_PLAYER,
      std::vector<std::string>{"join", "127.0.0.1:" + *port + "/" + *code, p.guest_dir.string()});
  // The guest's program runs the host's menu once it is in (the host's own notice says so
  // when its menu shows again).
  const bool plays = p.guest->line("phase menu", 20'000).has_value();
  stop = true;
  strangers.join();
  EXPECT_TRUE(plays) << p.guest->output();
  EXPECT_TRUE(p.host->line("notice Sulo has joined", 30'000)) << p.host->output();
  EXPECT_GT(connections.load(), static_cast<int>(2 * net::peers_per_address))
      << "the strangers were never dropped";
}

// A partner without a game sends presses by the message while the host's match is in
// play: they steer Sulo and nothing else. The host plays on, never leaves for its exit
// screens, and ends when its own script closes it, its recording whole.
struct Flood {
  const char* name;
  int action, count, messages;
};

class FloodTable : public ::testing::TestWithParam<Flood> {};

TEST_P(FloodTable, TheHostPlaysOnAndOnlyItsOwnWindowEndsIt) {
  const Flood f = GetParam();
  Pair p;
  fs::create_directories(p.host_dir);
  p.host = std::make_unique<Player>(NET_PLAYER,
                                    std::vector<std::string>{"host", "0", p.host_dir.string()});
  const auto port = p.host->line("port ", 5000);
  ASSERT_TRUE(port);
  const auto code = p.host->line("code ", 5000);
  ASSERT_TRUE(code);
  ASSERT_TRUE(p.host->line("phase play ", 20'000)) << p.host->output();
  p.guest = std::make_unique<Player>(
      NET_PLAYER, std::vector<std::string>{"flood", "127.0.0.1:" + *port + "/" + *code,
                                           std::to_string(f.action), std::to_string(f.count),
                                           std::to_string(f.messages)});
  ASSERT_TRUE(p.guest->line("flooded", 10'000)) << p.guest->output();
  const auto status = p.host->wait(90'000);
  ASSERT_TRUE(status) << "the host froze\n" << p.host->output();
  EXPECT_EQ(*status, 0);
  const std::string out = p.host->output();
  const auto back = out.find("phase menu", out.find("phase play"));
  ASSERT_NE(back, std::string::npos) << out;
  EXPECT_EQ(out.find("phase ", back + 1), std::string::npos)
      << "after the match the host's menu stood until its window closed\n"
      << out.substr(back);
  // Its window ended the run (a quit entry), not a way out of its menu.
  const replay::Recording h = load(p.host_dir / "last.vlr");
  EXPECT_TRUE(std::any_of(h.entries.begin(), h.entries.end(), [](const auto& e) {
    return e.kind == dos::stream::Kind::quit;
  })) << out;
  EXPECT_TRUE(verifies(p.host_dir));
}

INSTANTIATE_TEST_SUITE_P(NetProgram, FloodTable,
                         ::testing::Values(Flood{"three_leaves_in_one_message", 5, 3, 1},
                                           Flood{"thirty_two_leaves_in_one_message", 5, 32, 1},
                                           Flood{"thirty_four_messages_of_thirty_two_presses", 0,
                                                 32, 34}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Kill {
  const char* name;
  bool kill_host;
  const char* phase;
};

class KillTable : public ::testing::TestWithParam<Kill> {};

TEST_P(KillTable, TheOtherSideWaitsTenSecondsThenShowsItsMessageAndEndsCleanly) {
  const Kill k = GetParam();
  Pair p;
  ASSERT_TRUE(p.start());
  Player& victim = k.kill_host ? *p.host : *p.guest;
  Player& other = k.kill_host ? *p.guest : *p.host;
  // The guest's menu is its first; a guest that catches up passes the host's past first.
  ASSERT_TRUE(victim.line(std::string("phase ") + k.phase, 40'000)) << victim.output();
  if (k.kill_host && std::string(k.phase) == "menu") {
    ASSERT_TRUE(p.guest->line("phase menu", 5000));
  }
  victim.kill_now();
  const std::int64_t killed = now_ms();
  // A partner gone quiet is waited for through the outage limit (ten seconds) first.
  if (k.kill_host) {
    const auto status = other.wait(14'000);
    ASSERT_TRUE(status) << other.output();
    EXPECT_EQ(*status, 0);
    EXPECT_NE(other.output().find("said Lost the connection to Vilppu"), std::string::npos)
        << other.output();
  } else {
    const auto notice = other.line("notice Lost the connection to Sulo", 14'000);
    EXPECT_TRUE(notice) << other.output();
    EXPECT_LE(now_ms() - killed, 14'000);
    const auto status = other.wait(9000);
    ASSERT_TRUE(status) << other.output();
    EXPECT_EQ(*status, 0);
  }
  EXPECT_GE(now_ms() - killed, 9000) << "the outage limit was waited out";
  EXPECT_LE(now_ms() - killed, k.kill_host ? 14'000 : 17'000);
}

INSTANTIATE_TEST_SUITE_P(
    NetProgram, KillTable,
    ::testing::Values(Kill{"host_in_menu", true, "menu"}, Kill{"host_at_round", true, "round"},
                      Kill{"host_in_play", true, "play"},
                      Kill{"host_at_round_end", true, "round_end"},
                      Kill{"host_at_winner", true, "winner"}, Kill{"guest_in_menu", false, "menu"},
                      Kill{"guest_at_round", false, "round"}, Kill{"guest_in_play", false, "play"},
                      Kill{"guest_at_round_end", false, "round_end"},
                      Kill{"guest_at_winner", false, "winner"}),
    [](const auto& info) { return std::string(info.param.name); });

// What one side's program met at every key wait: its position and the hash of what it
// showed ("keywait P H" lines), and when it was at each position of play ("pos P MS").
std::map<std::uint64_t, std::string> key_waits(const std::string& out) {
  std::map<std::uint64_t, std::string> m;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    unsigned long long at = 0;
    char hash[32] = "";
    if (std::sscanf(line.c_str(), "keywait %llu %31s", &at, hash) == 2) m[at] = hash;
  }
  return m;
}
std::map<std::uint64_t, std::int64_t> positions(const std::string& out) {
  std::map<std::uint64_t, std::int64_t> m;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    unsigned long long at = 0;
    long long ms = 0;
    if (std::sscanf(line.c_str(), "pos %llu %lld", &at, &ms) == 2) m.emplace(at, ms);
  }
  return m;
}
// How far the watcher was behind the host at each position both reached in play, from
// the machine's one clock; ordered by the watcher's time.
std::vector<std::pair<std::int64_t, std::int64_t>> lags(const std::string& host,
                                                        const std::string& watcher) {
  const auto h = positions(host);
  std::vector<std::pair<std::int64_t, std::int64_t>> v;  // (watcher's time, lag)
  for (const auto& [at, ms] : positions(watcher)) {
    const auto it = h.find(at);
    if (it != h.end()) v.emplace_back(ms, ms - it->second);
  }
  std::sort(v.begin(), v.end());
  return v;
}

// A host, its guest and its watchers on loopback: one from the start pressing every key a
// player has, one that comes in the middle of a round, one whose machine stalls for two
// seconds, one that leaves with Esc, one that pauses its view and stays behind, one that
// pauses and catches up at 8 times the speed. Every watcher's screen at every key wait is
// the players' own, every recording verifies, no key of a watcher is in the match, and
// the late and the stalled are in step within a second without holding the players back.
TEST(NetProgram, WatchersSeeTheMatchAsThePlayersDoAndNoneOfTheirsReachesIt) {
  Pair p;
  ::setenv("NET_PLAYER_POSITIONS", "1", 1);
  ASSERT_TRUE(p.start());
  const std::string target = "127.0.0.1:" + p.port + "/" + p.code;
  struct Watcher {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    std::unique_ptr<Player> player;
    fs::path dir;
  };
  std::vector<Watcher> w;
  w.push_back({"noisy", {{"NET_PLAYER_NOISE", "1"}}, nullptr, {}});
  w.push_back({"late", {}, nullptr, {}});
  w.push_back({"stalled", {}, nullptr, {}});
  w.push_back({"leaving", {{"NET_PLAYER_ESC_MS", "1000"}}, nullptr, {}});
  // A round's first two seconds show the worms at their start: the pauses come after.
  w.push_back({"paused", {{"NET_PLAYER_PAUSE_MS", "2300,3300"}}, nullptr, {}});
  w.push_back({"caught_up",
               {{"NET_PLAYER_PAUSE_MS", "2300,3300"}, {"NET_PLAYER_FAST_MS", "3500"}},
               nullptr,
               {}});
  auto start = [&](Watcher& x) {
    x.dir = p.folder.path() / x.name;
    fs::create_directories(x.dir);
    for (const auto& [k, v] : x.env) ::setenv(k, v, 1);
    x.player = std::make_unique<Player>(NET_PLAYER,
                                        std::vector<std::string>{"watch", target, x.dir.string()});
    for (const auto& [k, v] : x.env) ::unsetenv(k);
  };
  // One after the other: the host keeps only a few connections from one address greeting
  // at once.
  for (Watcher& x : w) {
    if (std::string(x.name) == "late") continue;
    start(x);
    ASSERT_TRUE(x.player->line("phase menu", 20'000)) << x.name << "\n" << x.player->output();
  }
  // The late one comes when the host's first round is in play, the stalled one stops then.
  ASSERT_TRUE(p.host->line("phase play ", 40'000)) << p.host->output();
  const std::int64_t late_came = now_ms();
  start(w[1]);
  ASSERT_TRUE(w[2].player->line("phase play ", 20'000)) << w[2].player->output();
  w[2].player->stop(true);
  usleep(2'000'000);
  w[2].player->stop(false);
  const std::int64_t stall_ended = now_ms();
  ::unsetenv("NET_PLAYER_POSITIONS");

  const auto guest_status = p.guest->wait(90'000);
  const auto host_status = p.host->wait(15'000);
  ASSERT_TRUE(guest_status && host_status) << p.host->output() << p.guest->output();
  EXPECT_EQ(*host_status, 0) << p.host->output();
  EXPECT_EQ(*guest_status, 0) << p.guest->output();
  const std::string host_out = p.host->output();
  EXPECT_NE(host_out.find(" - 5 watching"), std::string::npos) << host_out;

  const auto host_waits = key_waits(host_out);
  ASSERT_GE(host_waits.size(), 4u) << host_out;
  EXPECT_EQ(key_waits(p.guest->output()), host_waits);
  for (Watcher& x : w) {
    const auto status = x.player->wait(15'000);
    ASSERT_TRUE(status) << x.name << "\n" << x.player->output();
    EXPECT_EQ(*status, 0) << x.name << "\n" << x.player->output();
    const std::string out = x.player->output();
    const auto waits = key_waits(out);
    if (std::string(x.name) == "leaving") {
      // Its own program ended; what it saw until then was the match.
      ASSERT_FALSE(waits.empty()) << out;
      for (const auto& [at, hash] : waits) EXPECT_EQ(host_waits.at(at), hash) << at;
      EXPECT_LT(waits.size(), host_waits.size()) << out;
    } else {
      EXPECT_EQ(waits, host_waits) << x.name << "\n" << out;
      EXPECT_NE(out.find("said The host's game ended"), std::string::npos) << x.name << "\n" << out;
    }
    EXPECT_TRUE(verifies(x.dir)) << x.name;
  }
  EXPECT_TRUE(verifies(p.host_dir));
  EXPECT_TRUE(verifies(p.guest_dir));

  // The noisy watcher's F5 (no player's key) never reached the stream, and the match was
  // the players' own: a worm won it.
  const replay::Recording h = load(p.host_dir / "last.vlr");
  for (const auto& e : h.entries)
    EXPECT_FALSE(e.kind == dos::stream::Kind::key && e.code == 0x3F00) << "at " << e.at;
  EXPECT_NE(host_out.find("phase winner"), std::string::npos) << host_out;

  // In step within a second: the late one from its coming, the stalled one from its end.
  auto settled = [&](const Watcher& x, std::int64_t from) {
    int late = 0, counted = 0;
    for (const auto& [ms, lag] : lags(host_out, x.player->output())) {
      if (ms < from + 1000) continue;
      ++counted;
      if (lag > 250) ++late;
    }
    EXPECT_GT(counted, 50) << x.name;
    EXPECT_EQ(late, 0) << x.name << ": positions more than 250 ms behind";
  };
  settled(w[1], late_came);
  settled(w[2], stall_ended);
  // The paused one stays as far behind as it paused; the one that caught up is back.
  auto lag_at_first_round_end = [&](const Watcher& x) {
    const auto v = lags(host_out, x.player->output());
    const std::uint64_t round_end = std::next(host_waits.begin(), 2)->first;
    std::int64_t lag = -1;
    for (const auto& [at, ms] : positions(x.player->output())) {
      if (at > round_end) break;
      const auto hp = positions(host_out);
      if (hp.contains(at)) lag = ms - hp.at(at);
    }
    return lag;
  };
  EXPECT_GE(lag_at_first_round_end(w[4]), 700) << w[4].player->output();
  const std::int64_t caught = lag_at_first_round_end(w[5]);
  EXPECT_GE(caught, 0);
  EXPECT_LE(caught, 250) << w[5].player->output();
}

// The hall takes sixteen watchers; the seventeenth is told why not in one line, and the
// host's bar counts those watching.
TEST(NetProgram, SixteenWatchAndTheSeventeenthIsToldWhyNot) {
  dos::WorkFolder folder;
  ::setenv("NET_PLAYER_OPEN", "1", 1);
  ::setenv("NET_PLAYER_MENU_MS", "1000000", 1);
  const fs::path hd = folder.path() / "host";
  fs::create_directories(hd);
  Player host(NET_PLAYER, {"host", "0", hd.string()});
  ::unsetenv("NET_PLAYER_OPEN");
  ::unsetenv("NET_PLAYER_MENU_MS");
  const auto port = host.line("port ", 5000);
  ASSERT_TRUE(port);
  std::vector<std::unique_ptr<Player>> watchers;
  for (std::size_t i = 0; i <= net::max_watchers; ++i) {
    const fs::path d = folder.path() / ("w" + std::to_string(i));
    fs::create_directories(d);
    watchers.push_back(std::make_unique<Player>(
        NET_PLAYER, std::vector<std::string>{"watch", "127.0.0.1:" + *port, d.string()}));
    if (i < net::max_watchers) {
      ASSERT_TRUE(watchers.back()->line("phase menu", 20'000)) << i << watchers.back()->output();
    }
  }
  Player& last = *watchers.back();
  const auto status = last.wait(20'000);
  ASSERT_TRUE(status) << last.output();
  EXPECT_EQ(*status, 69);
  EXPECT_NE(last.output().find("said Refused: the match already has 16 watchers\n"),
            std::string::npos)
      << last.output();
  EXPECT_TRUE(host.line("notice Waiting for a partner on port " + *port + " - 16 watching", 5000))
      << host.output();
  for (std::size_t i = 0; i < net::max_watchers; ++i)
    EXPECT_FALSE(watchers[i]->wait(0)) << i << " still watching";
}

// With a watch code, watchers give it and players the join code; neither opens the
// other's door.
TEST(NetProgram, AWatchCodeLetsWatchersInAndNobodyIntoTheMatch) {
  dos::WorkFolder folder;
  ::setenv("NET_PLAYER_WATCH_CODE", "1", 1);
  ::setenv("NET_PLAYER_MENU_MS", "1000000", 1);
  const fs::path hd = folder.path() / "host";
  fs::create_directories(hd);
  Player host(NET_PLAYER, {"host", "0", hd.string()});
  ::unsetenv("NET_PLAYER_WATCH_CODE");
  ::unsetenv("NET_PLAYER_MENU_MS");
  const auto port = host.line("port ", 5000);
  const auto code = host.line("code ", 5000);
  const auto watch = host.line("watch code ", 5000);
  ASSERT_TRUE(port && code && watch) << host.output();
  ASSERT_EQ(watch->size(), 9u);
  ASSERT_NE(*watch, *code);
  struct Case {
    const char* mode;
    std::string code;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {"join", *watch, 69, "Refused: a wrong join code"},
      {"watch", *code, 69, "Refused: a wrong join code"},
      {"watch", *watch, -1, ""},
  };
  for (const Case& c : cases) {
    const fs::path d = folder.path() / (std::string(c.mode) + c.code);
    fs::create_directories(d);
    Player side(NET_PLAYER, {c.mode, "127.0.0.1:" + *port + "/" + c.code, d.string()});
    if (c.status < 0) {
      EXPECT_TRUE(side.line("phase menu", 20'000)) << side.output();
      // The bar's end gives way to the count.
      const std::string refused = "Refused 127.0.0.1: a wrong join code - code " + *code;
      auto bar = host.line("notice " + refused, 5000);
      while (bar && bar->find("watching") == std::string::npos)
        bar = host.line("notice " + refused, 5000);
      ASSERT_TRUE(bar) << host.output();
      EXPECT_EQ(bar->substr(bar->size() - 13), " - 1 watching") << *bar;
      EXPECT_EQ(refused.size() + bar->size(), 78u) << *bar;
      continue;
    }
    const auto status = side.wait(20'000);
    ASSERT_TRUE(status) << side.output();
    EXPECT_EQ(*status, c.status) << c.mode;
    EXPECT_NE(side.output().find(std::string("said ") + c.said), std::string::npos)
        << side.output();
  }
}

}  // namespace
