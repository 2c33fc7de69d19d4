#include "qn_rando_testkit/check_output.hpp"

#include <algorithm>
#include <map>

#include "qn_rando/asm_features.hpp"
#include "qn_rando/free_space.hpp"
#include "qn_rando/text.hpp"
#include "qn_rando/trap_policy.hpp"
#include "qn_util/crc32.hpp"

namespace qn_rando_testkit {

namespace {

using qn_rando::rom::BankRange;
using qn_rando::rom::Owner;

constexpr uint32_t kBank = 0x4000;

// Where each writer may leave bytes: its patch sites, its reserved rows, and the free space
// it may allocate from (its pool and the shared padding).
std::map<std::string, std::vector<BankRange>, std::less<>> footprints() {
  std::map<std::string, std::vector<BankRange>, std::less<>> fp;
  const auto shared = qn_rando::rom::claimed_ranges(Owner::shared());
  const auto add_space = [&](std::string_view writer) {
    auto& list = fp[std::string(writer)];
    for (const auto& rows : {shared, qn_rando::rom::claimed_ranges(Owner::pool(writer)),
                             qn_rando::rom::claimed_ranges(Owner::reserved(writer))})
      list.insert(list.end(), rows.begin(), rows.end());
  };

  namespace af = qn_rando::asm_features;
  add_space("asm_features");
  fp["asm_features"].insert(fp["asm_features"].end(),
                            {{0, af::NORMAL_CAPS, af::NORMAL_CAPS + 2u},
                             {0, af::SPEED_HOOK_1, af::SPEED_HOOK_1 + 3u},
                             {0, af::SPEED_HOOK_2, af::SPEED_HOOK_2 + 3u},
                             {0, af::ANIM_HOOK, af::ANIM_HOOK + 3u},
                             {0, af::SWORD_FIRE_MASK, af::SWORD_FIRE_MASK + 1u},
                             {7, af::HURT_POP, af::HURT_POP + 5u},
                             {7, af::RECOIL_LOAD, af::RECOIL_LOAD + 5u},
                             {7, af::BOSS_POP, af::BOSS_POP + 3u}});
  namespace tx = qn_rando::text;
  fp["text"] = {{tx::TEXT_BANK, tx::BLOCK_START, tx::POINTER_TABLE + 2u * tx::MESSAGE_COUNT}};
  return fp;
}

bool inside(const BankRange& r, uint32_t prg_size, uint32_t offset, uint32_t length) {
  const uint32_t bank_base = r.start >= 0xC000 ? prg_size - kBank : r.bank * kBank;
  const uint32_t window = r.start >= 0xC000 ? 0xC000 : 0x8000;
  const uint32_t start = bank_base + (r.start - window);
  const uint32_t end = bank_base + (r.end - window);
  return offset >= start && offset + length <= end;
}

}  // namespace

std::vector<std::string> check_output(qn_util::ByteView input, const qn_rando::flags::Flags&,
                                      const qn_rando::Output& out, const qn_rando::State&) {
  std::vector<std::string> problems;
  if (out.body.size() != input.size())
    problems.push_back("body is " + std::to_string(out.body.size()) + " bytes, input " +
                       std::to_string(input.size()));
  if (qn_util::crc32(out.body) != out.crc32) problems.push_back("crc32 does not match the body");
  const uint32_t chr_size = static_cast<uint32_t>(out.chr_banks) * 8192;
  const uint32_t prg_size = static_cast<uint32_t>(out.prg_banks) * kBank;
  if (prg_size + chr_size != out.body.size()) problems.push_back("bank counts do not add up to the body");

  std::vector<uint16_t> changed;
  const auto old_bank = qn_rando::trap_policy::fixed_bank(input);
  const auto new_bank = qn_rando::trap_policy::fixed_bank(out.body);
  if (old_bank && new_bank)
    for (uint32_t i = 0; i < kBank; ++i)
      if ((*old_bank)[i] != (*new_bank)[i]) changed.push_back(static_cast<uint16_t>(0xC000 + i));
  if (changed != out.changed_fixed_bank) problems.push_back("changed_fixed_bank is not the byte comparison");

  const auto fp = footprints();
  for (const qn_rando::rom::WriteRun& run : out.runs) {
    const std::string where = run.writer + " run " + (run.chr ? "CHR" : "PRG") + " $" +
                              qn_util::hex_upper(run.offset, 5) + "+" + std::to_string(run.length);
    auto it = fp.find(run.writer);
    if (it == fp.end()) {
      problems.push_back(where + ": the writer has no declared footprint");
      continue;
    }
    // A run may span two touching footprint rows (a hook and the data beside it): walk it.
    uint32_t at = run.offset;
    const uint32_t end = run.offset + run.length;
    while (!run.chr && at < end) {
      const auto row = std::ranges::find_if(it->second, [&](const BankRange& r) { return inside(r, prg_size, at, 1); });
      if (row == it->second.end()) break;
      while (at < end && inside(*row, prg_size, at, 1)) ++at;
    }
    if (run.chr || at < end) problems.push_back(where + " lies outside its footprint");
  }
  return problems;
}

}  // namespace qn_rando_testkit
