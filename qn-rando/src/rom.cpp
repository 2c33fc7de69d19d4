/*
 * Holds a ROM image split into PRG and CHR bytes, plus, for each byte, the id of the registered
 * writer that last wrote it. A step calls register_writer to become the current writer. write,
 * write_cpu and write_chr then copy bytes and claim them. claim records a WriteConflict when
 * another writer rewrites a byte, unless SHARED_WRITES allows that ordered pair in that area.
 * write_runs reports ownership as runs of bytes, and alloc_vanilla hands out free space from the
 * reserved pools.
 */
#include "qn_rando/rom.hpp"

#include <algorithm>
#include <cstring>

#include "qn_assets/ines.hpp"

namespace qn_rando::rom {

using qn_util::ByteView;
using qn_util::hex_upper;

namespace {

constexpr uint32_t kFixedBankCpu = 0xC000;
constexpr uint32_t kVanillaPrgSize = 0x20000;
constexpr uint32_t kVanillaFixedBank = 0x1C000;
constexpr uint32_t kInesHeaderSize = qn_assets::rom::INES_HEADER_SIZE;

std::string hex_prefixed(uint64_t v) { return "0x" + hex_upper(v, 1); }
std::string cpu_addr(uint32_t a) { return "$" + hex_upper(a, 4); }

RandoError rom_error(std::string text) { return RandoError::rom(std::move(text)); }

// Whether [offset, offset + length) lies inside `size`, without overflow.
bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// A window is a CPU address range [start, end) in one bank, mapped to PRG offsets the way
// cpu_offset does. Addresses from $C000 count from the bank 7 and bank 15 positions, the last bank
// of an 8- or 16-bank image. Others count from $8000 in their own bank. Example: Window{5, 0xBAE7,
// 0xBAEF} covers 8 bytes from 5 * PRG_BANK_SIZE + 0x3AE7. An end below start covers nothing.
bool window_contains(const Window& w, uint32_t offset) {
  if (w.end < w.start) return false;
  const int64_t length = static_cast<int64_t>(w.end) - w.start;
  const auto inside = [&](int64_t start) { return start <= offset && offset < start + length; };
  if (w.bank == 7)
    return inside(7 * int64_t{PRG_BANK_SIZE} + (int64_t{w.start} - kFixedBankCpu)) ||
           inside(15 * int64_t{PRG_BANK_SIZE} + (int64_t{w.start} - kFixedBankCpu));
  return inside(int64_t{w.bank} * PRG_BANK_SIZE + (int64_t{w.start} - 0x8000));
}

}  // namespace

// A Window matches only PRG offsets and a ChrRange only CHR offsets. An OwnerSpace matches PRG
// offsets inside any FREE_SPACE row reserved for, or pooled to, the writer it names.
bool share_area_contains(const ShareArea& area, bool chr, uint32_t offset) {
  if (const auto* w = std::get_if<Window>(&area)) return !chr && window_contains(*w, offset);
  if (const auto* c = std::get_if<ChrRange>(&area)) return chr && c->start <= offset && offset < c->end;
  const auto& space = std::get<OwnerSpace>(area);
  if (chr) return false;
  for (const FreeRange& row : FREE_SPACE) {
    const bool owned = (row.owner.kind == Owner::Kind::Reserved || row.owner.kind == Owner::Kind::Pool) &&
                       row.owner.name == space.writer;
    if (owned && window_contains(Window{row.bank, row.start, row.end}, offset)) return true;
  }
  return false;
}

constexpr std::string_view kItemTilesWhy = "item tiles copied by items, redrawn by the player's sprite patch";

// Each rule lets the writer named second overwrite bytes that the writer named first wrote, and
// only inside its area. The reverse order is still recorded as a conflict.
const std::array<SharedWrite, 10> SHARED_WRITES = {{
    {Window{5, 0xBAE7, 0xBAEF}, "start", "spells",
     "the save template's spells-known bytes: start sets them by spell, the spell menu permutation then moves each "
     "byte to its spell's new slot"},
    {Window{0, 0x8D7B, 0x8DBB}, "spells", "stats",
     "the spell cost table: spells moves the rows into menu order, stats then rescales the costs row by row"},
    {OwnerSpace{"palaces"}, "palaces", "items",
     "item bytes inside room data the palaces module copied into its own space (recorded in `State::palaces`); items "
     "fills them in"},
    // The items step copies the item tiles into seven pattern banks; a player sprite patch
    // allowed to change item sprites redraws them afterwards.
    {ChrRange{0x9800, 0x9840}, "items", "cosmetic", kItemTilesWhy},
    {ChrRange{0xB800, 0xB840}, "items", "cosmetic", kItemTilesWhy},
    {ChrRange{0xD800, 0xD840}, "items", "cosmetic", kItemTilesWhy},
    {ChrRange{0x13800, 0x13840}, "items", "cosmetic", kItemTilesWhy},
    {ChrRange{0x15800, 0x15840}, "items", "cosmetic", kItemTilesWhy},
    {ChrRange{0x17800, 0x17840}, "items", "cosmetic", kItemTilesWhy},
    {ChrRange{0x19800, 0x19840}, "items", "cosmetic", kItemTilesWhy},
}};

bool shared_write_allowed(bool chr, uint32_t offset, std::string_view first, std::string_view then) {
  for (const SharedWrite& rule : SHARED_WRITES)
    if (rule.first == first && rule.then == then && share_area_contains(rule.area, chr, offset)) return true;
  return false;
}

std::string WriteConflict::message() const {
  return std::string(chr ? "CHR" : "PRG") + " byte " + hex_prefixed(offset) + " written by " + first +
         " and then by " + second;
}

// The body size sets the PRG size, and the remaining bytes become CHR. Of the two sizes in the
// error message, 262144 splits into 131072 PRG and 131072 CHR, and 393216 into 262144 PRG and
// 131072 CHR. Owner ids start at 0, meaning unwritten.
RandoResult<Rom> Rom::from_body(ByteView body) {
  size_t prg_size = 0;
  if (body.size() == BODY_SIZE_8_BANKS)
    prg_size = 131072;
  else if (body.size() == BODY_SIZE_16_BANKS)
    prg_size = 262144;
  else
    return qn_util::err(rom_error("unexpected ROM body size " + std::to_string(body.size()) +
                                  " (want 262144 or 393216)"));
  Rom rom;
  rom.prg.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(prg_size));
  rom.chr.assign(body.begin() + static_cast<std::ptrdiff_t>(prg_size), body.end());
  rom.prg_owner.assign(rom.prg.size(), 0);
  rom.chr_owner.assign(rom.chr.size(), 0);
  rom.reserved = initial_reserved();
  return rom;
}

