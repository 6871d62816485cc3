// vilppu-meet: the meeting server. Hosts of the game enrol under their lookup name, guests
// find them by it, and where the two cannot reach each other it relays their match. One
// UDP port; one line on standard error for every event (the journal keeps them).
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "meet/server.h"
#include "meet/udp.h"

#ifndef VILPPU_VERSION
#define VILPPU_VERSION "0"
#endif

namespace {

std::atomic<bool> stop{false};
void on_signal(int) {
  stop.store(true);
}

const char* const usage =
    "Usage: vilppu-meet [OPTION]...\n"
    "The meeting server of Vilppu vs. Sulo: lets a guest find a host by its join code\n"
    "alone and relays the match where the two cannot reach each other.\n\n"
    "Options:\n"
    "  --port PORT         listen on UDP port PORT (7475)\n"
    "  --max-hosts N       hold at most N hosts at once (10000)\n"
    "  --max-matches N     relay at most N matches at once (1000)\n"
    "  --help              show this help and end\n"
    "  --version           show the version and end\n\n"
    "Exit status: 0 after SIGTERM, SIGINT or SIGHUP; 64 a wrong command line; 69 the port\n"
    "cannot be used.\n";

bool number(std::string_view text, unsigned long long low, unsigned long long high,
            unsigned long long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= low && out <= high;
}

void log_line(const std::string& line) {
  std::fprintf(stderr, "vilppu-meet: %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long port = meet::default_port;
  meet::Limits limits;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::puts("vilppu-meet " VILPPU_VERSION);
      return 0;
    }
    std::string_view name = a, value;
    bool has_value = false;
    if (const auto eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    unsigned long long n = 0;
    const bool known = name == "--port" || name == "--max-hosts" || name == "--max-matches";
    if (!known) {
      std::fprintf(stderr, "vilppu-meet: unknown option '%s' (see --help)\n", argv[i]);
      return 64;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vilppu-meet: option '%s' needs a number\n", argv[i]);
        return 64;
      }
      value = argv[++i];
    }
    const unsigned long long high = name == "--port" ? 65535 : 10'000'000;
    if (!number(value, 1, high, n)) {
      std::fprintf(stderr, "vilppu-meet: option '%.*s' takes a number from 1 to %llu, not '%.*s'\n",
                   static_cast<int>(name.size()), name.data(), high, static_cast<int>(value.size()),
                   value.data());
      return 64;
    }
    if (name == "--port") port = n;
    if (name == "--max-hosts") limits.max_hosts = n;
    if (name == "--max-matches") limits.max_matches = n;
  }
  std::setvbuf(stderr, nullptr, _IOLBF, 0);

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    meet::UdpWays ways(static_cast<std::uint16_t>(port));
    meet::Server server(ways.main_port(), limits, ways, log_line, meet::steady_ms());
    log_line("listening on UDP port " + std::to_string(ways.main_port()) + " (at most " +
             std::to_string(limits.max_hosts) + " hosts, " + std::to_string(limits.max_matches) +
             " relayed matches)");
    meet::run(server, ways, stop);
    log_line("stopping: " + std::to_string(server.hosts()) + " hosts, " +
             std::to_string(server.matches()) + " relayed matches let go");
  } catch (const meet::SocketError& e) {
    log_line(e.what());
    return 69;
  } catch (const std::exception& e) {
    log_line(e.what());
    return 1;
  }
  return 0;
}
