// The cosmetics step and the player sprite patch: colours, beam, palettes, music, and the
// IPS offsets mapped into the image with only graphics and palette bytes let through.

#include "qn_rando/cosmetic.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "small_kit.hpp"

namespace qn_rando::cosmetic {
namespace {

using qn_util::Bytes;
using testing::cpu_byte;
using testing::cpu_bytes;
using testing::small_ctx;
using testing::small_vanilla;

// An IPS patch of plain records.
Bytes ips(std::initializer_list<std::pair<uint32_t, Bytes>> records) {
  // Each record is a three-byte big-endian offset, a two-byte big-endian length and then the data.
  // Offsets must stay below 2^24 and data below 65536 bytes. No run-length records are written.
  Bytes p = {'P', 'A', 'T', 'C', 'H'};
  for (const auto& [offset, data] : records) {
    // For example, offset 0x208B0 with 16 bytes becomes 02 08 B0 00 10, followed by the 16 data
    // bytes.
    p.insert(p.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), uint8_t(data.size() >> 8), uint8_t(data.size())});
    p.insert(p.end(), data.begin(), data.end());
  }
  // The EOF tag ends the record list. Without it, a reader would take the next bytes as another
  // offset.
  p.insert(p.end(), {'E', 'O', 'F'});
  return p;
}

// With default flags the step must leave the image and spoiler untouched, yet resolve_colors still
// reports the palette as read from the image.
TEST(Cosmetic, DefaultsReadTheColoursAndWriteNothing) {
  Ctx ctx = small_ctx({}, 1, "cosmetic");
  ASSERT_TRUE(apply(ctx));
  EXPECT_TRUE(ctx.rom.write_runs().empty());
  EXPECT_TRUE(ctx.spoiler.ordered().empty());
  auto c = resolve_colors(ctx);
  // Index 1 of these bytes is what the next test writes as skin and index 2 as tunic, so the
  // defaults are skin 0x36 and tunic 0x2A.
  EXPECT_EQ(c->value, (std::array<uint8_t, 4>{0x08, 0x36, 0x2A, 0x16}));
}

TEST(Cosmetic, ExplicitAndRandomColours) {
  flags::Flags f;
  f.cosmetic.tunic = flags::NesColor::explicit_color(0x2A);
  f.cosmetic.skin_tone = flags::NesColor::explicit_color(0x27);
  Ctx ctx = small_ctx(f, 1, "cosmetic");
  ASSERT_TRUE(apply(ctx));
  // Every hero palette site takes skin at +1 and tunic at +2, while its first byte keeps the value
  // read from the image.
  for (const auto& [bank, addr] : HERO_PALETTES) {
    EXPECT_EQ(cpu_byte(ctx.rom, bank, static_cast<uint16_t>(addr + 1)), 0x27);
    EXPECT_EQ(cpu_byte(ctx.rom, bank, static_cast<uint16_t>(addr + 2)), 0x2A);
    EXPECT_EQ(cpu_byte(ctx.rom, bank, addr), 0x08) << "the outline is not set";
  }
  EXPECT_EQ(cpu_byte(ctx.rom, 0, TUNIC_COLOUR), 0x2A);
  // The spoiler lists skin before tunic, whatever order the flags were set in.
  EXPECT_EQ(ctx.spoiler.section("Cosmetics"), (std::vector<std::string>{"Skin colour: $27", "Tunic colour: $2A"}));

  const std::vector<uint8_t> pool = random_color_pool();
  // The count pins the random pool's size, so a change to the pool shows up here first.
  EXPECT_EQ(pool.size(), 54u);
  f = {};
  f.cosmetic.tunic = {flags::NesColor::Kind::Random, 0};
  // Replays the random tunic over 40 seeds. The colour comes from a sub-stream named "tunic", so
  // the main stream must be left where it was.
  for (uint64_t seed = 0; seed < 40; ++seed) {
    Ctx r = small_ctx(f, seed, "cosmetic");
    const rng::Rng before = r.rng;
    auto c = resolve_colors(r);
    EXPECT_EQ(r.rng.state(), before.state()) << "colours draw on sub-streams";
    rng::Rng sub = before.derive("tunic");
    std::vector<uint8_t> candidates;
    // The tunic cannot take 0x08, 0x36 or 0x16, which are the other three default palette bytes
    // (indexes 0, 1 and 3). The pick is therefore made from the pool minus those.
    for (uint8_t x : pool)
      if (x != 0x08 && x != 0x36 && x != 0x16) candidates.push_back(x);
    EXPECT_EQ(c->value[2], *sub.pick(candidates));
  }
}

