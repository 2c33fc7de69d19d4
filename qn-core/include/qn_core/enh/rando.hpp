#pragma once
// The in-engine light randomizer: the ROM tables it rewrites when the options are applied, the
// start state it gives a newly begun save file, and the item shuffle with its get-item hook.
// Everything is derived from the options alone, so the same options give the same game.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qn_core/enh/rando_opts.hpp"
#include "qn_core/machine/ram.hpp"
#include "qn_util/bytes.hpp"

namespace qn_core::game {
struct Game;
}

namespace qn_core::enh::rando {

// Constants that give each table its own stream of values.
inline constexpr uint64_t HP_TABLE = 0x47511615FBD23EA5;
inline constexpr uint64_t DAMAGE_TABLE = 0xE9995E7BFB2D5C01;
inline constexpr uint64_t XP_TABLE = 0x332924666C5583DE;
inline constexpr uint64_t LEVEL_COST_TABLE = 0x6D6F415EFC0D1308;
inline constexpr uint64_t SPELL_COST_TABLE = 0x77C820198BA12B92;
inline constexpr uint64_t PALETTE_TABLE = 0xA93D4BA157C2AF57;
inline constexpr uint64_t ITEM_TABLE = 0x277530BD637F29D2;

// --- ROM tables ---

struct PrgPatch {
  size_t offset = 0;
  qn_util::Bytes bytes;
  friend bool operator==(const PrgPatch&, const PrgPatch&) = default;
};
using PatchList = std::vector<PrgPatch>;

// Every table rewrite and recolouring the options ask for, computed from `prg` as it stands;
// only changed tables are listed. Pure: `prg` is only read.
PatchList prg_patches(qn_util::ByteView prg, const RandoOpts& opts);

// Appends (offset, bytes) when the range lies inside `prg` and the bytes differ from it there.
void push_if_changed(PatchList& list, qn_util::ByteView prg, size_t offset, qn_util::Bytes bytes);

// The per-table rewrites, `pct` already limited to -25..25 and not 0; entry k of `table` takes
// the random value of index first_index + k of the table whose base value is `base`.
qn_util::Bytes hp_patches(qn_util::ByteView table, uint64_t base, int pct, uint64_t first_index);
qn_util::Bytes dmg_patches(qn_util::ByteView table, uint64_t base, int pct);
qn_util::Bytes spell_patches(qn_util::ByteView table, uint64_t base, int pct);

// Applies prg_patches to the game's PRG (on top of the groups applied before) and installs
// the get-item hook when the item shuffle moves anything. Called by apply while the group is
// active.
void register_hooks(game::Game& game, const RandoOpts& opts);

// --- start state ---

// A save file that has just been begun, by the game's plain start values.
bool ram_is_new_file(std::span<const uint8_t, ram::RAM_SIZE> ram);
// The same, against the ROM's own start-state block when the PRG holds it.
bool ram_is_new_file_for(std::span<const uint8_t, ram::RAM_SIZE> ram, qn_util::ByteView prg);

// The per-frame step: writes the chosen start state into a newly begun file. Called by
// end_of_frame while the group is active.
void end_of_frame(game::Game& game, const RandoOpts& opts);

// --- item shuffle ---

// Entry k: the item handed out at the place of item k.
using Placement = std::array<uint8_t, 8>;
inline constexpr Placement IDENTITY_PLACEMENT = {0, 1, 2, 3, 4, 5, 6, 7};

// The dealt placement of the eight key items, computed from seed and start_items (up to 4,096
// shuffles); the identity when item_shuffle is off or no completable deal turns up.
Placement item_placement(const RandoOpts& opts);

// The deal kept for the options it was dealt from: the get-item hook may fire thousands of
// times a frame, and a deal may take hundreds of microseconds. It is derived from the options
// alone, so no save state holds it; `clear` forgets it and applying the options deals again.
struct ItemDeal {
  bool dealt = false;  // whether `placement` is that of `seed` and `owned`
  uint64_t seed = 0;
  uint8_t owned = 0;  // the low byte of start_items
  Placement placement = IDENTITY_PLACEMENT;
  uint64_t computed = 0;  // deals computed since the last `clear`, for tests and benchmarks

  // item_placement(opts), dealt again only when its options differ from the kept deal's.
  const Placement& of(const RandoOpts& opts);
  friend bool operator==(const ItemDeal&, const ItemDeal&) = default;
};
// True when, starting with the items in `owned`, every place can be reached in turn.
bool completable(const Placement& placement, uint8_t owned);

// The hook over the routine at $E771 that hands the hero the item of the current object: for
// the routine's run the object's item number reads as the item dealt to its place.
void get_item_hook(game::Game& game);

}  // namespace qn_core::enh::rando
