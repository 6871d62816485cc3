// net: the host's watchers.
#include "net/watch.h"

#include <algorithm>

namespace net {

// Keeps a list of watchers, each with its own session, link and stream cursor, and a second list
// of arrivals that are only being turned away. Watchers enter through admit or adopt; service then
// pumps the sessions and erases the ended ones, while flush sends stream pieces to the open ones.
// Destroying the hall says goodbye first, while the sessions and their links still exist.
WatchHall::~WatchHall() {
  leave();
}

std::unique_ptr<WatchHall::Watcher> WatchHall::make(std::unique_ptr<Link> link, Welcome welcome) {
  auto w = std::make_unique<Watcher>();
  w->address = link->peer_address();
  // The raw pointer is taken before the move empties `link`; the session then talks through the
  // object that `owned` keeps alive.
  w->link = link.get();
  w->owned = std::move(link);
  w->session = std::make_unique<Session>(Role::host, *w->link, game_version_, now_,
                                         std::move(welcome), timing_);
  return w;
}

bool WatchHall::admit(std::unique_ptr<Link> link, Welcome welcome) {
  auto w = make(std::move(link), std::move(welcome));
  if (full()) {
    // It may know why: its hello is answered that the hall is full.
    w->session->admit_only_if([] { return false; });
    // Kept apart from watchers_, so it takes no place in count(), yet service still pumps it until
    // its refusal has ended the session.
    refusing_.push_back(std::move(w));
    return false;
  }
  watchers_.push_back(std::move(w));
  return true;
}

// Doesn't look at full(), so a caller that wants the limit kept asks first. With `secured` null
// the watcher only borrows `link`, which must then outlive it or be released through `gone`.
void WatchHall::adopt(Link& link, std::unique_ptr<Link> secured, std::unique_ptr<Session> session,
                      std::function<void()> gone) {
  auto w = std::make_unique<Watcher>();
  w->address = link.peer_address();
  w->gone = std::move(gone);
  w->link = secured ? secured.get() : &link;
  w->owned = std::move(secured);
  w->session = std::move(session);
  watchers_.push_back(std::move(w));
}

void WatchHall::service(std::vector<std::string>& said, bool finnish) {
  for (auto it = refusing_.begin(); it != refusing_.end();) {
    (*it)->session->service();
    it = (*it)->session->state() == Session::State::ended ? refusing_.erase(it) : std::next(it);
  }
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
    // Remembered across passes, since an ended session is no longer open: one that ends before its
    // greeting is done goes without a line.
    w.joined = w.joined || open;
    // Judged only once open, so a slow greeting doesn't count. Exactly 524,288 queued bytes still
    // pass, but exactly 5000 ms of quiet do not.
    const bool slow = open && (w.link->queued_bytes() > max_watcher_queued_bytes ||
                               s.quiet_ms() >= watcher_quiet_ms);
    if (slow) {
      s.leave(ByeReason::behind);
      ++dropped_;
      said.push_back(finnish ? "Katsoja " + w.address + " ei pysynyt mukana"
                             : "Let a watcher go (" + w.address + "): it did not keep up");
    }
    if (s.state() == Session::State::ended) {
      // A slow watcher already has its line from above, so it gets no second one in this pass.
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
    // A watcher still greeting keeps its cursor unmoved, and its first flush once open starts from
    // there.
    if (w->session->state() != Session::State::open) continue;
    for (const Stream& s : out.next(w->cursor, complete, host_ms)) w->session->send(s);
  }
}

void WatchHall::check(std::uint64_t position, std::uint64_t hash) {
  for (auto& w : watchers_) w->session->check(position, hash);
}

void WatchHall::leave() {
  for (auto& w : watchers_) w->session->leave();
  for (auto& w : refusing_) w->session->leave();
  // Only the refused are dropped here; the watchers stay counted until service finds their
  // sessions ended or the hall goes.
  refusing_.clear();
}

std::string watch_end_text(End end, bool finnish, const std::string& detail) {
  switch (end) {
    case End::peer_left:
      return finnish ? "Isännän peli päättyi" : "The host's game ended";
    case End::lost:
      return finnish ? "Yhteys isäntään katkesi" : "Lost the connection to the host";
    // The braces give `n` its own scope, as a jump to a later case may not cross its
    // initialisation.
    case End::refused_busy: {
      const std::string n = std::to_string(max_watchers);
      return finnish ? "Ottelulla on jo " + n + " katsojaa, enempää ei mahdu"
                     : "Refused: the match already has " + n + " watchers";
    }
    case End::protocol:
      return finnish ? "Yhteysvirhe: isäntä lähetti jotain outoa"
                     : "Connection ended: the host sent something the game does not accept";
    default:
      return end_text(end, Role::guest, finnish, detail);
  }
}

std::string watching_text(std::size_t watchers, bool finnish) {
  if (watchers == 0) return {};
  const std::string n = std::to_string(watchers);
  return finnish ? n + " katsoo" : n + " watching";
}

}  // namespace net