TEST(Cosmetic, RecolourRotatesHuesOnly) {
  // Low nibbles 1 to C rotate by shift+1 and wrap within 1..C. 0x16 with shift 0 gives 0x17; 0x1C
  // wraps to 0x11; 0x11 with shift 10 moves 11 places to 0x1C. The high nibble never changes.
  EXPECT_EQ(recolor(0x16, 0), 0x17);
  EXPECT_EQ(recolor(0x1C, 0), 0x11);
  EXPECT_EQ(recolor(0x11, 10), 0x1C);
  // Shifts 0 to 10 are the eleven values sub.index(11) can draw. Low nibbles 0, D and F stay put
  // for every one of them.
  for (uint64_t s = 0; s < 11; ++s) {
    EXPECT_EQ(recolor(0x20, s), 0x20);
    EXPECT_EQ(recolor(0x0F, s), 0x0F);
    EXPECT_EQ(recolor(0x2D, s), 0x2D);
  }
  flags::Flags f;
  f.cosmetic.shuffle_sprite_palettes = true;
  Ctx ctx = small_ctx(f, 4, "cosmetic");
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.log_lines, std::vector<std::string>{"cosmetic: 42 enemy palettes recoloured"});
  // The shift is replayed from the "sprite palettes" sub-stream. One enemy palette byte is then
  // checked against the vanilla byte recoloured by that shift.
  rng::Rng sub = ctx.rng.derive("sprite palettes");
  const uint64_t a = sub.index(11);
  EXPECT_EQ(cpu_byte(ctx.rom, 1, 0x809F + 8), recolor(cpu_byte(ctx.vanilla, 1, 0x809F + 8), a));
}

TEST(Cosmetic, BeamSprites) {
  // palette_op and mask are the bytes expected at BEAM_CODE+5 and +13. pages is the count of
  // sprite pages the log must report as redrawn.
  struct Case {
    flags::BeamSprite beam;
    uint8_t palette_op, mask;
    int pages;
  };
  for (const Case& c : {Case{flags::BeamSprite::SpicyChicken, 0xA5, 0xFF, 0}, Case{flags::BeamSprite::Bubble, 0xA5, 0x7F, 7},
                        Case{flags::BeamSprite::Fire, 0xA9, 0x7F, 0}}) {
    flags::Flags f;
    f.cosmetic.beam_sprite = c.beam;
    Ctx ctx = small_ctx(f, 1, "cosmetic");
    ASSERT_TRUE(apply(ctx));
    // Byte +1 is the same for all three beams, so only +5 and +13 tell them apart.
    EXPECT_EQ(cpu_byte(ctx.rom, 0, BEAM_CODE + 1), 0x84);
    EXPECT_EQ(cpu_byte(ctx.rom, 0, BEAM_CODE + 5), c.palette_op);
    EXPECT_EQ(cpu_byte(ctx.rom, 0, BEAM_CODE + 13), c.mask);
    EXPECT_EQ(ctx.log_lines, std::vector<std::string>{"cosmetic: beam = " + std::string(beam_name(c.beam)) + " (" +
                                                      std::to_string(c.pages) + " sprite pages redrawn)"});
    EXPECT_EQ(ctx.spoiler.section("Cosmetics"), std::vector<std::string>{"Beam sprite: " + std::string(beam_name(c.beam))});
  }
  // Only pages 0 and 4 still hold the beam tiles: two pages redrawn.
  Bytes body = small_vanilla().body();
  // The CHR data is the last 0x20000 bytes of the body, split into 0x2000-byte pages.
  const uint32_t chr = static_cast<uint32_t>(body.size() - 0x20000);
  // Flipping one byte at 0x0840 in five pages makes them no longer match the beam tiles. The
  // synthetic image's seven matching pages, as in the Bubble case, drop to two.
  for (uint32_t page : {1u, 2u, 6u, 9u, 12u}) body[chr + 0x0840 + page * 0x2000] ^= 0xFF;
  flags::Flags f;
  f.cosmetic.beam_sprite = flags::BeamSprite::Axe;
  Ctx ctx = small_ctx(f, 1, "cosmetic", &body);
  ASSERT_TRUE(apply(ctx));
  EXPECT_EQ(ctx.log_lines[0], "cosmetic: beam = Axe (2 sprite pages redrawn)");
  // Page 4's redrawn 32 bytes (4 * 0x2000 + 0x0840 = 0x8840) must now equal the bytes at 0x2FA0.
  EXPECT_TRUE(std::equal(ctx.rom.chr.begin() + 0x8840, ctx.rom.chr.begin() + 0x8860, ctx.rom.chr.begin() + 0x2FA0));
  // Moved drawing code: nothing changes.
  const Bytes moved = small_vanilla().broken("beam drawing");
  // When the beam code does not match, apply still succeeds but only logs the skip, leaving no
  // write run at all.
  Ctx skip = small_ctx(f, 1, "cosmetic", &moved);
  ASSERT_TRUE(apply(skip));
  EXPECT_EQ(skip.log_lines, std::vector<std::string>{"cosmetic: beam sprite skipped: beam drawing code moved"});
  EXPECT_TRUE(skip.rom.write_runs().empty());
}

