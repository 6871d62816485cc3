// platform/sdl: drawing the emulated screen into the window.
//
// Every mode is shown 4:3, centred and letterboxed, blown up by whole multiples and then
// smoothed to the window (sdl_scale.h). Without a GPU the window's own surface is drawn
// here on the processor: only the rectangles that changed are computed and sent to the
// window system. With a GPU an accelerated renderer does the scaling: the frame goes into
// a streaming texture (the rows that changed), is blown up into a sharp texture and that
// is smoothed to the window.
#include <algorithm>

#include "platform/sdl/sdl_damage.h"
#include "platform/sdl/sdl_host_impl.h"
#include "platform/sdl/sdl_scale.h"

namespace dos {

namespace {

// ---- Without a GPU: the window's surface.

class SurfaceDrawing final : public WindowDrawing {
 public:
  explicit SurfaceDrawing(SDL_Window* window) : window_(window) {}

  bool changed() override { return lost_ || damage_.collect(); }
  void lost() override { lost_ = true; }
  const char* name() const override { return "window surface"; }

  bool present() override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    bool all = false;
    const std::vector<Rect> rects = damage_.take(all);
    if (surface->w != surface_w_ || surface->h != surface_h_) all = true;
    if (lost_) all = true;
    if (all) {
      render(frame_);
      draw_whole(surface);
      lost_ = false;
      return true;
    }
    if (rects.empty()) return false;
    updates_.clear();
    for (const Rect& r : rects) {
      render_part(frame_, r.x, r.y, r.w, r.h);
      const Rect out = scaler_.covering(r);
      if (out.w <= 0 || out.h <= 0) continue;
      draw(surface, out);
      updates_.push_back({shown_.x + out.x, shown_.y + out.y, out.w, out.h});
    }
    if (updates_.empty()) return false;
    SDL_UpdateWindowSurfaceRects(window_, updates_.data(), static_cast<int>(updates_.size()));
    return true;
  }

  bool read(std::vector<std::uint32_t>& rgb, int& w, int& h) override {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s) return false;
    w = s->w;
    h = s->h;
    rgb.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    if (SDL_ConvertPixels(w, h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_ARGB8888,
                          rgb.data(), w * 4) != 0)
      return false;
    for (std::uint32_t& p : rgb) p &= 0xFFFFFFu;
    return true;
  }

 private:
  void draw_whole(SDL_Surface* surface) {
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    shown_ = fit_4_3(surface->w, surface->h);
    scaler_.configure(frame_.width, frame_.height, shown_.w, shown_.h);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (shown_.w > 0 && shown_.h > 0) draw(surface, {0, 0, shown_.w, shown_.h});
    SDL_UpdateWindowSurface(window_);
  }

  // Scales the output rectangle `out` of the shown picture into the surface.
  void draw(SDL_Surface* surface, Rect out) {
    const int x = shown_.x + out.x, y = shown_.y + out.y;
    auto* base = static_cast<std::uint8_t*>(surface->pixels) +
                 static_cast<std::ptrdiff_t>(y) * surface->pitch + x * 4;
    const Uint32 format = surface->format->format;
    if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
      scaler_.scale(frame_.argb.data(), frame_.width, out, reinterpret_cast<std::uint32_t*>(base),
                    surface->pitch / 4);
      return;
    }
    // Any other window format: through a staging row block, converted by SDL.
    staging_.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h));
    scaler_.scale(frame_.argb.data(), frame_.width, out, staging_.data(), out.w);
    base = static_cast<std::uint8_t*>(surface->pixels) +
           static_cast<std::ptrdiff_t>(y) * surface->pitch + x * surface->format->BytesPerPixel;
    SDL_ConvertPixels(out.w, out.h, SDL_PIXELFORMAT_ARGB8888, staging_.data(), out.w * 4, format,
                      base, surface->pitch);
  }

  SDL_Window* window_;
  ScreenDamage damage_;
  SharpScaler scaler_;
  Frame frame_;
  Rect shown_;
  int surface_w_ = -1, surface_h_ = -1;
  bool lost_ = true;
  std::vector<SDL_Rect> updates_;
  std::vector<std::uint32_t> staging_;
};

// ---- With a GPU: an accelerated renderer.

struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

DirtyRows merge(DirtyRows a, DirtyRows b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.first, b.first), std::max(a.last, b.last)};
}

class RendererDrawing final : public WindowDrawing {
 public:
  explicit RendererDrawing(RendererPtr renderer) : renderer_(std::move(renderer)) {
    targets_ = SDL_RenderTargetSupported(renderer_.get()) == SDL_TRUE;
  }

