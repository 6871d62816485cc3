// app: a network match, hosted or joined. The game's side of it: where the program is, the
// players' keys, the language, the settings and the replay the run records.
#include "app/net_run.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "game/game.h"
#include "meet/client.h"
#include "menu/menu.h"
#include "net/enet_link.h"
#include "net/join_code.h"
#include "net/play.h"
#include "net/router_map.h"
#include "net/secure_link.h"
#include "net/settings.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/machine_state.h"
#include "platform/pc.h"
#include "platform/read_fallback.h"
#include "replay/format.h"
#include "replay/paced_host.h"
#include "replay/player.h"
#include "replay/recorder.h"

namespace vilppu::app {

namespace {

constexpr int answer_limit_ms = 10'000;

// The node of the match under way, for its counters.
const net::EnetNode* current_node = nullptr;
struct CurrentNode {
  explicit CurrentNode(const net::EnetNode* node = nullptr) { current_node = node; }
  ~CurrentNode() { current_node = nullptr; }
  CurrentNode(const CurrentNode&) = delete;
  CurrentNode& operator=(const CurrentNode&) = delete;
};
constexpr int message_ms = 1500;  // how long the guest shows why the match ended
// The data files the game reads besides its settings: the pictures and the story.
constexpr const char* data_files[] = {"vilppu.dat", "tarina.dat"};

std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Where the program is. The menu and the key setup show the red bars of their background;
// a match begins with the text screen that follows them ("And now the game itself.") and
// lasts through the field and the winner's picture until that background is back. The
// start-up's screens come before the menu and count as the menu.
class Where {
 public:
  net::Phase operator()() {
    const dos::ScreenView v = dos::screen();
    if (v.mode == dos::VideoMode::graphics) {
      in_match_ = true;
    } else if (v.mode == dos::VideoMode::text) {
      const bool menu_background = (v.cells[0].attr >> 4) == 4;
      if (menu_background) {
        in_match_ = false;
        seen_menu_ = true;
      } else if (seen_menu_) {
        in_match_ = true;
      }
    }
    return in_match_ ? net::Phase::match : net::Phase::menu;
  }

