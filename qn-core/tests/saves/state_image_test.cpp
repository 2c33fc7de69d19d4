// Save states: the image, its reader's refusals, taking and restoring a state on a running
// game, and the game's own save slots.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/saves/battery_slots.hpp"
#include "qn_core/saves/state_image.hpp"
#include "qn_core/wide/gameplay.hpp"
#include "qn_testkit/demo_program.hpp"
#include "qn_testkit/synthetic_cart.hpp"
#include "qn_util_testkit/program.hpp"
#include "qn_util_testkit/temp_dir.hpp"

namespace qn_core::state {
namespace {

namespace demo = qn_testkit::demo;
using game::Game;
using qn_util::Bytes;

// The sizes differ by 137, the enhancement section (a 2-byte length plus the 135 bytes the layout
// test expects), and by 215, the widescreen section that version 1 lacks.
static_assert(IMAGE_BYTES == 145433 && IMAGE_BYTES_V2 == 145296 && IMAGE_BYTES_V1 == 145081);

// Where the sections of a version-3 image start.
constexpr size_t BUS_AT = HEAD_BYTES;
// Each section starts where the one before it ends. The tail is measured back from the end of a
// full version-3 image.
constexpr size_t PPU_AT = BUS_AT + BUS_HEADER_BYTES;
constexpr size_t COOP_AT = PPU_AT + qn_ppu::state::STATE_BYTES;
constexpr size_t WIDE_AT = COOP_AT + COOP_BYTES;
constexpr size_t ENH_AT = WIDE_AT + WIDE_BYTES;
constexpr size_t TAIL_AT = IMAGE_BYTES - TAIL_BYTES;

// The demo program after `frames` scripted frames.
std::unique_ptr<Game> running_game(uint64_t frames) {
  // Resets, then steps each frame with the demo's scripted pad, so two calls with the same count
  // give the same game.
  auto g = demo::cart().game();
  g->reset();
  for (uint64_t f = 0; f < frames; ++f) g->step(demo::pad_for_frame(f));
  return g;
}

// A state with every section away from its power-on values.
GameState busy_state() {
  // Thirty demo frames, then a field in every section set to a value unlike its power-on one. A
  // section dropped or misplaced in the image then shows in the round trips.
  GameState s = running_game(30)->save_state();
  s.cpu.continue_at = 0xC123;
  s.ppu_bind.sprite0_override = false;
  s.coop.coop_on = true;
  s.coop.p2_active = true;
  s.coop.respawn_delay = 0x0456;
  s.coop.p2_ram[5] = 0x77;
  s.coop.saved_sprite_limit = false;
  s.coop.p2_interactions = 0x0102030405060708;
  s.wide.wide_on = true;
  s.wide.margin_px = 64;
  s.wide.pending_count = 3;
  s.wide.pending[15].x = -300;
  s.wide.blob_calls = 99;
  s.enh_state.frame = 0xABCDEF;
  s.enh_state.minigame[15] = 0x5A;
  s.last_fault = cpu::ExecError::illegal_opcode(0x02, 0xC0DE);
  s.faults = 4;
  return s;
}

// A read failure is recorded with the reader's message, and a power-on state is returned so the
// caller's comparisons still run.
GameState read_back(const Bytes& image) {
  auto s = GameState::from_bytes(image);
  if (!s) ADD_FAILURE() << s.error().message();
  return s ? std::move(*s) : GameState{};
}

TEST(StateImage, PowerOnImageHasTheFixedSizeAndReadsBackEqual) {
  const Bytes image = GameState{}.to_bytes();
  ASSERT_EQ(image.size(), 145433u);
  // The image opens with the magic "QNGS" and then the version, 3, in bytes 4 and 5.
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 6), (Bytes{'Q', 'N', 'G', 'S', 3, 0}));
  // Reading the image and writing it again must give the same bytes.
  EXPECT_EQ(read_back(image).to_bytes(), image);
  // A game that has done nothing yet is in the power-on state.
  EXPECT_EQ(Game().save_state().to_bytes(), image);
}

