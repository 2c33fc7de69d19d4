/*
 * Applies the cosmetic flags to the ROM: a sprite IPS patch, hero colours, the beam sprite, enemy
 * palette shuffling and music silencing. resolve_colors first reads the four current colour slots,
 * then lays explicit choices over them, then draws random ones. apply writes the results to every
 * HERO_PALETTES entry and to the tunic bytes in the code bank. Beam and music changes first
 * compare the ROM against expected bytes and report through fell_short instead of writing when
 * they differ. Random choices come from streams derived from ctx.rng under fixed names.
 */
#include "qn_rando/cosmetic.hpp"

#include <algorithm>

#include "qn_rando/pipeline.hpp"

namespace qn_rando::cosmetic {

using qn_util::Bytes;

namespace {

constexpr std::string_view kSection = "Cosmetics";
constexpr uint8_t kCodeBank = 0, kMusicBank = 6;

struct Slot {
  std::string_view label, stream;
  uint8_t bank;
  uint16_t addr;
};
// Slot order matters: indices 0 to 2 are also the offsets written into each hero palette, and
// index 3 is read from the same address it is later written to.
constexpr std::array<Slot, 4> kSlots = {{{"Outline", "outline", 1, 0x809F},
                                         {"Skin", "skin", 1, 0x80A0},
                                         {"Tunic", "tunic", 1, 0x80A1},
                                         {"Shield tunic", "shield", 0, SHIELD_TUNIC_COLOUR}}};

struct Beam {
  std::string_view name;
  bool palette, attribute;
  int32_t tiles;  // CHR offset, or -1
};
// Indices follow flags::BeamSprite: index 0 leaves the beam untouched, and a value past the end
// means a random pick. tiles of -1 means no CHR copy.
constexpr std::array<Beam, 12> kBeams = {{{"Default", false, false, -1},
                                          {"Fire", true, false, -1},
                                          {"Bubble", false, false, 0x4AA0},
                                          {"Rock", true, true, 0x4AE0},
                                          {"Energy ball", false, false, 0x4CE0},
                                          {"Wizard beam", false, true, 0x4860},
                                          {"Axe", true, true, 0x2FA0},
                                          {"Mace", true, true, 0xAEE0},
                                          {"Stilk mace", true, true, 0x12EE0},
                                          {"Haddow mace", true, true, 0x8EC0},
                                          {"Boomerang", true, true, 0x2F60},
                                          {"Spicy chicken", false, true, -1}}};
constexpr std::array<uint8_t, 14> kBeamCode = {0xA9, 0x32, 0x99, 0x01, 0x02, 0xA5, 0x12,
                                               0x29, 0x03, 0x19, 0x02, 0x02, 0x29, 0x7F};

// Any slot beyond 3 yields nothing; callers only pass 0 to 3.
std::optional<flags::NesColor> option_of(const flags::CosmeticFlags& f, size_t slot) {
  switch (slot) {
    case 0: return f.tunic_outline;
    case 1: return f.skin_tone;
    case 2: return f.tunic;
    case 3: return f.shield_tunic;
    default: return std::nullopt;
  }
}

RandoResult<Bytes> read_cpu_bytes(const rom::Rom& rom, uint8_t bank, uint16_t addr, size_t n) {
  auto at = rom.cpu_offset(bank, addr);
  if (!at) return qn_util::err(at.error());
  auto bytes = rom.read_slice(*at, n);
  if (!bytes) return qn_util::err(bytes.error());
  return Bytes(bytes->begin(), bytes->end());
}

RandoStatus write_byte(Ctx& ctx, uint8_t bank, uint16_t addr, uint8_t value) {
  return ctx.rom.write_cpu(bank, addr, {&value, 1});
}

RandoStatus recolor_at(Ctx& ctx, uint8_t bank, uint16_t addr, uint64_t s) {
  auto b = ctx.rom.read_cpu(bank, addr);
  if (!b) return qn_util::err(b.error());
  return write_byte(ctx, bank, addr, recolor(*b, s));
}

RandoStatus shuffle_sprite_palettes(Ctx& ctx) {
  rng::Rng sub = ctx.rng.derive("sprite palettes");
  uint32_t count = 0;
  for (const auto& [bank, addr] : HERO_PALETTES) {
    // Only palettes in banks 1 to 5 below $8100 are shuffled.
    if (bank < 1 || bank > 5 || addr >= 0x8100) continue;
    for (uint16_t first : {uint16_t{8}, uint16_t{12}}) {
      // One draw per group of three colours, at offsets 8 to 10 and 12 to 14, so a group keeps its
      // shades relative to each other.
      const uint64_t s = sub.index(11);
      for (uint16_t k = 0; k < 3; ++k)
        if (RandoStatus r = recolor_at(ctx, bank, static_cast<uint16_t>(addr + first + k), s); !r) return r;
      ++count;
    }
  }
  ctx.log("cosmetic: " + std::to_string(count) + " enemy palettes recoloured");
  return qn_util::Status{};
}

}  // namespace

// Yields all 64 colour codes except the 10 listed, 54 in total.
std::vector<uint8_t> random_color_pool() {
  // Blacker than black, and the blacks and greys that show as black on the console.
  constexpr std::array<uint8_t, 10> kExcluded = {0x0D, 0x0E, 0x0F, 0x1D, 0x1E, 0x1F, 0x2E, 0x2F, 0x3E, 0x3F};
  std::vector<uint8_t> pool;
  for (uint8_t c = 0; c < 0x40; ++c)
    if (std::ranges::find(kExcluded, c) == kExcluded.end()) pool.push_back(c);
  return pool;
}

// Rotates the low nibble among 1 to 12 and keeps bits 4 and 5. For $21 with s = 5 the result is
// (1+5)%12+1 = 7, giving $27. Low nibbles 0 and 13 to 15 are unchanged, and bits 6 and 7 are
// dropped from recoloured values.
uint8_t recolor(uint8_t x, uint64_t s) {
  const uint8_t h = x & 0x0F;
  if (h < 1 || h > 12) return x;
  return static_cast<uint8_t>((x & 0x30) + (h + s) % 12 + 1);
}

std::string_view beam_name(flags::BeamSprite b) {
  const auto i = static_cast<size_t>(b);
  return i < kBeams.size() ? kBeams[i].name : "Random";
}

RandoResult<Colors> resolve_colors(Ctx& ctx) {
  Colors c;
  // Starting from the ROM values means a random slot also avoids colours the other slots already
  // have, not only the ones chosen by flags.
  for (size_t s = 0; s < 4; ++s) {
    auto b = ctx.rom.read_cpu(kSlots[s].bank, kSlots[s].addr);
    if (!b) return qn_util::err(b.error());
    c.value[s] = *b;
  }
  const flags::CosmeticFlags& f = ctx.flags.cosmetic;
  for (size_t s = 0; s < 4; ++s)
    if (option_of(f, s)->kind == flags::NesColor::Kind::Explicit) {
      c.value[s] = option_of(f, s)->color & 0x3F;
      c.set[s] = true;
    }
  // Random slots are drawn in slot order, so a later slot avoids an earlier slot's pick. If no
  // candidate remains, the slot keeps its ROM value but is still marked set.
  for (size_t s = 0; s < 4; ++s) {
    if (option_of(f, s)->kind != flags::NesColor::Kind::Random) continue;
    rng::Rng sub = ctx.rng.derive(kSlots[s].stream);
    std::vector<uint8_t> candidates;
    for (uint8_t colour : random_color_pool()) {
      bool taken = false;
      for (size_t o = 0; o < 4; ++o) taken = taken || (o != s && c.value[o] == colour);
      if (!taken) candidates.push_back(colour);
    }
    if (const uint8_t* pick = sub.pick(candidates)) c.value[s] = *pick;
    c.set[s] = true;
  }
  return c;
}

RandoStatus apply_beam(Ctx& ctx) {
  size_t code = static_cast<size_t>(ctx.flags.cosmetic.beam_sprite);
  if (code == 0) return qn_util::Status{};
  // An out-of-range code picks one of the eleven real beams from its own "beam" stream.
  if (code >= kBeams.size()) {
    static constexpr std::array<size_t, 11> kCodes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    rng::Rng sub = ctx.rng.derive("beam");
    code = *sub.pick(kCodes);
  }
  const Beam& beam = kBeams[code];
  auto found = read_cpu_bytes(ctx.rom, kCodeBank, BEAM_CODE, kBeamCode.size());
  if (!found) return qn_util::err(found.error());
  // The expected 14 bytes guard every write below; on a mismatch nothing is changed.
  if (!std::ranges::equal(*found, kBeamCode)) {
    ctx.fell_short({"cosmetic.beam_sprite"}, "cosmetic: beam sprite skipped: beam drawing code moved");
    return qn_util::Status{};
  }
  if (RandoStatus r = write_byte(ctx, kCodeBank, BEAM_CODE + 1, 0x84); !r) return r;
  if (beam.palette)
    if (RandoStatus r = ctx.rom.write_cpu(kCodeBank, BEAM_CODE + 5, Bytes{0xA9, 0x01}); !r) return r;
  if (beam.attribute)
    if (RandoStatus r = write_byte(ctx, kCodeBank, BEAM_CODE + 13, 0xFF); !r) return r;
  uint32_t pages = 0;
  if (beam.tiles >= 0) {
    const auto source = static_cast<uint32_t>(beam.tiles);
    const std::vector<uint8_t>& chr = ctx.rom.chr;
    if (source + 32 > chr.size() || BEAM_TILES + 32 > chr.size())
      return qn_util::err(RandoError::rom("CHR range 0x" + qn_util::hex_upper(source, 1) + "+32 out of range"));
    const Bytes tiles(chr.begin() + source, chr.begin() + source + 32);
    const Bytes reference(chr.begin() + BEAM_TILES, chr.begin() + BEAM_TILES + 32);
    // The 32 tile bytes are copied into each of 13 pages $2000 apart, but only where the page
    // still matches page 0's beam tiles. Page 0 always matches itself, and pages past the end of
    // CHR are skipped.
    for (uint32_t k = 0; k <= 12; ++k) {
      const uint32_t at = BEAM_TILES + k * 0x2000;
      if (at + 32 > chr.size() || !std::equal(reference.begin(), reference.end(), chr.begin() + at)) continue;
      if (RandoStatus r = ctx.rom.write_chr(at, tiles); !r) return r;
      ++pages;
    }
  }
  ctx.log("cosmetic: beam = " + std::string(beam.name) + " (" + std::to_string(pages) + " sprite pages redrawn)");
  ctx.spoiler.line(kSection, "Beam sprite: " + std::string(beam.name));
  return qn_util::Status{};
}

RandoStatus disable_music(Ctx& ctx) {
  constexpr std::array<uint16_t, 5> kEnvelopes = {0x805F, 0x8063, 0x8067, 0x806B, 0x806F};
  auto voices = read_cpu_bytes(ctx.rom, kMusicBank, 0x8017, 70);
  auto sweeps = read_cpu_bytes(ctx.rom, kMusicBank, 0x9135, 24);
  if (!voices) return qn_util::err(voices.error());
  if (!sweeps) return qn_util::err(sweeps.error());
  // The high nibbles of the voice, sweep and envelope bytes and four single bytes are all checked
  // before anything is written, so a layout mismatch leaves the music untouched.
  bool ok = std::ranges::all_of(*sweeps, [](uint8_t b) { return (b >> 4) == 9; }) &&
            std::ranges::all_of(*voices, [](uint8_t b) { return (b >> 4) == 9 || (b >> 4) == 5; });
  for (auto [addr, want] : {std::pair<uint16_t, uint8_t>{0x8486, 0xA9}, {0x9D5D, 0xA0}, {0x9D61, 0xA0}, {0x9DA2, 0xA9}}) {
    auto b = ctx.rom.read_cpu(kMusicBank, addr);
    if (!b) return qn_util::err(b.error());
    ok = ok && *b == want;
  }
  for (uint16_t addr : kEnvelopes) {
    auto b = ctx.rom.read_cpu(kMusicBank, addr);
    if (!b) return qn_util::err(b.error());
    ok = ok && (*b >> 4) == 1;
  }
  if (!ok) {
    ctx.fell_short({"cosmetic.disable_music"}, "cosmetic: disable music skipped: music engine moved");
    return qn_util::Status{};
  }
  // Keeps each byte's high nibble and zeroes the low one, so $9F becomes $90.
  const auto cleared = [](Bytes b) {
    for (uint8_t& x : b) x &= 0xF0;
    return b;
  };
  if (RandoStatus r = ctx.rom.write_cpu(kMusicBank, 0x8017, cleared(*voices)); !r) return r;
  for (uint16_t addr : kEnvelopes)
    if (RandoStatus r = write_byte(ctx, kMusicBank, addr, *ctx.rom.read_cpu(kMusicBank, addr) & 0xF0); !r) return r;
  if (RandoStatus r = write_byte(ctx, kMusicBank, 0x8487, 0x80); !r) return r;
  if (RandoStatus r = ctx.rom.write_cpu(kMusicBank, 0x9135, cleared(*sweeps)); !r) return r;
  if (RandoStatus r = write_byte(ctx, kMusicBank, 0x9D5E, 0x00); !r) return r;
  if (RandoStatus r = write_byte(ctx, kMusicBank, 0x9D62, 0x00); !r) return r;
  return write_byte(ctx, kMusicBank, 0x9DA3, 0x10);
}

RandoStatus apply(Ctx& ctx) {
  const flags::CosmeticFlags& f = ctx.flags.cosmetic;
  // The patch result decides between fell_short and a plain log line; the spoiler gets the summary
  // either way.
  if (ctx.sprite_ips) {
    auto report = apply_sprite_ips(ctx.rom, *ctx.sprite_ips, f.change_item_sprites);
    if (!report) return qn_util::err(report.error());
    // Bytes the patch aimed outside the graphics were left out: less than the patch asked.
    if (report->ignored != 0)
      ctx.fell_short({}, "cosmetic: sprite patch: " + report->summary());
    else
      ctx.log("cosmetic: sprite patch: " + report->summary());
    ctx.spoiler.line(kSection, "Sprite patch: " + report->summary());
  } else if (f.change_item_sprites) {
    // The item sprites come from the player's sprite patch, and there is none.
    ctx.fell_short({"cosmetic.change_item_sprites"}, "cosmetic: item sprites not changed: no sprite patch was given");
  }

  auto colors = resolve_colors(ctx);
  if (!colors) return qn_util::err(colors.error());
  // Slots 0 to 2 go to offsets 0 to 2 of every hero palette. The tunic colour is also written to
  // TUNIC_COLOUR, and the shield colour only to SHIELD_TUNIC_COLOUR.
  for (const auto& [bank, addr] : HERO_PALETTES)
    for (uint16_t s = 0; s < 3; ++s)
      if (colors->set[s])
        if (RandoStatus r = write_byte(ctx, bank, static_cast<uint16_t>(addr + s), colors->value[s]); !r) return r;
  if (colors->set[2])
    if (RandoStatus r = write_byte(ctx, kCodeBank, TUNIC_COLOUR, colors->value[2]); !r) return r;
  if (colors->set[3])
    if (RandoStatus r = write_byte(ctx, kCodeBank, SHIELD_TUNIC_COLOUR, colors->value[3]); !r) return r;
  for (size_t s = 0; s < 4; ++s)
    if (colors->set[s])
      ctx.spoiler.line(kSection, std::string(kSlots[s].label) + " colour: $" + qn_util::hex_upper(colors->value[s], 2));

  if (RandoStatus r = apply_beam(ctx); !r) return r;
  if (f.shuffle_sprite_palettes)
    if (RandoStatus r = shuffle_sprite_palettes(ctx); !r) return r;
  // disable_music's status is returned directly, so the custom-music notice below is reached only
  // when music stays on.
  if (f.disable_music) {
    // Silence leaves nothing for custom music to replace.
    if (f.randomize_music) ctx.fell_short({"cosmetic.randomize_music"}, "cosmetic: custom music not used: the music is disabled");
    return disable_music(ctx);
  }
  if (f.randomize_music)
    ctx.fell_short({"cosmetic.randomize_music"}, "cosmetic: custom music is not implemented yet; original music kept");
  return qn_util::Status{};
}

}  // namespace qn_rando::cosmetic