 private:
  bool in_match_ = false;
  bool seen_menu_ = false;
};

// The players' number of a network match stays two: while the menu's loop runs with its
// marker on the Players row, the host's arrows that would change the value do not reach
// the program, and while the loop runs at all, no mouse button reaches the Players value.
// Arrows wait while earlier keys are still in the keyboard buffer (they may move the
// marker first); the marker and the pointer are then where the arrow or the button will
// find them. The menu says where it stands (valikonpaikka); it runs as it always does.
constexpr std::uint16_t left_arrow = 0x4B00, right_arrow = 0x4D00;

net::Verdict keep_two_players(net::Entry& e) {
  const Valikonpaikka menu = valikonpaikka();
  if (!menu.auki) return net::Verdict::give;
  const dos::detail::Machine& m = dos::detail::machine();
  const auto kind = static_cast<dos::stream::Kind>(e.kind);
  if (kind == dos::stream::Kind::key && (e.code == left_arrow || e.code == right_arrow)) {
    if (m.keyboard.count > 0) return net::Verdict::hold;
    return menu.merkki == pelaajien_rivi ? net::Verdict::drop : net::Verdict::give;
  }
  if (kind == dos::stream::Kind::mouse_buttons &&
      arvon_kohdalla(pelaajien_rivi, m.mouse.x, m.mouse.y)) {
    // Over the value only a release comes through.
    const auto held = static_cast<std::uint16_t>(m.mouse.buttons);
    e.code &= held;
    return e.code == held ? net::Verdict::drop : net::Verdict::give;
  }
  if (kind == dos::stream::Kind::mouse_move && (m.mouse.buttons | m.mouse.pressed) != 0 &&
      arvon_kohdalla(pelaajien_rivi, std::clamp(e.x, 0, 639), std::clamp(e.y, 0, 199))) {
    // A button held is not dragged onto the value; a click just released waits there
    // until the program has seen it.
    return m.mouse.buttons != 0 ? net::Verdict::drop : net::Verdict::hold;
  }
  return net::Verdict::give;
}

// One worm's steering keys as the settings hold them, with the menu's Esc.
net::SuloKeys keys_of(int up, int right, int left, int down, int jump) {
  net::SuloKeys k;
  k.up = static_cast<std::uint16_t>(up);
  k.right = static_cast<std::uint16_t>(right);
  k.left = static_cast<std::uint16_t>(left);
  k.down = static_cast<std::uint16_t>(down);
  k.jump = static_cast<std::uint16_t>(jump);
  k.leave = static_cast<std::uint16_t>(eski);
  return k;
}

net::GameHooks hooks() {
  auto where = std::make_shared<Where>();
  net::GameHooks h;
  h.phase = [where] { return (*where)(); };
  h.sulo_keys = [] { return keys_of(yla2, oikea2, vasen2, ala2, hyppy2); };
  h.step_ms = [] { return mox; };
  h.finnish = [] { return kieli == 10; };
  h.guard = keep_two_players;
  // Sulo's keys steer on the field, at its round ends and at the winner's picture; the
  // text screens of a match (its first, the one it leaves to) take none of them.
  h.guest_steers = [] { return dos::screen().mode != dos::VideoMode::text; };
  return h;
}

// UTF-8 to the screen's code page 437, for the lines this side writes itself.
std::string cp437(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < utf8.size()) {
      cp = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
           (utf8[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < utf8.size()) {
      cp = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < utf8.size()) {
      cp = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
      n = 2;
    }
    const int b = dos::unicode_to_cp437(cp);
    out.push_back(static_cast<char>(b < 0 ? '?' : b));
    i += n;
  }
  return out;
}

// One line in the middle of a cleared text screen.
void say(const std::string& utf8) {
  dos::tekstimoodi();
  dos::textcolor(15);
  dos::textbackground(0);
  dos::clrscr();
  dos::gotoxy(2, 12);
  dos::cprintf("%s", cp437(utf8).c_str());
}

// The run's files as the recorder keeps them, and the header a guest needs to run the
// same program: the settings bytes and the data files, as this run found them.
class HostFiles final : public dos::stream::Files {
 public:
  explicit HostFiles(replay::Recorder& recorder) : recorder_(recorder) {}
  void on_read(const std::string& path, std::optional<std::vector<std::uint8_t>>& bytes) override {
    if (path == replay::settings_file) {
      // A network match has two players, whatever the file says; the guest gets these
      // bytes, and the recording keeps them.
      if (bytes) {
        if (!settings_read_) users_players_ = players_byte(*bytes);
        *bytes = net::with_two_players(*bytes);
      }
      settings_read_ = true;
    }
    recorder_.on_read(path, bytes);
  }
  bool on_write(const std::string& path) override {
    // The settings are written only as the program ends: the user's own players setting
    // goes back into the file.
    if (path == replay::settings_file && users_players_) kpeli = *users_players_;
    return recorder_.on_write(path);
  }

  net::Welcome welcome() const {
    replay::Recording r;
    r.header = recorder_.header();
    // Every data file the game may read, not only those the run has read so far: a guest
    // that comes at the first screen checks the story it will be shown too.
    for (const char* name : data_files) {
      const bool listed = std::any_of(r.header.files.begin(), r.header.files.end(),
                                      [&](const replay::DataFile& f) { return f.name == name; });
      if (listed) continue;
      replay::DataFile f;
      f.name = name;
      if (const auto bytes = dos::read_file(name)) {
        f.present = true;
        f.size = bytes->size();
        dos::stream::Hash h;
        h.add(bytes->data(), bytes->size());
        f.hash = h.value;
      }
      r.header.files.push_back(std::move(f));
    }
    r.entries.push_back(dos::stream::Entry{dos::stream::Kind::end});
    return net::Welcome{r.header.mouse_present, replay::encode(r)};
  }

 private:
  // The players setting as the file gave it (its sixth byte as the program reads it, -1
  // when the file ends before it).
  static int players_byte(const std::vector<std::uint8_t>& bytes) {
    int n = 0;
    for (const std::uint8_t c : bytes) {
      if (c == 26) break;
      if (c != 13 && n++ == 5) return c;
    }
    return -1;
  }

