// The assembled feature patches on the synthetic image: what each feature writes, what it
// leaves out on a ROM that is not the expected one, and what the routines do when run.

#include "qn_rando/asm_features.hpp"

#include <gtest/gtest.h>

#include <set>

#include "banked_bus.hpp"
#include "ca65.hpp"
#include "qn_rando/pipeline.hpp"
#include "qn_rando_testkit/check_output.hpp"
#include "qn_rando_testkit/synthetic_vanilla.hpp"

namespace qn_rando::asm_features {
namespace {

using qn_rando_testkit::SyntheticVanilla;
using qn_util::Bytes;

// The synthetic image is built on first call and shared by every test here. Tests only read body()
// or broken() from it.
const SyntheticVanilla& vanilla() {
  static const SyntheticVanilla v;
  return v;
}

// The bits map to flags in flags_for, except fire_to_dash, which make_ctx puts into the spells
// state as the spells step would leave it.
struct Features {
  bool fire_to_dash, always_dash, knockback;
};

flags::Flags flags_for(Features f) {
  flags::Flags fl;
  fl.spells.dash_always_on = f.always_dash;
  fl.enemies.randomize_knockback = f.knockback;
  return fl;
}

// One attempt's context on `body` with the writer "asm_features" current, as the pipeline
// sets it up for this step.
Ctx make_ctx(const Bytes& body, Features f, uint32_t attempt = 0) {
  // Fatal rather than ASSERT, because gtest's ASSERT macros only work in functions returning void.
  auto base = rom::Rom::from_body(body);
  if (!base) qn_util::fatal(base.error().message());
  // rom and vanilla are separate clones of one image, so tests can compare prg afterwards. The rng
  // label includes the attempt, so attempt 0 and attempt 1 draw different knockback tables.
  Ctx c{.rom = base->clone(),
        .vanilla = base->clone(),
        .seed = "s",
        .state = {},
        .spoiler = {},
        .log_lines = {},
        .sprite_ips = std::nullopt,
        .rng = rng::Rng::from_seed(7).derive("asm_features#" + std::to_string(attempt)),
        .flags = flags_for(f),
        .attempt = attempt,
        .shortfalls = {}};
  if (f.fire_to_dash) c.state.fire.kind = FireOutcome::Kind::Dash;
  // Writes are recorded in prg_owner under this writer; changed_sites keys on a nonzero owner.
  c.rom.register_writer("asm_features");
  return c;
}

// Reads a little-endian word, and dereferences both optionals unchecked. On a hook site + 1 it
// yields the JSR target: for example, bytes 20 34 B2 give $B234.
uint16_t word(const rom::Rom& r, uint8_t bank, uint16_t addr) {
  return static_cast<uint16_t>(*r.read_cpu(bank, addr) | *r.read_cpu(bank, static_cast<uint16_t>(addr + 1)) << 8);
}

// CPU addresses (bank, address) of the bytes the step wrote, outside its allocations.
std::set<std::pair<int, uint32_t>> changed_sites(const Ctx& c) {
  std::set<std::pair<int, uint32_t>> out;
  // Offsets in the last 16 KiB are reported as bank 7 at $C000 up, whatever the image size; other
  // offsets are bank i / $4000 at $8000 up. For example, on 8 banks (prg $20000, fixed $1C000), i
  // = $1C005 gives (7, $C005) and i = $4005 gives (1, $8005).
  const uint32_t fixed = static_cast<uint32_t>(c.rom.prg.size()) - 0x4000;
  for (uint32_t i = 0; i < c.rom.prg.size(); ++i) {
    if (c.rom.prg_owner[i] == 0) continue;
    const int bank = i >= fixed ? 7 : static_cast<int>(i / 0x4000);
    const uint32_t addr = (i >= fixed ? 0xC000 : 0x8000) + i % 0x4000;
    // The routines' placement in this padding isn't pinned; only the patched sites are compared.
    if (bank == 0 && addr >= 0xAA40 && addr < 0xBF70) continue;  // the shared padding it allocates from
    out.insert({bank, addr});
  }
  return out;
}

std::set<std::pair<int, uint32_t>> range(int bank, uint32_t start, uint32_t n) {
  std::set<std::pair<int, uint32_t>> out;
  for (uint32_t a = start; a < start + n; ++a) out.insert({bank, a});
  return out;
}

TEST(AsmFeatures, EachCombinationWritesExactlyItsSites) {
  // Bit 1 is fire_to_dash, bit 2 always_dash and bit 4 knockback; all eight combinations are
  // covered.
  for (int mask = 0; mask < 8; ++mask) {
    const Features f{(mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0};
    SCOPED_TRACE(mask);
    Ctx c = make_ctx(vanilla().body(), f);
    // This copy lets the empty mask prove that no draw happened.
    const rng::Rng before = c.rng;
    ASSERT_TRUE(apply(c));

    std::set<std::pair<int, uint32_t>> want;
    std::vector<std::string> spells_lines, enemies_lines;
    // Any feature needs the three shared 3-byte hooks in bank 0.
    if (mask != 0) {
      for (uint16_t hook : {SPEED_HOOK_1, SPEED_HOOK_2, ANIM_HOOK}) want.merge(range(0, hook, 3));
    }
    if (f.fire_to_dash) {
      want.insert({0, SWORD_FIRE_MASK});
      spells_lines.push_back("Fire is replaced by Dash (double running speed)");
    }
    if (f.always_dash) {
      want.merge(range(0, NORMAL_CAPS, 2));
      spells_lines.push_back("Dash speed is always on");
    }
    // Knockback writes 13 bytes at the bank-0 trampoline, 6 at the same address in banks 1–6, and
    // 5 + 5 + 3 bytes in the fixed bank.
    if (f.knockback) {
      want.merge(range(0, TRAMPOLINE, 13));
      for (int b = 1; b < 7; ++b) want.merge(range(b, TRAMPOLINE, 6));
      want.merge(range(7, HURT_POP, 5));
      want.merge(range(7, RECOIL_LOAD, 5));
      want.merge(range(7, BOSS_POP, 3));
      enemies_lines.push_back("Knockback: every enemy throws Tovan its own distance (chaotic knockback)");
    }
    EXPECT_EQ(changed_sites(c), want);
    std::vector<std::string> none;
    EXPECT_EQ(c.spoiler.section("Spells"), spells_lines);
    EXPECT_EQ(c.spoiler.section("Enemies"), enemies_lines);
    EXPECT_TRUE(c.rom.conflicts.empty());
    if (mask == 0) {
      EXPECT_EQ(c.rom.prg, c.vanilla.prg);
      EXPECT_EQ(c.rng.state(), before.state());  // nothing drawn
    }
    // The never-taken condition (LDA #$00) stands in the routines unless Fire became Dash.
    if (mask != 0) {
      const uint16_t cmp1 = word(c.rom, 0, SPEED_HOOK_1 + 1);
      // The byte at the routine's entry is an LDA opcode: AD (absolute) when Fire became Dash, A9
      // (immediate) otherwise.
      EXPECT_EQ(*c.rom.read_cpu(0, cmp1), f.fire_to_dash ? 0xAD : 0xA9);
    }
  }
}

TEST(AsmFeatures, KnockbackTablesDrawFiveHundredFourTimesAndFollowTheAttempt) {
  // b replays a's draws in the same order: x, then y, for each entry, two draws per entry.
  rng::Rng a = rng::Rng::from_seed(3);
  rng::Rng b = a;
  const Knockback kb = roll_knockback(a);
  for (size_t i = 0; i < KNOCKBACK_ENTRIES; ++i) {
    EXPECT_EQ(kb.x[i], 1 + b.index(63));
    // This maps index 0 to $FFB0 (-80) and index 1711 to 0x10000 - 1791. y is computed in int and
    // then cast to 16 bits.
    EXPECT_EQ(kb.y[i], static_cast<uint16_t>(0x10000 - 80 - b.index(1712)));
  }
  // Equal states prove roll_knockback draws exactly these values and nothing more.
  EXPECT_EQ(a.state(), b.state());
  for (size_t i = 0; i < KNOCKBACK_ENTRIES; ++i) {
    EXPECT_GE(kb.x[i], 1);
    EXPECT_LE(kb.x[i], 63);
    EXPECT_GE(kb.y[i], 0x10000 - 1791);
    EXPECT_LE(kb.y[i], 0x10000 - 80);
  }

  // Through the pipeline: the same attempt gives the same bytes, another attempt others.
  const Features f{false, false, true};
  Ctx first = make_ctx(vanilla().body(), f, 0);
  Ctx again = make_ctx(vanilla().body(), f, 0);
  Ctx other = make_ctx(vanilla().body(), f, 1);
  // Only the attempt differs between `first` and `other`, and it reaches the tables through the
  // rng label in make_ctx.
  ASSERT_TRUE(apply(first) && apply(again) && apply(other));
  EXPECT_EQ(first.rom.prg, again.rom.prg);
  EXPECT_NE(first.rom.prg, other.rom.prg);
}

TEST(AsmFeatures, PatchedSitesFailForeignSitesLeaveTheFeatureOut) {
  const Features all{true, true, true};
  // Another step already wrote over the first speed site: an error, nothing installed.
  Ctx patched = make_ctx(vanilla().body(), all);
  // Vanilla holds $70 here, inside the 3-byte site at $93FD. A site that is patched but otherwise
  // recognisable is an error, not a silent skip.
  patched.rom.prg[*patched.rom.cpu_offset(0, 0x93FE)] = 0x71;
  auto r = apply(patched);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "ROM: speed compare 1: 0:$93FD was already patched ([A5, 71, D9], want [A5, 70, D9])");

  Ctx tramp = make_ctx(vanilla().body(), all);
  // $BFEF lies inside the 6 bytes from $BFEC that must all be $FF.
  tramp.rom.prg[*tramp.rom.cpu_offset(4, 0xBFEF)] = 0x00;
  auto t = apply(tramp);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(),
            "ROM: knockback trampoline space: 4:$BFEC was already patched ([FF, FF, FF, 00, FF, FF], want [FF, FF, "
            "FF, FF, FF, FF])");

