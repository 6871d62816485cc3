// What the worst replay files cost the checker: files made to make it work as long as the
// reader lets them, and the largest files there are. Prints how long each takes to verify
// (or to be refused) and what the whole process held at its peak, and writes the files
// into FOLDER so that `vilppu --verify` can be measured on them too:
//   measure_replay_bounds FOLDER
//   /usr/bin/time -v build/app/vilppu --dir EMPTY --verify FOLDER/quits_64mib.vlr
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/work_folder.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "tests/replay/scenarios.h"

namespace {

using dos::stream::Entry;
using dos::stream::Kind;
using namespace vilppu::replays;

Entry entry(Kind kind, std::uint64_t at, std::int64_t t_ms, std::uint16_t code = 0) {
  Entry e;
  e.kind = kind;
  e.at = at;
  e.t_ms = t_ms;
  e.code = code;
  return e;
}

// A file of this version that ends at query `at`, `t_ms` into the run, with `clocks` clock
// entries (one a second) before it.
replay::Recording ending_at(int version, std::uint64_t at, std::int64_t t_ms, int clocks) {
  replay::Recording r;
  r.header.version = version;
  r.header.game_version = replay::game_version();
  r.entries.push_back(entry(Kind::key, 1, 0, key::space));  // the warning screen
  r.entries.push_back(entry(Kind::key, 2, 0, key::space));  // the story
  for (int i = 0; i < clocks; ++i) {
    r.entries.push_back(
        entry(Kind::clock, 3 + static_cast<std::uint64_t>(i) * (at / (clocks + 1)), i * 1000));
    r.entries.back().value = 1000 + static_cast<std::uint64_t>(i);
  }
  if (version >= 2) r.entries.push_back(entry(Kind::check, at, t_ms, dos::stream::run_end));
  Entry end = entry(Kind::end, at, t_ms);
  r.entries.push_back(end);
  return r;
}

// The largest file of one kind of entry, all at the first query: three bytes an entry (a
// key from the recent list, a quit), four for the clock.
replay::Recording flood(Kind kind, std::uint16_t code) {
  replay::Recording r;
  r.header.game_version = replay::game_version();
  const std::size_t n = (replay::largest_file - 64) / (kind == Kind::clock ? 4 : 3);
  r.entries.reserve(n + 2);
  for (std::size_t i = 0; i < n; ++i) {
    r.entries.push_back(entry(kind, 1, 0, code));
    r.entries.back().value = i;  // a clock entry: a second more each time
  }
  r.entries.push_back(entry(Kind::check, 1, 0, dos::stream::run_end));
  r.entries.push_back(entry(Kind::end, 1, 0));
  return r;
}

// Two players at the shortest rounds the keys can make: Vilppu's four keys in turn every
// 7 ms turn it back into its own body, a Space every 30 ms passes each round's end.
Scenario rapid_rounds(std::int64_t minutes) {
  Scenario s = starting("rapid rounds", "the shortest rounds, two players, 33 wins");
  s.settings = std::string{1, 33, 4, 25, 10, 1, 1, 20} +
               "\n18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";
  std::int64_t t = 400;
  menu_to(s, t, 1, 9);
  s.keys.emplace_back(t += 60, key::enter);
  const std::int64_t end = minutes * 60'000;
  const std::uint16_t vilppu[] = {key::right, key::down, key::left, key::up};
  int i = 0;
  for (std::int64_t at = 3000; at < end; at += 7, ++i) s.keys.emplace_back(at, vilppu[i % 4]);
  s.clicking = {{3000, end}};
  s.click_ms = 30;
  s.quit_at = end + 1000;  // the close button
  return s;
}

// Two keys in turn in the menu, one at every query.
replay::Recording menu_keys(std::uint64_t queries, std::uint16_t one, std::uint16_t other) {
  replay::Recording r;
  r.header.game_version = replay::game_version();
  r.entries.push_back(entry(Kind::key, 1, 0, key::space));  // the warning screen
  r.entries.push_back(entry(Kind::key, 2, 0, key::space));  // the story
  for (std::uint64_t at = 3; at + 1 < queries; ++at)
    r.entries.push_back(
        entry(Kind::key, at, static_cast<std::int64_t>(at / 64), at % 2 ? one : other));
  r.entries.push_back(
      entry(Kind::check, queries, static_cast<std::int64_t>(queries / 64), dos::stream::run_end));
  r.entries.push_back(entry(Kind::end, queries, static_cast<std::int64_t>(queries / 64)));
  return r;
}

double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double verify_file(const std::string& what, const std::filesystem::path& path) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = replay::verify(path.string(), out, err);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char line[512] = "";
  std::rewind(status == 0 ? out : err);
  if (!std::fgets(line, sizeof line, status == 0 ? out : err)) line[0] = 0;
  std::fclose(out);
  std::fclose(err);
  std::printf("%s: %ju bytes, verified in %.2f s, status %d: %s", what.c_str(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(path)), seconds, status, line);
  std::fflush(stdout);
  return seconds;
}

