#include "qn_core/enh/hooks.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "qn_core/machine/game.hpp"

namespace qn_core::enh {

namespace {

struct RoutineCost {
  uint16_t addr;
  uint64_t cycles;
};

// Sorted by address.
constexpr std::array<RoutineCost, 24> ROM_ROUTINE_COSTS = {{
    {0xCF05, 12},   {0xD158, 10},   {0xD15C, 20},   {0xD168, 20},   {0xD174, 21},   {0xD24C, 1036},
    {0xD250, 1017}, {0xD261, 9646}, {0xD263, 9644}, {0xD266, 19336}, {0xD281, 15294}, {0xD29C, 7605},
    {0xD2BE, 9641}, {0xD2EC, 18},   {0xD346, 557},  {0xD367, 235},  {0xD382, 47},   {0xD385, 43},
    {0xFD82, 386},  {0xFF9D, 34},   {0xFFB1, 34},   {0xFFC5, 39},   {0xFFC9, 38},   {0xFFCC, 34},
}};

constexpr bool sorted_costs() {
  for (size_t i = 1; i < ROM_ROUTINE_COSTS.size(); ++i)
    if (ROM_ROUTINE_COSTS[i - 1].addr >= ROM_ROUTINE_COSTS[i].addr) return false;
  return true;
}
static_assert(sorted_costs());

// Removes the innermost entry for `addr` from the call stack.
void pop_call(EnhHooks& hooks, uint16_t addr) {
  auto& stack = hooks.call_stack;
  const auto it = std::find(stack.rbegin(), stack.rend(), addr);
  if (it != stack.rend()) stack.erase(std::next(it).base());
}

// The ROM's own routine at `addr`, called as by a JSR, on top of whatever the firing trap
// left on the stack.
void call_rom(game::Game& game, uint16_t addr) {
  // While the routine runs, a JSR or JMP to its own address must reach its ROM code rather
  // than fire the hook again. An address the shell already left to ROM code stays so.
  const bool untrapped_here = !game.traps.is_untrapped(addr);
  if (untrapped_here) game.traps.set_untrapped(addr, true);
  game.hooks->call_stack.push_back(addr);
  if (auto run = game.try_call_asm(addr, game::ROM_CALL_LIMIT); !run) game.trap_fault = run.error();

  if (untrapped_here) game.traps.set_untrapped(addr, false);
  pop_call(*game.hooks, addr);
}

}  // namespace

uint64_t rom_routine_cost(uint16_t addr) {
  const auto it = std::lower_bound(ROM_ROUTINE_COSTS.begin(), ROM_ROUTINE_COSTS.end(), addr,
                                   [](const RoutineCost& c, uint16_t a) { return c.addr < a; });
  return (it != ROM_ROUTINE_COSTS.end() && it->addr == addr) ? it->cycles : 0;
}

void hook(game::Game& game, std::string_view name, std::optional<uint8_t> bank, uint16_t addr, traps::Handler handler,
          std::optional<uint64_t> cost) {
  std::optional<traps::TrapInfo> prev;
  if (const traps::TrapInfo* found = game.traps.get(addr)) prev = *found;
  const uint64_t cycles = cost ? *cost : prev ? prev->cycles : rom_routine_cost(addr);
  game.hooks->saved_traps.push_back({prev, addr});
  game.traps.insert({name, handler, cycles, addr, bank});
}

void call_original(game::Game& game, uint16_t addr) {
  if (game.trap_fault) return;
  auto& hooks = *game.hooks;
  // Each call_original under way for this address is one layer already passed through, so
  // a layer reached this way that calls again reaches the layer below itself.
  size_t depth = static_cast<size_t>(std::count(hooks.call_stack.begin(), hooks.call_stack.end(), addr));
  const SavedTrap* below = nullptr;
  for (auto it = hooks.saved_traps.rbegin(); it != hooks.saved_traps.rend(); ++it) {
    if (it->addr != addr) continue;
    if (depth == 0) {
      below = &*it;
      break;
    }
    --depth;
  }
  if (below && below->prev) {
    // Copied: the layer may install or clear hooks and so move the saved traps.
    const traps::Handler handler = below->prev->handler;
    hooks.call_stack.push_back(addr);
    if (handler) handler(game);
    pop_call(*game.hooks, addr);
    return;
  }
  call_rom(game, addr);
}

bool mapped_at_8000(const game::Game& game, uint8_t bank) {
  return game.prg_window[0] == static_cast<size_t>(bank) * game::PRG_BANK_SIZE;
}

bool patch_prg(game::Game& game, size_t offset, qn_util::ByteView bytes) {
  auto& prg = game.prg_rom;
  if (offset > prg.size() || bytes.size() > prg.size() - offset) return false;
  const auto at = prg.begin() + static_cast<std::ptrdiff_t>(offset);
  game.hooks->saved_patches.push_back({offset, qn_util::Bytes(at, at + static_cast<std::ptrdiff_t>(bytes.size()))});
  std::copy(bytes.begin(), bytes.end(), at);
  return true;
}

bool prg_matches(const game::Game& game, size_t offset, qn_util::ByteView expected) {
  const auto& prg = game.prg_rom;
  if (offset > prg.size() || expected.size() > prg.size() - offset) return false;
  return std::equal(expected.begin(), expected.end(), prg.begin() + static_cast<std::ptrdiff_t>(offset));
}

size_t fixed_bank_base(size_t prg_len) {
  return prg_len <= 8 * game::PRG_BANK_SIZE ? 0x1C000 : (prg_len & ~size_t{0x3FFF}) - 0x4000;
}

size_t fixed_bank_offset(size_t prg_len, uint16_t addr) { return fixed_bank_base(prg_len) + (addr & 0x3FFF); }

void clear(game::Game& game) {
  auto& hooks = *game.hooks;
  hooks.content.reset();
  hooks.item_deal = {};
  while (!hooks.saved_traps.empty()) {
    const SavedTrap saved = std::move(hooks.saved_traps.back());
    hooks.saved_traps.pop_back();
    if (saved.prev)
      game.traps.insert(*saved.prev);
    else
      game.traps.remove(saved.addr);
  }
  auto& prg = game.prg_rom;
  while (!hooks.saved_patches.empty()) {
    const SavedPatch& p = hooks.saved_patches.back();
    if (p.offset <= prg.size() && p.old.size() <= prg.size() - p.offset)
      std::copy(p.old.begin(), p.old.end(), prg.begin() + static_cast<std::ptrdiff_t>(p.offset));
    hooks.saved_patches.pop_back();
  }
}

}  // namespace qn_core::enh