TEST(StateImage, BusyStateReadsBackEqual) {
  const Bytes image = busy_state().to_bytes();
  ASSERT_EQ(image.size(), IMAGE_BYTES);
  const GameState back = read_back(image);
  EXPECT_EQ(back.to_bytes(), image);
  // busy_state is rebuilt for each comparison; it is the same every time because it replays the
  // same scripted frames.
  EXPECT_EQ(back.coop, busy_state().coop);
  EXPECT_EQ(back.wide, busy_state().wide);
  EXPECT_EQ(back.enh_state, busy_state().enh_state);
  EXPECT_EQ(back.cpu, busy_state().cpu);
  EXPECT_EQ(back.last_fault, busy_state().last_fault);
}

// An independent reader, written from the image's offset tables in Python, finds what the
// state holds.
TEST(StateImage, ImageLayoutMatchesAnIndependentReader) {
  if (!qn_util_testkit::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
  const GameState s = busy_state();
  const qn_util_testkit::TempDir dir("qn-state");
  const auto path = dir.write("state.bin", s.to_bytes());
  // QN_TEST_SOURCE_DIR locates the reader script. The reader prints key and value pairs, which the
  // loop below collects.
  const auto reader =
      qn_util_testkit::run_program({"python3", std::string(QN_TEST_SOURCE_DIR) + "/saves/state_image.py", path.string()});
  EXPECT_EQ(reader.status, 0) << reader.out;
  std::map<std::string, uint64_t> found;
  std::istringstream lines(reader.out);
  std::string key;
  unsigned long long value = 0;
  while (lines >> key >> value) found[key] = value;

  // Each value set in busy_state must show up at the reader's offsets. The -300 is compared after
  // its cast to uint64_t, and fault_kind 1 is the illegal-opcode record.
  const std::map<std::string, uint64_t> expected = {
      {"version", 3},
      {"ram[$0023]", s.ram[0x23]},
      {"pc", s.cpu.pc},
      {"cycles", s.cpu.cycles},
      {"continue_at", 0xC123},
      {"mmc1.control", s.mmc1.control},
      {"ppu_writes", s.ppu_bind.ppu_writes},
      {"sprite0_override", 1},
      {"prerender_len", s.ppu_bind.prerender_len},
      {"ppu.ctrl", s.ppu_bind.ppu.ctrl},
      {"coop_on", 1},
      {"respawn_delay", 0x0456},
      {"p2_ram[5]", 0x77},
      {"p2_interactions", 0x0102030405060708},
      {"saved_sprite_limit", 1},
      {"wide_on", 1},
      {"margin_px", 64},
      {"pending_count", 3},
      {"pending[15].x", static_cast<uint64_t>(-300)},
      {"blob_calls", 99},
      {"enh_length", 135},
      {"enh.frame", 0xABCDEF},
      {"enh.minigame[15]", 0x5A},
      {"frame_base", s.frame_base},
      {"frame", s.frame},
      {"faults", 4},
      {"fault_kind", 1},
      {"fault_opcode", 0x02},
      {"fault_addr", 0xC0DE},
      {"size", IMAGE_BYTES},
  };
  EXPECT_EQ(found, expected);
}

// Version 1 lacks the widescreen and enhancement sections, version 2 the enhancement one.
TEST(StateImage, OlderVersionsLoadWithTheSectionsTheyLack) {
  // Builds older images by cutting sections out of the version-3 image and rewriting the version
  // byte at offset 4.
  const GameState s = busy_state();
  Bytes v3 = s.to_bytes();
  Bytes v2 = v3;
  v2.erase(v2.begin() + ENH_AT, v2.begin() + TAIL_AT);
  v2[4] = 2;
  Bytes v1 = v2;
  v1.erase(v1.begin() + WIDE_AT, v1.begin() + ENH_AT);
  v1[4] = 1;
  ASSERT_EQ(v2.size(), 145296u);
  ASSERT_EQ(v1.size(), 145081u);

  // Sections an older image lacks load as default values; everything else must survive.
  const GameState from_v2 = read_back(v2);
  EXPECT_EQ(from_v2.wide, s.wide);
  EXPECT_EQ(from_v2.enh_state, enh::EnhState{});
  const GameState from_v1 = read_back(v1);
  EXPECT_EQ(from_v1.wide, wide::gameplay::WideState{});
  EXPECT_EQ(from_v1.enh_state, enh::EnhState{});
  EXPECT_EQ(from_v1.coop, s.coop);
  EXPECT_EQ(from_v1.cpu, s.cpu);
  EXPECT_EQ(from_v1.frame, s.frame);
  EXPECT_EQ(from_v1.last_fault, s.last_fault);

  // Written again, both are version-3 images of the same game.
  GameState expected = s;
  // Written again, the older images become version-3 images whose missing sections hold defaults.
  expected.enh_state = {};
  EXPECT_EQ(from_v2.to_bytes(), expected.to_bytes());
  expected.wide = {};
  EXPECT_EQ(from_v1.to_bytes(), expected.to_bytes());
}

// One broken-image case: a label, an edit applied to a copy of a good image, and the exact error
// message expected.
struct Broken {
  const char* what;
  std::function<void(Bytes&)> edit;
  std::string message;
};

// Reading goes in order and stops at the first problem. A bad flag before a cut wins over
// truncation, and a bad exec error byte kept in a cut tail is still reported as that.
TEST(StateImage, BrokenImagesAreRefusedWithTheFirstProblem) {
  const Bytes good = busy_state().to_bytes();
  // `set` returns an edit that writes one byte; `cut` returns one that shortens the image to n
  // bytes.
  const auto set = [](size_t at, uint8_t value) { return [=](Bytes& b) { b[at] = value; }; };
  const auto cut = [](size_t n) { return [=](Bytes& b) { b.resize(n); }; };
  const std::string truncated = "game state image is truncated";
  // Setting the enhancement length's high byte to $40 asks for more bytes than remain, which reads
  // as truncation. A length of 10 with exactly 10 bytes present is complete but refused as an
  // invalid state.
  const Broken cases[] = {
      {"three bytes", cut(3), truncated},
      {"magic only", cut(4), truncated},
      {"inside the head", cut(1000), truncated},
      {"inside the bus header", cut(BUS_AT + 20), truncated},
      {"inside the PPU chunk", cut(PPU_AT + 100), truncated},
      {"inside the co-op section", cut(COOP_AT + 50), truncated},
      {"inside the enhancement length", cut(ENH_AT + 1), truncated},
      {"inside the tail", cut(IMAGE_BYTES - 1), truncated},
      {"enhancement length beyond the end", [](Bytes& b) { b[ENH_AT + 1] = 0x40; }, truncated},
      {"bad magic", [](Bytes& b) { b = {'Q', 'N', 'G', 'X'}; }, "not a qnrs game state (bad magic)"},
      {"version 4", set(4, 4), "game state version 4, expected 3"},
      {"version 0", set(4, 0), "game state version 0, expected 3"},
      {"a byte appended", [](Bytes& b) { b.push_back(0); }, "game state image has 1 trailing bytes"},
      {"nmi_pending 2", set(71989, 2), "game state has an invalid flag"},
      {"continue_at tag 2", set(71991, 2), "game state has an invalid flag"},
      {"last_ppu_write tag 2", set(BUS_AT + 16, 2), "game state has an invalid flag"},
      {"sprite-0 override 3", set(BUS_AT + 21, 3), "game state has an invalid sprite-0 override"},
      {"sprite0_at_frame_end 2", set(BUS_AT + 26, 2), "game state has an invalid flag"},
      {"PPU chunk flag", set(PPU_AT + 10540, 2), "game state PPU section: PPU state has an invalid flag"},
      {"coop_on 2", set(COOP_AT, 2), "game state has an invalid flag"},
      {"saved sprite limit 3", set(COOP_AT + 118, 3), "game state has an invalid saved sprite limit"},
      {"wide_on 2", set(WIDE_AT, 2), "game state has an invalid flag"},
      {"margin width 12", set(WIDE_AT + 1, 12), "game state has an invalid margin width"},
      {"margin width 168", set(WIDE_AT + 1, 168), "game state has an invalid margin width"},
      {"pending count 17", set(WIDE_AT + 28, 17), "game state has an invalid margin sprite count"},
      {"shown count 17", set(WIDE_AT + 109, 17), "game state has an invalid margin sprite count"},
      {"enhancement length 10",
       [](Bytes& b) {
         b.erase(b.begin() + ENH_AT + 12, b.begin() + TAIL_AT);
         b[ENH_AT] = 10;
       },
       "game state has an invalid enhancement state"},
      {"enhancement flag", set(ENH_AT + 2 + 12, 2), "game state has an invalid enhancement flag"},
      {"strobe 2", set(TAIL_AT + 2, 2), "game state has an invalid flag"},
      {"exec error 3", set(TAIL_AT + 29, 3), "game state has an invalid exec error"},
      {"exec error 3 in a cut tail",
       [](Bytes& b) {
         b[TAIL_AT + 29] = 3;
         b.resize(TAIL_AT + 31);
       },
       "game state has an invalid exec error"},
      {"a bad flag before a cut", [](Bytes& b) {
         b[COOP_AT] = 2;
         b.resize(COOP_AT + 60);
       },
       "game state has an invalid flag"},
      {"frame base a thousand frames ahead of the CPU",
       [](Bytes& b) {
         // Reads the CPU cycle count, 32-bit little-endian at 71981. The frame base is set to
         // three units per cycle for that count plus a thousand late frames, matching the /3 used
         // mid-frame below.
         const uint64_t cycles = qn_util::read_u32_le(&b[71981]);
         const uint64_t base = 3 * (cycles + 1000 * game::LATE_FRAME_CYCLES);
         // Writes the 8-byte frame base at TAIL_AT + 5, low byte first.
         for (int i = 0; i < 8; ++i) b[TAIL_AT + 5 + i] = static_cast<uint8_t>(base >> (8 * i));
       },
       "game state has an invalid frame base"},
  };
  // The PPU write toggle must be 0 or 1 and place_saved 0 in the good image. Only then does
  // writing 2 there turn a valid value invalid.
  ASSERT_LE(good[PPU_AT + 10540], 1) << "the PPU chunk's write toggle";
  ASSERT_EQ(good[ENH_AT + 2 + 12], 0) << "place_saved";
  for (const Broken& c : cases) {
    Bytes image = good;
    c.edit(image);
    const auto s = GameState::from_bytes(image);
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error().message(), c.message) << c.what;
  }
}

