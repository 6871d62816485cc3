// meet: the host's and the guest's side of a meeting server.
#include "meet/client.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace meet {

namespace {

constexpr std::int64_t ask_again_ms = 500;
constexpr std::int64_t salt_every_ms = 60'000;  // the host's look at the hour's turn
// With fewer than this many seconds left in the epoch, HostMeeting::tick starts stretching the
// next epoch's name, so that it is ready before the turn.
constexpr std::int64_t next_name_before_s = 600;
constexpr std::int64_t relay_ask_every_ms = 250;
constexpr std::int64_t guest_kept_ms = 30'000;
constexpr std::int64_t keep_alive_ms = 10'000;
// How long the guest holds a public address that answered, in case a local one answers too.
constexpr std::int64_t local_grace_ms = 100;
// Looking sends again once ask_again_ms has passed since last_send_ms_, so take stores now + 900 -
// 500 = now + 400, and the next lookup goes out 900 ms after the refusal.
constexpr std::int64_t unknown_again_ms = 900;
constexpr std::int64_t pair_kept_ms = 5000;  // the host knocks at a pair's port this long
// Once this many pairs are held, a further relay answer is dropped until an older pair has aged
// out.
constexpr std::size_t most_pairs = 32;

// 0.0.0.0:0 (or any address or port 0) is a side that cannot be reached by UDP.
bool reachable(const Endpoint& e) {
  return e.ip != 0 && e.port != 0;
}

// A wait of zero seconds only polls. valid() has to come first, because waiting on a future
// without a task is undefined.
bool ready(const std::future<Name>& f) {
  return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::string other_version_text(std::uint8_t theirs) {
  return "the meeting server speaks another version of the meeting (" + std::to_string(theirs) +
         "; this game " + std::to_string(version) + "): update the game or the server";
}

// `make` runs beside the game; in a build without threads (VILPPU_NO_THREADS: the page's
// worker has none) it runs at once.
template <typename Make>
auto beside(Make make) -> std::future<decltype(make())> {
#ifdef VILPPU_NO_THREADS
  // The future is ready before it is returned, so the callers' polling works the same with and
  // without threads.
  std::promise<decltype(make())> made;
  made.set_value(make());
  return made.get_future();
#else
  // A future from std::async blocks when it is destroyed or assigned over while its task still
  // runs, so a running one must not be replaced on the game's thread.
  return std::async(std::launch::async, make);
#endif
}

std::string no_answer(const Endpoint& server) {
  return "no answer from the meeting server " + to_string(server) +
         ": is it running, and is its address right (--meet)?";
}

}  // namespace

const char* path_name(Path p) {
  switch (p) {
    case Path::none:
      return "direct";
    case Path::local:
      return "direct, on the local network";
    case Path::punched:
      return "punched through";
    case Path::relayed:
      return "relayed";
  }
  return "direct";
}

// A keyed hash of the name, with the label as the key: 17 bytes without the closing zero, where
// libsodium asks for at least 16. Host and guest each compute it by themselves, so a change to the
// label on one side alone makes their knocks unrecognisable to the other.
Nonce knock_nonce(const Name& name) {
  Nonce n{};
  static const char label[] = "vilppu meet knock";
  crypto_generichash(n.data(), n.size(), name.data(), name.size(),
                     reinterpret_cast<const unsigned char*>(label), sizeof label - 1);
  return n;
}

// ---------------------------------------------------------------------------

HostMeeting::HostMeeting(Endpoint server, std::string code, std::vector<Endpoint> local,
                         net::CodeCost cost)
    : server_(server), code_(std::move(code)), local_(std::move(local)), cost_(cost) {
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library could not start");
  // Drawn once per object and sent with enrolments, relay asks and the leave message, so it stays
  // the same when the name changes with the epoch.
  randombytes_buf(owner_.data(), owner_.size());
  // Surplus addresses are cut from the end, so the caller's order decides which ones guests hear
  // of.
  if (local_.size() > most_local_addresses) local_.resize(most_local_addresses);
}

HostMeeting::~HostMeeting() {
  if (making_.valid()) making_.wait();
}

// Callers check that making_ is empty first; tick collects the result. The task holds copies of
// what it needs and never touches this object.
void HostMeeting::start_name(std::uint32_t epoch, const Salt& salt) {
  // The stretch takes a good part of a second: it runs beside the game.
  making_ = beside([code = code_, salt, epoch, cost = cost_] {
    return Named{epoch, lookup_name(code, salt, epoch, cost)};
  });
}

// Uses the latest cookie, so a salt must have come first. It leaves last_enrol_ms_ alone: the
// timing belongs to the callers.
void HostMeeting::enrol(const Named& n, const Send& send) {
  Enrol m;
  m.cookie = cookie_;
  m.epoch = n.epoch;
  m.name = n.name;
  m.owner = owner_;
  m.local = local_;
  send(server_, encode(m));
}

void HostMeeting::relay_ask(const Send& send) {
  if (!current_) return;
  send(server_, encode(RelayAsk{cookie_, current_->epoch, current_->name, owner_}));
}

// False only for a datagram that is not the meeting's. Anything else is consumed, even if nothing
// here acts on it, so it never reaches the match.
bool HostMeeting::take(const Endpoint& from, std::span<const std::uint8_t> d, std::int64_t now_ms,
                       const Send& send) {
  if (!is_meet(d)) return false;
  if (from == server_) {
    last_heard_ms_ = now_ms;
    if (const auto v = other_version(d)) {
      enrolled_ = false;
      problem_ = other_version_text(*v);
      short_problem_ = "another version";
    } else if (const auto s = decode_salt(d)) {
      // Compared before salt_ is overwritten; afterwards the old epoch would be gone.
      const bool turned = have_salt_ && s->epoch != salt_.epoch;
      salt_ = *s;
      salt_at_ms_ = now_ms;
      cookie_ = s->cookie;
      // A name is made for the first salt, or for a turn that no prepared name covers. If one is
      // being made already, nothing is started, and tick decides by its epoch where it belongs.
      if (!have_salt_ || (turned && !(next_ && next_->epoch == s->epoch))) {
        if (!making_.valid()) start_name(s->epoch, s->salt);
      } else if (turned && next_) {
        // The prepared name takes over at the turn and is enrolled again under the new cookie,
        // without waiting for the keep-alive.
        current_ = next_;
        next_.reset();
        enrol(*current_, send);
      }
      have_salt_ = true;
    } else if (const auto e = decode_enrolled(d)) {
      // The answer to the next epoch's early enrolment does not match here, so only the current
      // name can make the host count as enrolled.
      if (current_ && e->epoch == current_->epoch) {
        enrolled_ = true;
        public_ = e->public_address;
        problem_.clear();
        short_problem_.clear();
      }
    } else if (const auto g = decode_peer(d)) {
      // A guest looked the host up: knock at it so that the router lets it in.
      const auto known =
          std::find_if(guests_.begin(), guests_.end(), [&](const Guest& x) { return x.at == *g; });
      if (known == guests_.end()) {
        // The last knock lies far in the past, so the next tick may knock at once.
        guests_.push_back({*g, now_ms, 0, -1'000'000});
      } else {
        // A guest told of again gets a fresh knocking period and a fresh round of relay asks.
        known->since_ms = now_ms;
        known->relay_asks = 0;
      }
    } else if (const auto r = decode_relay_ready(d)) {
      const auto known = std::find_if(pairs_.begin(), pairs_.end(),
                                      [&](const Pair& x) { return x.port == r->port; });
      // A repeated answer for a known port changes nothing, so it does not prolong the knocking
      // there.
      if (known == pairs_.end() && pairs_.size() < most_pairs)
        pairs_.push_back({r->port, r->token, now_ms});
    } else if (const auto f = decode_refused(d)) {
      if (f->reason == Reason::stale_epoch) {
        last_ask_ms_ = -1'000'000;  // ask for the salt at once
      } else if (f->about == Type::enrol) {
        // Dropping enrolled_ also shortens the enrolment interval in tick from 10 s to half a
        // second, so the host keeps trying.
        enrolled_ = false;
        problem_ = reason_text(f->reason);
        short_problem_ = f->reason == Reason::full        ? "full"
                         : f->reason == Reason::taken     ? "the code is taken"
                         : f->reason == Reason::too_many  ? "too many hosts here"
                         : f->reason == Reason::slow_down ? "asked too often"
                                                          : "refused";
      }
    }
    return true;
  }
  if (const auto p = decode_punch(d)) {
    // The server's address with another port than the meeting's is a pair's port. Port and token
    // must both match before the knocking there stops.
    if (from.ip == server_.ip && p->answer) {
      // The server's answer at a pair's port: it knows where the host is for the pair.
      for (Pair& x : pairs_)
        if (x.port == from.port && x.token == p->nonce) x.answered = true;
      return true;
    }
    // The next name counts too, since it is enrolled before the turn and a guest may already have
    // looked it up.
    const bool ours = (current_ && p->nonce == knock_nonce(current_->name)) ||
                      (next_ && p->nonce == knock_nonce(next_->name));
    // Only a knock is answered, never an answer; otherwise the two sides would go on answering
    // each other without end.
    if (ours && !p->answer) send(from, encode(Punch{p->nonce, true}));
  }
  return true;
}

void HostMeeting::tick(std::int64_t now_ms, const Send& send) {
  if (started_ms_ < 0) started_ms_ = now_ms;
  if (making_.valid() && making_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const Named n = making_.get();
    // A name finished after its epoch began is current at once. With salt_ at 7, a name for 8
    // waits in next_; if the salt turned to 8 during the stretch, 8 <= 8 makes it current, and the
    // reset time enrols it in this same tick.
    if (!current_ || n.epoch <= salt_.epoch) {
      current_ = n;
      last_enrol_ms_ = -1'000'000;
    } else {
      next_ = n;
      enrol(n, send);
    }
  }
  // The salt: until it comes, every half second; then now and then, for the hour's turn.
  const std::int64_t ask_every = have_salt_ ? salt_every_ms : ask_again_ms;
  if (now_ms - last_ask_ms_ >= ask_every) {
    send(server_, encode_salt_ask());
    last_ask_ms_ = now_ms;
  }
  if (current_) {
    const std::int64_t enrol_every = enrolled_ ? keep_alive_ms : ask_again_ms;
    if (now_ms - last_enrol_ms_ >= enrol_every) {
      enrol(*current_, send);
      last_enrol_ms_ = now_ms;
    }
    // The next hour's name, made before the turn.
    const std::int64_t left_s = salt_.seconds_to_next - (now_ms - salt_at_ms_) / 1000;
    if (!next_ && !making_.valid() && have_salt_ && left_s < next_name_before_s &&
        salt_.epoch == current_->epoch)
      start_name(salt_.epoch + 1, salt_.next_salt);
    // Equal times mean that the current name was enrolled in this very tick, so the next name is
    // kept alive in the same rhythm without a timer of its own.
    if (next_ && last_enrol_ms_ == now_ms) enrol(*next_, send);
  }
  // Before the server has ever been heard, silence is counted from the first tick.
  const std::int64_t quiet_since = last_heard_ms_ < 0 ? started_ms_ : last_heard_ms_;
  // Without an enrolment 3 s of silence is enough. An enrolled host talks to the server only now
  // and then, so it reports trouble after 30 s, three keep-alives.
  if (now_ms - quiet_since >= server_patience_ms &&
      (!enrolled_ || now_ms - quiet_since >= 3 * keep_alive_ms)) {
    problem_ = no_answer(server_);
    short_problem_ = "no answer";
  }
  // Knocks at the guests of late, and the relay asked for each of them.
  std::erase_if(guests_, [&](const Guest& g) { return now_ms - g.since_ms > guest_kept_ms; });
  for (Guest& g : guests_) {
    const std::int64_t age = now_ms - g.since_ms;
    // A guest nobody can knock at is relayed at once: a first ask the moment it is told.
    const bool knocks = !relay_only_ && reachable(g.at);
    // Knocking lasts 2 s from the latest notice, though the guest is remembered for 30 s. These
    // knocks go through the short-reach sender if one is set; answers in take use the ordinary
    // one.
    if (knocks && age <= punch_ms && current_ && now_ms - g.last_knock_ms >= knock_every_ms) {
      (knock_ ? knock_ : send)(g.at, encode(Punch{knock_nonce(current_->name), false}));
      g.last_knock_ms = now_ms;
    }
    // The number of asks that should have gone out by this age: one at 500 ms, two at 1500, three
    // at 3000, and one more from the start if the host cannot knock. The loop catches up after a
    // late tick: at 1600 ms with none sent, two go out together.
    const int due = (age >= 3000 ? 3 : age >= 1500 ? 2 : age >= 500 ? 1 : 0) + (knocks ? 0 : 1);
    while (g.relay_asks < due) {
      relay_ask(send);
      ++g.relay_asks;
    }
  }
  // Knocks at each new pair's port (no further than the server, which keeps them).
  std::erase_if(pairs_, [&](const Pair& p) { return now_ms - p.since_ms > pair_kept_ms; });
  for (Pair& p : pairs_) {
    if (!p.answered && now_ms - p.last_knock_ms >= knock_every_ms) {
      send(Endpoint{server_.ip, p.port, 0}, encode(Punch{p.token, false}));
      p.last_knock_ms = now_ms;
    }
  }
}

// Does not reset any state, so a later tick would enrol again: call it last.
void HostMeeting::leave(const Send& send) {
  if (!current_) return;
  send(server_, encode_leave(RelayAsk{cookie_, current_->epoch, current_->name, owner_}));
}

// Compares the IP address alone, as a guest's port may differ from the one the server told. Guests
// are forgotten after 30 s, so ask soon after the partner has come.
Path HostMeeting::path_of(std::uint32_t ip) const {
  if (ip == server_.ip) return Path::relayed;
  for (const Guest& g : guests_)
    if (g.at.ip == ip) return Path::punched;
  return Path::none;
}

// ---------------------------------------------------------------------------

GuestMeeting::GuestMeeting(Endpoint server, std::string code, net::CodeCost cost)
    : server_(server), code_(std::move(code)), cost_(cost) {
  if (sodium_init() < 0) throw std::runtime_error("the cryptography library could not start");
}

GuestMeeting::~GuestMeeting() {
  if (making_.valid()) making_.wait();
}

void GuestMeeting::fail(std::string why) {
  state_ = State::failed;
  problem_ = std::move(why);
}

// The final state: neither take nor tick leaves it, whatever the server still sends.
void GuestMeeting::found(const Endpoint& at, Path p) {
  state_ = State::found;
  target_ = at;
  path_ = p;
}

// An answer from the server counts only in a state that waits for it, so late and repeated ones
// are consumed without effect.
bool GuestMeeting::take(const Endpoint& from, std::span<const std::uint8_t> d, std::int64_t now_ms,
                        const Send& send) {
  if (!is_meet(d)) return false;
  if (from == server_) {
    if (const auto v = other_version(d); v && state_ != State::found) {
      fail(other_version_text(*v));
    } else if (const auto s = decode_salt(d); s && state_ == State::asking) {
      salt_ = *s;
      state_ = State::naming;
      making_ = beside([code = code_, s = *s, cost = cost_] {
        return lookup_name(code, s.salt, s.epoch, cost);
      });
    } else if (const auto m = decode_meet(d); m && state_ == State::looking) {
      host_ = *m;
      // Done before the choice below, so that a list of nothing but unreachable addresses does not
      // lead to knocking.
      std::erase_if(host_.local, [](const Endpoint& e) { return !reachable(e); });
      // Nothing to knock at (or no knocking at all): the relay at once.
      const bool knocks = !relay_only_ && (reachable(host_.host) || !host_.local.empty());
      state_ = knocks ? State::knocking : State::relaying;
      step_ms_ = now_ms;
      last_send_ms_ = -1'000'000;
    } else if (const auto r = decode_relay_ready(d);
               r && (state_ == State::relaying || (state_ == State::knocking && !candidate_))) {
      // The match goes to the pair's own port of the server, once a knock there is answered.
      pair_ = *r;
      state_ = State::opening;
      step_ms_ = now_ms;
      last_send_ms_ = -1'000'000;
    } else if (const auto f = decode_refused(d)) {
      // The name depends on the epoch, so the guest starts over with a new salt and a new name.
      if (f->reason == Reason::stale_epoch && state_ != State::found) {
        state_ = State::asking;
        step_ms_ = now_ms;
        last_send_ms_ = -1'000'000;
      } else if ((f->about == Type::lookup && state_ == State::looking) ||
                 (f->about == Type::relay_ask && state_ == State::relaying)) {
        if (f->reason == Reason::slow_down) {
          // A time in the future holds back the next send: a wait of 5 s in looking gives a new
          // lookup after 5.5 s, as the usual interval is added.
          last_send_ms_ = now_ms + 1000L * f->wait_seconds;  // asked again after the wait
        } else if (f->reason == Reason::unknown_name && f->about == Type::lookup &&
                   now_ms - step_ms_ + unknown_again_ms < server_patience_ms) {
          // The host may be enrolling still (its code shows before the server has it):
          // asked again a little later, within the server's rate.
          last_send_ms_ = now_ms + unknown_again_ms - ask_again_ms;
          // If time runs out later, tick then reports the unknown name instead of a silent server.
          heard_unknown_ = true;
        } else if (f->reason == Reason::unknown_name && f->about == Type::relay_ask) {
          fail("the host is no longer at the meeting server: ask it for a new code");
        } else {
          fail(reason_text(f->reason));
        }
      }
    }
    return true;
  }
  // State, port and token must all fit before the match is sent to the relay.
  if (const auto p = decode_punch(d); p && state_ == State::opening && p->answer &&
                                      from == Endpoint{server_.ip, pair_.port, 0} &&
                                      p->nonce == pair_.token) {
    found(from, Path::relayed);
    return true;
  }
  if (const auto p = decode_punch(d); p && p->nonce == nonce_) {
    // Answered in any state, even after the host is found, so that the other side still learns
    // that its knocks arrive.
    if (!p->answer) send(from, encode(Punch{nonce_, true}));
    if (state_ == State::knocking || state_ == State::relaying) {
      // The public address is ruled out first, so one that is also in the local list counts as
      // public.
      const bool local = from != host_.host && std::find(host_.local.begin(), host_.local.end(),
                                                         from) != host_.local.end();
      if (local) {
        found(from, Path::local);
      } else if (!candidate_) {
        // A way through the routers; one on the home network, where both are behind the
        // same router, may answer just after it and is the better.
        candidate_ = from;
        candidate_ms_ = now_ms;
      }
    }
  }
  return true;
}

void GuestMeeting::tick(std::int64_t now_ms, const Send& send) {
  // The first step's patience runs from the first tick, not from the construction.
  if (started_ms_ < 0) started_ms_ = step_ms_ = now_ms;
  const bool due = now_ms - last_send_ms_ >= ask_again_ms;
  // The held address is taken after 100 ms, or at once if the host named no local address that
  // could do better.
  if ((state_ == State::knocking || state_ == State::relaying) && candidate_ &&
      (now_ms - candidate_ms_ >= local_grace_ms || host_.local.empty()))
    return found(*candidate_, Path::punched);
  switch (state_) {
    case State::asking:
      if (now_ms - step_ms_ >= server_patience_ms) return fail(no_answer(server_));
      if (due) {
        send(server_, encode_salt_ask());
        last_send_ms_ = now_ms;
      }
      return;
    case State::naming:
      // No patience applies here: the stretch is local work and takes as long as it takes.
      if (!ready(making_)) return;
      name_ = making_.get();
      nonce_ = knock_nonce(name_);
      state_ = State::looking;
      step_ms_ = now_ms;
      last_send_ms_ = -1'000'000;
      [[fallthrough]];
    case State::looking:
      // A last send in the future means that the server asked for a wait, and the guest does not
      // give up during it.
      if (now_ms - step_ms_ >= server_patience_ms && last_send_ms_ <= now_ms)
        return fail(heard_unknown_ ? reason_text(Reason::unknown_name) : no_answer(server_));
      // Tested afresh: `due` was worked out before the step from naming reset last_send_ms_.
      if (now_ms - last_send_ms_ >= ask_again_ms) {
        send(server_, encode(Lookup{salt_.cookie, salt_.epoch, name_}));
        last_send_ms_ = now_ms;
      }
      return;
    case State::knocking:
      if (now_ms - step_ms_ < punch_ms) {
        if (now_ms - last_send_ms_ >= knock_every_ms) {
          const auto knock = encode(Punch{nonce_, false});
          if (reachable(host_.host)) send(host_.host, knock);
          for (const Endpoint& l : host_.local) send(l, knock);
          last_send_ms_ = now_ms;
        }
        // From 1000 ms on the relay is asked for every 250 ms while the knocks continue. It has a
        // time of its own because last_send_ms_ paces the knocks.
        if (now_ms - step_ms_ >= relay_after_ms &&
            now_ms - last_relay_ask_ms_ >= relay_ask_every_ms) {
          send(server_, encode(RelayAsk{salt_.cookie, salt_.epoch, name_, {}}));
          last_relay_ask_ms_ = now_ms;
        }
        return;
      }
      // No knock came back: through the server, then.
      state_ = State::relaying;
      // The relay gets its full 4 s, whatever the knocking used up.
      step_ms_ = now_ms;
      last_send_ms_ = -1'000'000;
      [[fallthrough]];
    case State::relaying:
      if (now_ms - step_ms_ >= relay_patience_ms)
        return fail(
            "the host did not answer, not even through the meeting server: is it "
            "still waiting in its menu?");
      if (now_ms - last_send_ms_ >= relay_ask_every_ms) {
        send(server_, encode(RelayAsk{salt_.cookie, salt_.epoch, name_, {}}));
        last_send_ms_ = now_ms;
      }
      return;
    case State::opening:
      if (now_ms - step_ms_ >= relay_patience_ms)
        return fail("the meeting server's relay did not answer at its port " +
                    std::to_string(pair_.port) +
                    ": does its firewall let UDP in to its relay ports?");
      if (now_ms - last_send_ms_ >= knock_every_ms) {
        // The token tells the server which pair this address belongs to; repeated every 100 ms
        // until take sees the answer.
        send(Endpoint{server_.ip, pair_.port, 0}, encode(Punch{pair_.token, false}));
        last_send_ms_ = now_ms;
      }
      return;
    case State::found:
    case State::failed:
      return;
  }
}

}  // namespace meet
