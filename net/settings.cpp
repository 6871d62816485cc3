// net: the players setting of the host's settings bytes.
#include "net/settings.h"

#include <string>

namespace net {

namespace {

constexpr std::size_t settings = 8;  // one byte each, the players setting sixth
constexpr std::size_t players = 5;
constexpr std::size_t key_codes = 10;  // decimal numbers after the bytes
// The settings of a game that found no file, in the file's order: delay, wins, blocks,
// jump length, jumps.
constexpr std::uint8_t file_defaults[players] = {10, 1, 2, 25, 10};

bool space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f';
}

bool digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

// The next decimal number from `pos` as the reader scans one (spaces, a sign, digits):
// where its sign or first digit is and where it ends, or false when none stands there.
bool next_number(const std::vector<std::uint8_t>& b, std::size_t& pos, std::size_t& first) {
  while (pos < b.size() && space(b[pos])) ++pos;
  first = pos;
  if (pos < b.size() && (b[pos] == '-' || b[pos] == '+')) ++pos;
  if (pos >= b.size() || !digit(b[pos])) return false;
  while (pos < b.size() && digit(b[pos])) ++pos;
  return true;
}

}  // namespace

std::vector<std::uint8_t> with_two_players(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> b;
  for (const std::uint8_t c : bytes) {
    if (c == 26) break;
    if (c != 13) b.push_back(c);
  }
  if (b.size() <= players) {
    // A file that ends before the players setting: the reader would give -1 for it (one
    // player for nobody: the computer does not steer Sulo and the guest's keys do not
    // either). The settings missing before it take the values of a game without a file.
    for (std::size_t i = b.size(); i < players; ++i) b.push_back(file_defaults[i]);
    b.push_back(two_players_value);
    return b;
  }
  b[players] = two_players_value;
  if (b.size() < settings) return b;
  std::size_t pos = settings, first = 0;
  for (std::size_t i = 0; i < key_codes + players; ++i)
    if (!next_number(b, pos, first)) return b;
  if (!next_number(b, pos, first)) return b;
  const std::string value = std::to_string(two_players_value);
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(first),
          b.begin() + static_cast<std::ptrdiff_t>(pos));
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(first), value.begin(), value.end());
  return b;
}

}  // namespace net
