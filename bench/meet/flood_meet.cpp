// Floods a running vilppu-meet (its process given by pid) on the loopback address with
// one kind of stranger's question for SECONDS at RATE datagrams a second, and prints what
// the server spent meanwhile: its CPU (of one core) and its memory (largest RSS seen,
// sampled every 100 ms, and at the end), and what came back to the flood (answers and
// their bytes: no answer is longer than its question).
//
//   flood_meet PORT PID MODE [SECONDS [RATE]]      (30 20000)
//
// MODE, each question carrying the cookie its sender's address was given:
//   enrol_one    enrolments under new names, all from one address (127.9.0.1)
//   enrol_many   the same from 2,000 addresses (127.9.0.1 and on)
//   lookup       lookups of names nobody enrolled, from 2,000 addresses
//   relay        relay questions for names with no match, from 2,000 addresses
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "bench/meet/meet_clients.h"

namespace {

using namespace meet_clients;

struct Asker {
  Socket socket;
  SaltAnswer salt;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: flood_meet PORT PID enrol_one|enrol_many|lookup|relay "
                 "[SECONDS [RATE]]\n");
    return 64;
  }
  const int port = std::atoi(argv[1]);
  const pid_t server = static_cast<pid_t>(std::atoi(argv[2]));
  const std::string mode = argv[3];
  const int seconds = argc > 4 ? std::atoi(argv[4]) : 30;
  const int rate = argc > 5 ? std::atoi(argv[5]) : 20'000;
  if (mode != "enrol_one" && mode != "enrol_many" && mode != "lookup" && mode != "relay") {
    std::fprintf(stderr, "flood_meet: unknown mode '%s'\n", mode.c_str());
    return 64;
  }
  server_at.sin_family = AF_INET;
  server_at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server_at.sin_port = htons(static_cast<std::uint16_t>(port));

  // Each sender's cookie first, as a stranger who can receive at its address gets one.
  const int senders = mode == "enrol_one" ? 1 : 2'000;
  std::vector<Asker> askers;
  askers.reserve(static_cast<std::size_t>(senders));
  for (int i = 0; i < senders; ++i) {
    Socket s(loopback(500'000 + i));
    const auto salt = ask(s, encode_salt_ask(), [](const auto& a) { return decode_salt(a); });
    if (!salt) {
      std::fprintf(stderr, "flood_meet: no salt for sender %d\n", i);
      return 69;
    }
    askers.push_back({std::move(s), *salt});
  }

  std::mt19937_64 rng(36);
  const double cpu_before = cpu_seconds(server);
  const long rss_before = rss_kib(server);
  long rss_most = rss_before;
  std::uint64_t sent = 0, sent_bytes = 0, answers = 0, answer_bytes = 0;
  const std::int64_t start = now_ns(),
                     end = start + static_cast<std::int64_t>(seconds) * 1'000'000'000;
  std::int64_t next_sample = start;
  std::size_t turn = 0;
  std::uint8_t b[2048];
  for (std::int64_t t = start; t < end; t = now_ns()) {
    // As many as are due by now, then a breath.
    const auto due = static_cast<std::uint64_t>(static_cast<double>(t - start) / 1e9 * rate);
    while (sent < due) {
      Asker& a = askers[turn++ % askers.size()];
      Owner owner{};
      for (auto& x : owner) x = static_cast<std::uint8_t>(rng());
      std::vector<std::uint8_t> q;
      if (mode == "enrol_one" || mode == "enrol_many") {
        Enrol e;
        e.cookie = a.salt.cookie;
        e.epoch = a.salt.epoch;
        e.name = random_name(rng);
        e.owner = owner;
        q = encode(e);
      } else if (mode == "lookup") {
        q = encode(Lookup{a.salt.cookie, a.salt.epoch, random_name(rng)});
      } else {
        q = encode(RelayAsk{a.salt.cookie, a.salt.epoch, random_name(rng), {}});
      }
      a.socket.to(server_at, q);
      ++sent;
      sent_bytes += q.size();
      for (ssize_t n; (n = ::recv(a.socket.fd, b, sizeof b, MSG_DONTWAIT)) > 0;) {
        ++answers;
        answer_bytes += static_cast<std::uint64_t>(n);
      }
    }
    if (t >= next_sample) {
      next_sample += 100'000'000;
      rss_most = std::max(rss_most, rss_kib(server));
    }
    ::usleep(500);
  }
  for (Asker& a : askers)
    for (ssize_t n; (n = ::recv(a.socket.fd, b, sizeof b, MSG_DONTWAIT)) > 0;) {
      ++answers;
      answer_bytes += static_cast<std::uint64_t>(n);
    }
  const double window = static_cast<double>(now_ns() - start) / 1e9;
  const double cpu = cpu_seconds(server) - cpu_before;
  std::printf(
      "%s from %d addresses: %llu datagrams (%.0f a second, %.1f KB/s) in %.1f s; %llu "
      "answers (%.1f KB); server CPU %.1f%% of one core, memory %ld KiB before, at most "
      "%ld KiB, %ld KiB after\n",
      mode.c_str(), senders, static_cast<unsigned long long>(sent),
      static_cast<double>(sent) / window, static_cast<double>(sent_bytes) / window / 1000, window,
      static_cast<unsigned long long>(answers), static_cast<double>(answer_bytes) / 1000,
      100.0 * cpu / window, rss_before, rss_most, rss_kib(server));
  return 0;
}
