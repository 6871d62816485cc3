// platform/sdl: the PC speaker on the sound card.
//
// A band-limited square wave (each edge corrected with a polynomial step, so that an
// 8000 Hz tone does not fold back into harsh lower tones) at a moderate volume. The
// amplitude ramps over 2 ms whenever the tone starts, stops or changes pitch.
#include "platform/sdl/sdl_speaker.h"

#include <algorithm>
#include <cmath>

#include "platform/sdl/quiet_stderr.h"

namespace dos {

namespace {

constexpr float volume = 0.18f;
constexpr double ramp_seconds = 0.002;

// Correction of a unit step at phase 0 for a wave sampled with phase increment dt.
double poly_blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

SdlSpeaker::SdlSpeaker() {
  const QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  subsystem_ = true;
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 512;  // about 11 ms: short enough for 50 ms beeps
  want.callback = &SdlSpeaker::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) return;
  set_rate(have.freq);
  SDL_PauseAudioDevice(device_, 0);
}

SdlSpeaker::~SdlSpeaker() {
  const QuietStderr quiet;
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlSpeaker::set_rate(int rate_hz) {
  rate_hz_ = rate_hz > 0 ? rate_hz : 48000;
  ramp_step_ = static_cast<float>(1.0 / (ramp_seconds * rate_hz_));
}

void SdlSpeaker::callback(void* self, Uint8* stream, int len_bytes) {
  static_cast<SdlSpeaker*>(self)->generate(reinterpret_cast<float*>(stream),
                                           len_bytes / static_cast<int>(sizeof(float)));
}

void SdlSpeaker::generate(float* out, int count) {
  const int want_hz = target_hz_.load(std::memory_order_relaxed);
  if (want_hz == 0 && playing_hz_ == 0 && std::abs(smooth_) < 1e-6f) {
    // Silence, and the last tone has died away.
    smooth_ = 0.0f;
    std::fill(out, out + count, 0.0f);
    return;
  }
  // Low-pass a little above the highest tone the game plays.
  const float alpha =
      static_cast<float>(1.0 - std::exp(-2.0 * 3.14159265358979 * 12000.0 / rate_hz_));
  for (int i = 0; i < count; ++i) {
    if (want_hz != playing_hz_) {
      // Fade out the old tone first; the new one starts from silence at phase 0.
      gain_ -= ramp_step_;
      if (gain_ <= 0.0f) {
        gain_ = 0.0f;
        playing_hz_ = want_hz;
        phase_ = 0.0;
      }
    } else if (playing_hz_ > 0) {
      gain_ = std::min(1.0f, gain_ + ramp_step_);
    }
    float sample = 0.0f;
    if (playing_hz_ > 0) {
      // Above half the sample rate a square wave cannot be played; fold it to the top.
      const double dt = std::min(static_cast<double>(playing_hz_) / rate_hz_, 0.5);
      double v = phase_ < 0.5 ? 1.0 : -1.0;
      v += poly_blep(phase_, dt);
      v -= poly_blep(std::fmod(phase_ + 0.5, 1.0), dt);
      sample = static_cast<float>(v);
      phase_ += dt;
      if (phase_ >= 1.0) phase_ -= 1.0;
    }
    smooth_ += alpha * (sample * gain_ * volume - smooth_);
    out[i] = smooth_;
  }
}

}  // namespace dos
