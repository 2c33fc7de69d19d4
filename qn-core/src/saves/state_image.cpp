// The save-state image: its writer, its reader and the reader's cursor.
#include "qn_core/saves/state_image.hpp"

#include <algorithm>

#include "qn_core/coop/coop.hpp"
#include "qn_core/enh/run_state.hpp"
#include "qn_core/machine/game.hpp"
#include "qn_core/wide/gameplay.hpp"

namespace qn_core::state {

using qn_util::Bytes;
using qn_util::ByteView;
using qn_util::err;

namespace {

// Fault kinds in the tail.
constexpr uint8_t FAULT_NONE = 0;
constexpr uint8_t FAULT_ILLEGAL = 1;
constexpr uint8_t FAULT_BUDGET = 2;

// The frame step runs the CPU from its cycle count up to the end of the frame that starts at
// `frame_base`. A game stepped while every frame faults falls behind by up to a frame each
// time; a frame base far beyond that would make the next step run for hours, so an image whose
// CPU lags its frame by more than this many frames is refused.
constexpr uint64_t MAX_FRAME_LAG = 600;

bool frame_base_in_reach(uint64_t frame_base, uint64_t cycles) {
  const uint64_t start = frame_base / 3;
  return start <= cycles || start - cycles <= MAX_FRAME_LAG * game::LATE_FRAME_CYCLES;
}

// The bus header and the PPU chunk into `bind`. The header is stored only once the chunk behind
// it has been read; on failure the binding is unchanged.
qn_util::Result<qn_util::Status, StateError> read_ppu_bind(Reader& r, ppu_bind::PpuBind& bind) {
  ppu_bind::PpuBind staged;
  r.record("ppu_bind", staged);
  if (r.failed()) return err(*r.error());
  bind.copy_state_from(staged);
  return qn_util::Status{};
}

}  // namespace

// --- errors ---

StateError StateError::bad_magic() {
  StateError e;
  e.kind = Kind::BadMagic;
  return e;
}

StateError StateError::truncated() {
  StateError e;
  e.kind = Kind::Truncated;
  return e;
}

StateError StateError::version(uint16_t found) {
  StateError e;
  e.kind = Kind::Version;
  e.count = found;
  return e;
}

StateError StateError::trailing_bytes(size_t count) {
  StateError e;
  e.kind = Kind::TrailingBytes;
  e.count = count;
  return e;
}

StateError StateError::invalid(std::string field) {
  StateError e;
  e.kind = Kind::InvalidField;
  e.field = std::move(field);
  return e;
}

StateError StateError::ppu_section(qn_ppu::state::StateError inner) {
  StateError e;
  e.kind = Kind::PpuSection;
  e.ppu = std::move(inner);
  return e;
}

std::string StateError::message() const {
  switch (kind) {
    case Kind::BadMagic: return "not a qnrs game state (bad magic)";
    case Kind::Truncated: return "game state image is truncated";
    case Kind::Version:
      return "game state version " + std::to_string(count) + ", expected " + std::to_string(VERSION);
    case Kind::TrailingBytes: return "game state image has " + std::to_string(count) + " trailing bytes";
    case Kind::InvalidField: return "game state has an invalid " + field;
    case Kind::PpuSection: return "game state PPU section: " + ppu.message();
  }
  return {};
}

// --- the reader's cursor ---

ByteView Reader::take(size_t n) {
  if (failed()) return {};
  if (remaining() < n) {
    fail(StateError::truncated());
    return {};
  }
  const ByteView b = in_.subspan(pos_, n);
  pos_ += n;
  return b;
}

uint64_t Reader::number(size_t width) {
  const ByteView b = take(width);
  uint64_t u = 0;
  for (size_t i = 0; i < b.size(); ++i) u |= uint64_t{b[i]} << (8 * i);
  return u;
}

bool Reader::flag() {
  const uint8_t raw = u8();
  if (raw > 1) fail(StateError::invalid(qn_util::fields::FLAG.what));
  return raw == 1;
}

std::optional<uint16_t> Reader::opt_u16() {
  const bool present = flag();
  const uint16_t value = u16();
  if (!present) return std::nullopt;
  return value;
}

void Reader::tristate(const char*, const char* what, std::optional<bool>& x) {
  const uint8_t raw = u8();
  if (raw > 2) fail(StateError::invalid(what));
  if (raw == 0) x.reset();
  else x = raw == 2;
}

void Reader::record(const char*, qn_ppu::state::Ppu& ppu) {
  const ByteView chunk = take(qn_ppu::state::STATE_BYTES);
  if (failed()) return;
  auto loaded = ppu.read_state(chunk);
  if (!loaded) fail(StateError::ppu_section(loaded.error()));
}

// --- sections ---

qn_util::Result<coop::CoopState, StateError> read_coop(Reader& r) {
  coop::CoopState coop;
  r.record("coop", coop);
  if (r.failed()) return err(*r.error());
  return coop;
}

qn_util::Result<wide::gameplay::WideState, StateError> read_wide(Reader& r) {
  wide::gameplay::WideState wide;
  r.record("wide", wide);
  if (r.failed()) return err(*r.error());
  return wide;
}

// --- the state ---

GameState::GameState() : frame_buffer(qn_ppu::state::FRAME_BYTES, 0) {
  // As at Game::new: OAM as after a DMA of a zero page.
  const std::array<uint8_t, 256> zeros{};
  ppu_bind.ppu.oam_dma(zeros);
}

Bytes GameState::to_bytes() const {
  Bytes out;
  out.reserve(IMAGE_BYTES);
  qn_util::fields::ImageWriter w(out);
  w.bytes("magic", MAGIC);
  w.value("version", VERSION);
  w.bytes("ram", ram.bytes);
  w.bytes("prg_ram", prg_ram);
  w.bytes("oam_palette_snapshot", oam_palette_snapshot);
  w.bytes("frame_buffer", frame_buffer);
  w.record("cpu", cpu);
  w.record("mmc1", mmc1);
  w.record("ppu_bind", ppu_bind);
  w.record("coop", coop);
  w.record("wide", wide);

  // The enhancement record is framed by its length, which is known once it is written.
  const size_t length_at = out.size();
  w.value("enh_length", uint16_t{0});
  enh_state.write(out);
  const size_t length = out.size() - length_at - 2;
  out[length_at] = static_cast<uint8_t>(length);
  out[length_at + 1] = static_cast<uint8_t>(length >> 8);

  w.value("pad1", pad1);
  w.value("pad2", pad2);
  w.value("strobe", strobe);
  w.value("pad1_shift", pad1_shift);
  w.value("pad2_shift", pad2_shift);
  w.value("frame_base", frame_base);
  w.value("frame", frame);
  w.value("faults", faults);
  uint8_t kind = FAULT_NONE;
  uint8_t opcode = 0;
  uint16_t addr = 0;
  if (last_fault) {
    const bool illegal = last_fault->kind == cpu::ExecError::Kind::IllegalOpcode;
    kind = illegal ? FAULT_ILLEGAL : FAULT_BUDGET;
    opcode = illegal ? last_fault->opcode : 0;
    addr = last_fault->addr;
  }
  w.value("fault_kind", kind);
  w.value("fault_opcode", opcode);
  w.value("fault_addr", addr);
  return out;
}

qn_util::Result<GameState, StateError> GameState::from_bytes(ByteView bytes) {
  if (bytes.size() < MAGIC.size()) return err(StateError::truncated());
  if (!std::equal(MAGIC.begin(), MAGIC.end(), bytes.begin())) return err(StateError::bad_magic());
  if (bytes.size() < 6) return err(StateError::truncated());
  const uint16_t version = qn_util::read_u16_le(bytes.data() + 4);
  if (version < 1 || version > VERSION) return err(StateError::version(version));

  GameState s;
  Reader r(bytes.subspan(6));
  r.bytes("ram", s.ram.bytes);
  r.bytes("prg_ram", s.prg_ram);
  r.bytes("oam_palette_snapshot", s.oam_palette_snapshot);
  r.bytes("frame_buffer", s.frame_buffer);
  r.record("cpu", s.cpu);
  r.record("mmc1", s.mmc1);
  if (auto bind = read_ppu_bind(r, s.ppu_bind); !bind) return err(bind.error());

  auto coop = read_coop(r);
  if (!coop) return err(coop.error());
  s.coop = *coop;
  if (version >= 2) {
    auto wide = read_wide(r);
    if (!wide) return err(wide.error());
    s.wide = *wide;
  }
  if (version >= 3) {
    const uint16_t length = r.u16();
    const ByteView image = r.take(length);
    if (r.failed()) return err(*r.error());
    auto enh_state = enh::EnhState::read(image);
    if (!enh_state) return err(StateError::invalid(std::string(enh::field_name(enh_state.error()))));
    s.enh_state = *enh_state;
  }

  r.value("pad1", s.pad1);
  r.value("pad2", s.pad2);
  r.value("strobe", s.strobe);
  r.value("pad1_shift", s.pad1_shift);
  r.value("pad2_shift", s.pad2_shift);
  r.value("frame_base", s.frame_base);
  if (!r.failed() && !frame_base_in_reach(s.frame_base, s.cpu.cycles)) r.fail(StateError::invalid("frame base"));
  r.value("frame", s.frame);
  r.value("faults", s.faults);
  const uint8_t kind = r.u8();
  if (kind > FAULT_BUDGET) r.fail(StateError::invalid("exec error"));
  const uint8_t opcode = r.u8();
  const uint16_t addr = r.u16();
  if (r.failed()) return err(*r.error());
  if (kind == FAULT_ILLEGAL) s.last_fault = cpu::ExecError::illegal_opcode(opcode, addr);
  if (kind == FAULT_BUDGET) s.last_fault = cpu::ExecError::budget_exhausted(addr);

  if (r.remaining() > 0) return err(StateError::trailing_bytes(r.remaining()));
  return s;
}

}  // namespace qn_core::state
