// net: the host's watchers.
#include "net/watch.h"

#include <algorithm>

namespace net {

WatchHall::~WatchHall() {
  leave();
}

bool WatchHall::admit(std::unique_ptr<Link> link, Welcome welcome) {
  if (full()) {
    // The watcher proved the code, so it may know why: one more than the hall takes. The
    // refusal waits in the link for the end of its greeting; the session's first answer
    // is it, and the link closes once it went.
    refusing_.push_back({std::move(link), now_()});
    return false;
  }
  auto w = std::make_unique<Watcher>();
  w->address = link->peer_address();
  w->link = std::move(link);
  w->session = std::make_unique<Session>(Role::host, *w->link, game_version_, now_,
                                         std::move(welcome), timing_);
  watchers_.push_back(std::move(w));
  return true;
}

void WatchHall::refuse_the_late() {
  for (auto it = refusing_.begin(); it != refusing_.end();) {
    Link& link = *it->link;
    link.service(0);
    bool done = !link.open() || now_() - it->since_ms >= timing_.greeting_ms;
    while (!done) {
      const auto bytes = link.receive();
      if (!bytes) break;
      // The watcher's hello: the refusal, and the end of the connection.
      link.send(write(Refuse{RefuseReason::busy, protocol_version, game_version_}));
      link.close();
      done = true;
    }
    if (done) {
      if (link.open()) link.close();
      it = refusing_.erase(it);
    } else {
      ++it;
    }
  }
}

void WatchHall::service(std::vector<std::string>& said, bool finnish) {
  refuse_the_late();
  for (auto it = watchers_.begin(); it != watchers_.end();) {
    Watcher& w = **it;
    Session& s = *w.session;
    s.service();
    // A watcher sends nothing into the match; one that sends keys is not a watcher of this
    // game's making, and goes.
    while (auto m = s.take()) {
      if (std::holds_alternative<Keys>(*m)) {
        s.leave(ByeReason::protocol);
        break;
      }
    }
    const bool open = s.state() == Session::State::open;
    w.joined = w.joined || open;
    const bool slow = open && (w.link->queued_bytes() > max_watcher_queued_bytes ||
                               s.quiet_ms() >= watcher_quiet_ms);
    if (slow) {
      s.leave(ByeReason::behind);
      ++dropped_;
      said.push_back(finnish ? "Katsoja " + w.address + " ei pysynyt mukana"
                             : "Let a watcher go (" + w.address + "): it did not keep up");
    }
    if (s.state() == Session::State::ended) {
      if (!slow && w.joined)
        said.push_back(finnish ? "Katsoja " + w.address + " lähti"
                               : "A watcher left (" + w.address + ")");
      it = watchers_.erase(it);
    } else {
      ++it;
    }
  }
}

void WatchHall::flush(StreamOut& out, std::uint64_t complete, std::int64_t host_ms) {
  for (auto& w : watchers_) {
    if (w->session->state() != Session::State::open) continue;
    for (const Stream& s : out.next(w->cursor, complete, host_ms)) w->session->send(s);
  }
}

void WatchHall::check(std::uint64_t position, std::uint64_t hash) {
  for (auto& w : watchers_) w->session->check(position, hash);
}

void WatchHall::leave() {
  for (auto& w : watchers_) w->session->leave();
  for (auto& r : refusing_)
    if (r.link->open()) r.link->close();
  refusing_.clear();
}

std::string watching_text(std::size_t watchers, bool finnish) {
  if (watchers == 0) return {};
  const std::string n = std::to_string(watchers);
  return finnish ? n + " katsoo" : n + " watching";
}

}  // namespace net
