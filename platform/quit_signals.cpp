// platform: the signals that ask the program to quit.
#include "platform/quit_signals.h"

#include <array>
#include <csignal>

namespace dos {

namespace {

// The constructor points each listed signal at a handler that raises one flag, which callers peek
// at or take, and the destructor restores the saved actions.
constexpr std::array<int, 3> quit_signals{SIGINT, SIGTERM, SIGHUP};

// A handler can interrupt at any instruction, so it stores to this type only.
volatile std::sig_atomic_t seen = 0;
std::array<struct sigaction, quit_signals.size()> old_actions{};
std::array<bool, quit_signals.size()> installed{};

extern "C" void on_quit_signal(int) {
  seen = 1;
}

}  // namespace

QuitSignals::QuitSignals() {
  seen = 0;
  struct sigaction sa {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < quit_signals.size(); ++i) {
    installed[i] = sigaction(quit_signals[i], &sa, &old_actions[i]) == 0;
  }
}

QuitSignals::~QuitSignals() {
  for (std::size_t i = 0; i < quit_signals.size(); ++i) {
    // Where installing failed, old_actions holds nothing to restore.
    if (installed[i]) sigaction(quit_signals[i], &old_actions[i], nullptr);
    installed[i] = false;
  }
}

bool quit_signal_pending() {
  return seen != 0;
}

bool take_quit_signal() {
  if (!seen) return false;
  seen = 0;
  return true;
}

}  // namespace dos
