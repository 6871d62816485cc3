// app: the network's ways of finding a partner.
#include "app/net_ways.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "net/enet_link.h"
#include "net/join_code.h"

namespace vilppu::app {

namespace {

// Settles how a match finds its partner, from the command line, the environment and a settings
// file, and turns names and interfaces into IPv4 endpoints. net_ways fills a NetWays from the
// strongest source down and hands it to read_net_settings last, which adds to it without
// overriding a server already named. The address functions stand apart from that and keep no state
// between calls.
std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

// Faults are gathered rather than ending the reading, so one bad line costs only itself. At most
// 1000 lines are read.
std::vector<std::string> read_net_settings(const std::string& text, NetWays& ways) {
  std::vector<std::string> faults;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool meet_set = false, upnp_set = false;
  while (std::getline(in, line) && number < 1000) {
    ++number;
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : trimmed(line.substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : trimmed(line.substr(eq + 1));
    const std::string where = std::string(net_settings_file) + " line " + std::to_string(number);
    // A second meet line counts as a fault even when the first lost to the option or the
    // environment, because meet_set is raised either way.
    if (key == "meet" && !value.empty() && !meet_set) {
      meet_set = true;
      if (!ways.meet) ways.meet = value;
    } else if (key == "upnp" && (value == "no" || value == "yes") && !upnp_set) {
      upnp_set = true;
      // The file can only turn the mapping off: "upnp = yes" is accepted but does not undo
      // --no-upnp.
      if (value == "no") ways.upnp = false;
    } else {
      faults.push_back(where + ": not a setting (meet = HOST[:PORT] or upnp = no), left out");
    }
  }
  return faults;
}

NetWays net_ways(std::optional<std::string> meet_option, bool no_upnp) {
  NetWays ways;
  ways.meet = std::move(meet_option);
  ways.upnp = !no_upnp;
  // An empty VILPPU_MEET counts as unset, so the file may still name the server.
  if (!ways.meet) {
    if (const char* env = std::getenv("VILPPU_MEET"); env && *env) ways.meet = std::string(env);
  }
  std::ifstream file(net_settings_file, std::ios::binary);
  if (file) {
    std::string text(8192, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cut to the bytes really read, or the rest of the buffer's zeros would reach the parser as
    // text.
    text.resize(static_cast<std::size_t>(file.gcount()));
    for (const std::string& f : read_net_settings(text, ways))
      std::fprintf(stderr, "vilppu: %s\n", f.c_str());
  }
  return ways;
}

std::optional<meet::Endpoint> resolve_meeting_server(const std::string& text, std::string& why) {
  std::string name;
  std::uint16_t port = 0;
  if (!net::split_address(text, name, port)) {
    why = "not a meeting server's address (HOST or HOST:PORT): " + text;
    return std::nullopt;
  }
  // Without a colon in the text, the meeting server's own default replaces whatever port
  // split_address gave.
  if (text.rfind(':') == std::string::npos) port = meet::default_port;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) {
    why = "no such meeting server: " + name;
    return std::nullopt;
  }
  meet::Endpoint e;
  // The address stays in network byte order, as sockaddr_in holds it, while the port is stored
  // without conversion.
  e.ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  e.port = port;
  ::freeaddrinfo(found);
  return e;
}

std::vector<meet::Endpoint> local_addresses(std::uint16_t port) {
  std::vector<meet::Endpoint> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i && out.size() < meet::most_local_addresses; i = i->ifa_next) {
    // An interface can be listed without an address, so the null test must come before the family
    // is read.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    meet::Endpoint e;
    e.ip = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    e.port = port;
    out.push_back(e);
  }
  ::freeifaddrs(list);
  return out;
}

bool is_code_alone(const std::string& text) {
  if (text.size() != 9 || text[4] != '-') return false;
  // The cast matters: isalpha is undefined for a negative char, which a byte above 127 may be.
  // "localhost" also has nine characters, but fails earlier for want of a dash at index 4.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != 4 && !std::isalpha(static_cast<unsigned char>(text[i]))) return false;
  return net::parse_join_code(text).has_value();
}

}  // namespace vilppu::app