TEST(Cosmetic, Music) {
  flags::Flags f;
  f.cosmetic.disable_music = f.cosmetic.randomize_music = true;
  Ctx ctx = small_ctx(f, 1, "cosmetic");
  ASSERT_TRUE(apply(ctx));
  // Silence wins, and the custom music it leaves no room for is told as not used.
  const std::string unused = "cosmetic: custom music not used: the music is disabled";
  EXPECT_EQ(ctx.log_lines, std::vector<std::string>{unused});
  // With music disabled, the low nibble of all 70 bytes from 0x8017 in bank 6 is cleared.
  for (uint8_t b : cpu_bytes(ctx.rom, 6, 0x8017, 70)) EXPECT_EQ(b & 0x0F, 0);
  EXPECT_EQ(cpu_byte(ctx.rom, 6, 0x8063), 0x10);
  EXPECT_EQ(cpu_byte(ctx.rom, 6, 0x8487), 0x80);
  EXPECT_EQ(cpu_bytes(ctx.rom, 6, 0x9D5D, 2), (Bytes{0xA0, 0x00}));
  EXPECT_EQ(cpu_bytes(ctx.rom, 6, 0x9DA2, 2), (Bytes{0xA9, 0x10}));
  const Bytes moved = small_vanilla().broken("music noise");
  // The same flags on an image whose noise code differs keep the "not used" line first, then log
  // the skipped silencing.
  Ctx skip = small_ctx(f, 1, "cosmetic", &moved);
  ASSERT_TRUE(apply(skip));
  EXPECT_EQ(skip.log_lines, (std::vector<std::string>{unused, "cosmetic: disable music skipped: music engine moved"}));
  f.cosmetic.disable_music = false;
  // Random music on its own only logs that it is unimplemented and leaves the original music.
  Ctx custom = small_ctx(f, 1, "cosmetic");
  ASSERT_TRUE(apply(custom));
  EXPECT_EQ(custom.log_lines, std::vector<std::string>{"cosmetic: custom music is not implemented yet; original music kept"});
}

