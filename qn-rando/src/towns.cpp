/*
 * Applies the town options: a random number of magic containers for the New Orvane basement, and
 * shorter walks to the wizard rooms. The Orvane change rewrites a threshold byte in bank 7 and the
 * digit in its dialog message through the shared text table, so that the text and the check agree.
 * Wizard shortcuts are found by scanning the two exit tables in the town bank and are then rewired
 * in place. apply() runs each enabled option and turns ROM or text mismatches into a fell-short
 * note instead of an error.
 */
#include "qn_rando/towns.hpp"

#include <algorithm>

#include "qn_rando/pipeline.hpp"
#include "qn_rando/text.hpp"

namespace qn_rando::towns {

namespace {

constexpr std::string_view kSection = "Towns";
constexpr uint8_t kFixedBank = 7;
constexpr uint8_t kVanillaThreshold = 7;
constexpr uint8_t kDigit0 = 0xD0, kDigit9 = 0xD9;

// Exit bytes 0 and 252 through 255 are not taken as exits.
bool is_exit(uint8_t b) { return b >= 1 && b <= 251; }

// Each room owns four consecutive exit bytes, so room 3, exit 2 sits at table + 14.
uint16_t exit_addr(uint16_t table, uint8_t room, uint8_t exit) {
  return static_cast<uint16_t>(table + room * 4u + exit);
}

// Errors of these kinds come from a ROM that differs from the one expected, so the option is
// skipped instead of aborting.
bool skippable(const RandoError& e) { return e.kind == RandoError::Kind::Rom || e.kind == RandoError::Kind::Text; }

}  // namespace

// Only 1 to 8 containers are accepted. The threshold must still hold the unmodified value 7 before
// anything is written.
RandoStatus set_orvane_requirement(Ctx& ctx, uint8_t count) {
  if (count < 1 || count > 8) return qn_util::err(RandoError::other("bad container count " + std::to_string(count)));
  auto threshold = ctx.rom.read_cpu(kFixedBank, ORVANE_THRESHOLD);
  if (!threshold) return qn_util::err(threshold.error());
  if (*threshold != kVanillaThreshold)
    return qn_util::err(RandoError::rom("New Orvane threshold at $" + qn_util::hex_upper(ORVANE_THRESHOLD, 4) + " is " +
                                        std::to_string(*threshold) + ", expected 7"));
  auto table = text::table(ctx);
  if (!table) return qn_util::err(table.error());
  qn_util::Bytes line = (*table)->messages.at(ORVANE_MESSAGE);
  // The first digit glyph in the message is taken as the count shown to the player.
  auto digit = std::find_if(line.begin(), line.end(), [](uint8_t b) { return b >= kDigit0 && b <= kDigit9; });
  if (digit == line.end()) return qn_util::err(RandoError::text_error("New Orvane line has no digit"));
  *digit = static_cast<uint8_t>(kDigit0 | count);
  // The dialog is updated before the threshold byte, and a failure at either step returns at once.
  if (RandoStatus r = (*table)->set_bytes(ORVANE_MESSAGE, line); !r) return r;
  if (RandoStatus r = ctx.rom.write_cpu(kFixedBank, ORVANE_THRESHOLD, {&count, 1}); !r) return r;
  ctx.state.orvane_requirement = count;
  return qn_util::Status{};
}

// For each wizard room i, c is where exit 0 in table A leads. The room counts only if some exit of
// c, in either table, leads back to i. The shortcut is then the first exit in table B, over rooms
// 1 to 24, that leads into c.
RandoResult<std::vector<Shortcut>> find_shortcuts(const Ctx& ctx) {
  const auto read = [&](uint16_t table, uint8_t room, uint8_t exit) {
    return ctx.rom.read_cpu(TOWN_BANK, exit_addr(table, room, exit));
  };
  std::vector<Shortcut> out;
  for (uint8_t i = FIRST_WIZARD_ROOM; i <= LAST_WIZARD_ROOM; ++i) {
    auto front = read(EXITS_A, i, 0);
    if (!front) return qn_util::err(front.error());
    // An exit byte holds the target room times four plus the exit, so shifting right by two yields
    // the room.
    const uint8_t c = *front >> 2;
    if (c == i) continue;
    bool leads_back = false;
    for (uint16_t table : {EXITS_A, EXITS_B})
      for (uint8_t o = 0; o < 4; ++o) {
        auto b = read(table, c, o);
        if (!b) return qn_util::err(b.error());
        leads_back = leads_back || (*b >> 2) == i;
      }
    if (!leads_back) continue;
    std::optional<Shortcut> hit;
    for (uint8_t k = 1; k <= 24 && !hit; ++k)
      for (uint8_t o = 0; o < 4 && !hit; ++o) {
        auto b = read(EXITS_B, k, o);
        if (!b) return qn_util::err(b.error());
        if (is_exit(*b) && (*b >> 2) == c) hit = Shortcut{i, k, o};
      }
    if (hit) out.push_back(*hit);
  }
  return out;
}

RandoResult<uint32_t> shorten_wizards(Ctx& ctx) {
  auto shortcuts = find_shortcuts(ctx);
  if (!shortcuts) return qn_util::err(shortcuts.error());
  // Anything other than exactly WIZARD_ROOMS shortcuts is treated as an unexpected ROM and nothing
  // is rewired.
  if (shortcuts->size() != WIZARD_ROOMS)
    return qn_util::err(RandoError::rom("town tables look unusual: only " + std::to_string(shortcuts->size()) +
                                        " wizard shortcuts found"));
  for (const Shortcut& s : *shortcuts) {
    // Room 45's front room is entered from elsewhere too; only the way back is shortened.
    if (s.wizard != 45) {
      // wizard * 4 names exit 0 of the wizard room, so the outside exit now leads straight in.
      const uint8_t into = static_cast<uint8_t>(s.wizard * 4);
      if (RandoStatus r = ctx.rom.write_cpu(TOWN_BANK, exit_addr(EXITS_B, s.room, s.exit), {&into, 1}); !r)
        return qn_util::err(r.error());
    }
    // The wizard's front exit now returns to the very exit that leads in.
    const uint8_t back = static_cast<uint8_t>(s.room * 4 + s.exit);
    if (RandoStatus r = ctx.rom.write_cpu(TOWN_BANK, exit_addr(EXITS_A, s.wizard, 0), {&back, 1}); !r)
      return qn_util::err(r.error());
  }
  return static_cast<uint32_t>(WIZARD_ROOMS);
}

RandoStatus apply(Ctx& ctx) {
  const flags::TownFlags& f = ctx.flags.towns;
  if (f.randomize_new_orvane_jar_requirements) {
    // Offsets the random index by ORVANE_FEWEST so the fewest allowed count is reachable.
    const auto n = static_cast<uint8_t>(ctx.rng.index(ORVANE_CHOICES) + ORVANE_FEWEST);
    RandoStatus r = set_orvane_requirement(ctx, n);
    if (r)
      ctx.spoiler.line(kSection, "New Orvane basement: " + std::to_string(n) + " magic containers");
    else if (skippable(r.error()))
      ctx.fell_short({"towns.randomize_new_orvane_jar_requirements"},
                     "towns: New Orvane requirement skipped: " + r.error().text);
    else
      return r;
  }
  // Only ROM-kind errors are skipped here; any other error aborts apply().
  if (f.shorten_wizards) {
    auto n = shorten_wizards(ctx);
    if (n)
      ctx.spoiler.line(kSection, "Shorter wizard visits: " + std::to_string(*n) + " rooms rewired");
    else if (n.error().kind == RandoError::Kind::Rom)
      ctx.fell_short({"towns.shorten_wizards"}, "towns: wizard shortcuts skipped: " + n.error().text);
    else
      return qn_util::err(n.error());
  }
  return qn_util::Status{};
}

}  // namespace qn_rando::towns
