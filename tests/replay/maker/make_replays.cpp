// Makes the committed replays: runs every scripted scenario on the headless host in an
// empty folder and writes its replay into the folder named on the command line.
//   make_replays tests/replay/data
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/headless/work_folder.h"
#include "replay/recorder.h"
#include "tests/replay/scenarios.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_replays FOLDER\n");
    return 64;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  for (const vilppu::replays::Scenario& s : vilppu::replays::all()) {
    const dos::WorkFolder folder;
    dos::HeadlessHost host(s.start_wall_seconds);
    const replay::Recording r = vilppu::replays::record(s, host);
    int rounds = 0;
    for (const auto& e : r.entries)
      rounds += e.kind == dos::stream::Kind::check && e.code <= dos::stream::vilppu_crashed;
    const auto bytes = replay::encode(r);
    const std::string path = (out / (s.name + ".vlr")).string();
    if (!replay::write_atomically(path, bytes)) {
      std::fprintf(stderr, "make_replays: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %d round%s, %zu bytes, %lld ms, status %d (%s)\n", path.c_str(), rounds,
                rounds == 1 ? "" : "s", bytes.size(), static_cast<long long>(r.entries.back().t_ms),
                r.entries.back().x, s.about.c_str());
  }
  return 0;
}
