// The window tests' fixture: a window under SDL's dummy video driver with a machine
// booted on it, its pixels read back, and events pushed into its queue.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sdl/sdl_host.h"

namespace sdl_test {

class SdlHostTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  // A fresh window (the one before closed first) and a fresh machine on it.
  void open(dos::SdlHost::Path path = dos::SdlHost::Path::automatic, int w = 800, int h = 480) {
    host_.reset();  // one window at a time: each puts back the Ctrl+C handler it found
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    dos::SdlHost::Options options;
    options.window_w = w;  // 800 x 480, wider than 4:3: bars left and right
    options.window_h = h;
    options.path = path;
    options.audio = false;
    host_ = std::make_unique<dos::SdlHost>(options);
    dos::boot(*host_);
  }

  std::vector<std::uint32_t> window_pixels() {
    std::vector<std::uint32_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(host_->read_window(rgb, w, h)) << SDL_GetError();
    return rgb;
  }

  // The pixel the window shows at (x, y), as 0xRRGGBB.
  std::uint32_t window_pixel(int x, int y) {
    std::vector<std::uint32_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(host_->read_window(rgb, w, h)) << SDL_GetError();
    if (x < 0 || y < 0 || x >= w || y >= h) return 0xDEAD;
    return rgb[static_cast<std::size_t>(y * w + x)];
  }

  static std::uint32_t rgb(int colour) {
    const auto& c = dos::standard_colours.at(colour);
    return (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2];
  }

  void push_key(SDL_Scancode sc, Uint16 mod, bool repeat = false, bool up = false) {
    SDL_Event e{};
    e.type = up ? SDL_KEYUP : SDL_KEYDOWN;
    e.key.state = up ? SDL_RELEASED : SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  // A short wait, which takes in what the event queue holds.
  void settle() { host_->wait_until(host_->now_ns() + 3'000'000, false); }

  std::unique_ptr<dos::SdlHost> host_;
};

}  // namespace sdl_test