  // Sites foreign in both images: the feature is left out quietly.
  struct Case {
    const char* region;
    bool speed, sword, knockback;
  };
  // broken() damages the region in the body that rom and vanilla are both cloned from. A broken
  // second speed compare drops every feature, while a broken sword or boss-pop site drops only
  // that feature.
  for (const Case& k : {Case{"speed compare 2", false, false, false}, Case{"sword", true, false, true},
                        Case{"boss pop", true, true, false}}) {
    SCOPED_TRACE(k.region);
    Ctx c = make_ctx(vanilla().broken(k.region), all);
    ASSERT_TRUE(apply(c));
    // Each check reads the first byte a feature writes: 0x20 is JSR at the speed hook.
    EXPECT_EQ(*c.rom.read_cpu(0, SPEED_HOOK_1) == 0x20, k.speed);
    EXPECT_EQ(*c.rom.read_cpu(0, SWORD_FIRE_MASK) == 0x00, k.sword);
    EXPECT_EQ(*c.rom.read_cpu(7, HURT_POP) == 0xA0, k.knockback);
    EXPECT_EQ(c.spoiler.section("Enemies").size(), k.knockback ? 1u : 0u);
    if (!k.speed) {
      EXPECT_EQ(c.rom.prg, c.vanilla.prg);
    }
  }
}

TEST(AsmFeatures, RoutinesHaveOneLengthWhereverTheyAreAssembled) {
  for (bool fire : {false, true}) {
    // The same size at $8000 and $B123 means a routine measured at $8000 still fits at its final
    // address.
    auto at_8000 = asm6502::assemble(dash_source(0x8000, fire));
    auto at_b123 = asm6502::assemble(dash_source(0xB123, fire));
    ASSERT_TRUE(at_8000 && at_b123);
    EXPECT_EQ(at_8000->bytes().size(), at_b123->bytes().size());
  }
  // There are three 252-byte tables, so kb_x starts 756 bytes before the end of the output, as
  // checked below.
  const std::string tables = byte_rows("kb_x", Bytes(252, 1)) + byte_rows("kb_ylo", Bytes(252, 2)) +
                             byte_rows("kb_yhi", Bytes(252, 3));
  auto r1 = asm6502::assemble(recoil_source(0x8000) + tables);
  auto r2 = asm6502::assemble(recoil_source(0xBE00 - 800) + tables);
  ASSERT_TRUE(r1 && r2);
  EXPECT_EQ(r1->bytes().size(), r2->bytes().size());
  EXPECT_EQ(r1->symbol("kb_x"), 0x8000 + r1->bytes().size() - 3 * 252);

  const std::string rows = byte_rows("t", Bytes(252, 0xAB));
  // The 17 newlines are the label line plus 16 rows. Since ceil(252 / w) = 16 only for w = 16,
  // each row holds 16 bytes and the last holds 12.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 17);
  EXPECT_EQ(rows.substr(0, 14), "t:\n        .by");
  EXPECT_EQ(byte_rows("kb", Bytes{0x01, 0xFE}), "kb:\n        .byte $01, $FE\n");
}

// ca65 and ld65 (Debian's cc65) assemble the same sources: the bytes must agree.
TEST(AsmFeatures, RoutinesAssembleAsCa65AssemblesThem) {
  if (!qn_rando::testing::have_ca65()) GTEST_SKIP() << "ca65/ld65 not found (Debian package cc65): comparison skipped";
  const qn_rando::testing::Ca65 ca65(0x8000);
  Bytes kb_bytes;
  // i * 7 is truncated to a byte (i = 37 gives 259, which becomes $03), so the tables hold varied
  // values and any byte mix-up shows.
  for (int i = 0; i < 252; ++i) kb_bytes.push_back(static_cast<uint8_t>(i * 7));
  const std::string tables = byte_rows("kb_x", kb_bytes) + byte_rows("kb_ylo", kb_bytes) + byte_rows("kb_yhi", kb_bytes);
  for (const std::string& source : {dash_source(0x8000, false), dash_source(0x8000, true), recoil_source(0x8000) + tables}) {
    const std::optional<Bytes> theirs = ca65.assemble(source);
    ASSERT_TRUE(theirs) << source;
    auto ours = asm6502::assemble(source);
    ASSERT_TRUE(ours);
    EXPECT_EQ(*theirs, ours->bytes()) << source;
  }
}

TEST(AsmFeatures, EveryRunLiesInsideTheStepsFootprint) {
  // A stub spells step sets Fire to Dash, so asm_features runs with all three features through the
  // real pipeline.
  std::vector<Step> steps = {{"spells",
                              [](Ctx& c) {
                                c.state.fire.kind = FireOutcome::Kind::Dash;
                                return RandoStatus(qn_util::Status{});
                              }},
                             {"asm_features", apply}};
  flags::Flags f = flags_for({true, true, true});
  // The fixed bank's offset moves with image size, so both sizes are checked. An empty list from
  // check_output means nothing was written outside the footprint.
  for (size_t size : {qn_rando_testkit::BODY_8_BANKS, qn_rando_testkit::BODY_16_BANKS}) {
    const SyntheticVanilla v(size);
    auto out = randomize_steps(v.body(), "footprint", f, std::nullopt, steps);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(qn_rando_testkit::check_output(v.body(), f, *out, {}), std::vector<std::string>{});
    // 13 = 5 (HURT_POP) + 5 (RECOIL_LOAD) + 3 (BOSS_POP).
    EXPECT_EQ(out->changed_fixed_bank.size(), 13u);  // the three bank-7 hooks
  }
}

using qn_rando::testing::BankedBus;

// Installs fire-to-dash and knockback once per test. The bus reads ctx_'s prg through a pointer,
// so ctx_ must stay alive. kb_x's address comes from reassembling the recoil routine at its placed
// address (the trampoline's operand) with dummy tables; this works because the routine's length
// doesn't depend on table contents.
class AsmFeaturesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = std::make_unique<Ctx>(make_ctx(vanilla().body(), {true, false, true}));
    ASSERT_TRUE(apply(*ctx_));
    bus_.prg = &ctx_->rom.prg;
    recoil_ = word(ctx_->rom, 0, TRAMPOLINE + 7);
    const std::string tables = byte_rows("kb_x", Bytes(252)) + byte_rows("kb_ylo", Bytes(252)) +
                               byte_rows("kb_yhi", Bytes(252));
    auto routine = asm6502::assemble(recoil_source(recoil_) + tables);
    ASSERT_TRUE(routine);
    kb_x_ = *routine->symbol("kb_x");
  }
  // The three tables lie end to end in bank 0: offset 0 is kb_x, 252 is kb_ylo and 504 is kb_yhi.
  uint8_t kb(uint16_t table_offset, size_t entry) { return *ctx_->rom.read_cpu(0, static_cast<uint16_t>(kb_x_ + table_offset + entry)); }

  std::unique_ptr<Ctx> ctx_;
  BankedBus bus_;
  uint16_t recoil_ = 0, kb_x_ = 0;
};

