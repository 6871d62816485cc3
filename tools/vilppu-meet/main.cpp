// vilppu-meet: the meeting server. Hosts of the game enrol under their lookup name, guests
// find them by it, and where the two cannot reach each other it relays their match, each
// relayed pair on a UDP port of its own. One port number for the questions: UDP for the
// game, TCP for the game's page (WebSocket, wss:// with a certificate); one line on
// standard error for every event (the journal keeps them).
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "meet/server.h"
#include "meet/udp.h"
#include "meet/websocket/websocket.h"

#ifndef VILPPU_VERSION
// Stands in when the build defines no version. It has to be a string literal, because --version
// joins it to the program's name by literal concatenation.
#define VILPPU_VERSION "0"
#endif

namespace {

// The only thing the signal handler and the server loop share: main hands it to meet::run by name.
// A lock-free atomic is among the few objects a handler may touch.
std::atomic<bool> stop{false};
// Stores the flag and nothing else, since logging or freeing is not allowed in a handler; main
// does the closing work after meet::run returns.
void on_signal(int) {
  stop.store(true);
}

// The defaults in parentheses are plain text. The values in force come from meet::default_port,
// Limits and WebSocketLimits, so a change there must be repeated here.
const char* const usage =
    "Usage: vilppu-meet [OPTION]...\n"
    "The meeting server of Vilppu vs. Sulo: lets a guest find a host by its join code\n"
    "alone and relays the match where the two cannot reach each other.\n\n"
    "Options:\n"
    "  --port PORT         listen on UDP port PORT and on TCP port PORT for the game's\n"
    "                      page (7475)\n"
    "  --max-hosts N       hold at most N hosts at once (10000)\n"
    "  --max-matches N     relay at most N pairs at once (1000; a host's player and each\n"
    "                      of its watchers are a pair each, on a UDP port of its own)\n"
    "  --relay-ports FIRST-LAST\n"
    "                      the pairs' UDP ports (any free port the system gives)\n"
    "  --max-pages N       hold at most N pages' connections at once (2000)\n"
    "  --cert FILE         the page's connections use TLS (wss://) with this certificate\n"
    "                      (PEM, with its chain)\n"
    "  --key FILE          the certificate's private key (PEM)\n"
    "  --no-websocket      UDP only: no TCP port for pages\n"
    "  --help              show this help and end\n"
    "  --version           show the version and end\n\n"
    "Exit status: 0 after SIGTERM, SIGINT or SIGHUP; 64 a wrong command line; 66 the\n"
    "certificate or key cannot be used; 69 the port cannot be used.\n";

// The whole text must be one decimal number: "", "+5", " 5" and "80x" all fail, as does a value
// too big for the type. out can change even on failure ("70000" against a high of 65535 leaves
// 70000 in it), so use it only after true.
bool number(std::string_view text, unsigned long long low, unsigned long long high,
            unsigned long long& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out >= low && out <= high;
}

void log_line(const std::string& line) {
  std::fprintf(stderr, "vilppu-meet: %s\n", line.c_str());
}

// "FIRST-LAST", two ports with FIRST <= LAST.
bool port_range(std::string_view text, std::uint16_t& first, std::uint16_t& last) {
  // Splits at the first dash. "7500-" leaves an empty second half and "1-2-3" leaves "2-3";
  // number() refuses both.
  const auto dash = text.find('-');
  unsigned long long a = 0, b = 0;
  if (dash == std::string_view::npos || !number(text.substr(0, dash), 1, 65535, a) ||
      !number(text.substr(dash + 1), 1, 65535, b) || a > b)
    return false;
  // Written only once both ends have passed, so a refused range leaves the caller's values alone.
  // Both are at most 65535, so the casts lose nothing.
  first = static_cast<std::uint16_t>(a);
  last = static_cast<std::uint16_t>(b);
  return true;
}

// Descriptors kept beside the pairs' sockets: the standard ones, the main socket, and room
// for what the system and the other ways in hold.
constexpr std::uint64_t spare_descriptors = 64;

}  // namespace

