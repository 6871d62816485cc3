// platform/sdl: the PC speaker on the sound card, a square wave without clicks.
#pragma once

#include <SDL.h>

#include <atomic>

namespace dos {

class SdlSpeaker {
 public:
  // Opens the default audio device; without one the speaker stays silent.
  SdlSpeaker();
  ~SdlSpeaker();
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  void tone(int hz) { target_hz_.store(hz > 0 ? hz : 0, std::memory_order_relaxed); }
  bool open() const { return device_ != 0; }

  // Fills `count` samples at `rate_hz` (the audio callback; public for measuring).
  void generate(float* out, int count);
  void set_rate(int rate_hz);

 private:
  static void callback(void* self, Uint8* stream, int len_bytes);

  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
  std::atomic<int> target_hz_{0};
  // Generator state, touched only by the audio thread.
  int rate_hz_ = 48000;
  int playing_hz_ = 0;
  double phase_ = 0.0;  // 0 .. 1 within one period
  float gain_ = 0.0f;   // ramps 0 .. 1 so that starts, stops and changes never click
  float ramp_step_ = 1.0f;
  float smooth_ = 0.0f;  // one-pole low-pass state: softens what is left above the band
};

}  // namespace dos
