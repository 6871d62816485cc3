// meet: the meeting server's rules.
#include "meet/server.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace meet {

namespace {

constexpr Owner no_owner{};
// How often a host hears of a new guest at most: a forged flood of lookups of one name
// sends its host no more than this.
constexpr std::int64_t peer_every_ms = 250;
constexpr std::int64_t summary_every_ms = 10'000;
constexpr std::int64_t sweep_every_ms = 1'000;
constexpr std::size_t most_names_per_host = 3;  // the hour before, this hour, the next
constexpr std::size_t most_guests = 32;         // guests kept per host: its player, watchers

void secure_random(std::span<std::uint8_t> b) {
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library could not start");
  randombytes_buf(b.data(), b.size());
}

const char* reason_word(Reason r) {
  switch (r) {
    case Reason::none:
      return "none";
    case Reason::full:
      return "full";
    case Reason::taken:
      return "taken";
    case Reason::too_many:
      return "too many from one address";
    case Reason::slow_down:
      return "too fast";
    case Reason::unknown_name:
      return "unknown name";
    case Reason::relay_full:
      return "relay full";
    case Reason::relay_busy:
      return "relay busy";
    case Reason::stale_epoch:
      return "stale hour";
    case Reason::broken:
      return "broken";
  }
  return "?";
}

// What the server tells of an endpoint: its address where it came by UDP, 0.0.0.0:0 where
// it cannot be reached by UDP (a page on a WebSocket): nobody knocks at it, both ask for
// the relay at once.
Endpoint told(const Endpoint& e) {
  return e.transport == 0 ? e : Endpoint{};
}

}  // namespace

bool Server::Bucket::take(std::int64_t now_ms, double rate, double burst, double cost) {
  tokens = std::min(burst, tokens + static_cast<double>(now_ms - at_ms) * rate / 1000.0);
  at_ms = now_ms;
  if (tokens < cost) return false;
  tokens -= cost;
  return true;
}

Server::Server(std::uint16_t main_port, Limits limits, Outbox& out, Log log, std::int64_t now_ms,
               Random random)
    : main_port_(main_port),
      limits_(limits),
      out_(out),
      log_(std::move(log)),
      random_(random ? std::move(random) : Random(secure_random)),
      epoch_start_ms_(now_ms),
      last_summary_ms_(now_ms),
      last_sweep_ms_(now_ms) {
  random_(salt_);
  random_(next_salt_);
  random_(cookie_key_);
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library could not start");
}

Cookie Server::cookie_for(const Endpoint& e, std::uint32_t epoch) const {
  std::uint8_t in[11];
  std::copy_n(reinterpret_cast<const std::uint8_t*>(&e.ip), 4, in);
  in[4] = static_cast<std::uint8_t>(e.port);
  in[5] = static_cast<std::uint8_t>(e.port >> 8);
  in[6] = e.transport;
  for (int i = 0; i < 4; ++i) in[7 + i] = static_cast<std::uint8_t>(epoch >> (8 * i));
  Cookie c{};
  crypto_generichash(c.data(), c.size(), in, sizeof in, cookie_key_.data(), cookie_key_.size());
  return c;
}

bool Server::cookie_good(const Endpoint& e, const Cookie& c) const {
  // The hour's, or the hour before's: a salt answered just before the turn still serves.
  const Cookie now = cookie_for(e, epoch_);
  const Cookie before = cookie_for(e, epoch_ - 1);
  return sodium_memcmp(now.data(), c.data(), c.size()) == 0 ||
         sodium_memcmp(before.data(), c.data(), c.size()) == 0;
}

bool Server::epoch_known(std::uint32_t epoch, std::int64_t now_ms) const {
  if (epoch == epoch_ || epoch == epoch_ + 1) return true;
  return epoch + 1 == epoch_ && now_ms - epoch_start_ms_ < limits_.grace_ms;
}

