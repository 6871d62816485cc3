// fontconv: reads a PSF console font (version 1 or 2, optionally gzip-compressed) with a
// Unicode table and writes a C++ table of the 256 code page 437 glyphs, each byte of code
// page 437 looked up through the Unicode character it shows on a PC screen.
//
//   fontconv <height> <table name> <out.cpp> <font.psf[.gz]> [<fallback font> ...]
//
// The glyphs must be 8 pixels wide and <height> rows high. Only a font's own glyph of a
// character counts: a PSF Unicode table lists, after the character a glyph was drawn for,
// the characters the font merely lets it stand in for (the single-line box pieces for the
// double ones, the arrows for the solid triangles), and those stand-ins are refused. A
// character that the first font has no glyph of its own for is taken from the first
// fallback font that has one; the two pointer triangles, which no font has under their
// own names, may show the solid triangles' glyphs. A fallback font written as half:<font>
// has glyphs twice as tall, which are halved (each pair of rows joined) -- for the few characters
// that no 8x8 font has.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

struct Font {
  int width = 0, height = 0;
  std::size_t glyph_bytes = 0;
  std::vector<std::vector<std::uint8_t>> glyphs;
  // The glyph drawn for a character: the one whose Unicode list starts with it. The later
  // entries of a list are approximations (a single-line corner for a double one) and are
  // left out.
  std::map<char32_t, std::size_t> by_unicode;
};

std::vector<std::uint8_t> read_all(const char* path) {
  std::vector<std::uint8_t> out;
  gzFile f = gzopen(path, "rb");
  if (!f) return out;
  std::uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return out;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

bool parse(const std::vector<std::uint8_t>& d, Font& font) {
  std::size_t count = 0, offset = 0;
  bool has_table = false;
  int version = 0;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    version = 1;
    count = (d[2] & 0x01) ? 512 : 256;
    has_table = (d[2] & 0x06) != 0;
    font.width = 8;
    font.height = d[3];
    font.glyph_bytes = d[3];
    offset = 4;
  } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
    version = 2;
    offset = le32(d, 8);
    has_table = (le32(d, 12) & 1) != 0;
    count = le32(d, 16);
    font.glyph_bytes = le32(d, 20);
    font.height = static_cast<int>(le32(d, 24));
    font.width = static_cast<int>(le32(d, 28));
  } else {
    return false;
  }
  if (offset + count * font.glyph_bytes > d.size()) return false;
  for (std::size_t g = 0; g < count; ++g) {
    const auto* p = d.data() + offset + g * font.glyph_bytes;
    font.glyphs.emplace_back(p, p + font.glyph_bytes);
  }
  if (!has_table) return false;
  std::size_t at = offset + count * font.glyph_bytes;
  for (std::size_t g = 0; g < count && at < d.size(); ++g) {
    bool in_sequence = false;  // combining sequences do not name a single character
    bool first = true;         // only the head of the list is the glyph's own character
    const auto own = [&](char32_t u) {
      if (!in_sequence && first) font.by_unicode.emplace(u, g);
      first = false;
    };
    if (version == 1) {
      while (at + 1 < d.size()) {
        const char32_t u = d[at] | d[at + 1] << 8;
        at += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) {
          in_sequence = true;
          continue;
        }
        own(u);
      }
    } else {
      while (at < d.size()) {
        const std::uint8_t b = d[at];
        if (b == 0xFF) {
          ++at;
          break;
        }
        if (b == 0xFE) {
          in_sequence = true;
          ++at;
          continue;
        }
        // One UTF-8 character.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t u = extra == 0 ? b : b & (0x3F >> extra);
        ++at;
        for (; extra > 0 && at < d.size(); --extra, ++at) u = u << 6 | (d[at] & 0x3F);
        own(u);
      }
    }
  }
  return true;
}

