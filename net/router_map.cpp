// net: the router's mapping of the host's port, on libnatpmp and miniupnpc.
#include "net/router_map.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <sys/select.h>

#include <chrono>
#include <cstring>

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

// The 800 ms cover a whole NAT-PMP attempt, address and mapping together, so a router that stays
// silent to it still leaves UPnP 1200 ms of the 2000 ms in answer_limit_ms.
constexpr int natpmp_budget_ms = 800;
constexpr int discover_ms = 700;

// Rounds toward zero: a deadline passed by less than a millisecond gives 0, a later one a negative
// number.
int left_ms(Clock::time_point until) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
}

// One NAT-PMP answer, within the time left; false when none came.
bool natpmp_answer(natpmp_t& p, natpmpresp_t& r, Clock::time_point until) {
  // Each turn sleeps until the library's next retry is due or the deadline comes, whichever is
  // sooner.
  for (;;) {
    const int left = left_ms(until);
    if (left <= 0) return false;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(p.s, &fds);
    timeval t{};
    getnatpmprequesttimeout(&p, &t);
    const long cap_us = static_cast<long>(left) * 1000;
    // With 300 ms left, a retry due in 500 ms is cut to 0 s and 300000 us, while one due in 250 ms
    // stays as it is.
    if (t.tv_sec * 1'000'000L + t.tv_usec > cap_us) {
      t.tv_sec = cap_us / 1'000'000;
      t.tv_usec = cap_us % 1'000'000;
    }
    // The result is not looked at: after a timeout the next call must run as well, since it is
    // what sends the request again.
    select(p.s + 1, &fds, nullptr, nullptr, &t);
    const int got = readnatpmpresponseorretry(&p, &r);
    if (got == 0) return true;
    if (got != NATPMP_TRYAGAIN) return false;
  }
}

}  // namespace

// thread_ is the last member declared, so everything run() uses is built before the thread starts.
RouterMap::RouterMap(std::uint16_t port)
    : port_(port), started_(Clock::now()), thread_([this] { run(); }) {}

namespace {
constexpr const char* no_answer = "no router answered in 2 s";
}

RouterMap::~RouterMap() {
  {
    // Set under the mutex, so that run() cannot test stop_, miss the change and then sleep through
    // the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // The join also waits for a router call in progress and for the removal at the end of run().
  thread_.join();
}

RouterMap::State RouterMap::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A router that takes longer than the limit counts as none, whatever it says later.
  if (state_ == State::asking && left_ms(started_ + std::chrono::milliseconds(answer_limit_ms)) < 0)
    return State::refused;
  return state_;
}
std::string RouterMap::outside() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outside_;
}
std::string RouterMap::way() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return way_;
}
std::string RouterMap::problem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // state() may already say refused because the limit has passed while state_ is still asking, so
  // the reason is given here before the thread has settled one.
  if (state_ == State::asking) return no_answer;
  return problem_;
}

// Takes mutex_ itself, which is not recursive: a caller must not hold it, and run() unlocks before
// each renewal for this reason.
void RouterMap::settle(State s, std::string outside, std::string way, std::string problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = s;
  outside_ = std::move(outside);
  way_ = std::move(way);
  problem_ = std::move(problem);
}

// Makes or renews the mapping, or removes it. `until` is one deadline for both exchanges, so a
// slow address answer leaves less time for the mapping.
bool RouterMap::try_natpmp(bool remove) {
  natpmp_t p;
  if (initnatpmp(&p, 0, 0) < 0) return false;
  const auto until = Clock::now() + std::chrono::milliseconds(natpmp_budget_ms);
  natpmpresp_t r{};
  bool ok = false;
  std::string address;
  if (remove) {
    // A lifetime of 0 is how NAT-PMP asks for a mapping to be deleted.
    ok = sendnewportmappingrequest(&p, NATPMP_PROTOCOL_UDP, port_, port_, 0) >= 0 &&
         natpmp_answer(p, r, until);
  } else if (sendpublicaddressrequest(&p) >= 0 && natpmp_answer(p, r, until) &&
             r.type == NATPMP_RESPTYPE_PUBLICADDRESS) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &r.pnu.publicaddress.addr, ip, sizeof ip);
    address = ip;
    if (sendnewportmappingrequest(&p, NATPMP_PROTOCOL_UDP, port_, port_, lease_seconds) >= 0 &&
        natpmp_answer(p, r, until) && r.type == NATPMP_RESPTYPE_UDPPORTMAPPING &&
        r.resultcode == 0) {
      ok = true;
      // The router may grant another outside port than the one asked for, so the port comes from
      // its answer: 7474 asked and 7475 granted shows ":7475".
      settle(State::mapped, address + ":" + std::to_string(r.pnu.newportmapping.mappedpublicport),
             "NAT-PMP", "");
    }
  }
  closenatpmp(&p);
  return ok;
}

