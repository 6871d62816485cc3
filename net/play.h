// net: a network match at the emulated PC's boundary. The host's program answers its
// queries from a HostSource, which merges the host's own input with the guest's key
// presses and sends what it answered to the guest; the guest's program answers them from
// a GuestSource, which plays that stream as it arrives and sends the guest's keys back.
// What the game itself must tell (where it is, Sulo's keys) comes through GameHooks.
// May include: platform.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/enet_link.h"
#include "net/lockstep.h"
#include "net/secure_link.h"
#include "net/session.h"
#include "net/watch.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/stream.h"

namespace net {

struct GameHooks {
  std::function<Phase()> phase;
  std::function<SuloKeys()> sulo_keys;  // host: Sulo's keys from its settings
  std::function<int()> step_ms;         // host: the step delay, for the input delay
  std::function<bool()> finnish;        // the language of the texts
  // host: what becomes of the host's own input as it falls due (none: all of it is given)
  std::function<Verdict(Entry&)> guard;
  // host: the program is where Sulo's keys steer (none: wherever the phase is a match)
  std::function<bool()> guest_steers;
  // host: what the menu's notice adds about the way in: while it waits (no partner's
  // address), where the host is reached; with a partner, how it came and the round trip
  // (none: nothing)
  std::function<std::string(const std::string& partner_address, std::optional<int> round_trip_ms)>
      way_note;
};

// Queries between two checks of the visible state during a round (a few seconds of play).
inline constexpr std::uint64_t check_every = 4096;

// A hash of what the screen shows now: mode, contents and palette (in text mode all but
// the bottom row, where a host shows its own notice).
std::uint64_t visible_hash();

// For tests and measurements: told of every key wait of the program (a round end, the
// winner's picture, the start-up's screens) as the host's, the guest's or a watcher's
// source first meets it, with its position and visible_hash() then.
void set_key_wait_observer(std::function<void(std::uint64_t at, std::uint64_t hash)> observer);

// Passes the program's own entries (round-end checks, the end) to the recording and
// tells the session of every round-end check.
class CheckTee final : public dos::stream::Sink {
 public:
  CheckTee(dos::stream::Sink& record, std::function<void(const dos::stream::Entry&)> on_check)
      : record_(record), on_check_(std::move(on_check)) {}
  void put(const dos::stream::Entry& e) override {
    record_.put(e);
    if (e.kind == dos::stream::Kind::check && on_check_) on_check_(e);
  }

 private:
  dos::stream::Sink& record_;
  std::function<void(const dos::stream::Entry&)> on_check_;
};

// A line over whatever the screen shows while the program is stopped for the network (a
// partner gone quiet). What it covers is kept and put back before the program goes on, so
// the program's own screen, which the other side and a replay see, never holds it.
class Overlay {
 public:
  // The program is over by then (its machine may be booted afresh): nothing is put back.
  ~Overlay();
  // `text` in code page 437.
  void show(const std::string& text);
  void hide();
  // What shows now (empty: nothing).
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  dos::VideoMode mode_ = dos::VideoMode::text;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  std::vector<std::uint8_t> saved_;
};

// UTF-8 text (the notices and end_text are written so) in code page 437 for the screen;
// a character the code page lacks becomes '?'.
std::string to_cp437(const std::string& utf8);

// The notice the network shows over the screen now, for tests and measurements (empty
// when none).
const std::string& overlay_text();

class HostSource final : public dos::stream::Source {
 public:
  // `welcome` gives what a guest needs to start the same run (asked when one comes).
  HostSource(EnetNode& node, GameHooks hooks, dos::stream::Sink& record, std::string game_version,
             std::function<Welcome()> welcome);
  ~HostSource() override;

  std::optional<dos::stream::Entry> take(std::uint64_t at, dos::stream::Query query) override;
  void offer(const dos::stream::Entry& entry) override;
  void round_end(const dos::stream::Entry& check);
  // Looks after the network between queries (during the program's waits).
  void keep_up() { service(false); }
  // Every partner comes through `gate` (its join code, or an open door), and the menu's
  // notice shows the code.
  void admit_through(JoinGate& gate);
  // Watchers here now: each came through the door as one, runs the stream from its start
  // and sends nothing into the match.
  std::size_t watchers() const { return watchers_.count(); }

  // The menu's notice: waiting on the port, the partner here, or why the last one left.
  std::string notice() const;
  bool quit_requested() const { return quit_; }
  bool partnered() const {
    return partner_.session && partner_.session->state() == Session::State::open;
  }
  int input_delay_ms() const { return merge_.delay_ms(); }
  // The input delay of the last match played with a partner.
  int match_delay_ms() const { return match_delay_ms_; }
  std::uint64_t bytes_sent() const { return node_.bytes_sent(); }

 private:
  void service(bool force_flush);
  void flush();
  void partner_gone();
  // The menu's notice after a session that ended (a partner's, or one turned away).
  void notice_after(const Session& session, bool joined);
  void show_notice();
  std::string code_note() const;
  // In a match, a partner gone quiet: the program stops until it is heard again or given
  // up, with a notice over its screen.
  bool hold();