Server::Rates* Server::rates_of(const Endpoint& from, std::int64_t now_ms) {
  auto it = rates_.find(from.ip);
  if (it == rates_.end()) {
    // A new address when the table is full is not heard: the sweep makes room as the
    // addresses it holds fall quiet.
    if (rates_.size() >= limits_.tracked_addresses) return nullptr;
    Rates r;
    r.asks = Bucket{limits_.ask_burst, now_ms};
    r.lookups = Bucket{limits_.lookup_burst, now_ms};
    it = rates_.emplace(from.ip, r).first;
  }
  it->second.last_ms = now_ms;
  return &it->second;
}

Server::Rates* Server::heard(const Endpoint& from, std::int64_t now_ms) {
  Rates* rates = rates_of(from, now_ms);
  if (rates && rates->asks.take(now_ms, limits_.asks_per_second, limits_.ask_burst, 1))
    return rates;
  ++counters_.unheard;
  ++unheard_of_late_;
  return nullptr;
}

Server::Host* Server::named(const Name& name) {
  const auto it = names_.find(name);
  if (it == names_.end()) return nullptr;
  return &hosts_.at(it->second);
}

void Server::refuse(const Endpoint& to, Reason why, Type about, std::uint16_t wait_seconds) {
  ++counters_.refused;
  ++refused_of_late_[why];
  answer(to, encode(Refused{why, about, wait_seconds}));
}

void Server::receive(const Endpoint& from, std::uint16_t at_port, std::span<const std::uint8_t> d,
                     std::int64_t now_ms) {
  ++counters_.datagrams;
  if (at_port != main_port_) {
    relay(from, at_port, d, now_ms);
    return;
  }
  if (!is_meet(d)) {
    // The match's datagrams go to the pair's own port, never to this one.
    ++counters_.dropped;
    return;
  }
  // Over the rate: not even a refusal, which would be traffic the sender asked for.
  Rates* rates = heard(from, now_ms);
  if (!rates) return;
  const std::optional<Type> type = type_of(d);
  const auto broken = [&] {
    // Only a datagram of the right length gets a refusal: none is longer than what came.
    if (d.size() >= refusal_bytes) {
      refuse(from, Reason::broken, type.value_or(Type::salt_ask));
    } else {
      ++counters_.unheard;
    }
  };
  if (!type && other_version(d) && d.size() >= refusal_bytes) {
    // A game of another version: refused in words its own version reads.
    ++counters_.refused;
    ++refused_of_late_[Reason::broken];
    answer(from, encode_version_refusal(d));
    return;
  }
  if (!type) {
    broken();
    return;
  }
  // What is acted on comes with the cookie of the sender's address: the sender receives
  // there.
  const auto heard = [&](const Cookie& c) {
    if (cookie_good(from, c)) return true;
    ++counters_.unheard;
    ++unheard_of_late_;
    return false;
  };
  switch (*type) {
    case Type::salt_ask:
      if (!is_salt_ask(d)) return broken();
      on_salt_ask(from, now_ms);
      return;
    case Type::enrol:
      if (const auto m = decode_enrol(d)) {
        if (heard(m->cookie)) on_enrol(from, *m, now_ms);
        return;
      }
      return broken();
    case Type::lookup:
      if (const auto m = decode_lookup(d)) {
        if (!heard(m->cookie)) return;
        if (!rates->lookups.take(now_ms, limits_.lookups_per_second, limits_.lookup_burst, 1)) {
          const double wait = 1.0 / limits_.lookups_per_second;
          refuse(from, Reason::slow_down, Type::lookup, static_cast<std::uint16_t>(wait + 0.999));
          return;
        }
        on_lookup(from, *m, now_ms);
        return;
      }
      return broken();
    case Type::relay_ask:
      if (const auto m = decode_relay_ask(d)) {
        if (heard(m->cookie)) on_relay_ask(from, *m, now_ms);
        return;
      }
      return broken();
    case Type::leave:
      if (const auto m = decode_leave(d)) {
        if (heard(m->cookie)) on_leave(from, *m);
        return;
      }
      return broken();
    default:
      // The server's own answers, and the games' knocks: nothing a server takes.
      ++counters_.unheard;
      return;
  }
}