RandoResult<uint32_t> Rom::cpu_offset(uint8_t bank, uint16_t addr) const {
  // Addresses from $C000 ignore the bank and land in the last PRG bank. So $C010 maps to
  // prg.size() - PRG_BANK_SIZE + 0x10, whatever bank is passed.
  if (addr >= kFixedBankCpu) return static_cast<uint32_t>(prg.size() - PRG_BANK_SIZE + (addr - kFixedBankCpu));
  if (addr < 0x8000) return qn_util::err(rom_error(cpu_addr(addr) + " is not a PRG address"));
  if (bank >= prg_banks())
    return qn_util::err(rom_error("bank " + std::to_string(bank) + " does not exist (PRG has " +
                                  std::to_string(prg_banks()) + " banks)"));
  return uint32_t{bank} * PRG_BANK_SIZE + (addr - 0x8000u);
}

RandoResult<uint8_t> Rom::read(uint32_t offset) const {
  if (offset >= prg.size()) return qn_util::err(rom_error("PRG offset " + hex_prefixed(offset) + " out of range"));
  return prg[offset];
}

RandoResult<std::span<const uint8_t>> Rom::read_slice(uint32_t offset, size_t length) const {
  if (!fits(offset, length, prg.size()))
    return qn_util::err(
        rom_error("PRG range " + hex_prefixed(offset) + "+" + std::to_string(length) + " out of range"));
  return std::span<const uint8_t>(prg).subspan(offset, length);
}

RandoResult<uint8_t> Rom::read_cpu(uint8_t bank, uint16_t addr) const {
  RandoResult<uint32_t> offset = cpu_offset(bank, addr);
  if (!offset) return qn_util::err(offset.error());
  return read(*offset);
}

// The bounds check comes first, and a zero-length write claims nothing because claim's loop does
// not run.
RandoStatus Rom::write(uint32_t offset, ByteView bytes) {
  if (!fits(offset, bytes.size(), prg.size()))
    return qn_util::err(
        rom_error("PRG write " + hex_prefixed(offset) + "+" + std::to_string(bytes.size()) + " out of range"));
  if (!bytes.empty()) std::memcpy(prg.data() + offset, bytes.data(), bytes.size());
  claim(false, offset, bytes.size());
  return qn_util::Status{};
}

RandoStatus Rom::write_cpu(uint8_t bank, uint16_t addr, ByteView bytes) {
  // A write may not run past the end of its window: $C000 for the switchable banks, $10000 for the
  // fixed one. For example, 3 bytes at $BFFE would end at $C001 and are refused before any byte is
  // copied.
  const uint64_t window_end = addr < kFixedBankCpu ? kFixedBankCpu : 0x10000;
  if (addr + uint64_t{bytes.size()} > window_end)
    return qn_util::err(
        rom_error("write at " + cpu_addr(addr) + "+" + std::to_string(bytes.size()) + " crosses the bank window"));
  RandoResult<uint32_t> offset = cpu_offset(bank, addr);
  if (!offset) return qn_util::err(offset.error());
  return write(*offset, bytes);
}