// Cut anywhere: each byte of the sections after the PPU chunk and of the chunk's open-line
// state, and every 251st byte before them.
TEST(StateImage, EveryCutIsTruncated) {
  const Bytes good = busy_state().to_bytes();
  // Steps of 251 until 1000 bytes before the co-op section, then byte by byte, so every offset
  // from there on is cut. The empty image (n = 0) is included.
  for (size_t n = 0; n < good.size(); n += n < COOP_AT - 1000 ? 251 : 1) {
    const auto s = GameState::from_bytes(qn_util::ByteView(good).first(n));
    ASSERT_FALSE(s.ok()) << n;
    // Every cut must give exactly the truncated error, never another message.
    ASSERT_EQ(s.error(), StateError::truncated()) << n;
  }
}

TEST(StateImage, AnEnhancementSectionOfLengthZeroLoadsAZeroState) {
  Bytes image = busy_state().to_bytes();
  // Keeps only the 2-byte length and sets it to 0.
  image.erase(image.begin() + ENH_AT + 2, image.begin() + TAIL_AT);
  image[ENH_AT] = 0;
  EXPECT_EQ(read_back(image).enh_state, enh::EnhState{});
}

// A tag byte then a 2-byte value: both are read whatever the tag, so tag 0 still skips $1234
// before the next read.
TEST(StateImage, ReaderOptU16ConsumesTheValueWhateverTheTag) {
  const Bytes bytes = {0, 0x34, 0x12, 1, 0x78, 0x56};
  Reader r(bytes);
  EXPECT_EQ(r.opt_u16(), std::nullopt);
  EXPECT_EQ(r.opt_u16(), 0x5678);
  EXPECT_EQ(r.remaining(), 0u);
  // Reading past the end returns 0 and leaves the truncated error in the reader.
  EXPECT_EQ(r.u8(), 0);
  EXPECT_EQ(r.error(), StateError::truncated());
}