void Server::on_salt_ask(const Endpoint& from, std::int64_t now_ms) {
  SaltAnswer a;
  a.epoch = epoch_;
  a.salt = salt_;
  a.next_salt = next_salt_;
  const std::int64_t left = std::max<std::int64_t>(0, epoch_start_ms_ + limits_.epoch_ms - now_ms);
  a.seconds_to_next = static_cast<std::uint16_t>(std::min<std::int64_t>(65535, left / 1000));
  a.cookie = cookie_for(from, epoch_);
  answer(from, encode(a));
}

void Server::on_enrol(const Endpoint& from, const Enrol& m, std::int64_t now_ms) {
  if (!epoch_known(m.epoch, now_ms)) return refuse(from, Reason::stale_epoch, Type::enrol);
  std::uint64_t id = 0;
  if (const auto it = names_.find(m.name); it != names_.end()) {
    id = it->second;
    if (sodium_memcmp(hosts_.at(id).owner.data(), m.owner.data(), m.owner.size()) != 0)
      return refuse(from, Reason::taken, Type::enrol);
  } else if (const auto o = owners_.find(m.owner); o != owners_.end()) {
    id = o->second;
  }
  if (id == 0) {
    if (m.owner == no_owner) return refuse(from, Reason::broken, Type::enrol);
    if (hosts_.size() >= limits_.max_hosts) return refuse(from, Reason::full, Type::enrol);
    if (per_address_[from.ip] >= limits_.hosts_per_address)
      return refuse(from, Reason::too_many, Type::enrol);
    id = next_id_++;
    Host& h = hosts_[id];
    h.address = from;
    h.owner = m.owner;
    owners_[m.owner] = id;
    ++per_address_[from.ip];
    log_("host " + to_string(from) + " enrolled as " + short_name(m.name) + " (" +
         std::to_string(hosts_.size()) + " hosts)");
  }
  Host& h = hosts_.at(id);
  if (h.address != from) {
    // The same owner from a new address: its router gave it another port.
    if (h.address.ip != from.ip && per_address_[from.ip] >= limits_.hosts_per_address)
      return refuse(from, Reason::too_many, Type::enrol);
    log_("host " + short_name(m.name) + " moved from " + to_string(h.address) + " to " +
         to_string(from));
    if (--per_address_[h.address.ip] == 0) per_address_.erase(h.address.ip);
    ++per_address_[from.ip];
    h.address = from;
  }
  const bool known = std::any_of(h.names.begin(), h.names.end(),
                                 [&](const auto& n) { return n.second == m.name; });
  if (!known) {
    if (h.names.size() >= most_names_per_host) {
      // The oldest hour's name goes.
      const auto oldest = std::min_element(h.names.begin(), h.names.end());
      names_.erase(oldest->second);
      h.names.erase(oldest);
    }
    h.names.emplace_back(m.epoch, m.name);
    names_[m.name] = id;
  }
  // A host that cannot be reached by UDP is not reached on its home network either.
  const std::size_t locals =
      from.transport == 0 ? std::min(m.local.size(), most_local_addresses) : 0;
  h.local.assign(m.local.begin(), m.local.begin() + static_cast<std::ptrdiff_t>(locals));
  h.last_ms = now_ms;
  answer(from, encode(Enrolled{m.epoch, limits_.keep_alive_seconds, told(from)}));
}

void Server::on_lookup(const Endpoint& from, const Lookup& m, std::int64_t now_ms) {
  if (!epoch_known(m.epoch, now_ms)) return refuse(from, Reason::stale_epoch, Type::lookup);
  const auto it = names_.find(m.name);
  // A name nobody holds is counted with the refusals, not logged one by one: a stranger
  // guessing would fill the log.
  if (it == names_.end()) return refuse(from, Reason::unknown_name, Type::lookup);
  Host& h = hosts_.at(it->second);
  answer(from, encode(Meet{told(h.address), h.local}));
  auto g =
      std::find_if(h.guests.begin(), h.guests.end(), [&](const Guest& x) { return x.at == from; });
  if (g == h.guests.end()) {
    log_("guest " + to_string(from) + " met host " + to_string(h.address) + " (" +
         short_name(m.name) + ")");
    if (h.guests.size() >= most_guests) {
      // The one that looked the host up longest ago makes room.
      h.guests.erase(std::min_element(
          h.guests.begin(), h.guests.end(),
          [](const Guest& x, const Guest& y) { return x.looked_ms < y.looked_ms; }));
    }
    h.guests.push_back(Guest{from});
    g = h.guests.end() - 1;
  }
  g->looked_ms = now_ms;
  // The host hears of each guest now and then at most: a guest asking again and again
  // sends its host no more than this.
  if (now_ms - g->peer_ms >= peer_every_ms) {
    answer(h.address, encode_peer(told(from)));
    g->peer_ms = now_ms;
  }
}

