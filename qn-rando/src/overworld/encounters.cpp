/*
 * Changes how often overworld encounters spawn in each region, and shuffles the scene byte stored
 * for each terrain id, by editing the ROM directly. Before any patch, the code checks that the
 * expected bytes are present and returns an error instead of writing if they are not. When every
 * region has the same rate, set_rate patches the ROM in place. When rates differ, set_rates
 * assembles a routine holding per-region flag tables, places it in free bank-0 space, and
 * redirects the spawn and timer sites to it. scene_name gives a readable label for the ids that
 * shuffle_scenes reports.
 */
#include "qn_rando/overworld/encounters.hpp"

#include <algorithm>

#include "qn_rando/asm.hpp"
#include "qn_rando/rng.hpp"
#include "qn_rando/rom.hpp"

namespace qn_rando::overworld::encounters {

namespace {

// These are the expected bytes at SPAWN_REGION and TIMER_LOAD. set_rates compares against them
// byte by byte and refuses to patch on any difference, including a site that set_rates or
// set_rate(…, 0) has already overwritten.
constexpr std::array<uint8_t, 3> kSpawnBytes = {0xAD, 0x06, 0x07};
constexpr std::array<uint8_t, 6> kTimerLoadBytes = {0xB9, 0x3F, 0x82, 0x8D, 0x16, 0x05};

RandoError unexpected() { return RandoError::rom("unexpected encounter spawn routine"); }

// Reads N bytes from bank 0 starting at addr and returns false at the first mismatch. A read error
// is passed through as an error, not as false.
template <size_t N>
RandoResult<bool> holds(const rom::Rom& rom, uint16_t addr, const std::array<uint8_t, N>& want) {
  for (size_t i = 0; i < N; ++i) {
    RandoResult<uint8_t> b = rom.read_cpu(0, static_cast<uint16_t>(addr + i));
    if (!b) return qn_util::err(b.error());
    if (*b != want[i]) return false;
  }
  return true;
}

// The gate skips the spawn routine where the region's rate is None; the timer load doubles
// the timer where it is Half.
std::string routine(const std::array<uint8_t, 3>& none, const std::array<uint8_t, 3>& half) {
  const auto list = [](const std::array<uint8_t, 3>& t) {
    return std::to_string(t[0]) + ", " + std::to_string(t[1]) + ", " + std::to_string(t[2]);
  };
  // The region index is the value at $0706, used as Y or X into the three-byte tables. Entry 0 is
  // therefore west, 1 is dm_maze and 2 is east, matching the rates array in set_rates. In skip,
  // the two extra PLA drop the return address pushed by the call at the spawn site, so its RTS
  // returns to whoever called the spawn routine. half doubles the $823F,Y value with ASL before
  // storing it to $0516; keep stores it unchanged.
  return "gate:\n  TYA\n  PHA\n  LDY $0706\n  LDA none_t,Y\n  BNE skip\n  PLA\n  TAY\n  LDA $0706\n  RTS\n"
         "skip:\n  PLA\n  TAY\n  PLA\n  PLA\n  RTS\n"
         "half:\n  LDX $0706\n  LDA half_t,X\n  BEQ keep\n  LDA $823F,Y\n  ASL A\n  STA $0516\n  RTS\n"
         "keep:\n  LDA $823F,Y\n  STA $0516\n  RTS\n"
         "none_t:\n  .byte " + list(none) + "\nhalf_t:\n  .byte " + list(half) + "\n";
}

}  // namespace

// Scene ids come two per terrain: id >> 1 picks the word and the low bit picks the half. For
// example, id 7 gives 3, which is "swamp (south)". Ids above 13 give "?" but still get a
// north/south suffix.
std::string scene_name(uint8_t id) {
  constexpr std::array<std::string_view, 7> kTerrain = {"desert", "grass", "forest", "swamp", "graveyard", "road", "lava"};
  const std::string_view word = id <= 13 ? kTerrain[id >> 1] : "?";
  return std::string(word) + (id % 2 ? " (south)" : " (north)");
}

// Applies one rate to every region by editing the ROM in place. Rate 1 doubles each of the six
// timer bytes from TIMERS, and rate 0 rewrites the spawn routine's first byte. Any other value
// leaves the ROM untouched and reports success.
RandoStatus set_rate(rom::Rom& rom, uint8_t rate) {
  if (rate == 1) {
    for (uint16_t a = TIMERS; a < TIMERS + 6; ++a) {
      RandoResult<uint8_t> b = rom.read_cpu(0, a);
      if (!b) return qn_util::err(b.error());
      // Doubling saturates: 0x50 becomes 0xA0, but 0x90 would overflow eight bits and is stored as
      // 0xFF.
      const uint8_t doubled = *b >= 0x80 ? uint8_t{0xFF} : static_cast<uint8_t>(*b * 2);
      if (RandoStatus r = rom.write_cpu(0, a, std::array<uint8_t, 1>{doubled}); !r) return r;
    }
    return qn_util::Status{};
  }
  if (rate == 0) {
    RandoResult<uint8_t> b = rom.read_cpu(0, SPAWN_REGION);
    if (!b) return qn_util::err(b.error());
    // The overwrite happens only while the first byte is still 0xAD, so a different or already
    // patched routine is reported as an error instead of being changed.
    if (*b != 0xAD) return qn_util::err(unexpected());
    return rom.write_cpu(0, SPAWN_REGION, std::array<uint8_t, 1>{0x60});
  }
  return qn_util::Status{};
}

RandoStatus set_rates(rom::Rom& rom, uint8_t west, uint8_t dm_maze, uint8_t east) {
  // When all rates are equal, no per-region tables are needed, so the in-place patch is used.
  if (west == dm_maze && dm_maze == east) return set_rate(rom, west);
  // Both sites are checked before anything is written, so a mismatch at TIMER_LOAD also leaves
  // SPAWN_REGION unpatched.
  for (RandoResult<bool> ok : {holds(rom, SPAWN_REGION, kSpawnBytes), holds(rom, TIMER_LOAD, kTimerLoadBytes)}) {
    if (!ok) return qn_util::err(ok.error());
    if (!*ok) return qn_util::err(unexpected());
  }
  const std::array<uint8_t, 3> rates = {west, dm_maze, east};
  // Each table entry is 1 or 0. For example, rates {0, 1, 2} give none = {1,0,0} and half =
  // {0,1,0}: west skips spawns, dm_maze gets doubled timers and east is unchanged.
  std::array<uint8_t, 3> none{}, half{};
  for (size_t i = 0; i < 3; ++i) {
    none[i] = rates[i] == 0;
    half[i] = rates[i] == 1;
  }
  const std::string text = routine(none, half);
  // The first assembly, at a dummy origin, only measures the byte count to request from
  // alloc_vanilla. The text is then assembled again at the allocated address, so the labels gate
  // and half resolve to where the code actually lives.
  auto measured = asm6502::assemble(".org $8000\n" + text);
  if (!measured) return qn_util::err(RandoError(measured.error()));
  RandoResult<uint16_t> at = rom.alloc_vanilla(0, measured->bytes().size());
  if (!at) return qn_util::err(at.error());
  auto placed = asm6502::assemble(".org $" + qn_util::hex_upper(*at, 4) + "\n" + text);
  if (!placed) return qn_util::err(RandoError(placed.error()));
  if (RandoStatus r = rom.apply_asm(0, *placed); !r) return r;
  // Both entry labels must exist in the placed assembly, because the call bytes below are built
  // from them.
  const std::optional<uint16_t> gate = placed->symbol("gate"), half_entry = placed->symbol("half");
  if (!gate || !half_entry) return qn_util::err(RandoError::other("encounter hook"));
  // The call bytes are 0x20 followed by the address, low byte first. The timer site is padded with
  // three 0xEA bytes so that exactly the six checked bytes are replaced.
  const std::array<uint8_t, 3> jsr_gate = {0x20, static_cast<uint8_t>(*gate), static_cast<uint8_t>(*gate >> 8)};
  const std::array<uint8_t, 6> jsr_half = {0x20, static_cast<uint8_t>(*half_entry), static_cast<uint8_t>(*half_entry >> 8),
                                           0xEA, 0xEA, 0xEA};
  // SPAWN_REGION is written before TIMER_LOAD, so if the second write fails, the first patch stays
  // in place.
  if (RandoStatus r = rom.write_cpu(0, SPAWN_REGION, jsr_gate); !r) return r;
  return rom.write_cpu(0, TIMER_LOAD, jsr_half);
}

// Permutes the scene bytes at SCENES + id in the given bank among the chosen ids only: 0–9 always,
// 10–11 when allow_unsafe, and 12–13 when include_lava. Ids left out keep their bytes. Returns
// each chosen id with the byte it now holds, in ascending id order.
RandoResult<std::vector<std::pair<uint8_t, uint8_t>>> shuffle_scenes(rom::Rom& rom, uint8_t bank, rng::Rng& rng,
                                                                    bool allow_unsafe, bool include_lava) {
  std::vector<uint8_t> ids;
  for (uint8_t id = 0; id < 10; ++id) ids.push_back(id);
  if (allow_unsafe) ids.insert(ids.end(), {10, 11});
  if (include_lava) ids.insert(ids.end(), {12, 13});
  std::vector<uint8_t> bytes;
  for (uint8_t id : ids) {
    RandoResult<uint8_t> b = rom.read_cpu(bank, static_cast<uint16_t>(SCENES + id));
    if (!b) return qn_util::err(b.error());
    bytes.push_back(*b);
  }
  rng.shuffle(bytes);
  std::vector<std::pair<uint8_t, uint8_t>> out;
  for (size_t i = 0; i < ids.size(); ++i) {
    // A failed write returns at once, leaving the ids before it already rewritten.
    if (RandoStatus r = rom.write_cpu(bank, static_cast<uint16_t>(SCENES + ids[i]), std::array<uint8_t, 1>{bytes[i]}); !r)
      return qn_util::err(r.error());
    out.emplace_back(ids[i], bytes[i]);
  }
  return out;
}

}  // namespace qn_rando::overworld::encounters
