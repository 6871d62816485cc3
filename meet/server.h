// meet: the meeting server's rules, apart from any socket. A transport (the UDP sockets of
// udp.h, or another way in) hands every datagram to `receive` with the sender's endpoint,
// the server port it came to and the time, calls `tick` now and then, and sends what the
// server gives its Outbox from the server port the server names.
//
// Hosts enrol under a lookup name (name.h) and keep their enrolment alive; a guest that
// looks a name up is told the host's public and local addresses, and the host is told the
// guest's, so that both can open the way at once. Where that fails, both ask for the relay
// under the name, and the server then gives the pair a server port of its own and passes
// every datagram one sends there to the other (the match's own datagrams, signed end to
// end by the games: the server can drop them but not forge or alter them unnoticed). A
// host may have several relayed partners at once (its player and its watchers), each on
// its own port, so that the server knows from the port which partner a datagram is for.
//
// Every table is bounded: hosts in all and per address, relayed pairs in all and per host
// (and by the ports the Outbox can open), the guests kept per host, the addresses whose
// question rates are kept; every relayed pair has its own rate and burst each way and
// ends when it falls idle.
// May include: nothing of the game or the platform.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "meet/wire.h"

namespace meet {

struct Limits {
  std::size_t max_hosts = 10'000;
  std::size_t hosts_per_address = 4;     // per IP address: a few players behind one router
  std::size_t max_matches = 1'000;       // relayed pairs in all, each with a server port
  std::size_t relays_per_host = 17;      // a player and 16 watchers
  std::int64_t host_expiry_ms = 30'000;  // an enrolment not kept alive for this long ends
  std::uint16_t keep_alive_seconds = 10;
  std::int64_t relay_idle_ms = 30'000;  // a relayed match with no datagram for this long ends
  std::int64_t pairing_ms = 30'000;     // both sides' relay questions come within this
  std::int64_t epoch_ms = 3'600'000;    // how long a salt serves
  std::int64_t grace_ms = 120'000;      // names of the hour before still found this long
  // Each way of a relayed match: the bytes a second, and the most it may send at once
  // beyond that (what the relay lets pile up before it drops).
  double relay_bytes_per_second = 64 * 1024;
  double relay_burst_bytes = 16 * 1024;
  // Questions per IP address: a rate and a burst; lookups (which try a name) apart.
  double asks_per_second = 10, ask_burst = 20;
  double lookups_per_second = 0.5, lookup_burst = 4;
  std::size_t tracked_addresses = 16'384;
};

class Outbox {
 public:
  virtual ~Outbox() = default;
  // Sends `datagram` to `to` from the server's port `from_port`: its main port, where the
  // meeting questions are answered, or a relayed pair's own port.
  virtual void send(std::uint16_t from_port, const Endpoint& to,
                    std::span<const std::uint8_t> datagram) = 0;
  // A server port of its own for a relayed pair (a UDP socket opened on it), or none where
  // no more can be opened; and its closing when the pair ends (what then comes to it is
  // not the server's).
  virtual std::optional<std::uint16_t> open_port() = 0;
  virtual void close_port(std::uint16_t port) = 0;
};

struct Counters {
  std::uint64_t datagrams = 0;  // every datagram received
  std::uint64_t relayed = 0, relayed_bytes = 0;
  std::uint64_t dropped = 0;  // relayed datagrams over a match's rate, or from no match
  std::uint64_t refused = 0;  // questions answered with a refusal
  std::uint64_t unheard = 0;  // questions not answered at all (bad cookie, over the rate)
};

class Server {
 public:
  using Log = std::function<void(const std::string&)>;
  // `random` fills bytes from a secure source (the salts, the cookie key, nothing else).
  using Random = std::function<void(std::span<std::uint8_t>)>;

  // `main_port`: the server port the meeting questions come to and are answered from.
  Server(std::uint16_t main_port, Limits limits, Outbox& out, Log log, std::int64_t now_ms,
         Random random = {});

  // A datagram from `from` that came to the server port `at_port`.
  void receive(const Endpoint& from, std::uint16_t at_port, std::span<const std::uint8_t> datagram,
               std::int64_t now_ms);
  // Ends what expired, turns the hour, and logs the refusals of late. Call it at least
  // every second.
  void tick(std::int64_t now_ms);

  std::uint16_t main_port() const { return main_port_; }
  // Whether `port` is one of the server's: its main port or a relayed pair's.
  bool has_port(std::uint16_t port) const { return port == main_port_ || ports_.contains(port); }
  std::size_t hosts() const { return hosts_.size(); }
  std::size_t matches() const { return matches_.size(); }
  std::size_t tracked_addresses() const { return rates_.size(); }
  const Counters& counters() const { return counters_; }
  std::uint32_t epoch() const { return epoch_; }
  const Salt& salt() const { return salt_; }
  // The cookie of `e` for the current hour, as the server's salt answer gives it.
  Cookie cookie(const Endpoint& e) const { return cookie_for(e, epoch_); }