  EnetNode& node_;
  GameHooks hooks_;
  dos::stream::Sink& record_;
  std::string game_version_;
  std::function<Welcome()> welcome_;
  HostMerge merge_;
  JoinGate* gate_ = nullptr;
  // A connection on its way in: its link, its link through the gate, its session.
  struct Guest {
    Link* link = nullptr;
    std::unique_ptr<Link> secured;
    std::unique_ptr<Session> session;
    const SecureLink* secure = nullptr;  // `secured`, as the gate made it
    // It came to watch (it said so in its greeting, and proved the code of watchers).
    bool watcher() const { return secure && secure->watcher(); }
  };
  void arrive(Link* link);
  // Every connection greets at once; the first player whose session opens is the partner,
  // and every watcher whose session opens takes a watcher's place.
  void greet_arrivals();
  void let_go(Guest& guest, bool busy = false);
  std::vector<Guest> arriving_;
  Guest partner_;
  bool joined_ = false;  // the session's partner got past the greeting
  KeysInOrder keys_in_;
  StreamOut out_;                                      // everything answered since the run began
  std::deque<std::pair<std::int64_t, Stream>> again_;  // to send once more, and when
  std::int64_t last_service_ms_ = -1;
  std::int64_t last_flush_ms_ = -1;
  std::uint64_t checked_at_ = 0;
  std::string notice_;
  bool quit_ = false;
  int match_delay_ms_ = 0;
  Overlay overlay_;
  WatchHall watchers_;
  std::int64_t last_watch_flush_ms_ = -1;
  std::size_t watch_flushed_size_ = 0;  // the stream's length at the watchers' last turn
};

class GuestSource final : public dos::stream::Source {
 public:
  // `own_keys` are the guest's own Vilppu keys (up, right, left, down, jump), which steer
  // Sulo at the host. `wait_host` is the window's own host, for waiting on the stream.
  GuestSource(EnetNode& node, Session& session, GameHooks hooks, dos::stream::Sink& record,
              SuloKeys own_keys, dos::Host& wait_host);
  // A watcher: none of its keys goes to the host. Esc ends its own program; every other
  // key goes to `view_key` (its own view's pause and speed).
  void watch(std::function<void(std::uint16_t code)> view_key) { view_key_ = std::move(view_key); }
  bool watching() const { return static_cast<bool>(view_key_); }

  std::optional<dos::stream::Entry> take(std::uint64_t at, dos::stream::Query query) override;
  void offer(const dos::stream::Entry& entry) override;
  void round_end(const dos::stream::Entry& check);

  // True while the program is so far behind the host that it should not wait (it joined
  // late, or the stream was held up).
  bool behind();
  // How far the program is behind the host (nothing before the stream said), and how far
  // a watcher chose to be (it paused its view): only more than that is behind.
  std::optional<std::int64_t> lag_ms();
  void set_chosen_lag_ms(std::int64_t ms) { pace_.set_chosen_lag_ms(ms); }
  std::int64_t chosen_lag_ms() const { return pace_.chosen_lag_ms(); }
  int allowance_ms() const { return pace_.allowance_ms(); }
  // Looks after the network between queries (during the program's waits).
  void service();
  // Why the match ended from the other side or the session, once it did (else empty).
  const std::string& gone() const { return gone_; }
  // This side's window closed (or Esc in the menu it watches).
  bool quit_requested() const { return quit_; }
  // The line for the player when the host's program ended with this one.
  std::string host_left_text() const {
    return watching() ? watch_end_text(End::peer_left, hooks_.finnish())
                      : end_text(End::peer_left, Role::guest, hooks_.finnish());
  }

 private:
  EnetNode& node_;
  Session& session_;
  GameHooks hooks_;
  dos::stream::Sink& record_;
  SuloKeys own_;
  dos::Host& wait_host_;
  GuestFeed feed_;
  GuestPace pace_;
  Overlay overlay_;
  std::uint64_t keys_sent_ = 0;
  std::deque<std::pair<std::int64_t, Keys>> again_;  // presses to send once more, and when
  std::uint64_t checked_at_ = 0;
  bool quit_ = false;
  bool quit_given_ = false;
  std::string gone_;
  std::function<void(std::uint16_t)> view_key_;
};

// The window's host as a network match needs it: the network is looked after at least
// every few milliseconds of every wait (`service`), and a program that is behind
// (`behind` true) jumps over its waits, so that a late guest runs through the host's past
// at full speed and then keeps the host's pace.
class MatchHost final : public dos::Host {
 public:
  MatchHost(dos::Host& inner, std::function<void()> service, std::function<bool()> behind = {})
      : inner_(inner), service_(std::move(service)), behind_(std::move(behind)) {}
  std::int64_t now_ns() override { return inner_.now_ns() + skipped_ns_; }
  std::int64_t wall_seconds() override { return inner_.wall_seconds(); }
  void wait_until(std::int64_t deadline_ns, bool wake_on_input) override;
  void pump() override { inner_.pump(); }
  void tone(int hz) override { inner_.tone(hz); }

 private:
  dos::Host& inner_;
  std::function<void()> service_;
  std::function<bool()> behind_;
  std::int64_t skipped_ns_ = 0;
};

}  // namespace net