  replay::Recorder& recorder_;
  bool settings_read_ = false;
  std::optional<int> users_players_;
};

// The guest's files: the host's settings instead of its own, which it never overwrites.
class GuestFiles final : public dos::stream::Files {
 public:
  GuestFiles(replay::Recorder& recorder, std::optional<std::vector<std::uint8_t>> settings)
      : recorder_(recorder), settings_(std::move(settings)) {}
  void on_read(const std::string& path, std::optional<std::vector<std::uint8_t>>& bytes) override {
    if (path == replay::settings_file) bytes = settings_;
    recorder_.on_read(path, bytes);
  }
  bool on_write(const std::string& path) override {
    if (path == replay::settings_file) return false;
    return recorder_.on_write(path);
  }

 private:
  replay::Recorder& recorder_;
  std::optional<std::vector<std::uint8_t>> settings_;
};

void save(replay::Recorder& recorder, int status, const std::string& path) {
  const std::vector<std::uint8_t> bytes = replay::encode(recorder.finish(status));
  if (!replay::write_atomically(path, bytes))
    std::fprintf(stderr, "vilppu: cannot write the replay %s\n", path.c_str());
}

// The guest's own settings, from its own settings file, before the host's replace them for
// the run: its keys for Vilppu, and its language for the lines it shows before the match
// and when it could not begin.
struct OwnSettings {
  net::SuloKeys keys;
  bool finnish = false;
};

OwnSettings own_settings() {
  alkutila();
  lueasetukset();
  const OwnSettings own{keys_of(yla1, oikea1, vasen1, ala1, hyppy1), kieli == 10};
  alkutila();
  return own;
}

// The host's knocks pass its own router and the next hop or so, not the guest's router.
constexpr int knock_ttl = 2;

// The ways a hosted run is found by beyond its port: the meeting server, where one is set.
class HostWays {
 public:
  HostWays(net::EnetNode& node, const NetWays& ways, const net::JoinGate& gate) : node_(node) {
    send_ = [this](const meet::Endpoint& to, std::span<const std::uint8_t> d) {
      node_.send_raw(to.ip, to.port, d);
    };
    if (ways.meet && gate.open()) {
      std::fputs(
          "vilppu: an open host has no code to be found by at a meeting server; the "
          "meeting server is not used\n",
          stderr);
    } else if (ways.meet) {
      std::string why;
      if (const auto server = resolve_meeting_server(*ways.meet, why)) {
        server_text_ = *ways.meet;
        const auto meeting_of = [&](const std::string& code) {
          auto m = std::make_unique<meet::HostMeeting>(
              *server, code,
              ways.relay_only ? std::vector<meet::Endpoint>{} : local_addresses(node.port()));
          m->set_relay_only(ways.relay_only);
          m->set_knock_sender([this](const meet::Endpoint& to, std::span<const std::uint8_t> d) {
            node_.send_raw(to.ip, to.port, d, knock_ttl);
          });
          return m;
        };
        meeting_ = meeting_of(gate.code()->code);
        // A watch code of its own is found at the server as well, under its own name.
        if (gate.watch_code()) watch_meeting_ = meeting_of(gate.watch_code()->code);
      } else {
        std::fprintf(stderr, "vilppu: %s\n", why.c_str());
        short_ = "meeting server: " + why.substr(0, why.find(':'));
      }
    }
    // The router asked for the port, beside the game, for every host that wants it.
    if (ways.upnp) map_ = std::make_unique<net::RouterMap>(node.port());
    node_.set_side_channel(
        [this](std::uint32_t ip, std::uint16_t port, std::span<const std::uint8_t> d) {
          const meet::Endpoint from{ip, port, 0};
          // Both meetings hear what comes from the server: each takes what is its own.
          if (watch_meeting_) watch_meeting_->take(from, d, steady_ms(), send_);
          return meeting_ && meeting_->take(from, d, steady_ms(), send_);
        });
  }
  ~HostWays() { node_.set_side_channel({}); }
  HostWays(const HostWays&) = delete;
  HostWays& operator=(const HostWays&) = delete;

  bool meeting() const { return meeting_ != nullptr; }
  const std::string& server_text() const { return server_text_; }