// Removal needs no new discovery: it uses the control address and service kept by the last mapping
// that succeeded, so it makes sense only after one. Those fields are touched only on the router
// thread and need no lock.
bool RouterMap::try_upnp(bool remove) {
  const std::string port = std::to_string(port_);
  if (remove) {
    return UPNP_DeletePortMapping(control_url_.c_str(), service_type_.c_str(), port.c_str(), "UDP",
                                  nullptr) == UPNPCOMMAND_SUCCESS;
  }
  int error = 0;
  UPNPDev* devices = upnpDiscover(discover_ms, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
  if (!devices) return false;
  UPNPUrls urls{};
  IGDdatas data{};
  char lan[64] = {};
  const int igd = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
  freeUPNPDevlist(devices);
  bool ok = false;
  // Only 1, a connected gateway, is used. Any other result settles nothing, and run() then reports
  // that no router answered.
  if (igd == 1) {
    char outside[40] = {};
    UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, outside);
    int added =
        UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(), port.c_str(),
                            lan, "vilppu", "UDP", nullptr, std::to_string(lease_seconds).c_str());
    // Some routers take only leases without an end.
    if (added == 725)
      added = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(),
                                  port.c_str(), lan, "vilppu", "UDP", nullptr, "0");
    if (added == UPNPCOMMAND_SUCCESS) {
      ok = true;
      // Copied into strings because `urls` is freed before the method returns.
      control_url_ = urls.controlURL;
      service_type_ = data.first.servicetype;
      lan_address_ = lan;
      settle(State::mapped, std::string(outside) + ":" + port, "UPnP", "");
    } else {
      // Settled here with the router's error number, so run() finds the state no longer asking and
      // keeps this reason.
      settle(State::refused, "", "",
             "the router refused a mapping (UPnP " + std::to_string(added) + ")");
    }
  }
  // Any result but 0 may have filled `urls`, including those not used above.
  if (igd != 0) FreeUPNPUrls(&urls);
  return ok;
}

// The thread's whole life: one way is found, NAT-PMP first, then renewed by that same way until
// the destructor stops it or a renewal fails.
void RouterMap::run() {
  if (try_natpmp(false)) {
    kind_ = Kind::natpmp;
  } else if (try_upnp(false)) {
    kind_ = Kind::upnp;
  } else if (state() == State::asking) {
    // If the limit has passed, state() already says refused and this is skipped; problem() gives
    // the same text then.
    settle(State::refused, "", "", no_answer);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  while (kind_ != Kind::none && !stop_) {
    // Renewed at half the lease.
    if (wake_.wait_for(lock, std::chrono::seconds(lease_seconds / 2), [this] { return stop_; }))
      break;
    // Released for the router call, which can be slow and calls settle(); the accessors would
    // otherwise block the game.
    lock.unlock();
    const bool renewed = kind_ == Kind::natpmp ? try_natpmp(false) : try_upnp(false);
    lock.lock();
    if (!renewed) kind_ = Kind::none;
  }
  // A way is still set here only if stop_ ended the loop; after a failed renewal there is no
  // removal.
  if (kind_ != Kind::none) {
    lock.unlock();
    if (kind_ == Kind::natpmp) {
      try_natpmp(true);
    } else {
      try_upnp(true);
    }
  }
}

}  // namespace net