// Steps both games in lockstep and compares what they show and hold.
void expect_same_future(Game& a, Game& b, uint64_t from, uint64_t frames) {
  // Steps both games with the same scripted pad each frame and stops at the first frame whose RAM
  // or picture differ. At the end their whole states must be byte-equal.
  for (uint64_t f = from; f < from + frames; ++f) {
    a.step(demo::pad_for_frame(f));
    b.step(demo::pad_for_frame(f));
    ASSERT_EQ(a.ram.bytes, b.ram.bytes) << "frame " << f;
    ASSERT_EQ(a.frame_buffer, b.frame_buffer) << "frame " << f;
  }
  EXPECT_EQ(a.save_state().to_bytes(), b.save_state().to_bytes());
}

TEST(StateImage, AGameSavedMidFrameContinuesInAnotherGame) {
  auto a = running_game(20);
  // Stop inside the picture: half a frame past the frame's start.
  ASSERT_TRUE(a->run_budget(a->frame_base / 3 + 15000));
  const GameState s = a->save_state();
  auto b = demo::cart().game();
  b->load_state(s);
  // A fresh game that loads the state must save it back byte for byte.
  EXPECT_EQ(b->save_state().to_bytes(), s.to_bytes());
  expect_same_future(*a, *b, 20, 60);
  EXPECT_EQ(a->faults, 0u);
}

