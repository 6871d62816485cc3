// meet: a game's side of a meeting server, apart from any socket. The game feeds every
// datagram its game socket receives to `take` (which tells whether it was the meeting's
// rather than the match's), calls `tick` often, and sends what it is given from the same
// socket, so that the server and the partner see the very address the match uses.
//
// The host enrols under its code's lookup name, keeps the enrolment alive, makes the next
// hour's name before the hour turns, knocks at every guest the server tells it of (so
// that its router lets the guest in) and answers the guest's knocks; it also asks for the
// relay for each such guest, which comes about only if the guest asks too.
//
// The guest looks the name up, knocks at the host's public and local addresses for about
// two seconds, and takes the first address a knock or its answer comes from; from one
// second on it also asks for the relay beside the knocks, and takes the relay when the
// server has it ready before any knock came back (where the routers let a knock through,
// its answer comes well within that second). The relay is reached at the pair's own port
// of the server, where the guest knocks with its token first (as the host does) until the
// server answers there.
//
// An address of 0.0.0.0:0 from the server means a side that cannot be reached by UDP (a
// page on a WebSocket): nobody knocks at it, and both ask for the relay at once.
// May include: nothing of the game or the platform.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meet/wire.h"

namespace meet {

using Send = std::function<void(const Endpoint& to, std::span<const std::uint8_t> datagram)>;

// How the partner came.
enum class Path { none, local, punched, relayed };
const char* path_name(Path p);

// How long the guest knocks (from `relay_after_ms` on it also asks for the relay), and how
// long each step waits for the server.
inline constexpr std::int64_t punch_ms = 2000;
inline constexpr std::int64_t relay_after_ms = 1000;  // the relay asked for beside the knocks
inline constexpr std::int64_t knock_every_ms = 100;
inline constexpr std::int64_t server_patience_ms = 3000;
inline constexpr std::int64_t relay_patience_ms = 4000;

// The knock's nonce for a name: both sides know it, nobody without the name does.
Nonce knock_nonce(const Name& name);

class HostMeeting {
 public:
  // `local`: the host's own addresses with its game port, told to guests behind the same
  // router. `cost`: what stretching the code costs (the greeting's).
  HostMeeting(Endpoint server, std::string code, std::vector<Endpoint> local,
              net::CodeCost cost = {});
  ~HostMeeting();
  HostMeeting(const HostMeeting&) = delete;
  HostMeeting& operator=(const HostMeeting&) = delete;

  bool take(const Endpoint& from, std::span<const std::uint8_t> d, std::int64_t now_ms,
            const Send& send);
  void tick(std::int64_t now_ms, const Send& send);
  // How the host's knocks go: with a short reach (a small time to live), so that they open
  // the host's own router for the guest but die before the guest's router, which would
  // otherwise take them for a stranger's and give the guest's own knock another port.
  // Unset: as every other datagram.
  void set_knock_sender(Send knock) { knock_ = std::move(knock); }
  // A host that cannot be reached by UDP (a page on a WebSocket): it knocks at nobody and
  // asks for the relay at once for every guest. Set before the first tick.
  void set_relay_only(bool on) { relay_only_ = on; }
  // Tells the server the host is gone (at the end of the run).
  void leave(const Send& send);
  // Waits for a name being made beside the game (for tests on a clock of their own).
  void settle() {
    if (making_.valid()) making_.wait();
  }

  const Endpoint& server() const { return server_; }
  bool enrolled() const { return enrolled_; }
  // The host's address as the server sees it, once enrolled.
  std::optional<Endpoint> public_address() const { return public_; }
  // One line for the player when the server cannot be reached or refuses; empty when all
  // is well.
  const std::string& problem() const { return problem_; }
  // The same in a few words, for the menu's bar ("no answer", "full").
  const std::string& short_problem() const { return short_problem_; }
  // How a partner at the IP address `ip` (network order) came: relayed (through the
  // server), punched (the server told of it), or none (it found the host by itself).
  Path path_of(std::uint32_t ip) const;

 private:
  struct Named {
    std::uint32_t epoch = 0;
    Name name{};
  };
  struct Guest {
    Endpoint at;
    std::int64_t since_ms = 0;
    int relay_asks = 0;
    std::int64_t last_knock_ms = -1'000'000;
  };
  // A relayed partner's own port of the server, knocked at with the host's token until
  // the server answers there, so that it knows the host's address for the pair (and the
  // host's router lets in what the server relays from there).
  struct Pair {
    std::uint16_t port = 0;
    Nonce token{};
    std::int64_t since_ms = 0, last_knock_ms = -1'000'000;
    bool answered = false;
  };
  void start_name(std::uint32_t epoch, const Salt& salt);
  void enrol(const Named& n, const Send& send);
  void relay_ask(const Send& send);

  Endpoint server_;
  std::string code_;
  std::vector<Endpoint> local_;
  net::CodeCost cost_;
  Owner owner_{};
  Cookie cookie_{};
  bool have_salt_ = false;
  SaltAnswer salt_;
  std::int64_t salt_at_ms_ = 0;
  std::future<Named> making_;
  std::optional<Named> current_, next_;
  bool enrolled_ = false;
  std::optional<Endpoint> public_;
  std::string problem_, short_problem_;
  std::int64_t started_ms_ = -1;
  std::int64_t last_ask_ms_ = -1'000'000, last_enrol_ms_ = -1'000'000;
  std::int64_t last_heard_ms_ = -1;
  std::vector<Guest> guests_;  // told by the server of late
  std::vector<Pair> pairs_;    // relayed of late
  Send knock_;
  bool relay_only_ = false;
};

class GuestMeeting {
 public:
  enum class State { asking, naming, looking, knocking, relaying, opening, found, failed };

  GuestMeeting(Endpoint server, std::string code, net::CodeCost cost = {});
  ~GuestMeeting();
  GuestMeeting(const GuestMeeting&) = delete;
  GuestMeeting& operator=(const GuestMeeting&) = delete;

  bool take(const Endpoint& from, std::span<const std::uint8_t> d, std::int64_t now_ms,
            const Send& send);
  void tick(std::int64_t now_ms, const Send& send);
  // A guest that cannot be reached by UDP (a page on a WebSocket): it knocks at nobody and
  // asks for the relay as soon as the host is found. Set before the first tick.
  void set_relay_only(bool on) { relay_only_ = on; }

  State state() const { return state_; }
  void settle() {
    if (making_.valid()) making_.wait();
  }
  // Where the match goes once found: the host's address that answered, or the server.
  std::optional<Endpoint> target() const { return target_; }
  Path path() const { return path_; }
  // One line saying what went wrong and what to do, once failed.
  const std::string& problem() const { return problem_; }

 private:
  void fail(std::string why);
  void found(const Endpoint& at, Path p);

  Endpoint server_;
  std::string code_;
  net::CodeCost cost_;
  State state_ = State::asking;
  std::int64_t started_ms_ = -1, step_ms_ = 0, last_send_ms_ = -1'000'000;
  std::int64_t last_relay_ask_ms_ = -1'000'000;  // while it knocks still
  SaltAnswer salt_;
  std::future<Name> making_;
  Name name_{};
  Nonce nonce_{};
  Meet host_;
  bool heard_unknown_ = false;         // the server knew no host by the name (yet)
  std::optional<Endpoint> candidate_;  // the first address a knock came from
  std::int64_t candidate_ms_ = 0;
  std::optional<Endpoint> target_;
  RelayReady pair_;  // the relay's answer, while the pair's port is knocked at
  Path path_ = Path::none;
  std::string problem_;
  bool relay_only_ = false;
};

}  // namespace meet