TEST_F(AsmFeaturesRun, SpeedIsClampedToTheCapOfItsDirection) {
  const uint16_t cmp1 = word(ctx_->rom, 0, SPEED_HOOK_1 + 1);
  struct Case {
    bool fire;
    uint8_t dir, speed, want;
  };
  const Case cases[] = {
      {true, 0, 0x40, 0x30},  {true, 1, 0xB0, 0xD0},  {true, 0, 0x20, 0x20},  {true, 1, 0xE0, 0xE0},
      {false, 0, 0x20, 0x18}, {false, 1, 0xE0, 0xE8}, {false, 0, 0xF0, 0xF0}, {false, 1, 0x10, 0x10},
      {true, 0, 0x30, 0x30},  {false, 1, 0xE8, 0xE8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.fire << " " << int(k.dir) << " " << int(k.speed));
    // Only bit $10 of $076F differs between the two values, so that bit selects the dash caps.
    bus_.ram[0x076F] = k.fire ? 0x10 : 0xEF;
    bus_.ram[0x70] = k.speed;
    bus_.cpu.a = k.speed;
    bus_.cpu.x = 0x5A;
    bus_.cpu.y = k.dir;
    bus_.call(cmp1);
    EXPECT_EQ(bus_.ram[0x70], k.want);
    EXPECT_EQ(bus_.cpu.a, k.want);
    EXPECT_EQ(bus_.cpu.x, 0x5A);
    // Y = 0 uses the positive cap and Y = 1 the negative one ($D0 = -$30, $E8 = -$18). For
    // example, dash with direction 0 and speed $40 gives $30. Speeds already inside the cap, or of
    // the other sign, pass through unchanged.
    const uint8_t cap = k.fire ? (k.dir ? 0xD0 : 0x30) : (k.dir ? 0xE8 : 0x18);
    // The flags leave the routine as a compare of the result with the cap: Z when equal, C when
    // greater or equal. For example, want $30 with cap $30 sets both.
    EXPECT_EQ((bus_.cpu.p & qn_core::cpu::FLAG_Z) != 0, k.want == cap);
    EXPECT_EQ((bus_.cpu.p & qn_core::cpu::FLAG_C) != 0, k.want >= cap);
  }

  // The second hook's routine, with speed already at the dash cap, returns it unchanged with Z
  // set.
  const uint16_t cmp2 = word(ctx_->rom, 0, SPEED_HOOK_2 + 1);
  bus_.ram[0x076F] = 0x10;
  bus_.cpu.a = 0x30;
  bus_.cpu.y = 0;
  bus_.call(cmp2);
  EXPECT_EQ(bus_.cpu.a, 0x30);
  EXPECT_NE(bus_.cpu.p & qn_core::cpu::FLAG_Z, 0);
}