int main(int argc, char** argv) {
  unsigned long long port = meet::default_port;
  // Zero means no range was given; port_range never yields it, as it takes ports from 1 up.
  std::uint16_t first_relay = 0, last_relay = 0;
  meet::Limits limits;
  meet::WebSocketLimits page_limits;
  meet::TlsFiles tls;
  bool websocket = true;
  // Options are taken in order, so a repeated one overwrites the earlier value, and --help or
  // --version ends the program before anything behind it is checked.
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
    if (a == "--no-websocket") {
      websocket = false;
      continue;
    }
    // Both "--port=7475" and "--port 7475" are taken. The split is at the first '=', so a file
    // name may contain more of them. "--port=" counts as having an empty value and does not use up
    // the next argument.
    std::string_view name = a, value;
    bool has_value = false;
    if (const auto eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    unsigned long long n = 0;
    const bool file = name == "--cert" || name == "--key";
    const bool known = file || name == "--port" || name == "--max-hosts" ||
                       name == "--max-matches" || name == "--max-pages" || name == "--relay-ports";
    // Checked before a value is fetched, so an unknown word is reported as such and not as lacking
    // a value. "--help=x" and bare words end here too.
    if (!known) {
      std::fprintf(stderr, "vilppu-meet: unknown option '%s' (see --help)\n", argv[i]);
      return 64;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vilppu-meet: option '%s' needs %s\n", argv[i],
                     file                      ? "a file"
                     : name == "--relay-ports" ? "two ports, FIRST-LAST"
                                               : "a number");
        return 64;
      }
      value = argv[++i];
    }
    if (name == "--relay-ports") {
      if (!port_range(value, first_relay, last_relay)) {
        std::fprintf(stderr,
                     "vilppu-meet: option '--relay-ports' takes FIRST-LAST, two ports from 1 to "
                     "65535, not '%.*s'\n",
                     static_cast<int>(value.size()), value.data());
        return 64;
      }
      continue;
    }
    if (file) {
      // An empty name is refused because the checks after the loop read an empty string as "option
      // not given".
      if (value.empty()) {
        std::fprintf(stderr, "vilppu-meet: option '%.*s' needs a file\n",
                     static_cast<int>(name.size()), name.data());
        return 64;
      }
      (name == "--cert" ? tls.certificate : tls.key) = value;
      continue;
    }
    const unsigned long long high = name == "--port" ? 65535 : 10'000'000;
    if (!number(value, 1, high, n)) {
      // name may be cut out of "--port=0", where no terminator follows it, so the views are
      // printed with explicit lengths.
      std::fprintf(stderr, "vilppu-meet: option '%.*s' takes a number from 1 to %llu, not '%.*s'\n",
                   static_cast<int>(name.size()), name.data(), high, static_cast<int>(value.size()),
                   value.data());
      return 64;
    }
    if (name == "--port") port = n;
    if (name == "--max-hosts") limits.max_hosts = n;
    if (name == "--max-matches") limits.max_matches = n;
    if (name == "--max-pages") page_limits.max_connections = n;
  }
  // Tested after the loop so that the order of the options does not matter. Both given or both
  // absent passes; one alone does not.
  if (tls.certificate.empty() != tls.key.empty()) {
    std::fprintf(stderr, "vilppu-meet: --cert and --key go together\n");
    return 64;
  }
  if (!websocket && !tls.certificate.empty()) {
    std::fprintf(stderr,
                 "vilppu-meet: --cert and --key are for the pages: not with --no-websocket\n");
    return 64;
  }
  // Makes each log line go out whole. setvbuf must precede other use of the stream, and it does:
  // every earlier message on stderr returns at once.
  std::setvbuf(stderr, nullptr, _IOLBF, 0);

  // Zeroed flags mean no SA_RESTART, so a signal breaks off a blocking call with EINTR and a
  // waiting loop can look at stop.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
  // Writing to a connection the other end has closed then fails with EPIPE instead of ending the
  // whole server.
  signal(SIGPIPE, SIG_IGN);

  // Every relayed pair holds a socket, every page's connection one too: as many pairs as
  // the descriptors allow beside the pages'.
  const std::uint64_t descriptors = meet::raise_descriptor_limit();
  const std::uint64_t kept = spare_descriptors + (websocket ? page_limits.max_connections : 0);
  // With 2000 page connections kept is 2064, so 1000 pairs need 3064 descriptors; if the system
  // gives 2500, the pairs drop to 436. The comparison before subtracting keeps the unsigned
  // difference from wrapping, and at least one pair is always left. This must precede the Server,
  // which is given limits.
  if (descriptors < kept + limits.max_matches) {
    limits.max_matches = descriptors > kept + 1 ? descriptors - kept : 1;
    log_line("at most " + std::to_string(limits.max_matches) + " relayed pairs: the system gives " +
             std::to_string(descriptors) + " open files");
  }

  try {
    // Each later object is built from earlier ones, and destruction runs in reverse: the server
    // goes first and udp last. Keep this order of declaration.
    meet::UdpWays udp(static_cast<std::uint16_t>(port), first_relay, last_relay);
    std::unique_ptr<meet::WebSocketSide> pages;
    if (websocket)
      pages = std::make_unique<meet::WebSocketSide>(udp.main_port(), tls, page_limits, log_line);
    std::unique_ptr<meet::Ways> both;
    if (pages) both = std::make_unique<meet::Ways>(udp, *pages);
    // Without pages the server sends straight through udp. The cast gives both branches one type,
    // the base the reference needs.
    meet::Outbox& ways = both ? static_cast<meet::Outbox&>(*both) : udp;
    meet::Server server(udp.main_port(), limits, ways, log_line, meet::steady_ms());
    log_line("listening on UDP port " + std::to_string(udp.main_port()) + " (at most " +
             std::to_string(limits.max_hosts) + " hosts, " + std::to_string(limits.max_matches) +
             " relayed pairs, on " +
             (first_relay
                  ? "UDP ports " + std::to_string(first_relay) + "-" + std::to_string(last_relay)
                  : std::string("any free UDP port")) +
             ")");
    if (pages) {
      log_line(std::string("listening for pages on TCP port ") + std::to_string(pages->port()) +
               (pages->tls() ? " (wss://, TLS)" : " (ws://, no TLS)") + " (at most " +
               std::to_string(page_limits.max_connections) + " connections, " +
               std::to_string(page_limits.connections_per_address) + " per address)");
      meet::run(server, udp, *pages, stop);
    } else {
      meet::run(server, udp, stop);
    }
    // Logged inside the try block because the server and pages, whose counts it reads, are
    // destroyed at its end.
    log_line("stopping: " + std::to_string(server.hosts()) + " hosts, " +
             std::to_string(server.matches()) + " relayed pairs let go" +
             (pages ? ", " + std::to_string(pages->connections()) + " pages' connections closed"
                    : std::string()));
  } catch (const meet::TlsError& e) {
    // Handlers are tried in order, so the one for std::exception stays last; placed earlier it
    // would take any error derived from it and hide the statuses 66 and 69.
    log_line(e.what());
    return 66;
  } catch (const meet::SocketError& e) {
    log_line(e.what());
    return 69;
  } catch (const std::exception& e) {
    log_line(e.what());
    return 1;
  }
  return 0;
}