  void tick() {
    if (map_ && !map_told_ && map_->state() != net::RouterMap::State::asking) {
      map_told_ = true;
      if (map_->state() == net::RouterMap::State::mapped) {
        std::fprintf(stderr, "vilppu: the router forwards %s to this game (%s)\n",
                     map_->outside().c_str(), map_->way().c_str());
      } else {
        std::fprintf(stderr,
                     "vilppu: %s: a guest from outside needs a meeting server, or UDP port %u "
                     "forwarded by hand\n",
                     map_->problem().c_str(), static_cast<unsigned>(node_.port()));
      }
    }
    if (!meeting_) return;
    meeting_->tick(steady_ms(), send_);
    if (watch_meeting_) watch_meeting_->tick(steady_ms(), send_);
    // A problem is told once on standard error, whenever it changes.
    if (meeting_->problem() != told_) {
      told_ = meeting_->problem();
      if (!told_.empty()) std::fprintf(stderr, "vilppu: %s\n", told_.c_str());
    }
  }
  // At the end of the run: the meeting server forgets the host at once.
  void end() {
    if (meeting_) meeting_->leave(send_);
    if (watch_meeting_) watch_meeting_->leave(send_);
  }

  // The menu's note: where the host is reached while it waits, how the partner came.
  std::string note(const std::string& partner, std::optional<int> round_trip_ms, bool finnish) {
    if (partner.empty()) {
      path_of_.clear();
      if (meeting_ && !meeting_->short_problem().empty())
        return (finnish ? " - tapaamispalvelin: " : " - meeting server: ") +
               meeting_->short_problem();
      if (!short_.empty()) return " - " + short_;
      const bool mapped = map_ && map_->state() == net::RouterMap::State::mapped;
      if (mapped) return (finnish ? " - osoite " : " - at ") + map_->outside();
      // 0.0.0.0:0: the server reaches this side by another way than UDP (a page's).
      if (meeting_ && meeting_->public_address() && meeting_->public_address()->ip != 0)
        return (finnish ? " - osoite " : " - at ") + meet::to_string(*meeting_->public_address());
      if (map_ && map_->state() == net::RouterMap::State::refused)
        return (finnish ? " - reititin: " : " - router: ") + map_->problem();
      return {};
    }
    if (path_of_.empty() || partner_ != partner) {
      // Settled once a partner is there: the server forgets of its guests after a while.
      partner_ = partner;
      in_addr ip{};
      meet::Path p = meet::Path::none;
      if (meeting_ && ::inet_pton(AF_INET, partner.c_str(), &ip) == 1)
        p = meeting_->path_of(ip.s_addr);
      const bool mapped = map_ && map_->state() == net::RouterMap::State::mapped;
      if (mapped && p != meet::Path::relayed && p != meet::Path::local) {
        path_of_ = finnish ? "reitittimen ohjaamana" : "router mapping";
      } else {
        path_of_ = finnish ? path_finnish(p) : meet::path_name(p);
      }
    }
    std::string text = " (" + path_of_;
    if (round_trip_ms) text += ", " + std::to_string(*round_trip_ms) + " ms";
    return text + ")";
  }

 private:
  static std::string path_finnish(meet::Path p) {
    switch (p) {
      case meet::Path::none:
        return "suoraan";
      case meet::Path::local:
        return "suoraan, lähiverkossa";
      case meet::Path::punched:
        return "reiän läpi";
      case meet::Path::relayed:
        return "välitettynä";
    }
    return "suoraan";
  }