RandoStatus Rom::write_chr(uint32_t offset, ByteView bytes) {
  if (!fits(offset, bytes.size(), chr.size()))
    return qn_util::err(
        rom_error("CHR write " + hex_prefixed(offset) + "+" + std::to_string(bytes.size()) + " out of range"));
  if (!bytes.empty()) std::memcpy(chr.data() + offset, bytes.data(), bytes.size());
  claim(true, offset, bytes.size());
  return qn_util::Status{};
}

// Id 0 and ids beyond the registered writers both give "?".
std::string_view Rom::writer_name(uint8_t id) const {
  if (id == 0 || id > writers.size()) return "?";
  return writers[id - 1u];
}

// Every byte takes the current writer as owner even after MAX_CONFLICTS is reached; only the
// recording of conflicts stops there. A byte whose earlier owner is 0 or the same writer never
// counts as a conflict.
void Rom::claim(bool is_chr, uint32_t offset, size_t length) {
  qn_util::Bytes& owners = is_chr ? chr_owner : prg_owner;
  if (!fits(offset, length, owners.size())) qn_util::fatal("Rom::claim outside the image");
  // With no writer registered, bytes are still written but keep their earlier owner.
  if (writer == 0) return;
  for (size_t i = offset; i < offset + length; ++i) {
    const uint8_t earlier = owners[i];
    owners[i] = writer;
    if (earlier == 0 || earlier == writer || conflicts.size() >= MAX_CONFLICTS) continue;
    const std::string_view first = writer_name(earlier);
    const std::string_view second = writer_name(writer);
    if (shared_write_allowed(is_chr, static_cast<uint32_t>(i), first, second)) continue;
    conflicts.push_back({std::string(first), std::string(second), static_cast<uint32_t>(i), is_chr});
  }
}

// Maps a file offset into the vanilla iNES file, header included, to a PRG offset in this image.
// Bytes of the vanilla fixed bank move to this image's last bank, so in a 16-bank image they
// follow that bank to the end. Example: header size + 0x1C005 gives prg.size() - PRG_BANK_SIZE +
// 5.
RandoResult<uint32_t> Rom::prg_from_ines(uint32_t file_offset) const {
  if (file_offset < kInesHeaderSize || file_offset - kInesHeaderSize >= kVanillaPrgSize)
    return qn_util::err(rom_error("file offset " + hex_prefixed(file_offset) + " is not a vanilla PRG byte"));
  const uint32_t p = file_offset - kInesHeaderSize;
  if (p < kVanillaFixedBank) return p;
  return static_cast<uint32_t>(prg.size() - PRG_BANK_SIZE + (p - kVanillaFixedBank));
}

// Looks first in the pool named after the current writer, then in the shared pool, and returns the
// first start that take_first_fit finds in the bank. Callers use that start as a CPU address.
RandoResult<uint16_t> Rom::alloc_vanilla(uint8_t bank, uint64_t size) {
  std::vector<Owner> order;
  if (writer != 0 && writer <= writers.size()) order.push_back(Owner::pool(writers[writer - 1u]));
  order.push_back(Owner::shared());
  for (const Owner& owner : order) {
    auto it = reserved.find(owner);
    if (it == reserved.end()) continue;
    if (std::optional<uint16_t> start = it->second.take_first_fit(bank, size)) return *start;
  }
  return qn_util::err(rom_error("no vanilla free space for " + std::to_string(size) + " bytes in bank " +
                                std::to_string(bank)));
}

// Writer ids are 1-based positions in writers, keeping 0 for unowned bytes, and a name seen before
// gets its old id back. The call also makes that writer current, and 255 names is the most an
// 8-bit id can hold.
uint8_t Rom::register_writer(std::string_view name) {
  auto it = std::find(writers.begin(), writers.end(), name);
  if (it == writers.end()) {
    if (writers.size() >= 255) qn_util::fatal("fewer than 256 writers");
    writers.emplace_back(name);
    it = writers.end() - 1;
  }
  writer = static_cast<uint8_t>(it - writers.begin() + 1);
  return writer;
}

// Groups neighbouring bytes with the same owner id into one run and skips unowned bytes; PRG runs
// come before CHR runs. Example: owners 0,2,2,3 give writer 2 at offset 1 length 2, and writer 3
// at offset 3 length 1.
std::vector<WriteRun> Rom::write_runs() const {
  std::vector<WriteRun> runs;
  const auto walk = [&](const qn_util::Bytes& owners, bool is_chr) {
    size_t i = 0;
    while (i < owners.size()) {
      size_t j = i + 1;
      while (j < owners.size() && owners[j] == owners[i]) ++j;
      const uint8_t id = owners[i];
      if (id != 0 && id <= writers.size())
        runs.push_back({writers[id - 1u], static_cast<uint32_t>(i), static_cast<uint32_t>(j - i), is_chr});
      i = j;
    }
  };
  walk(prg_owner, false);
  walk(chr_owner, true);
  return runs;
}

}  // namespace qn_rando::rom