TEST(SpritePatch, OffsetsMapAndOnlyGraphicsAndPaletteBytesChange) {
  struct Case {
    const char* what;
    Bytes patch;
    // items says whether item graphics may be overwritten. want is the expected report: records,
    // graphics bytes, palette bytes, item bytes kept and bytes ignored.
    bool items;
    SpriteReport want;
  };
  const Case cases[] = {
      {"header only", ips({{0, Bytes(16, 1)}}), false, {1, 0, 0, 0, 0}},
      {"item tile kept", ips({{0x208B0, Bytes(16, 0xAA)}}), false, {1, 0, 0, 16, 0}},
      {"item tile written", ips({{0x208B0, Bytes(16, 0xAA)}}), true, {1, 16, 0, 0, 0}},
      {"CHR bank 13 is not protected", ips({{0x208B0 + 0x1A000, Bytes(16, 0xAA)}}), false, {1, 16, 0, 0, 0}},
      {"item copy kept", ips({{0x20010 + 0x9800, Bytes(4, 0xAA)}}), false, {1, 0, 0, 4, 0}},
      {"first palette site, one byte over", ips({{0x285A, {0x01, 0x02, 0x03, 0x04}}}), false, {1, 0, 3, 0, 1}},
      {"code outside", ips({{0x400, {1, 2}}}), false, {1, 0, 0, 0, 2}},
      {"beyond the CHR", ips({{0x40010, {1, 2, 3}}}), false, {1, 0, 0, 0, 3}},
  };
  // Both image sizes take the same patch offsets, so the mapping must not depend on how many PRG
  // banks the image has.
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    const qn_rando_testkit::SyntheticVanilla v(size);
    for (const Case& c : cases) {
      auto rom = rom::Rom::from_body(v.body());
      rom->register_writer("cosmetic");
      auto r = apply_sprite_ips(*rom, c.patch, c.items);
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(*r, c.want) << c.what;
      size_t changed = 0;
      // Any PRG byte differing from vanilla must be a palette byte: graphics go to CHR and
      // everything else is dropped.
      for (size_t i = 0; i < rom->prg.size(); ++i) changed += rom->prg[i] != v.body()[i];
      EXPECT_EQ(changed, c.want.palette) << c.what;
    }
    // A fixed-bank site lands in the last bank whatever the image's size.
    auto rom = rom::Rom::from_body(v.body());
    // IPS offset 0x1C464 minus the header is 0x1C454, which is bank 7 at 0x454, that is CPU
    // 0xC454. In a 16-bank image it lands 0x454 into the last 0x4000 bytes.
    ASSERT_TRUE(apply_sprite_ips(*rom, ips({{0x1C464, {0x30}}}), false));
    EXPECT_EQ(*rom->read_cpu(7, 0xC454), 0x30);
    EXPECT_EQ(rom->prg[rom->prg.size() - 0x4000 + 0x454], 0x30);
  }
  // Clauses for kept item bytes and ignored bytes appear only when their counts are nonzero.
  EXPECT_EQ((SpriteReport{1, 0, 0, 0, 0}).summary(), "1 records, 0 graphics bytes, 0 palette bytes");
  EXPECT_EQ((SpriteReport{2, 5, 3, 16, 4}).summary(),
            "2 records, 5 graphics bytes, 3 palette bytes, 16 item-graphics bytes kept original, "
            "WARNING: 4 bytes outside graphics and Tovan's palette ignored");
  flags::Flags f;
  Ctx ctx = small_ctx(f, 1, "cosmetic");
  ctx.sprite_ips = Bytes{'N', 'O', 'P', 'E'};
  // A malformed sprite patch makes the whole step fail, and the IPS parser's message passes
  // through unchanged.
  EXPECT_EQ(apply(ctx).error().message(), "IPS: not an IPS patch (missing PATCH header)");
}

TEST(SpritePatch, RedrawsTheItemsStepsTilesWhenAllowed) {
  flags::Flags f;
  f.cosmetic.change_item_sprites = true;
  // The items step writes 64 bytes at CHR 0x9800 before the cosmetic step runs. This shows that
  // later sprite bytes override it only where the patch reaches.
  const std::vector<Step> steps = {{"items", [](Ctx& c) { return c.rom.write_chr(0x9800, Bytes(64, 0x11)); }},
                                   {"cosmetic", apply}};
  // IPS offset 0x20010 + 0x9800 lands at body 0x20000 + 0x9800, since the body has no header. Only
  // 8 bytes are patched, so byte 0x9808 keeps the items step's 0x11.
  auto out = randomize_steps(small_vanilla().body(), "tiles", f, ips({{0x20010 + 0x9800, Bytes(8, 0x22)}}), steps);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->body[0x20000 + 0x9800], 0x22);
  EXPECT_EQ(out->body[0x20000 + 0x9808], 0x11);
}

}  // namespace
}  // namespace qn_rando::cosmetic
