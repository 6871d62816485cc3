// Decoding the five shipped pictures, and the time from the program's start to its first
// screen and to the menu. The headless host's waits take no time, so these are the
// program's own work: reading the settings, decoding, drawing the text screens.
//
//   build/bench/picture/bench_picture
#include "picture/picture.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/headless/work_folder.h"

namespace {

// A private working folder, with or without the shipped data files.
class Folder {
 public:
  explicit Folder(bool with_files) {
    if (with_files) {
      std::filesystem::copy_file(VILPPU_SHIPPED_DAT, folder_.path() / "vilppu.dat");
      std::filesystem::copy_file(VILPPU_SHIPPED_STORY, folder_.path() / "tarina.dat");
    }
  }

 private:
  dos::WorkFolder folder_;
};

// Opening the file (it is read whole) and decoding its five pictures.
void BM_DecodeShippedPictures(benchmark::State& state) {
  Folder folder(true);
  vilppu::OmaKuva records[5];
  for (auto _ : state) {
    auto file = dos::fopen("vilppu.dat", "r");
    for (auto& record : records) vilppu::lataa(*file, record);
    benchmark::DoNotOptimize(records[4].kuva.get());
  }
  state.SetItemsProcessed(state.iterations() * 5);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size("vilppu.dat")));
}
BENCHMARK(BM_DecodeShippedPictures)->Unit(benchmark::kMillisecond);

struct Stop {};

// The missing-file warning is also copied to standard output, where the report goes;
// it is sent elsewhere while the program runs.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, 1);
      ::close(saved_);
    }
  }

 private:
  int saved_;
};

// From the program's start to the first screen it waits on (the story, after the loading
// line, the settings and pictures 1-4), or on to the menu (past the title and picture 5).
void startup(benchmark::State& state, bool with_files, bool to_menu) {
  Folder folder(with_files);
  QuietStdout quiet;
  for (auto _ : state) {
    vilppu::alkutila();
    dos::HeadlessHost host;
    host.on_wait([&] {
      const bool menu = host.text_row(15).find("Start the game!") != std::string::npos;
      if (!to_menu || menu) throw Stop{};
      if (host.script_empty()) host.key_after(0, 0x3920);
    });
    try {
      dos::run(
          host, [] { vilppu::peli(); }, false);
    } catch (const Stop&) {
    }
  }
  vilppu::alkutila();
}

void BM_StartupToFirstScreen(benchmark::State& state) {
  startup(state, state.range(0) != 0, false);
}
void BM_StartupToMenu(benchmark::State& state) {
  startup(state, state.range(0) != 0, true);
}
BENCHMARK(BM_StartupToFirstScreen)
    ->ArgName("with_files")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToMenu)->ArgName("with_files")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