void Server::on_relay_ask(const Endpoint& from, const RelayAsk& m, std::int64_t now_ms) {
  if (!epoch_known(m.epoch, now_ms)) return refuse(from, Reason::stale_epoch, Type::relay_ask);
  const auto it = names_.find(m.name);
  if (it == names_.end()) return refuse(from, Reason::unknown_name, Type::relay_ask);
  const std::uint64_t host_id = it->second;
  Host& h = hosts_.at(host_id);
  const bool host_side = from == h.address && m.owner == h.owner;
  const auto g =
      std::find_if(h.guests.begin(), h.guests.end(), [&](const Guest& x) { return x.at == from; });
  const bool guest_side = !host_side && m.owner == no_owner && g != h.guests.end() &&
                          now_ms - g->looked_ms <= limits_.pairing_ms;
  if (!host_side && !guest_side) {
    // Not the host, nor a guest that looked it up of late.
    return refuse(from, Reason::unknown_name, Type::relay_ask);
  }
  if (host_side) {
    h.host_relay_ms = now_ms;
    // Its pairs that have carried nothing yet are told again (an answer may be lost).
    for (const std::uint64_t id : h.matches) {
      const Match& mt = matches_.at(id);
      if (mt.from_host.datagrams + mt.from_guest.datagrams == 0)
        answer(from, encode(RelayReady{told(mt.guest), mt.port, mt.host_token}));
    }
    // Every guest that asked of late and is not relayed yet.
    std::vector<Endpoint> waiting;
    for (const Guest& x : h.guests)
      if (now_ms - x.relay_ms <= limits_.pairing_ms && !paired(h, x.at)) waiting.push_back(x.at);
    for (const Endpoint& e : waiting) start_match(host_id, h, e, now_ms);
    return;
  }
  if (const Match* mt = paired(h, from)) {
    // Asked again: the answer was lost.
    answer(from, encode(RelayReady{told(mt->host), mt->port, mt->guest_token}));
    return;
  }
  g->relay_ms = now_ms;
  if (now_ms - h.host_relay_ms > limits_.pairing_ms) return;  // the host has not asked yet
  start_match(host_id, h, from, now_ms);
}

Nonce Server::token_for(std::uint64_t match, bool host_side) const {
  std::uint8_t in[9];
  for (int i = 0; i < 8; ++i) in[i] = static_cast<std::uint8_t>(match >> (8 * i));
  in[8] = host_side ? 1 : 2;
  Nonce t{};
  crypto_generichash(t.data(), t.size(), in, sizeof in, cookie_key_.data(), cookie_key_.size());
  return t;
}

const Server::Match* Server::paired(const Host& h, const Endpoint& guest) const {
  for (const std::uint64_t id : h.matches)
    if (const Match& mt = matches_.at(id); mt.guest == guest) return &mt;
  return nullptr;
}