// Code page 437 shows its bytes 0x10 and 0x11 as solid triangles, which Unicode names
// "pointers"; a font that has no pointer glyph of its own may show the solid triangle's.
char32_t twin(char32_t u) {
  switch (u) {
    case 0x25BA:
      return 0x25B6;  // black right-pointing pointer: black right-pointing triangle
    case 0x25C4:
      return 0x25C0;  // black left-pointing pointer: black left-pointing triangle
    default:
      return u;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(
        stderr,
        "usage: fontconv <height> <table name> <out.cpp> <font.psf[.gz]> [<fallback> ...]\n");
    return 2;
  }
  const int height = std::atoi(argv[1]);
  const std::string name = argv[2];
  const char* out_path = argv[3];
  std::vector<Font> fonts;
  std::vector<std::string> names;
  for (int a = 4; a < argc; ++a) {
    std::string path = argv[a];
    const bool half = path.rfind("half:", 0) == 0;
    if (half) path.erase(0, 5);
    Font font;
    if (!parse(read_all(path.c_str()), font)) {
      std::fprintf(stderr, "fontconv: %s is not a PSF font with a Unicode table\n", path.c_str());
      return 1;
    }
    const int want_height = half ? 2 * height : height;
    if (font.width != 8 || font.height != want_height) {
      std::fprintf(stderr, "fontconv: %s has %dx%d glyphs, not 8x%d\n", path.c_str(), font.width,
                   font.height, want_height);
      return 1;
    }
    if (half) {
      for (auto& g : font.glyphs) {
        std::vector<std::uint8_t> h(static_cast<std::size_t>(height));
        for (std::size_t r = 0; r < h.size(); ++r) h[r] = g[2 * r] | g[2 * r + 1];
        g = std::move(h);
      }
      font.height = height;
    }
    fonts.push_back(std::move(font));
    std::string base = path;
    if (const auto slash = base.rfind('/'); slash != std::string::npos) base.erase(0, slash + 1);
    names.push_back(half ? "half:" + base : base);
  }
  std::FILE* out = std::fopen(out_path, "w");
  if (!out) {
    std::fprintf(stderr, "fontconv: cannot write %s\n", out_path);
    return 1;
  }
  std::string sources;
  for (std::size_t i = 0; i < names.size(); ++i) sources += (i ? ", " : "") + names[i];
  std::fprintf(out,
               "// platform: the 8x%d font of code page 437, generated by tools/fontconv from\n"
               "// %s\n"
               "// (console-setup-linux, public domain; see docs/FONTS.md). Do not edit: run the\n"
               "// converter again.\n"
               "#include \"platform/font.h\"\n\n"
               "namespace dos::detail {\n\n"
               "const std::uint8_t %s[256][%d] = {\n",
               height, sources.c_str(), name.c_str(), height);
  int missing = 0;
  for (int c = 0; c < 256; ++c) {
    const char32_t u = dos::cp437_to_unicode[static_cast<std::size_t>(c)];
    std::vector<std::uint8_t> glyph(static_cast<std::size_t>(height), 0);
    int from = -1;
    if (c != 0) {  // byte 0 shows nothing
      for (char32_t want : {u, twin(u)}) {
        for (std::size_t f = 0; f < fonts.size() && from < 0; ++f) {
          auto it = fonts[f].by_unicode.find(want);
          if (it == fonts[f].by_unicode.end()) continue;
          glyph = fonts[f].glyphs[it->second];
          from = static_cast<int>(f);
        }
        if (from >= 0) break;
      }
      if (from < 0) {
        std::fprintf(stderr, "fontconv: no font has a glyph of its own for 0x%02X (U+%04X)\n", c,
                     static_cast<unsigned>(u));
        ++missing;
      }
    }
    std::fprintf(out, "    {");
    for (int r = 0; r < height; ++r)
      std::fprintf(out, "0x%02X%s", glyph[static_cast<std::size_t>(r)], r + 1 < height ? ", " : "");
    std::fprintf(out, "},  // %02X U+%04X%s\n", c, static_cast<unsigned>(u),
                 from > 0 ? (" from " + names[static_cast<std::size_t>(from)]).c_str() : "");
  }
  std::fprintf(out, "};\n\n}  // namespace dos::detail\n");
  std::fclose(out);
  if (missing) std::fprintf(stderr, "fontconv: %d glyphs missing\n", missing);
  return missing ? 1 : 0;
}