// The PRG banks come back with the mapper: code at $8000 runs from the bank the state had
// mapped, after a load into the same game (a rollback, a quick load) and into another.
TEST(StateImage, LoadingMapsThePrgBanksOfTheState) {
  qn_testkit::SyntheticCart cart;
  // Banks 0 to 6 each return $10 plus the bank number in A from $8000, so A names the bank mapped
  // there.
  for (unsigned bank = 0; bank < 7; ++bank)
    cart.code_in_bank(bank, 0x8000, {0xA9, static_cast<uint8_t>(0x10 + bank), 0x60});  // LDA #bank; RTS
  const auto bank_at_8000 = [](Game& g) {
    // Resets SP before each call so both calls start from the same stack. A failed 10-cycle call
    // returns $FF, which matches no bank.
    g.cpu.sp = 0xFD;
    const auto run = g.try_call_asm(0x8000, 10);
    return run.ok() ? g.cpu.a : 0xFF;
  };
  auto g = cart.game();
  g->mmc1.prg = 2;
  // Re-syncs the PRG map after writing mmc1.prg, so the code at $8000 follows the register.
  g->sync_prg_map();
  const GameState at_2 = g->save_state();
  g->mmc1.prg = 5;
  g->sync_prg_map();
  // $15 confirms that bank 5 is mapped before the load, so the later $12 comes from the load.
  ASSERT_EQ(bank_at_8000(*g), 0x15);
  g->load_state(at_2);
  EXPECT_EQ(bank_at_8000(*g), 0x12);
  auto other = cart.game();
  other->load_state(read_back(at_2.to_bytes()));
  EXPECT_EQ(bank_at_8000(*other), 0x12);
}

// A budget fault has no opcode: its byte is written as 0 whatever the record holds.
TEST(StateImage, ABudgetFaultWritesOpcodeZero) {
  GameState s = busy_state();
  // The record carries opcode $42, but the image must hold 0 in its place.
  s.last_fault = cpu::ExecError{cpu::ExecError::Kind::BudgetExhausted, 0x42, 0xBEEF};
  const Bytes image = s.to_bytes();
  // The last four bytes: kind 2, opcode 0, and the address $BEEF low byte first.
  EXPECT_EQ(Bytes(image.end() - 4, image.end()), (Bytes{2, 0, 0xEF, 0xBE}));
  EXPECT_EQ(read_back(image).last_fault, cpu::ExecError::budget_exhausted(0xBEEF));
}

TEST(StateImage, AStateLoadedFromItsImageContinuesTheSame) {
  auto a = running_game(45);
  auto b = demo::cart().game();
  b->load_state(read_back(a->save_state().to_bytes()));
  expect_same_future(*a, *b, 45, 30);
}

// A native routine that left a continue-at address makes the next firing go on there.
TEST(StateImage, APendingContinueAtIsRestored) {
  // The loop at $C000 calls the trapped $D000. Code at $D100 bumps $40 and jumps back, so $40
  // counts the visits there.
  const auto cart = qn_testkit::SyntheticCart()
                        .code(0xC000, {0x20, 0x00, 0xD0,  // JSR $D000 (trapped, leaves nothing)
                                       0x4C, 0x00, 0xC0})  // JMP $C000
                        .code(0xD000, {0x60})               // RTS
                        .code(0xD100, {0xE6, 0x40,          // INC $40
                                       0x4C, 0x00, 0xC0});  // JMP $C000
  auto setup = [&] {
    auto g = cart.game();
    // The trap at $D000 does nothing itself and costs 6 cycles.
    g->traps.insert({"nothing", [](Game&) {}, 6, 0xD000, 7});
    return g;
  };
  auto a = setup();
  a->reset();
  // Set by hand, as a native would leave it, before the state is taken.
  a->cpu.continue_at = 0xD100;
  const GameState s = a->save_state();
  auto b = setup();
  b->load_state(s);
  EXPECT_EQ(b->cpu.continue_at, 0xD100);
  // Twenty cycles are enough for the JSR and the trap's firing. $40 at 1 shows the firing went on
  // at $D100, and the continue address is used up.
  ASSERT_TRUE(b->run_budget(b->cpu.cycles + 20));
  EXPECT_EQ(b->ram[0x40], 1) << "went on at $D100";
  EXPECT_EQ(b->cpu.continue_at, std::nullopt);
}