 private:
  struct Bucket {
    double tokens = 0;
    std::int64_t at_ms = 0;
    bool take(std::int64_t now_ms, double rate, double burst, double cost);
  };
  struct Rates {
    Bucket asks, lookups;
    std::int64_t last_ms = 0;
  };
  // A guest that looked the host up of late.
  struct Guest {
    Endpoint at;
    std::int64_t looked_ms = 0, peer_ms = -1'000'000, relay_ms = -1'000'000;
  };
  struct Host {
    Endpoint address;
    Owner owner{};
    std::vector<Endpoint> local;
    std::vector<std::pair<std::uint32_t, Name>> names;  // each with its hour
    std::int64_t last_ms = 0;
    std::vector<Guest> guests;  // the latest, at most most_guests
    std::int64_t host_relay_ms = -1'000'000;
    std::vector<std::uint64_t> matches;  // its relayed pairs, at most relays_per_host
  };
  struct Way {
    Bucket bucket;
    std::uint64_t datagrams = 0, bytes = 0;
  };
  // A relayed pair: the host and one partner (its player or a watcher), on a server port
  // of its own.
  struct Match {
    Endpoint host, guest;  // as they asked for the relay
    std::uint16_t port = 0;
    Nonce host_token{}, guest_token{};
    // Where each side's knock at the pair's port came from: the relay is between these.
    Endpoint host_at, guest_at;
    Way from_host, from_guest;
    std::int64_t last_ms = 0, started_ms = 0;
    std::uint64_t host_id = 0;
  };

  void answer(const Endpoint& to, const std::vector<std::uint8_t>& d) { send(main_port_, to, d); }
  // Nothing ever goes to 0.0.0.0 or to port 0.
  void send(std::uint16_t from_port, const Endpoint& to, std::span<const std::uint8_t> d) {
    if (to.ip != 0 && to.port != 0) out_.send(from_port, to, d);
  }
  void refuse(const Endpoint& to, Reason why, Type about, std::uint16_t wait_seconds = 0);
  Rates* rates_of(const Endpoint& from, std::int64_t now_ms);
  // Takes one question from the rate of `from`'s address and gives its rates; null (counted
  // as unheard) when the address is over it or no place is left to count it in.
  Rates* heard(const Endpoint& from, std::int64_t now_ms);
  Cookie cookie_for(const Endpoint& e, std::uint32_t epoch) const;
  bool cookie_good(const Endpoint& e, const Cookie& c) const;
  bool epoch_known(std::uint32_t epoch, std::int64_t now_ms) const;
  Host* named(const Name& name);

  void on_salt_ask(const Endpoint& from, std::int64_t now_ms);
  void on_enrol(const Endpoint& from, const Enrol& m, std::int64_t now_ms);
  void on_lookup(const Endpoint& from, const Lookup& m, std::int64_t now_ms);
  void on_relay_ask(const Endpoint& from, const RelayAsk& m, std::int64_t now_ms);
  void on_leave(const Endpoint& from, const RelayAsk& m);
  void relay(const Endpoint& from, std::uint16_t at_port, std::span<const std::uint8_t> d,
             std::int64_t now_ms);

  const Match* paired(const Host& h, const Endpoint& guest) const;
  Nonce token_for(std::uint64_t match, bool host_side) const;
  void start_match(std::uint64_t host_id, Host& h, const Endpoint& guest, std::int64_t now_ms);
  void end_match(std::uint64_t id, const char* why);
  void drop_host(std::uint64_t id, const char* why, bool end_relay);
  void turn_epoch(std::int64_t now_ms);

  std::uint16_t main_port_;
  Limits limits_;
  Outbox& out_;
  Log log_;
  Random random_;
  std::uint32_t epoch_ = 1;
  std::int64_t epoch_start_ms_;
  Salt salt_{}, next_salt_{};
  std::array<std::uint8_t, 32> cookie_key_{};

  std::uint64_t next_id_ = 1;
  std::unordered_map<std::uint64_t, Host> hosts_;
  std::map<Name, std::uint64_t> names_;
  std::map<Owner, std::uint64_t> owners_;
  std::unordered_map<std::uint32_t, std::size_t> per_address_;  // hosts per IP address
  std::unordered_map<std::uint64_t, Match> matches_;
  std::unordered_map<std::uint16_t, std::uint64_t> ports_;  // a pair's server port -> match
  std::unordered_map<std::uint32_t, Rates> rates_;          // per IP address

  Counters counters_;
  std::map<Reason, std::uint64_t> refused_of_late_;
  std::uint64_t unheard_of_late_ = 0;
  std::int64_t last_summary_ms_;
  std::int64_t last_sweep_ms_;
};

}  // namespace meet