void Server::start_match(std::uint64_t host_id, Host& h, const Endpoint& guest,
                         std::int64_t now_ms) {
  const Endpoint host = h.address;
  if (host == guest) return refuse(guest, Reason::relay_busy, Type::relay_ask);
  if (h.matches.size() >= limits_.relays_per_host) {
    // A pair fallen idle makes room; else the host has as many partners as it may.
    const auto idle = std::find_if(h.matches.begin(), h.matches.end(), [&](std::uint64_t id) {
      return now_ms - matches_.at(id).last_ms >= limits_.relay_idle_ms;
    });
    if (idle == h.matches.end()) return refuse(guest, Reason::relay_busy, Type::relay_ask);
    end_match(*idle, "replaced");
  }
  std::optional<std::uint16_t> port;
  if (matches_.size() < limits_.max_matches) port = out_.open_port();
  if (!port || ports_.contains(*port) || *port == main_port_) {
    log_("relay full: refused the pair of " + to_string(host) + " and " + to_string(guest) +
         (port ? "" : " (no port left)"));
    if (port && !ports_.contains(*port) && *port != main_port_) out_.close_port(*port);
    refuse(host, Reason::relay_full, Type::relay_ask);
    refuse(guest, Reason::relay_full, Type::relay_ask);
    // Asked again, both sides, to try again.
    h.host_relay_ms = -1'000'000;
    for (Guest& x : h.guests)
      if (x.at == guest) x.relay_ms = -1'000'000;
    return;
  }
  const std::uint64_t id = next_id_++;
  Match& mt = matches_[id];
  mt.host = host;
  mt.guest = guest;
  mt.port = *port;
  mt.host_token = token_for(id, true);
  mt.guest_token = token_for(id, false);
  mt.host_id = host_id;
  mt.started_ms = mt.last_ms = now_ms;
  mt.from_host.bucket = Bucket{limits_.relay_burst_bytes, now_ms};
  mt.from_guest.bucket = Bucket{limits_.relay_burst_bytes, now_ms};
  ports_[*port] = id;
  h.matches.push_back(id);
  log_("relaying between host " + to_string(host) + " and guest " + to_string(guest) + " on port " +
       std::to_string(*port) + " (" + std::to_string(matches_.size()) + " pairs, " +
       std::to_string(h.matches.size()) + " of this host)");
  answer(host, encode(RelayReady{told(guest), *port, mt.host_token}));
  answer(guest, encode(RelayReady{told(host), *port, mt.guest_token}));
}

void Server::relay(const Endpoint& from, std::uint16_t at_port, std::span<const std::uint8_t> d,
                   std::int64_t now_ms) {
  const auto it = ports_.find(at_port);
  if (it == ports_.end()) {
    ++counters_.dropped;
    return;
  }
  Match& mt = matches_.at(it->second);
  if (is_meet(d)) {
    // A side's knock with its token: where it came from is where that side is now.
    const auto k = decode_punch(d);
    if (!k || k->answer) {
      ++counters_.dropped;
      return;
    }
    const bool host_knock = sodium_memcmp(k->nonce.data(), mt.host_token.data(), 8) == 0;
    const bool guest_knock = sodium_memcmp(k->nonce.data(), mt.guest_token.data(), 8) == 0;
    if (!host_knock && !guest_knock) {
      ++counters_.dropped;
      return;
    }
    // Knocks are heard at the question rate of their address.
    if (!heard(from, now_ms)) return;
    (host_knock ? mt.host_at : mt.guest_at) = from;
    send(mt.port, from, encode(Punch{k->nonce, true}));
    return;
  }
  const bool from_host = from == mt.host_at;
  if (!from_host && from != mt.guest_at) {
    // A stranger at the pair's port (or a side that has not knocked there): only the
    // pair's two sides are heard there.
    ++counters_.dropped;
    return;
  }
  Way& way = from_host ? mt.from_host : mt.from_guest;
  if (!way.bucket.take(now_ms, limits_.relay_bytes_per_second, limits_.relay_burst_bytes,
                       static_cast<double>(d.size()))) {
    ++counters_.dropped;
    return;
  }
  ++way.datagrams;
  way.bytes += d.size();
  ++counters_.relayed;
  counters_.relayed_bytes += d.size();
  mt.last_ms = now_ms;
  send(mt.port, from_host ? mt.guest_at : mt.host_at, d);
}

void Server::on_leave(const Endpoint& from, const RelayAsk& m) {
  const auto it = names_.find(m.name);
  if (it == names_.end()) return;
  const Host& h = hosts_.at(it->second);
  if (h.address != from || m.owner != h.owner) return;
  drop_host(it->second, "left", true);
}