TEST(StateImage, LoadingRestoresTheSecondHeroAndDropsTheAudioLogAndDmaCopies) {
  auto a = running_game(10);
  a->coop->coop_on = true;
  a->coop->p2_active = true;
  // coop::idx maps a main-RAM address to its slot in the second hero's RAM.
  a->coop->p2_ram[coop::idx(routines::ram_map::HERO_X)] = 0x90;
  a->coop->p2_ram[coop::idx(routines::ram_map::HP)] = 0x3F;
  a->coop->p2_deaths = 2;
  const GameState s = a->save_state();

  auto b = running_game(3);
  // A queued APU write in the target game; the load must drop it.
  b->apu_log.push_back(game::ApuWrite{0x4015, 0x0F});
  // The DMA count must be nonzero before the load, so 0 after it shows a reset.
  ASSERT_GT(b->dma_count, 0);
  b->load_state(s);
  EXPECT_EQ(*b->coop, *a->coop);
  EXPECT_EQ(b->coop_status(), a->coop_status());
  EXPECT_TRUE(b->apu_log.empty());
  EXPECT_EQ(b->dma_count, 0);
}

TEST(StateImage, AStateIsAValue) {
  auto g = running_game(12);
  const GameState s = g->save_state();
  // The copy must be independent of s: overwriting it in place later must leave s and its image
  // unchanged.
  GameState copy = s;
  const Bytes image = s.to_bytes();
  for (int f = 0; f < 5; ++f) g->step(0);
  g->save_state_into(copy);
  EXPECT_EQ(s.to_bytes(), image);
  EXPECT_NE(copy.to_bytes(), image);
  g->load_state(s);
  // Loading the same state twice must end the same as loading it once.
  g->load_state(s);
  EXPECT_EQ(g->save_state().to_bytes(), image);
}

TEST(SaveSlots, LoadSlotCopiesBothRecordsWhenTheImageHoldsThem) {
  Bytes battery(8192);
  // i * 7 + (i >> 8) varies the bytes with position, so a copy from a wrong offset fails the
  // comparison.
  for (size_t i = 0; i < battery.size(); ++i) battery[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  std::array<uint8_t, 50> r50{};
  std::array<uint8_t, 224> r224{};
  for (uint8_t s = 0; s < 3; ++s) {
    ASSERT_TRUE(saves::battery_slots::load_slot(battery, s, r50, r224)) << int(s);
    // For slots 0 to 2, the 50-byte record sits at $1402 + 50 × slot and the 224-byte one at $149A
    // + 224 × slot.
    EXPECT_TRUE(std::equal(r50.begin(), r50.end(), battery.begin() + 0x1402 + 50 * s));
    EXPECT_TRUE(std::equal(r224.begin(), r224.end(), battery.begin() + 0x149A + 224 * s));
  }

  r50.fill(0xEE);
  r224.fill(0xEE);
  // Slot 3 is refused, and both outputs keep their $EE fill.
  EXPECT_FALSE(saves::battery_slots::load_slot(battery, 3, r50, r224));
  EXPECT_EQ(r50[0], 0xEE);
  EXPECT_EQ(r224[0], 0xEE);

  // 5172 bytes is $1402 + 50, which holds slot 0's 50-byte record but not its 224-byte one at
  // $149A. The call returns false, yet r50 is filled while r224 keeps $EE.
  const Bytes short_image(battery.begin(), battery.begin() + 5172);
  EXPECT_FALSE(saves::battery_slots::load_slot(short_image, 0, r50, r224));
  EXPECT_TRUE(std::equal(r50.begin(), r50.end(), battery.begin() + 0x1402));
  EXPECT_EQ(r224[0], 0xEE);
}

}  // namespace
}  // namespace qn_core::state
