#pragma once
// Hook stacking, calls into the layer below a hook, and guarded PRG patches: the only three
// ways the enhancement groups and the added content change the running game. Everything they
// displace is recorded in the Game's EnhHooks, so that `clear` can undo all of it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qn_core/enh/content_overworld_plan.hpp"
#include "qn_core/enh/rando.hpp"
#include "qn_core/machine/traps.hpp"
#include "qn_util/bytes.hpp"

namespace qn_content {
struct NpcScript;
}

namespace qn_core::enh {

struct SavedTrap {
  std::optional<traps::TrapInfo> prev;  // the entry the hook replaced; none when there was none
  uint16_t addr = 0;
  friend bool operator==(const SavedTrap&, const SavedTrap&) = default;
};

struct SavedPatch {
  size_t offset = 0;  // into the PRG image
  qn_util::Bytes old;
  friend bool operator==(const SavedPatch&, const SavedPatch&) = default;
};

// The map of a side-view set whose side-view and enemy pointers lead to the added content's
// buffers; present when the set's rooms can be played.
struct ContentHost {
  uint8_t present = 0;
  uint8_t map = 0;
  friend bool operator==(const ContentHost&, const ContentHost&) = default;
};

// The added content's run state, rebuilt by every registration; `clear` resets it. Not part
// of save states.
struct ContentRun {
  std::array<ContentHost, 8> hosts{};  // one per side-view set
  uint64_t ram_rows = 0;               // progress rows kept in the game's own item-taken RAM
  // The overworld entrances' plan; the paint marker and undo record live in PRG-RAM.
  content_overworld::Plan plan;
  // The town scripts the talkers follow; none means the built-in ones. Only tests set
  // another list.
  const qn_content::NpcScript* town_scripts = nullptr;
  size_t town_script_count = 0;

  void reset() { *this = ContentRun{}; }
  friend bool operator==(const ContentRun&, const ContentRun&) = default;
};

struct EnhHooks {
  std::vector<SavedTrap> saved_traps;      // oldest first
  std::vector<SavedPatch> saved_patches;   // oldest first
  std::vector<uint16_t> call_stack;        // innermost last
  ContentRun content;
  rando::ItemDeal item_deal;  // the light randomizer's, kept while its options stay applied

  bool empty() const { return saved_traps.empty() && saved_patches.empty() && call_stack.empty(); }
  friend bool operator==(const EnhHooks&, const EnhHooks&) = default;
};

// --- hooks ---

// Cycles of the ROM routines the groups hook at free fixed-bank addresses; 0 elsewhere.
uint64_t rom_routine_cost(uint16_t addr);

// Installs `handler` over whatever `addr` holds. Its cycles: `cost` when given, else the
// replaced entry's, else the ROM routine's from rom_routine_cost. `bank` is recorded only: a
// hook at $8000-$BFFF checks its bank itself (mapped_at_8000) and otherwise only calls the
// older layer. The untrapped set is left alone.
void hook(game::Game& game, std::string_view name, std::optional<uint8_t> bank, uint16_t addr,
          traps::Handler handler, std::optional<uint64_t> cost = std::nullopt);

// From inside a hook at `addr`: runs the next older layer there — the hook or native routine
// it replaced (its cycles not charged; a continue-at it sets stays for the firing hook), or
// the ROM's own routine. ROM code that faults or runs past ROM_CALL_LIMIT leaves its error in
// `Game::trap_fault` and returns, so the hook can still put back what it changed around the
// call; the firing trap then fails its instruction. While a fault is pending this runs
// nothing.
void call_original(game::Game& game, uint16_t addr);

// True when PRG bank `bank` is the one mapped at $8000-$BFFF.
bool mapped_at_8000(const game::Game& game, uint8_t bank);

// --- patches ---

// Writes `bytes` at a PRG offset and records what they replace; false, with nothing written,
// when the range does not lie inside the PRG. Callers guard with prg_matches first.
bool patch_prg(game::Game& game, size_t offset, qn_util::ByteView bytes);

// True when the range lies inside the PRG and holds exactly `expected`.
bool prg_matches(const game::Game& game, size_t offset, qn_util::ByteView expected);

// PRG offset of the fixed last bank ($C000-$FFFF): 0x1C000 for a PRG of at most 128 KiB
// (the game's own layout), else the last whole 16 KiB bank.
size_t fixed_bank_base(size_t prg_len);
// PRG offset of a CPU address $C000-$FFFF in the fixed bank.
size_t fixed_bank_offset(size_t prg_len, uint16_t addr);

// Removes every hook and patch, newest first, and resets the added content's run state and
// the kept item deal.
// Addresses in the untrapped set stay as they are: the shell's trap policy owns them.
void clear(game::Game& game);

}  // namespace qn_core::enh
