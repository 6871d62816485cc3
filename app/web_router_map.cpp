// app: a page has no router to ask for a mapping of its port (it reaches nobody but its
// meeting server, through the page's WebSocket): the mapping is refused at once.
#include "net/router_map.h"

namespace net {

RouterMap::RouterMap(std::uint16_t port) : port_(port), started_(std::chrono::steady_clock::now()) {
  settle(State::refused, {}, {}, "a page has no router to ask");
}

RouterMap::~RouterMap() = default;

RouterMap::State RouterMap::state() const {
  return state_;
}

std::string RouterMap::outside() const {
  return outside_;
}

std::string RouterMap::way() const {
  return way_;
}

std::string RouterMap::problem() const {
  return problem_;
}

void RouterMap::settle(State s, std::string outside, std::string way, std::string problem) {
  state_ = s;
  outside_ = std::move(outside);
  way_ = std::move(way);
  problem_ = std::move(problem);
}

}  // namespace net