TEST_F(AsmFeaturesRun, WalkAnimationIndexStaysInsideItsTable) {
  const uint16_t anim = word(ctx_->rom, 0, ANIM_HOOK + 1);
  const uint8_t table[] = {0x0C, 0x0A, 0x08, 0x06, 0x04};
  // Y = 5, 6 and $FF all give table[4] = $04, so $FF counts as above 4 (an unsigned compare).
  for (uint8_t y : {0, 2, 4, 5, 6, 0xFF}) {
    bus_.cpu.y = y;
    bus_.call(anim);
    EXPECT_EQ(bus_.cpu.a, table[std::min<uint8_t>(y, 4)]) << int(y);
  }
}

TEST_F(AsmFeaturesRun, RecoilRunsThroughTheTrampolinesAndBack) {
  struct Case {
    uint8_t kind, area, dir;
    size_t entry;
  };
  for (const Case& k : {Case{5, 2, 1, 77}, Case{5, 2, 2, 77}, Case{40, 3, 1, 108}, Case{9, 7, 2, 9}}) {
    SCOPED_TRACE(k.entry);
    bus_.bank = 3;
    bus_.ram[0xA1 + 4] = k.kind;
    // The high bits $F8 are set in $0769 to show that the routine looks only at the area bits;
    // `entry` is the expected table index for each kind and area.
    bus_.ram[0x0769] = static_cast<uint8_t>(0xF8 | k.area);
    bus_.cpu.x = 4;
    bus_.cpu.y = k.dir;
    // The stack pointer and bank are set before the run and checked after it, so the trip through
    // a switchable bank's trampoline into bank 0 must restore both.
    bus_.cpu.sp = 0xF0;
    bus_.run(RECOIL_LOAD, RECOIL_LOAD + 5);
    const uint8_t x = kb(0, k.entry);
    // When bit 0 of Y is set, x is stored as is; otherwise it is stored as its two's complement.
    // For example, x = 5 is stored as $FB.
    EXPECT_EQ(bus_.ram[0x70], (k.dir & 1) ? x : static_cast<uint8_t>(-x));
    EXPECT_EQ(bus_.bank, 3);
    EXPECT_EQ(bus_.cpu.sp, 0xF0);
  }

  bus_.bank = 5;
  bus_.ram[0xA1 + 2] = 12;
  bus_.ram[0x0769] = 1;
  bus_.ram[0x070F] = 0x66;
  bus_.cpu.x = 2;
  bus_.cpu.sp = 0xF0;
  // This is entity 2 of kind 12 in area 1, which is entry 48. ylo and yhi land in $03E6 and $057D,
  // and Y comes back holding $070F.
  bus_.run(HURT_POP, HURT_POP + 5);
  EXPECT_EQ(bus_.ram[0x03E6], kb(252, 36 + 12));
  EXPECT_EQ(bus_.ram[0x057D], kb(504, 36 + 12));
  EXPECT_EQ(bus_.cpu.y, 0x66);
  EXPECT_EQ(bus_.bank, 5);
  EXPECT_EQ(bus_.cpu.sp, 0xF0);
}

}  // namespace
}  // namespace qn_rando::asm_features
