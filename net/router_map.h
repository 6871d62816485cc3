// net: the home router asked to forward the host's UDP port for the run, by NAT-PMP
// (libnatpmp; routers that speak PCP answer it too) and then UPnP IGD (miniupnpc). It
// all runs on a thread of its own: the game never waits for the router. No answer within
// `answer_limit_ms`, or a refusal, is told once as one short line; a mapping made is
// renewed while the run lasts and removed at its end (also when the program ends by a
// signal or the window's close, which end it through the destructor).
// May include: nothing of the game or the platform.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace net {

class RouterMap {
 public:
  static constexpr int answer_limit_ms = 2000;
  static constexpr int lease_seconds = 3600;  // renewed at half of it

  enum class State { asking, mapped, refused };

  // Starts asking for `port` (UDP, the same port outside).
  explicit RouterMap(std::uint16_t port);
  // Removes the mapping (waiting at most about a second for the router).
  ~RouterMap();
  RouterMap(const RouterMap&) = delete;
  RouterMap& operator=(const RouterMap&) = delete;

  State state() const;
  // Once mapped: the router's outside address with the port ("203.0.113.5:7474") and the
  // way it was made ("UPnP", "NAT-PMP").
  std::string outside() const;
  std::string way() const;
  // Once refused: why, in a few words ("no router answered in 2 s").
  std::string problem() const;

 private:
  enum class Kind { none, natpmp, upnp };
  void run();
  bool try_natpmp(bool remove);
  bool try_upnp(bool remove);
  void settle(State s, std::string outside, std::string way, std::string problem);

  std::uint16_t port_;
  std::chrono::steady_clock::time_point started_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  State state_ = State::asking;
  std::string outside_, way_, problem_;
  Kind kind_ = Kind::none;
  // UPnP: the router's control address and service, for the renewal and the removal.
  std::string control_url_, service_type_, lan_address_;
  std::thread thread_;
};

}  // namespace net