void Server::end_match(std::uint64_t id, const char* why) {
  const auto it = matches_.find(id);
  if (it == matches_.end()) return;
  const Match& mt = it->second;
  log_("relay between " + to_string(mt.host) + " and " + to_string(mt.guest) + " ended (" + why +
       ", " + std::to_string(mt.from_host.bytes + mt.from_guest.bytes) + " bytes)");
  ports_.erase(mt.port);
  out_.close_port(mt.port);
  if (const auto h = hosts_.find(mt.host_id); h != hosts_.end()) std::erase(h->second.matches, id);
  matches_.erase(it);
}

void Server::drop_host(std::uint64_t id, const char* why, bool end_relay) {
  const auto it = hosts_.find(id);
  if (it == hosts_.end()) return;
  Host& h = it->second;
  log_("host " + to_string(h.address) + " " + why + " (" + std::to_string(hosts_.size() - 1) +
       " hosts)");
  for (const auto& n : h.names) names_.erase(n.second);
  owners_.erase(h.owner);
  if (--per_address_[h.address.ip] == 0) per_address_.erase(h.address.ip);
  // Its relayed pairs go on without the enrolment; each ends when it falls idle. Only a
  // host that leaves ends them at once.
  const std::vector<std::uint64_t> pairs = h.matches;
  for (const std::uint64_t m : pairs) {
    if (end_relay) {
      end_match(m, "the host left");
    } else if (const auto mt = matches_.find(m); mt != matches_.end()) {
      mt->second.host_id = 0;
    }
  }
  hosts_.erase(it);
}

void Server::turn_epoch(std::int64_t now_ms) {
  ++epoch_;
  epoch_start_ms_ = now_ms;
  salt_ = next_salt_;
  random_(next_salt_);
  log_("a new hour: salt " + std::to_string(epoch_));
}

void Server::tick(std::int64_t now_ms) {
  while (now_ms - epoch_start_ms_ >= limits_.epoch_ms) turn_epoch(now_ms);
  if (now_ms - last_sweep_ms_ >= sweep_every_ms) {
    last_sweep_ms_ = now_ms;
    std::vector<std::uint64_t> gone;
    for (auto& [id, h] : hosts_) {
      if (now_ms - h.last_ms >= limits_.host_expiry_ms) {
        gone.push_back(id);
        continue;
      }
      // Names of an hour that is over (and its grace) are found no more.
      std::erase_if(h.names, [&](const auto& n) {
        const bool over = n.first + 1 < epoch_ ||
                          (n.first + 1 == epoch_ && now_ms - epoch_start_ms_ >= limits_.grace_ms);
        if (over) names_.erase(n.second);
        return over;
      });
    }
    for (const std::uint64_t id : gone) drop_host(id, "expired", false);
    std::vector<std::uint64_t> idle;
    for (const auto& [id, mt] : matches_)
      if (now_ms - mt.last_ms >= limits_.relay_idle_ms) idle.push_back(id);
    for (const std::uint64_t id : idle) end_match(id, "idle");
    // An address whose buckets are full again says nothing a fresh entry would not.
    const double full_after_ms =
        1000.0 * std::max(limits_.ask_burst / limits_.asks_per_second,
                          limits_.lookup_burst / limits_.lookups_per_second);
    std::erase_if(rates_, [&](const auto& r) {
      return static_cast<double>(now_ms - r.second.last_ms) >= full_after_ms;
    });
  }
  if (now_ms - last_summary_ms_ >= summary_every_ms) {
    last_summary_ms_ = now_ms;
    if (!refused_of_late_.empty() || unheard_of_late_ > 0) {
      std::string line = "in the last " + std::to_string(summary_every_ms / 1000) + " s:";
      for (const auto& [why, n] : refused_of_late_)
        line += " " + std::to_string(n) + " refused (" + reason_word(why) + "),";
      line += " " + std::to_string(unheard_of_late_) + " not answered";
      log_(line);
      refused_of_late_.clear();
      unheard_of_late_ = 0;
    }
  }
}

}  // namespace meet