  bool changed() override {
    pending_ = merge(pending_, take_dirty_rows());
    return !pending_.empty() || recompose_ || !have_frame_ || screen().mode != mode_;
  }
  void lost() override {
    recompose_ = true;
    // Texture contents may be gone (a lost device): build everything again.
    sharp_.reset();
    have_frame_ = false;
  }
  const char* name() const override { return "renderer"; }

  bool read(std::vector<std::uint32_t>& rgb, int& w, int& h) override {
    if (SDL_GetRendererOutputSize(renderer_.get(), &w, &h) != 0) return false;
    rgb.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, rgb.data(),
                             w * 4) != 0)
      return false;
    for (std::uint32_t& p : rgb) p &= 0xFFFFFFu;
    return true;
  }

  bool present() override {
    const ScreenView view = screen();
    const bool full = !have_frame_ || view.mode != mode_;
    const DirtyRows rows = merge(pending_, take_dirty_rows());
    pending_ = {};
    if (!full && rows.empty() && !recompose_) return false;

    // Pixel rows of the frame that went up into the texture.
    int up_first = 0, up_last = 0;
    if (full || !rows.empty()) {
      if (full) {
        render(frame_);
      } else {
        render(frame_, rows);
      }
      mode_ = view.mode;
      have_frame_ = true;
      const Size size{frame_.width, frame_.height};
      bool whole = full;
      if (!stream_ || !(stream_size_ == size)) {
        stream_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, size.w, size.h));
        if (!stream_) return false;
        SDL_SetTextureScaleMode(stream_.get(),
                                targets_ ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        stream_size_ = size;
        whole = true;
      }
      // Text rows are 16 pixel rows high; the graphics modes count pixel rows.
      const int unit = mode_ == VideoMode::text ? size.h / text_rows : 1;
      const int y0 = whole ? 0 : std::clamp(rows.first * unit, 0, size.h);
      const int y1 = whole ? size.h : std::clamp(rows.last * unit, 0, size.h);
      if (y1 > y0) {
        const SDL_Rect r{0, y0, size.w, y1 - y0};
        SDL_UpdateTexture(stream_.get(), &r,
                          frame_.argb.data() + static_cast<std::size_t>(y0) * size.w, size.w * 4);
        up_first = y0;
        up_last = y1;
      }
    }
    if (!stream_) return false;
    compose(up_first, up_last);
    recompose_ = false;
    return true;
  }

 private:
  void compose(int first_row, int last_row) {
    SDL_Renderer* r = renderer_.get();
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(r, &ow, &oh);
    const Rect shown = fit_4_3(ow, oh);
    const SDL_Rect dst{shown.x, shown.y, shown.w, shown.h};
    SDL_Texture* source = stream_.get();
    if (targets_) {
      const Size want = sharp_size(stream_size_, shown);
      if (!sharp_ || !(sharp_size_ == want)) {
        sharp_.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       want.w, want.h));
        if (sharp_) SDL_SetTextureScaleMode(sharp_.get(), SDL_ScaleModeLinear);
        sharp_size_ = want;
        refresh_sharp_ = true;
      }
      if (sharp_) {
        // Blow up only the rows that changed; the rest of the sharp picture stays.
        if (refresh_sharp_) {
          first_row = 0;
          last_row = stream_size_.h;
        }
        if (last_row > first_row) {
          const int ky = want.h / stream_size_.h;
          const SDL_Rect from{0, first_row, stream_size_.w, last_row - first_row};
          const SDL_Rect to{0, first_row * ky, want.w, (last_row - first_row) * ky};
          SDL_SetRenderTarget(r, sharp_.get());
          SDL_RenderCopy(r, stream_.get(), &from, &to);
          SDL_SetRenderTarget(r, nullptr);
          refresh_sharp_ = false;
        }
        source = sharp_.get();
      }
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_RenderCopy(r, source, nullptr, &dst);
    SDL_RenderPresent(r);
  }

  RendererPtr renderer_;
  TexturePtr stream_, sharp_;
  Size stream_size_, sharp_size_;
  bool targets_ = false;
  Frame frame_;
  bool have_frame_ = false;
  VideoMode mode_ = VideoMode::text;
  DirtyRows pending_;
  bool recompose_ = true;
  bool refresh_sharp_ = true;
};

}  // namespace

std::unique_ptr<WindowDrawing> make_surface_drawing(SDL_Window* window) {
  return std::make_unique<SurfaceDrawing>(window);
}

std::unique_ptr<WindowDrawing> make_renderer_drawing(SDL_Window* window) {
  RendererPtr r(
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE));
  if (!r) r.reset(SDL_CreateRenderer(window, -1, 0));
  if (!r) return nullptr;
  return std::make_unique<RendererDrawing>(std::move(r));
}

}  // namespace dos
