// net: the watchers of a hosted match. A watcher came through the host's door under the
// watcher's role; it runs the host's stream as the guest does, from the program's start,
// and sends nothing into the match: the host takes from it only what keeps its session
// alive and its checks. Each watcher has its own place in the stream, which goes to it
// once, reliably and in order. A watcher that does not keep up is let go, so that none
// ever holds the match or the others back.
// May include: nothing of the game or the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/link.h"
#include "net/lockstep.h"
#include "net/message.h"
#include "net/session.h"

namespace net {

inline constexpr std::size_t max_watchers = 16;

// What makes a watcher one that does not keep up: more of the stream waiting in its link
// than this (its machine or its network cannot take the stream as fast as it comes), or
// nothing heard from it for this long (a healthy one answers the keep-alives twice a
// second; a short stall is waited out).
inline constexpr std::size_t max_watcher_queued_bytes = 512 * 1024;
inline constexpr int watcher_quiet_ms = 5000;

class WatchHall {
 public:
  using Clock = std::function<std::int64_t()>;

  WatchHall(std::string game_version, Clock now_ms, Timing timing = {})
      : game_version_(std::move(game_version)), now_(std::move(now_ms)), timing_(timing) {}
  ~WatchHall();
  WatchHall(const WatchHall&) = delete;
  WatchHall& operator=(const WatchHall&) = delete;

  // Watchers here now, the ones still greeting among them.
  std::size_t count() const { return watchers_.size(); }
  bool full() const { return watchers_.size() >= max_watchers; }
  // A watcher's link through the door, and the welcome that starts its run: false, with
  // the watcher told at its hello that the hall is full, when it is.
  bool admit(std::unique_ptr<Link> link, Welcome welcome);
  // A watcher whose session has already welcomed it (it came through the host's door
  // before it said what it is): `secured` (null for an open host) is the link its session
  // talks through over `link`; `gone` lets the transport's link go when the watcher goes.
  void adopt(Link& link, std::unique_ptr<Link> secured, std::unique_ptr<Session> session,
             std::function<void()> gone);

  // Pumps every watcher's session; the lines of what happened (one a watcher that went
  // or was let go) go to `said`.
  void service(std::vector<std::string>& said, bool finnish);
  // Brings every watcher up to `complete` at host_ms.
  void flush(StreamOut& out, std::uint64_t complete, std::int64_t host_ms);
  // The host's hash of what a player sees at `position`, for every watcher to compare.
  void check(std::uint64_t position, std::uint64_t hash);
  // Says goodbye to every watcher.
  void leave();

  // Watchers let go because they did not keep up, since the start.
  std::uint64_t dropped() const { return dropped_; }

 private:
  struct Watcher {
    Watcher() = default;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    ~Watcher() {
      session.reset();
      owned.reset();
      if (gone) gone();
    }
    Link* link = nullptr;         // what the session talks through
    std::unique_ptr<Link> owned;  // that link, where the hall owns it
    std::function<void()> gone;   // lets the transport's link go
    std::unique_ptr<Session> session;
    StreamOut::Cursor cursor;
    std::string address;
    bool joined = false;  // past the session's greeting
  };
  std::unique_ptr<Watcher> make(std::unique_ptr<Link> link, Welcome welcome);

  std::string game_version_;
  Clock now_;
  Timing timing_;
  std::vector<std::unique_ptr<Watcher>> watchers_;
  std::vector<std::unique_ptr<Watcher>> refusing_;  // came when the hall was full
  std::uint64_t dropped_ = 0;
};

// A line for a watcher about how its session ended: as a guest's, but the one who left
// or was lost is the host, and a full hall is one of watchers.
std::string watch_end_text(End end, bool finnish, const std::string& detail = {});

// A line for the host's player: how many watch (empty when none do).
std::string watching_text(std::size_t watchers, bool finnish);

}  // namespace net
