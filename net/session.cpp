// net: the session above the transport.
#include "net/session.h"

#include <algorithm>

namespace net {

namespace {
// Checks kept while the peer's for the same position has not come; the host is ahead of
// its guest by the round trip, so a few are always waiting.
constexpr std::size_t max_pending_checks = 256;
// With the default 500 ms between pings, 16 samples reach back about eight seconds, so the
// quickest one stops counting after that and the figure can follow a link that has become slower.
constexpr std::size_t max_round_trips = 16;
// Bounds the map when pongs stay away while other messages keep the session alive.
constexpr std::size_t max_pings_out = 64;

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new Refusal
// with no case here. The return after it serves only a value outside the enum.
End refusal_end(Refusal refusal) {
  switch (refusal) {
    // The caller asks whenever the link is closed, so a link that refused nothing also comes here:
    // that is a plain lost connection.
    case Refusal::none:
      return End::lost;
    case Refusal::wrong_code:
      return End::wrong_code;
    case Refusal::no_code:
      return End::no_code;
    case Refusal::held_off:
      return End::held_off;
    case Refusal::unproven_host:
      return End::unproven_host;
    case Refusal::broken:
      return End::protocol;
    case Refusal::open_host:
      return End::open_host;
    case Refusal::other_version:
      return End::refused_protocol;
  }
  return End::lost;
}

// The link is kept by reference and has to outlive the session. A guest's hello goes out from
// here, before any call to service().
Session::Session(Role role, Link& link, std::string game_version, Clock now_ms, Welcome welcome,
                 Timing timing)
    : role_(role),
      link_(link),
      game_version_(std::move(game_version)),
      now_(std::move(now_ms)),
      host_welcome_(std::move(welcome)),
      timing_(timing) {
  // With the next ping due at once, the first service() that finds the session open sends one and
  // the measuring starts without a wait.
  started_ms_ = last_heard_ms_ = next_ping_ms_ = now_();
  if (role_ == Role::guest) link_.send(write(Hello{protocol_version, game_version_}));
}

std::optional<int> Session::round_trip_ms() const {
  if (rtts_.empty()) return std::nullopt;
  return *std::min_element(rtts_.begin(), rtts_.end());
}

// The first end stands: a later call changes neither the reason nor the detail. The inbox is left
// alone, so messages already queued can still be taken.
void Session::finish(End end, std::string detail) {
  if (state_ == State::ended) return;
  state_ = State::ended;
  end_ = end;
  detail_ = std::move(detail);
  link_.close();
}

// The goodbye has to go before finish(), which closes the link. The check at the top keeps a
// second failure from sending on a link already closed.
void Session::fail(ByeReason reason, End end, std::string detail) {
  if (state_ == State::ended) return;
  link_.send(write(Bye{reason}));
  finish(end, std::move(detail));
}

// Only a protocol reason shows in this side's own end; with any other, this side ends as `left`
// and the peer learns the reason from the goodbye.
void Session::leave(ByeReason reason) {
  fail(reason, reason == ByeReason::protocol ? End::protocol : End::left, {});
}

void Session::ping() {
  const std::uint32_t id = ++ping_id_;
  pings_out_[id] = now_();
  while (pings_out_.size() > max_pings_out) pings_out_.erase(pings_out_.begin());
  link_.send(write(Ping{id}));
  ++pings_sent_;
}

void Session::service() {
  if (state_ == State::ended) return;
  link_.service(0);
  // What has arrived is read before the link is asked whether it is open, so a goodbye or refusal
  // that came just ahead of the closing gives the reason instead of `lost`. A message may end the
  // session, hence the state in the loop's condition.
  while (state_ != State::ended) {
    auto bytes = link_.receive();
    if (!bytes) break;
    // Whatever arrives counts as a sign of life, not pongs alone.
    last_heard_ms_ = now_();
    handle(*bytes);
  }
  if (state_ == State::ended) return;
  const std::int64_t now = now_();
  if (!link_.open()) {
    // A peer that leaves says goodbye first; a connection that ends without one was lost
    // (the transport gave up on a peer that stopped answering), unless the link's greeting
    // turned it away.
    finish(refusal_end(link_.refusal()), link_.refusal_detail());
    return;
  }
  // Counted from the construction and not from the last message: a peer that sends other things
  // without greeting or answering gains no time. The silence limit takes over once the session is
  // open.
  if (state_ == State::greeting) {
    // A guest waits for its answer as long as it said it would; a host gives a connection
    // that does not greet a short while only.
    if (now - started_ms_ >= (role_ == Role::guest ? timing_.answer_ms : timing_.greeting_ms)) {
      // A guest's patience ends; what the host claimed without proof meanwhile is the
      // likeliest reason.
      if (role_ == Role::guest && link_.refusal() != Refusal::none) {
        finish(refusal_end(link_.refusal()), link_.refusal_detail());
      } else {
        finish(role_ == Role::guest ? End::no_answer : End::lost);
      }
      return;
    }
  } else if (now - last_heard_ms_ >= timing_.silence_ms) {
    finish(End::lost);
    return;
  }
  // ping() has already counted itself when the next time is chosen. With the defaults, pings go at
  // 0, 100, 200, 300, 400 and then 900 ms. The interval runs from now, so a late call sends one
  // ping and not a burst to catch up.
  if (state_ == State::open && now >= next_ping_ms_) {
    ping();
    next_ping_ms_ =
        now + (pings_sent_ < timing_.first_pings ? timing_.first_ping_ms : timing_.ping_ms);
  }
}

// Three checks in order: the bytes must parse, the role must allow the message, and the state must
// expect it.
void Session::handle(const std::vector<std::uint8_t>& bytes) {
  const ReadResult r = read(bytes);
  const char* who = role_ == Role::host ? "the guest" : "the host";
  if (!r.ok()) {
    fail(ByeReason::protocol, End::protocol,
         std::string(who) + " sent a broken message: " + r.error);
    return;
  }
  const Message& m = r.message;
  // Comes before the look at the state, so the rule holds during the greeting too.
  if (role_ == Role::host && !guest_may_send(m)) {
    fail(ByeReason::protocol, End::protocol, "the guest sent a message only a host may send");
    return;
  }
  if (state_ == State::greeting) {
    handle_greeting(m);
    return;
  }
  if (const auto* p = std::get_if<Ping>(&m)) {
    link_.send(write(Pong{p->id}));
  } else if (const auto* p = std::get_if<Pong>(&m)) {
    const auto it = pings_out_.find(p->id);
    // A pong whose id is no longer waiting (answered, passed over or pushed out by the cap) is
    // ignored and gives no sample.
    if (it != pings_out_.end()) {
      rtts_.push_back(static_cast<int>(std::max<std::int64_t>(0, now_() - it->second)));
      if (rtts_.size() > max_round_trips) rtts_.pop_front();
      // Pings older than the answered one go too: with 4, 5 and 6 out, a pong for 5 leaves only 6.
      pings_out_.erase(pings_out_.begin(), std::next(it));
    }
  } else if (const auto* b = std::get_if<Bye>(&m)) {
    finish(b->reason == ByeReason::desync     ? End::desync
           : b->reason == ByeReason::protocol ? End::protocol
           : b->reason == ByeReason::files    ? End::files
           : b->reason == ByeReason::behind   ? End::behind
                                              : End::peer_left,
           b->reason == ByeReason::protocol ? "the partner could not understand this side" : "");
  } else if (const auto* c = std::get_if<Check>(&m)) {
    // The peer's check may come before or after this side's own for that position; it waits here
    // until both are known. Past the cap the lowest positions go first.
    theirs_[c->position] = c->hash;
    while (theirs_.size() > max_pending_checks) theirs_.erase(theirs_.begin());
    compare();
  } else if ((role_ == Role::host && std::holds_alternative<Keys>(m)) ||
             (role_ == Role::guest && std::holds_alternative<Stream>(m))) {
    inbox_.push_back(m);
  } else {
    // A greeting message repeated after the opening ends here as well.
    fail(ByeReason::protocol, End::protocol, std::string(who) + " sent a message out of turn");
  }
}

void Session::handle_greeting(const Message& m) {
  if (role_ == Role::host) {
    const auto* hello = std::get_if<Hello>(&m);
    if (!hello) {
      fail(ByeReason::protocol, End::protocol, "the guest did not begin with a greeting");
      return;
    }
    if (hello->protocol != protocol_version || hello->game_version != game_version_) {
      // When both versions differ, the protocol is the one reported.
      const bool protocol = hello->protocol != protocol_version;
      link_.send(write(Refuse{protocol ? RefuseReason::protocol : RefuseReason::version,
                              protocol_version, game_version_}));
      // finish() and not fail(): the refusal just sent takes the goodbye's place. The detail is
      // the version of the other end, here the guest's and on the guest the host's.
      finish(protocol ? End::refused_protocol : End::refused_version, hello->game_version);
      return;
    }
    // Asked only after the versions agree. With no function set, the guest is let in.
    if (room_ && !room_()) {
      link_.send(write(Refuse{RefuseReason::busy, protocol_version, game_version_}));
      finish(End::refused_busy);
      return;
    }
    link_.send(write(host_welcome_));
    state_ = State::open;
    return;
  }
  if (const auto* w = std::get_if<Welcome>(&m)) {
    welcome_ = *w;
    state_ = State::open;
  } else if (const auto* f = std::get_if<Refuse>(&m)) {
    finish(f->reason == RefuseReason::busy       ? End::refused_busy
           : f->reason == RefuseReason::protocol ? End::refused_protocol
                                                 : End::refused_version,
           f->game_version);
  } else if (const auto* b = std::get_if<Bye>(&m)) {
    finish(b->reason == ByeReason::left ? End::peer_left : End::protocol);
  } else if (std::holds_alternative<Stream>(m)) {
    // The stream's unordered copy may overtake the welcome: it waits for the program.
    inbox_.push_back(m);
  } else if (!std::holds_alternative<Ping>(m) && !std::holds_alternative<Pong>(m)) {
    // Pings and pongs are passed over unanswered while the welcome is awaited; anything else not
    // handled above ends the session.
    fail(ByeReason::protocol, End::protocol, "the host did not answer the greeting");
  }
}

// Does not look at the state: a guest may find a stream message here before the welcome, and what
// was queued before the end still comes out.
std::optional<Message> Session::take() {
  if (inbox_.empty()) return std::nullopt;
  Message m = std::move(inbox_.front());
  inbox_.pop_front();
  return m;
}

// Outside the open state the message is dropped without a sign to the caller.
void Session::send(const Message& message) {
  if (state_ != State::open) return;
  link_.send(write(message));
}

void Session::send_twice(const Message& message) {
  if (state_ != State::open) return;
  const auto bytes = write(message);
  // The unordered copy is handed over first, so it need not wait behind the ordered one.
  link_.send_unordered(bytes);
  link_.send(bytes);
}

void Session::send_again(const Message& message) {
  if (state_ != State::open) return;
  link_.send_unordered(write(message));
}

// The comparison may end the session at once, so the state can have changed when this returns.
void Session::check(std::uint64_t position, std::uint64_t hash) {
  if (state_ != State::open) return;
  ours_[position] = hash;
  while (ours_.size() > max_pending_checks) ours_.erase(ours_.begin());
  link_.send(write(Check{position, hash}));
  compare();
}

// Walks this side's checks from the lowest position, so the first difference is the one reported.
// With 100 and 160 here and only 100 from the peer, 100 is compared and removed from both maps
// while 160 waits.
void Session::compare() {
  for (auto it = ours_.begin(); it != ours_.end();) {
    const auto other = theirs_.find(it->first);
    if (other == theirs_.end()) {
      ++it;
      continue;
    }
    if (other->second != it->second) {
      fail(ByeReason::desync, End::desync,
           "the states differ at query " + std::to_string(it->first));
      // The session has ended, so the remaining checks no longer matter.
      return;
    }
    theirs_.erase(other);
    it = ours_.erase(it);
  }
}

// An empty text means there is nothing to tell: no end yet, or this side left by itself.
std::string end_text(End end, Role side, bool finnish, const std::string& detail) {
  // The partner's name: a host's partner steers Sulo, a guest's steers Vilppu.
  const std::string partner = side == Role::host ? "Sulo" : "Vilppu";
  switch (end) {
    case End::none:
      return {};
    case End::peer_left:
      return partner + (finnish ? " poistui pelistä" : " left the game");
    case End::lost:
      return finnish ? "Yhteys: " + partner + " katosi" : "Lost the connection to " + partner;
    case End::no_answer:
      return finnish ? "Ei vastausta 10 sekunnissa" : "No answer in 10 seconds";
    case End::refused_version:
      return finnish ? "Toisessa päässä on pelin toinen versio (" + detail + ")"
                     : "The other side runs another version of the game (" + detail + ")";
    case End::refused_protocol:
      return finnish ? "Toisessa päässä on pelin toinen versio"
                     : "The other side runs another version of the game";
    case End::refused_busy:
      return finnish ? "Isännällä on jo pelikaveri" : "Refused: the host already has a partner";
    case End::protocol:
      return finnish ? "Yhteysvirhe: " + partner + " lähetti jotain outoa"
                     : "Connection ended: " + partner + " sent something the game does not accept";
    case End::desync:
      return finnish ? "Pelit joutuivat eri tahtiin" : "The two games went out of step";
    case End::files:
      // The genitive is written out because Vilppu becomes Vilpun, which appending to `partner`
      // cannot give. The std::string makes the + a concatenation; two plain literals cannot be
      // added.
      return finnish ? std::string(side == Role::host ? "Sulon" : "Vilpun") +
                           " pelitiedostot eroavat tämän pelin tiedostoista"
                     : partner + "'s game files differ from this game's";
    case End::left:
      return {};
    case End::wrong_code:
      return side == Role::host ? (finnish ? "Torjuttu " + detail + ": väärä koodi"
                                           : "Refused " + detail + ": a wrong join code")
                                : (finnish ? "Väärä liittymiskoodi" : "Refused: a wrong join code");
    case End::no_code:
      return side == Role::host ? (finnish ? "Torjuttu " + detail + ": ei koodia"
                                           : "Refused " + detail + ": no join code")
                                : (finnish ? "Isäntä vaatii koodin: --join OSOITE/KOODI"
                                           : "The host asks for its join code: --join HOST/CODE");
    case End::held_off:
      // The detail differs by side: an address on a host, seconds on a guest, where "41" reads
      // "try again in 41 s".
      return side == Role::host
                 ? (finnish ? "Torjuttu " + detail + ": liian monta väärää koodia"
                            : "Refused " + detail + ": too many wrong codes")
                 : (finnish ? "Liian monta väärää koodia: yritä " + detail + " s kuluttua"
                            : "Too many wrong join codes: try again in " + detail + " s");
    case End::unproven_host:
      return finnish ? "Isäntä ei osoittanut tuntevansa koodia"
                     : "The host did not prove that it knows the join code";
    case End::open_host:
      return finnish ? "Ei liitytty: isäntä ei kysy koodia (onko se oikea isäntä?)"
                     : "Not joined: the host asks for no join code (is it the right host?)";
    case End::behind:
      return finnish ? "Isäntä päästi katsojan: se ei pysynyt pelin tahdissa"
                     : "The host let this watcher go: it did not keep up with the match";
  }
  return {};
}

}  // namespace net