void write(const std::filesystem::path& path, const replay::Recording& r) {
  if (!replay::write_atomically(path.string(), replay::encode(r)))
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: measure_replay_bounds FOLDER\n");
    return 64;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(out);
  const dos::WorkFolder folder;  // an empty game folder: no data files

  // The file that once kept the checker busy for weeks: an end at a position its claimed
  // time allowed.
  write(out / "claims_35_years.vlr", ending_at(1, (1ull << 20) + 64 * (1ull << 40), 1ll << 40, 0));
  verify_file("an old file claiming 35 years", out / "claims_35_years.vlr");

  // As long as a file may make its run: in the menu all the time.
  const std::uint64_t most = replay::most_queries;
  write(out / "longest_v1.vlr", ending_at(1, most, static_cast<std::int64_t>(most / 64), 0));
  verify_file("an old file of the most queries, in the menu", out / "longest_v1.vlr");
  const int clocks =
      static_cast<int>((most - replay::free_queries) / replay::queries_per_entry + 1);
  write(out / "longest_v2.vlr", ending_at(2, most, static_cast<std::int64_t>(most / 64), clocks));
  verify_file("a file of the most queries, in the menu", out / "longest_v2.vlr");
  write(out / "small_v2.vlr", ending_at(2, most, static_cast<std::int64_t>(most / 64), 1));
  verify_file("a small file claiming the most queries", out / "small_v2.vlr");

  // A key at every query of the menu, as many as a run may make: the cursor up and down,
  // a value changed to and fro.
  write(out / "menu_up_down.vlr", menu_keys(replay::most_inputs, key::down, key::up));
  verify_file("Down and Up at every query in the menu", out / "menu_up_down.vlr");
  const std::uint64_t inputs = replay::most_inputs;
  write(out / "menu_right_left.vlr", menu_keys(inputs, key::right, key::left));
  verify_file("Right and Left at every query in the menu", out / "menu_right_left.vlr");
  write(out / "menu_up_down_more.vlr", menu_keys(most, key::down, key::up));
  verify_file("Down and Up at every query in the menu, too many", out / "menu_up_down_more.vlr");

  // The shortest rounds, recorded: what a query costs where rounds end fastest.
  {
    const Scenario s = rapid_rounds(2);
    dos::HeadlessHost host(s.start_wall_seconds);
    host.set_starve_after_ms(24LL * 3600 * 1000);
    const replay::Recording r = record(s, host);
    write(out / "rapid_rounds.vlr", r);
    int rounds = 0;
    std::int64_t last_round_ms = 0;
    for (const Entry& e : r.entries)
      if (e.kind == Kind::check && e.code <= dos::stream::vilppu_crashed) {
        ++rounds;
        last_round_ms = e.t_ms;
      }
    std::printf("rapid rounds: the last round ends %.1f s into the run of %.1f s\n",
                static_cast<double>(last_round_ms) / 1000.0,
                static_cast<double>(r.entries.back().t_ms) / 1000.0);
    const double seconds = verify_file("rapid rounds", out / "rapid_rounds.vlr");
    std::printf("  %d rounds in %ju queries: %.2f ms a round; %ju rounds at most: %.1f s\n", rounds,
                static_cast<std::uintmax_t>(r.entries.back().at), 1000.0 * seconds / rounds,
                static_cast<std::uintmax_t>(replay::most_rounds),
                seconds / rounds * static_cast<double>(replay::most_rounds));
  }

  // Matches begun from the menu and left by Esc at once, with the most blocks a settings
  // file can ask for: each costs a set-up of the field (the field cleared, 255 blocks drawn)
  // and holds a few entries. The checker stops such a run at its bound of set-ups; an old
  // file, which holds no check of a match left, the same way.
  {
    Scenario s = begun_and_left(10'000);
    s.settings = std::string{10, 1, static_cast<char>(255), 25, 10, 1, 1, 20} +
                 "\n18432 20480 19200 19712 7181 4471 11640 7777 8292 3849";
    dos::HeadlessHost host(s.start_wall_seconds);
    host.set_starve_after_ms(24LL * 3600 * 1000);
    const auto start = std::chrono::steady_clock::now();
    replay::Recording r = record(s, host);
    std::printf("begun and left: 10,000 matches recorded in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    write(out / "begun_and_left.vlr", r);
    verify_file("10,000 matches begun and left at once, 255 blocks", out / "begun_and_left.vlr");
    replay::Recording old = r;
    old.header.version = 1;
    std::erase_if(old.entries, [](const Entry& e) {
      return e.kind == Kind::check && e.code >= dos::stream::run_end;
    });
    for (Entry& e : old.entries) e.game_ms = 0, e.seen = 0, e.settings = 0;
    write(out / "begun_and_left_v1.vlr", old);
    verify_file("the same as an old file (no check of a match left)",
                out / "begun_and_left_v1.vlr");
    // Within the bound: nearly as many matches as the checker plays through, with the
    // settings' two blocks (two set-ups a match and a round block now and then).
    Scenario within = begun_and_left(3800);
    dos::HeadlessHost again(within.start_wall_seconds);
    again.set_starve_after_ms(24LL * 3600 * 1000);
    write(out / "begun_and_left_most.vlr", record(within, again));
    verify_file("3,800 matches begun and left, 2 blocks: within the bound",
                out / "begun_and_left_most.vlr");
  }

  // The largest files: the most entries there can be.
  write(out / "quits_64mib.vlr", flood(Kind::quit, 0));
  verify_file("64 MiB of quit entries", out / "quits_64mib.vlr");
  write(out / "keys_64mib.vlr", flood(Kind::key, key::down));
  verify_file("64 MiB of key entries", out / "keys_64mib.vlr");
  // Entries that are no input: a file the reader takes, and the checker plays.
  write(out / "clocks_64mib.vlr", flood(Kind::clock, 0));
  verify_file("64 MiB of clock entries", out / "clocks_64mib.vlr");
  std::printf("peak memory of this process: %.0f MB\n", peak_mb());
  return 0;
}