  net::EnetNode& node_;
  meet::Send send_;
  std::unique_ptr<meet::HostMeeting> meeting_, watch_meeting_;
  std::unique_ptr<net::RouterMap> map_;
  bool map_told_ = false;
  std::string server_text_, short_, told_;
  std::string partner_, path_of_;
};

}  // namespace

NetCounters net_counters() {
  if (!current_node) return {};
  const auto c = current_node->counters();
  return {c.sent_bytes, c.sent_packets, c.received_bytes, c.received_packets};
}

int run_hosted(dos::Host& host, std::uint16_t port, const std::string& replay_path, NetStats* stats,
               bool open, bool watch_code, const NetWays& ways) {
  std::unique_ptr<net::EnetNode> node;
  std::unique_ptr<net::JoinGate> gate;
  try {
    node = net::EnetNode::listen(port);
    gate =
        open ? std::make_unique<net::JoinGate>(steady_ms)
             : std::make_unique<net::JoinGate>(
                   net::HostCode::make(), steady_ms,
                   watch_code ? std::optional<net::HostCode>(net::HostCode::make()) : std::nullopt);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vilppu: %s\n", e.what());
    return exit_no_partner;
  }
  HostWays host_ways(*node, ways, *gate);
  // The code is shown to the host's player, in the menu's notice and on a terminal, never
  // into a file or a log the output may be going to.
  if (!open && ::isatty(STDOUT_FILENO)) {
    const std::string code = gate->shown_code();
    if (host_ways.meeting()) {
      std::printf("Join code %s: the partner starts vilppu --meet %s --join %s\n", code.c_str(),
                  host_ways.server_text().c_str(), code.c_str());
    } else {
      std::printf("Join code %s: the partner starts vilppu --join THIS-HOST:%u/%s\n", code.c_str(),
                  static_cast<unsigned>(node->port()), code.c_str());
    }
    if (const std::string watch = gate->shown_watch_code(); watch.empty()) {
    } else if (host_ways.meeting()) {
      std::printf("Watch code %s: a watcher starts vilppu --meet %s --watch %s\n", watch.c_str(),
                  host_ways.server_text().c_str(), watch.c_str());
    } else {
      std::printf("Watch code %s: a watcher starts vilppu --watch THIS-HOST:%u/%s\n", watch.c_str(),
                  static_cast<unsigned>(node->port()), watch.c_str());
    }
    std::fflush(stdout);
  }
  const CurrentNode counted(node.get());
  replay::Recorder recorder(true);
  HostFiles files(recorder);
  std::unique_ptr<net::HostSource> source;
  net::MatchHost match_host(host, [&] {
    host_ways.tick();
    if (source) source->keep_up();
  });
  dos::boot(match_host);
  net::GameHooks game_hooks = hooks();
  game_hooks.way_note = [&](const std::string& partner, std::optional<int> round_trip_ms) {
    return host_ways.note(partner, round_trip_ms, kieli == 10);
  };
  source = std::make_unique<net::HostSource>(*node, game_hooks, recorder, replay::game_version(),
                                             [&files] { return files.welcome(); });
  source->admit_through(*gate);
  net::CheckTee tee(recorder, [&](const dos::stream::Entry& e) { source->round_end(e); });
  recorder.attach();
  dos::set_stream(source.get(), &tee);
  dos::set_file_hook(&files);
  int status = 0;
  try {
    peli();
  } catch (const dos::ProgramExit& e) {
    status = e.status;
    // The window closed: the settings are kept, as a close does without a partner.
    if (source->quit_requested()) tallennaasetukset();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vilppu: %s\n", e.what());
    status = 1;
  }
  save(recorder, status, replay_path);
  if (stats) stats->input_delay_ms = source->match_delay_ms();
  source.reset();  // says goodbye to a partner
  host_ways.end();
  node->finish(2000);
  if (stats) stats->bytes_sent = node->bytes_sent();
  return status;
}

namespace {

// A watcher's own view of the match: Space pauses it, Right runs it 8 times as fast until
// it has caught up with the match, never further. A view left behind on purpose (paused)
// stays as far behind as it chose; one behind for any other reason (it came late, or its
// machine or the network stalled) runs at full speed until it is back.
class WatchView {
 public:
  explicit WatchView(dos::Host& inner) : paced_(inner) {}
  dos::Host& host() { return paced_; }
  void attach(net::GuestSource& source) { source_ = &source; }

  void key(std::uint16_t code) {
    if (code == space_key) {
      if (paced_.paused()) {
        // The time paused is the lag chosen, on top of what was chosen before.
        if (const auto lag = source_->lag_ms())
          source_->set_chosen_lag_ms(*lag - source_->allowance_ms());
      }
      paced_.set_paused(!paced_.paused());
    } else if (code == right_arrow) {
      paced_.set_speed(paced_.speed() == 1 ? replay::PacedHost::fast_speed : 1);
    }
  }

  // Whether the program should skip its waits now: never while paused.
  bool behind() {
    if (!source_ || paced_.paused()) return false;
    if (paced_.speed() > 1) {
      // Catching up: the lag chosen shrinks as the view gains on the match; once it is
      // there, the view goes on at the match's own pace.
      const auto lag = source_->lag_ms();
      const std::int64_t over = lag ? *lag - source_->allowance_ms() : 0;
      if (over <= 0) {
        source_->set_chosen_lag_ms(0);
        paced_.set_speed(1);
      } else {
        source_->set_chosen_lag_ms(std::min(source_->chosen_lag_ms(), over));
      }
    }
    return source_->behind();
  }

