#include "qn_native/display/post_fx.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qn_native::display_enh {
namespace {

// A pixel read as one 32-bit word, so the colour loops move whole pixels: the channels' bit
// positions in it.
constexpr bool LITTLE = std::endian::native == std::endian::little;
constexpr uint32_t SHIFT_R = LITTLE ? 0 : 24;
constexpr uint32_t SHIFT_G = LITTLE ? 8 : 16;
constexpr uint32_t SHIFT_B = LITTLE ? 16 : 8;
constexpr uint32_t ALPHA_MASK = LITTLE ? 0xFF000000u : 0x000000FFu;

uint32_t load_pixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void store_pixel(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

float channel(uint32_t pixel, uint32_t shift) {
  return static_cast<float>(static_cast<int32_t>((pixel >> shift) & 0xFF));
}

// The blur's rounded mean of a window sum, (F x sum + 32768) >> 16. For 16-bit sums that is the
// high half of the 32-bit product plus the top bit of its low half: two 16-bit multiplies on
// vectors.
uint16_t window_mean(uint16_t sum, uint16_t factor) {
  const auto low = static_cast<uint16_t>(uint32_t{sum} * factor);
  const auto high = static_cast<uint16_t>((uint32_t{sum} * factor) >> 16);
  return static_cast<uint16_t>(high + (low >> 15));
}

uint32_t window_mean(uint32_t sum, uint32_t factor) {
  return static_cast<uint32_t>((uint64_t{factor} * sum + 32768) >> 16);
}

// The colour formulas, per pixel and in their written order so that every loop rounds alike.
struct ColourPass {
  float t, o, g, h;

  float mix(float c, float b) const {
    const float over = b - 128.0f;
    return c + t * (b - c) + o * (over > 0.0f ? over : 0.0f);
  }

  // Clamped to 0..255 (a NaN, which cannot come from clamped options, gives 0), then truncated.
  static uint32_t to_byte(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return static_cast<uint32_t>(static_cast<int32_t>(v));
  }

  uint32_t colour(uint32_t pixel, float r, float gr, float b) const {
    const float luma = 0.299f * r + 0.587f * gr + 0.114f * b;
    const float base = g + luma;
    return to_byte(base + h * (r - luma)) << SHIFT_R | to_byte(base + h * (gr - luma)) << SHIFT_G |
           to_byte(base + h * (b - luma)) << SHIFT_B | (pixel & ALPHA_MASK);
  }

  // One run of pixels, `in` to `out` (they may be the same), beside its blurred copy when
  // there is one: RGBA lanes of 8-bit or 16-bit values.
  template <class Blurred>
  [[gnu::always_inline]] void run(const uint8_t* in, const Blurred* blurred, uint8_t* out, size_t pixels) const {
    for (size_t x = 0; x < pixels; ++x) {
      const uint32_t p = load_pixel(in + 4 * x);
      float r = channel(p, SHIFT_R), gr = channel(p, SHIFT_G), b = channel(p, SHIFT_B);
      if constexpr (sizeof(Blurred) == 1) {
        const uint32_t q = load_pixel(blurred + 4 * x);
        r = mix(r, channel(q, SHIFT_R));
        gr = mix(gr, channel(q, SHIFT_G));
        b = mix(b, channel(q, SHIFT_B));
      } else {
        r = mix(r, static_cast<float>(blurred[4 * x]));
        gr = mix(gr, static_cast<float>(blurred[4 * x + 1]));
        b = mix(b, static_cast<float>(blurred[4 * x + 2]));
      }
      store_pixel(out + 4 * x, colour(p, r, gr, b));
    }
  }

  [[gnu::always_inline]] void run(const uint8_t* in, uint8_t* out, size_t pixels) const {
    for (size_t x = 0; x < pixels; ++x) {
      const uint32_t p = load_pixel(in + 4 * x);
      store_pixel(out + 4 * x, colour(p, channel(p, SHIFT_R), channel(p, SHIFT_G), channel(p, SHIFT_B)));
    }
  }
};

// The separable box blur and the colour pass, one output row at a time: the horizontal pass
// of the row entering the vertical window, the vertical running sums moved down one row, then
// the colour pass over the finished row while it is still in the cache. Reading ahead of the
// row being written is what lets `in` and `out` be the same buffer.
template <class Value, class Sum>
class RowBlur {
 public:
  RowBlur(BlurRows<Value, Sum>& rows, size_t width, uint32_t radius)
      : rows_(rows), width_(width), lanes_(width * 4), r_(radius), n_(2 * size_t{radius} + 1),
        factor_(static_cast<Sum>((65536 + radius) / (2 * radius + 1))), slots_(n_ + 1) {
    rows_.padded_row.resize((width_ + 2 * r_ + 1) * 4);
    rows_.row_sums.resize(lanes_);
    rows_.h_pass.resize(slots_ * lanes_);
    rows_.column_sums.resize(lanes_);
    rows_.v_pass.resize(lanes_);
  }

  [[gnu::always_inline]] void run(const uint8_t* in, uint8_t* out, size_t height, const ColourPass& colour) {
    const size_t last = height - 1;
    const size_t row_bytes = width_ * 4;
    for (size_t y = 0; y <= std::min<size_t>(r_, last); ++y) horizontal(in + y * row_bytes, ring(y));
    // The window of row 0 reaches r rows above the picture, each a repeat of row 0.
    Sum* sums = rows_.column_sums.data();
    const Value* first = ring(0);
    for (size_t i = 0; i < lanes_; ++i) sums[i] = static_cast<Sum>((r_ + 1) * first[i]);
    for (size_t k = 1; k <= r_; ++k) {
      const Value* v = ring(std::min(k, last));
      for (size_t i = 0; i < lanes_; ++i) sums[i] = static_cast<Sum>(sums[i] + v[i]);
    }
    for (size_t y = 0; y < height; ++y) {
      const size_t enter = y + r_ + 1;
      if (enter <= last) horizontal(in + enter * row_bytes, ring(enter));
      vertical(ring(std::min(enter, last)), ring(y >= r_ ? y - r_ : 0));
      colour.run(in + y * row_bytes, rows_.v_pass.data(), out + y * row_bytes, width_);
    }
  }

 private:
  // The ring holds the horizontal pass of rows y - r .. y + r + 1, each in slot row mod 2r + 2.
  Value* ring(size_t row) { return rows_.h_pass.data() + (row % slots_) * lanes_; }

  // Members are read into locals first: the 8-bit stores could alias them, which would keep
  // the compiler from vectorising.
  [[gnu::always_inline]] void horizontal(const uint8_t* row, Value* out) {
    const size_t w = width_, lanes = lanes_, r = r_, n = n_;
    const Sum factor = factor_;
    Sum* pad = rows_.padded_row.data();
    Sum* sums = rows_.row_sums.data();
    for (size_t i = 0; i < r; ++i) std::copy_n(row, 4, pad + i * 4);
    for (size_t i = 0; i < lanes; ++i) pad[r * 4 + i] = row[i];
    for (size_t i = r + w; i < w + 2 * r + 1; ++i) std::copy_n(row + lanes - 4, 4, pad + i * 4);

    if constexpr (sizeof(Sum) == 2) {
      // The four 16-bit sums of a pixel move as one 64-bit word: a field never carries into
      // the next, since a window and its entering pixel sum to at most 255 x 256.
      const auto word = [](const Sum* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
      };
      uint64_t s = 0;
      for (size_t i = 0; i < n; ++i) s += word(pad + i * 4);
      for (size_t x = 0; x < w; ++x) {
        std::memcpy(sums + x * 4, &s, 8);
        // Wrapping arithmetic: the difference may borrow across fields, the new sum does not.
        s += word(pad + (x + n) * 4) - word(pad + x * 4);
      }
    } else {
      Sum s[4] = {};
      for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 4; ++k) s[k] += pad[i * 4 + k];
      for (size_t x = 0; x < w; ++x)
        for (size_t k = 0; k < 4; ++k) {
          sums[x * 4 + k] = s[k];
          s[k] += pad[(x + n) * 4 + k] - pad[x * 4 + k];
        }
    }
    for (size_t i = 0; i < lanes; ++i) out[i] = static_cast<Value>(window_mean(sums[i], factor));
  }

  [[gnu::always_inline]] void vertical(const Value* enter, const Value* leave) {
    const size_t lanes = lanes_;
    const Sum factor = factor_;
    Sum* sums = rows_.column_sums.data();
    Value* out = rows_.v_pass.data();
    for (size_t i = 0; i < lanes; ++i) {
      out[i] = static_cast<Value>(window_mean(sums[i], factor));
      sums[i] = static_cast<Sum>(sums[i] + enter[i] - leave[i]);
    }
  }

  BlurRows<Value, Sum>& rows_;
  size_t width_, lanes_;
  size_t r_, n_;
  Sum factor_;
  size_t slots_;
};

// The loops are written once and compiled twice on x86-64: for the vector instructions every
// x86-64 processor has, and for AVX2, chosen by what the processor running them has. Both do
// the same single-precision operations in the same order (no fused multiply-add), so their
// pictures are identical.
using Blur = RowBlur<uint8_t, uint16_t>;

void blur_baseline(Blur& blur, const uint8_t* in, uint8_t* out, size_t height, const ColourPass& colour) {
  blur.run(in, out, height, colour);
}

void colour_baseline(const ColourPass& colour, const uint8_t* in, uint8_t* out, size_t pixels) {
  colour.run(in, out, pixels);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void blur_avx2(Blur& blur, const uint8_t* in, uint8_t* out, size_t height,
                                       const ColourPass& colour) {
  blur.run(in, out, height, colour);
}

[[gnu::target("avx2")]] void colour_avx2(const ColourPass& colour, const uint8_t* in, uint8_t* out, size_t pixels) {
  colour.run(in, out, pixels);
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#else
constexpr auto blur_avx2 = blur_baseline;
constexpr auto colour_avx2 = colour_baseline;
bool has_avx2() { return false; }
#endif

}  // namespace

bool PostFx::changes_picture(const qn_core::enh::display::DisplayEnh& enh) {
  return enh.effects_enabled && (enh.brightness != 0 || enh.saturation != 0 || enh.bloom > 0 || enh.blur > 0);
}

void PostFx::apply(std::span<uint8_t> rgba, uint32_t width, uint32_t height,
                   const qn_core::enh::display::DisplayEnh& enh) {
  apply(rgba, rgba, width, height, enh);
}

void PostFx::apply(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t width, uint32_t height,
                   const qn_core::enh::display::DisplayEnh& enh) {
  const size_t pixels = size_t{width} * height;
  if (!changes_picture(enh) || width == 0 || height == 0 || in.size() / 4 < pixels || out.size() / 4 < pixels) {
    if (out.data() != in.data()) std::copy_n(in.begin(), std::min(in.size(), out.size()), out.begin());
    return;
  }
  // Bytes past the picture are not part of it: carried over as they are.
  if (out.data() != in.data()) {
    std::copy(in.begin() + pixels * 4, in.begin() + std::min(in.size(), out.size()), out.begin() + pixels * 4);
  }

  const ColourPass colour{std::clamp(enh.blur, 0.0f, 1.0f), std::clamp(enh.bloom, 0.0f, 1.0f) * 1.5f,
                          std::clamp(enh.brightness, -1.0f, 1.0f) * 255.0f,
                          std::clamp(enh.saturation, -1.0f, 1.0f) + 1.0f};
  const bool avx2 = !baseline_vectors && has_avx2();
  if (!(std::max(enh.blur, enh.bloom) > 0)) {
    (avx2 ? colour_avx2 : colour_baseline)(colour, in.data(), out.data(), pixels);
    return;
  }
  // One output pixel per console pixel.
  const uint32_t r = std::max(1u, height / 240);
  if (r <= 127) {
    Blur blur(rows, width, r);
    (avx2 ? blur_avx2 : blur_baseline)(blur, in.data(), out.data(), height, colour);
  } else {
    RowBlur(wide_rows, width, r).run(in.data(), out.data(), height, colour);
  }
}

}  // namespace qn_native::display_enh
