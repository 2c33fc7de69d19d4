/*
 * Tests the display-options record through its JSON reading and writing. `from_json` accepts an
 * object of named fields, or an array taken in field order, and returns a result checked with
 * `ok()` and `error()`. `to_json` writes the fixed text shown in `DEFAULT_JSON`. `clamped()`
 * returns a copy with each value pulled into its range, and `is_default()` compares against
 * `DisplayEnh{}`. The cases cover the exact default text, per-field ranges, error messages, NaN
 * and infinity, and 2000 random records that must come back unchanged from write and read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "qn_core/enh/display.hpp"
#include "qn_util/json.hpp"

namespace qn_core::enh::display {
namespace {

// The exact text a default record writes: seventeen fields in a fixed order. The array form in the
// tests below fills fields in this same order.
constexpr std::string_view DEFAULT_JSON =
    "{\"screen_shake\":false,\"flash_color\":\"og\",\"brightness\":0.0,\"saturation\":0.0,\"scanlines\":0.0,"
    "\"bloom\":0.0,\"blur\":0.0,\"effects_enabled\":false,\"quest_timer\":false,\"music_volume\":10,"
    "\"sfx_volume\":10,\"low_hp_beep_reduced\":false,\"dev_hitboxes\":false,\"dev_xy\":false,\"dev_hp\":false,"
    "\"dev_framecount\":false,\"camera_zoom\":1.0}";

// Non-finite values used to check that `clamped()` and the writer still produce usable results.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(DisplayEnh, DefaultRecordAndItsText) {
  // An empty object reads as the default record, so every field is optional when reading.
  auto d = DisplayEnh::from_json("{}");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, DisplayEnh{});
  EXPECT_TRUE(d->is_default());
  EXPECT_EQ(d->to_json(), DEFAULT_JSON);
  // The default text must read back to the default record, closing the loop in both directions.
  EXPECT_EQ(*DisplayEnh::from_json(DEFAULT_JSON), DisplayEnh{});
}

TEST(DisplayEnh, ReadsAsWrittenAndClampsOnRequest) {
  struct Case {
    std::string_view text;
    std::function<void(DisplayEnh&)> read;     // the record as read
    std::function<void(DisplayEnh&)> clamped;  // what clamped() makes of it
    bool is_default = false;
  };
  const auto same = [](DisplayEnh&) {};
  // The cases show the ranges `clamped()` uses: `camera_zoom` 1 to 4 (0.5 becomes 1, 9 becomes 4),
  // `brightness` at least -1, `blur` and `saturation` at most 1, `scanlines` at least 0,
  // `sfx_volume` at most 10. A value already inside its range, like `bloom` 0.25, is kept. Reading
  // itself never clamps. Unknown fields are skipped, `flash_color` may be a string or a one-key
  // object with null, and a short array leaves the later fields at their defaults.
  const Case cases[] = {
      {"{\"music_volume\":0}", [](DisplayEnh& d) { d.music_volume = 0; }, same},
      {"{\"camera_zoom\":0.5}", [](DisplayEnh& d) { d.camera_zoom = 0.5f; },
       [](DisplayEnh& d) { d.camera_zoom = 1.0f; }},
      {"{\"camera_zoom\":9}", [](DisplayEnh& d) { d.camera_zoom = 9.0f; }, [](DisplayEnh& d) { d.camera_zoom = 4.0f; }},
      {"{\"brightness\":-3}", [](DisplayEnh& d) { d.brightness = -3.0f; }, [](DisplayEnh& d) { d.brightness = -1.0f; }},
      {"{\"blur\":7}", [](DisplayEnh& d) { d.blur = 7.0f; }, [](DisplayEnh& d) { d.blur = 1.0f; }},
      {"{\"scanlines\":-0.5,\"bloom\":0.25,\"saturation\":1e30}",
       [](DisplayEnh& d) {
         d.scanlines = -0.5f;
         d.bloom = 0.25f;
         d.saturation = 1e30f;
       },
       [](DisplayEnh& d) {
         d.scanlines = 0.0f;
         d.saturation = 1.0f;
       }},
      {"{\"sfx_volume\":200}", [](DisplayEnh& d) { d.sfx_volume = 200; }, [](DisplayEnh& d) { d.sfx_volume = 10; }},
      {"{\"flash_color\":{\"red\":null}}", [](DisplayEnh& d) { d.flash_color = FlashColor::Red; }, same},
      {"{\"flash_color\":\"green\"}", [](DisplayEnh& d) { d.flash_color = FlashColor::Green; }, same},
      {"{\"dev_hp\":true,\"not_a_field\":{\"x\":[1,2]}}", [](DisplayEnh& d) { d.dev_hp = true; }, same},
      {"{\"brightness\":-0}", [](DisplayEnh& d) { d.brightness = -0.0f; }, same, true},
      {"[true,\"violet\",0.5]",
       [](DisplayEnh& d) {
         d.screen_shake = true;
         d.flash_color = FlashColor::Violet;
         d.brightness = 0.5f;
       },
       same},
      {"[false,\"og\",0,0,0,0,0,false,false,10,10,false,false,false,false,true,2.5]",
       [](DisplayEnh& d) {
         d.dev_framecount = true;
         d.camera_zoom = 2.5f;
       },
       same},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = DisplayEnh::from_json(c.text);
    ASSERT_TRUE(d.ok()) << d.error().message();
    DisplayEnh want;
    c.read(want);
    EXPECT_EQ(*d, want);
    // Only the `-0` brightness case expects `is_default()` to hold, since -0.0f compares equal to
    // 0.0f.
    EXPECT_EQ(d->is_default(), c.is_default);
    c.clamped(want);
    EXPECT_EQ(d->clamped(), want);
  }
}

TEST(DisplayEnh, Errors) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Each case fails in a different way: out-of-range integer, wrong JSON type, unknown or
  // malformed enum, non-finite float, duplicate field, an array longer than the seventeen fields,
  // a non-object top level, and text after the record. The whole message, position included, must
  // match exactly.
  const Case cases[] = {
      {"{\"sfx_volume\":300}",
       "display enhancements JSON: invalid value: integer `300`, expected u8 at line 1 column 15"},
      {"{\"music_volume\":1.0}",
       "display enhancements JSON: invalid type: floating point `1.0`, expected u8 at line 1 column 17"},
      {"{\"flash_color\":\"blue\"}",
       "display enhancements JSON: unknown variant `blue`, expected one of `og`, `none`, `gray`, `red`, `violet`, "
       "`green` at line 1 column 16"},
      {"{\"flash_color\":{\"red\":0}}",
       "display enhancements JSON: invalid type: integer `0`, expected null at line 1 column 23"},
      {"{\"flash_color\":3}",
       "display enhancements JSON: invalid type: integer `3`, expected enum FlashColor at line 1 column 16"},
      {"{\"screen_shake\":1}",
       "display enhancements JSON: invalid type: integer `1`, expected a boolean at line 1 column 17"},
      {"{\"blur\":\"0.5\"}",
       "display enhancements JSON: invalid type: string \"0.5\", expected f32 at line 1 column 9"},
      {"{\"blur\":null}", "display enhancements JSON: invalid type: null, expected f32 at line 1 column 9"},
      // Numbers that no float can hold are refused here, so none can reach the writer.
      {"{\"brightness\":1e39}",
       "display enhancements JSON: invalid value: floating point `1e39`, expected a finite f32 at line 1 column 15"},
      {"{\"camera_zoom\":-1e400}",
       "display enhancements JSON: invalid value: floating point `-1e400`, expected a finite f32 at line 1 column 16"},
      {"{\"dev_xy\":true,\"dev_xy\":true}", "display enhancements JSON: duplicate field `dev_xy` at line 1 column 16"},
      {"[false,\"og\",0,0,0,0,0,false,false,10,10,false,false,false,false,true,2.5,1]",
       "display enhancements JSON: invalid length 18, expected struct DisplayEnh with at most 17 elements at line 1 "
       "column 74"},
      {"7", "display enhancements JSON: invalid type: integer `7`, expected struct DisplayEnh at line 1 column 1"},
      {"{}\n{}", "display enhancements JSON: trailing characters at line 2 column 1"},
  };
  for (const auto& c : cases) {
    auto d = DisplayEnh::from_json(c.text);
    ASSERT_FALSE(d.ok()) << c.text;
    EXPECT_EQ(d.error().message(), c.message) << c.text;
  }
}

// A NaN goes to the field's default (brightness 0, bloom 0, zoom 1) while an infinity goes to the
// nearer bound, e.g. -INF saturation becomes -1 and +INF scanlines becomes 1. A volume of 255
// becomes 10.
TEST(DisplayEnh, ClampedHandlesNanAndInfinityAndIsStable) {
  DisplayEnh d;
  d.brightness = NaN;
  d.saturation = -INF;
  d.scanlines = INF;
  d.bloom = NaN;
  d.blur = -0.0f;
  d.camera_zoom = NaN;
  d.music_volume = 255;
  const DisplayEnh c = d.clamped();
  EXPECT_EQ(c.brightness, 0.0f);
  EXPECT_EQ(c.saturation, -1.0f);
  EXPECT_EQ(c.scanlines, 1.0f);
  EXPECT_EQ(c.bloom, 0.0f);
  EXPECT_EQ(c.camera_zoom, 1.0f);
  EXPECT_EQ(c.music_volume, 10);
  // Clamping an already clamped record must change nothing.
  EXPECT_EQ(c.clamped(), c);
  EXPECT_FALSE(d.is_default());
  EXPECT_FALSE(c.is_default());  // the volume and the two infinities stay away from their defaults
  // When NaN zoom is the only change from the default, clamping makes the record default again.
  d = {};
  d.camera_zoom = NaN;
  EXPECT_TRUE(d.clamped().is_default());
}

TEST(DisplayEnh, NonFiniteValuesStillWriteAReadableText) {
  // A record the options window or a caller filled with NaN or infinity: the text written
  // must read back, or the next start would lose every setting in the file.
  DisplayEnh d;
  d.brightness = NaN;
  d.bloom = INF;
  d.saturation = -INF;
  d.camera_zoom = INF;
  d.dev_xy = true;
  const std::string text = d.to_json();
  auto back = DisplayEnh::from_json(text);
  ASSERT_TRUE(back.ok()) << text;
  // What reads back equals the clamped record, so the non-finite fields arrive as their clamped
  // values.
  EXPECT_EQ(*back, d.clamped());
  // Writing through a caller's `Writer` must also stay error-free and give text that reads back.
  qn_util::json::Writer w(true);
  d.write_json(w);
  EXPECT_TRUE(w.ok());
  EXPECT_TRUE(DisplayEnh::from_json(w.text()).ok());
}

TEST(DisplayEnh, RandomRecordsRoundTrip) {
  // A fixed seed makes the 2000 records the same on every run.
  std::mt19937 rng(5);
  // Draws random bit patterns until one is a finite float. It then returns either that float or a
  // quarter step in -1..1, from (k - 4) / 4 with k in 0..8, e.g. k = 0 gives -1.0 and k = 6 gives
  // 0.5. This mixes extreme values with ones near the ranges.
  const auto any_float = [&] {
    for (;;) {
      const uint32_t bits = rng();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      if (std::isfinite(f)) return (rng() & 1) ? f : static_cast<float>(static_cast<int32_t>(rng() % 9) - 4) / 4;
    }
  };
  const auto b = [&] { return (rng() & 1) != 0; };
  for (int n = 0; n < 2000; ++n) {
    // Fields are given in declaration order. The volumes take any byte 0-255 and the floats may
    // lie out of range, so the round trip must keep values that `clamped()` would change.
    DisplayEnh d{b(),
                 static_cast<FlashColor>(rng() % 6),
                 any_float(),
                 any_float(),
                 any_float(),
                 any_float(),
                 any_float(),
                 b(),
                 b(),
                 static_cast<uint8_t>(rng()),
                 static_cast<uint8_t>(rng()),
                 b(),
                 b(),
                 b(),
                 b(),
                 b(),
                 any_float()};
    const std::string text = d.to_json();
    auto back = DisplayEnh::from_json(text);
    ASSERT_TRUE(back.ok()) << text << ": " << back.error().message();
    EXPECT_EQ(back->to_json(), text);  // bit-exact, the sign of zero included
    EXPECT_EQ(*back, d);
  }
}

}  // namespace
}  // namespace qn_core::enh::display