 private:
  static constexpr std::uint16_t space_key = 0x3920;
  replay::PacedHost paced_;
  net::GuestSource* source_ = nullptr;
};

int run_guest(dos::Host& host, const std::string& target, const std::string& replay_path,
              const std::optional<std::string>& code, bool watching, const NetWays& ways) {
  std::string address, typed;
  net::split_join_address(target, address, typed);
  if (code) typed = *code;
  // The code alone, with a meeting server to find the host by it. Without one the text is
  // a host's name, as it always was.
  const bool code_alone = typed.empty() && ways.meet && is_code_alone(address);
  if (code_alone) typed = address;
  std::optional<std::string> join_code;
  if (!typed.empty() && !(join_code = net::parse_join_code(typed))) {
    // The typed code is not echoed: it might be nearly the right one.
    std::fprintf(stderr, "vilppu: %s\n", bad_code_text);
    return exit_no_partner;
  }
  const OwnSettings own = own_settings();
  const bool finnish = own.finnish;
  dos::boot(host);
  std::string name;
  std::uint16_t port = 0;
  std::string why;
  std::unique_ptr<net::EnetNode> node;
  const CurrentNode counted;  // set once the node is there, gone before it
  std::unique_ptr<net::SecureLink> secure;
  std::unique_ptr<net::Session> session;
  std::unique_ptr<meet::GuestMeeting> meeting;
  const meet::Send send_raw = [&node](const meet::Endpoint& to, std::span<const std::uint8_t> d) {
    node->send_raw(to.ip, to.port, d);
  };
  try {
    if (code_alone) {
      // The ellipsis is three full stops: code page 437 has no character for it.
      say(finnish ? "Etsitään isäntää tapaamispalvelimelta..."
                  : "Looking for the host at the meeting server...");
      const std::optional<meet::Endpoint> server = resolve_meeting_server(*ways.meet, why);
      if (server) {
        node = net::EnetNode::open_guest();
        meeting = std::make_unique<meet::GuestMeeting>(*server, *join_code);
        meeting->set_relay_only(ways.relay_only);
        node->set_side_channel(
            [&](std::uint32_t ip, std::uint16_t p, std::span<const std::uint8_t> d) {
              return meeting->take(meet::Endpoint{ip, p, 0}, d, steady_ms(), send_raw);
            });
        using State = meet::GuestMeeting::State;
        while (meeting->state() != State::found && meeting->state() != State::failed) {
          node->service(0);
          meeting->tick(steady_ms(), send_raw);
          dos::delay(10);  // the window stays alive; its close ends the wait
        }
        if (meeting->state() == State::failed) {
          why = meeting->problem();
        } else {
          name = meet::to_string(*meeting->target());
          const std::string way = meet::path_name(meeting->path());
          if (::isatty(STDOUT_FILENO)) std::printf("Reached the host %s\n", way.c_str());
          say((finnish ? "Yhdistetään: " : "Connecting to ") + name + " (" + way + ")...");
          node->connect_to(meeting->target()->ip, meeting->target()->port);
        }
      }
    } else {
      if (!net::split_address(address, name, port)) {
        std::fprintf(stderr, "vilppu: not a host name with a port: %s\n", address.c_str());
        return exit_no_partner;
      }
      say((finnish ? "Yhdistetään: " : "Connecting to ") + name + "...");
      try {
        node = net::EnetNode::connect(name, port);
      } catch (const net::NetError& e) {
        why = e.what();
        // A code alone where no meeting server is set.
        if (typed.empty() && is_code_alone(address))
          why = "no meeting server set: give --meet, or the host's address (no host is named " +
                address + ")";
      }
    }
    current_node = node.get();
    const std::int64_t from = steady_ms();
    while (node && why.empty()) {
      node->service(0);
      if (!session && node->partner()) {
        secure = std::make_unique<net::SecureLink>(*node->partner(), join_code, steady_ms,
                                                   net::CodeCost{}, watching);
        session = std::make_unique<net::Session>(net::Role::guest, *secure, replay::game_version(),
                                                 steady_ms);
      }
      if (session) {
        session->service();
        if (session->state() == net::Session::State::open) break;
        if (session->state() == net::Session::State::ended)
          why = watching
                    ? net::watch_end_text(session->end(), finnish, session->detail())
                    : net::end_text(session->end(), net::Role::guest, finnish, session->detail());
      }
      if (node->turned_away())
        why = watching ? net::watch_end_text(net::End::refused_busy, finnish)
                       : net::end_text(net::End::refused_busy, net::Role::guest, finnish);
      if (why.empty() && (node->attempt_failed() || steady_ms() - from >= answer_limit_ms)) {
        // What the host claimed without proving it is the likeliest reason.
        const net::Refusal claim = secure ? secure->refusal() : net::Refusal::none;
        why = claim == net::Refusal::none
                  ? net::end_text(net::End::no_answer, net::Role::guest, finnish)
                  : net::end_text(net::refusal_end(claim), net::Role::guest, finnish,
                                  secure->refusal_detail());
      }
      if (why.empty()) dos::delay(10);  // the window stays alive; its close ends the wait
    }
  } catch (const dos::ProgramExit& e) {
    return e.status;
  }
  std::optional<replay::Recording> start;
  if (why.empty()) {
    std::string error;
    start = replay::decode(session->welcome()->start, error);
    net::ByeReason reason = net::ByeReason::protocol;
    if (!start) {
      why = "The host's start could not be read: " + error;
    } else if (const auto differ = replay::differing_data_files(start->header); !differ.empty()) {
      why = (finnish ? "Pelin tiedostot eroavat isännän tiedostoista: "
                     : "The game's files differ from the host's: ") +
            differ.front();
      reason = net::ByeReason::files;
    }
    if (!why.empty()) session->leave(reason);
  }
  if (!why.empty()) {
    std::fprintf(stderr, "vilppu: %s\n", why.c_str());
    try {
      say(why);
      dos::delay(3000);
    } catch (const dos::ProgramExit&) {
    }
    return exit_no_partner;
  }

  replay::Recorder recorder(start->header.mouse_present);
  GuestFiles files(recorder, start->header.settings);
  std::unique_ptr<net::GuestSource> source;
  std::unique_ptr<WatchView> view;
  net::MatchHost match_host(
      host,
      [&] {
        if (source) source->service();
      },
      [&] { return source && (view ? view->behind() : source->behind()); });
  // A watcher's clock can stand still and run fast, over the network's.
  if (watching) view = std::make_unique<WatchView>(match_host);
  dos::boot(view ? view->host() : match_host, start->header.mouse_present);
  source = std::make_unique<net::GuestSource>(*node, *session, hooks(), recorder, own.keys, host);
  if (view) {
    view->attach(*source);
    source->watch([&view](std::uint16_t key) { view->key(key); });
  }
  net::CheckTee tee(recorder, [&](const dos::stream::Entry& e) { source->round_end(e); });
  recorder.attach();
  dos::set_stream(source.get(), &tee);
  dos::set_file_hook(&files);
  int status = 0;
  std::string message;
  try {
    peli();
  } catch (const dos::ProgramExit& e) {
    status = e.status;
    // The host's program ended (its window closed, or it left the game from its menu),
    // and this one with it.
    if (!source->gone().empty()) {
      message = source->gone();
    } else if (!source->quit_requested()) {
      message = source->host_left_text();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vilppu: %s\n", e.what());
    status = 1;
  }
  save(recorder, status, replay_path);
  if (session->state() != net::Session::State::ended) session->leave();
  node->finish(2000);
  if (!message.empty()) {
    std::fprintf(stderr, "vilppu: %s\n", message.c_str());
    try {
      dos::boot(host);
      say(message);
      dos::delay(message_ms);
    } catch (const dos::ProgramExit&) {
    }
  }
  return status;
}

}  // namespace

int run_joined(dos::Host& host, const std::string& target, const std::string& replay_path,
               const std::optional<std::string>& code, const NetWays& ways) {
  return run_guest(host, target, replay_path, code, false, ways);
}

int run_watched(dos::Host& host, const std::string& target, const std::string& replay_path,
                const std::optional<std::string>& code, const NetWays& ways) {
  return run_guest(host, target, replay_path, code, true, ways);
}

}  // namespace vilppu::app
