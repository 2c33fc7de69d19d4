/*
 * Parses and re-encodes side-view data: a length byte and three more header bytes, then commands
 * of two or three bytes. parse_with_offsets turns the bytes into commands with absolute columns
 * and records where each command began. encode writes commands back with relative columns and page
 * skips. read_at reads one block of side-view data at a CPU address in the ROM and parses it.
 * sort_commands puts commands in column order, with floor changes first at each column.
 */
#include "qn_rando/sideview.hpp"

#include <algorithm>

#include "qn_rando/rom.hpp"

namespace qn_rando::sideview {

namespace {

constexpr size_t HEADER = 4;
constexpr size_t MAX_LENGTH = 255;

SideviewError length_error(std::string text) { return {SideviewError::Kind::Length, std::move(text), 0}; }
SideviewError truncated(size_t offset) { return {SideviewError::Kind::Truncated, {}, offset}; }
SideviewError column_error(size_t column) { return {SideviewError::Kind::Column, {}, column}; }

uint8_t row_of(uint8_t position) { return position >> 4; }

}  // namespace

std::string SideviewError::message() const {
  switch (kind) {
    case Kind::Length:
      return "bad sideview length: " + length_text;
    case Kind::Truncated:
      return "sideview command truncated at byte " + std::to_string(value);
    case Kind::Column:
      return "sideview column " + std::to_string(value) + " out of range";
    case Kind::TooLong:
      return "sideview of " + std::to_string(value) + " bytes exceeds 255";
  }
  return "bad sideview";
}

// The sort is stable, so commands with an equal key keep their list order.
void sort_commands(std::vector<Command>& commands) {
  auto key = [](const Command& c) { return std::pair{c.column, c.row == Command::FLOOR_ROW ? 0 : 1}; };
  std::stable_sort(commands.begin(), commands.end(),
                   [&](const Command& a, const Command& b) { return key(a) < key(b); });
}

SideviewResult<Parsed> Sideview::parse_with_offsets(qn_util::ByteView bytes) {
  if (bytes.empty()) return qn_util::err(length_error("empty"));
  // The first byte is the length of the whole block, header included; any bytes after it are
  // ignored.
  const size_t n = bytes[0];
  if (n < HEADER) return qn_util::err(length_error(std::to_string(n) + " < header"));
  if (bytes.size() < n)
    return qn_util::err(
        length_error("length byte " + std::to_string(n) + " but only " + std::to_string(bytes.size()) + " bytes"));

  Parsed out;
  std::copy_n(bytes.begin(), HEADER, out.sideview.header.begin());
  size_t column = 0;
  for (size_t i = HEADER; i < n;) {
    const uint8_t position = bytes[i];
    const uint8_t row = row_of(position);
    // A page skip resets the column to the start of page 0 to 3, taken from the low two bits, and
    // adds no command. For example, low bits of 2 give column 32.
    if (row == Command::PAGE_SKIP_ROW) {
      // A page skip at the very end, even one missing its second byte, closes the data.
      if (i + 2 >= n) break;
      column = size_t{position & 3u} * 16;
      i += 2;
      continue;
    }
    if (i + 1 >= n) return qn_util::err(truncated(i));
    // The low nibble is a column step of 0 to 15 added to the running column, and the high nibble
    // is the row.
    column += position & 0x0Fu;
    if (column > 255) return qn_util::err(column_error(255));
    Command c;
    c.column = static_cast<uint8_t>(column);
    c.row = row;
    c.object = bytes[i + 1];
    size_t size = 2;
    // Only an item object on a row other than the floor row carries a third byte, its parameter.
    if (row != Command::FLOOR_ROW && c.object == Command::ITEM_OBJECT) {
      if (i + 2 >= n) return qn_util::err(truncated(i));
      c.has_param = true;
      c.param = bytes[i + 2];
      size = 3;
    }
    out.sideview.commands.push_back(c);
    out.offsets.push_back(i);
    i += size;
  }
  return out;
}

// Columns are written as steps from the previous command. A page skip is added when a command lies
// left of the running column or more than 15 past it. Example: columns 3 then 20 give a step of 3,
// then a skip to page 1 (running 16) and a step of 4.
SideviewResult<qn_util::Bytes> Sideview::encode() const {
  qn_util::Bytes out(header.begin(), header.end());
  unsigned running = 0;
  for (const Command& c : commands) {
    if (c.column >= Grid::COLUMNS) return qn_util::err(column_error(c.column));
    if (c.column < running || c.column > running + 15) {
      out.push_back(static_cast<uint8_t>(0xE0 + c.column / 16));
      out.push_back(0);
      running = c.column & ~0x0Fu;
    }
    out.push_back(static_cast<uint8_t>(c.row << 4 | (c.column - running)));
    out.push_back(c.object);
    if (c.has_param) out.push_back(c.param);
    running = c.column;
  }
  if (out.size() > MAX_LENGTH) return qn_util::err(SideviewError{SideviewError::Kind::TooLong, {}, out.size()});
  // The length byte is set to the final size only after the 255-byte limit is checked, so the
  // header's old length never stays.
  out[0] = static_cast<uint8_t>(out.size());
  return out;
}

RandoResult<RawSideview> read_at(const rom::Rom& rom, uint8_t bank, uint16_t address) {
  const RandoResult<uint8_t> length = rom.read_cpu(bank, address);
  if (!length) return qn_util::err(length.error());
  const RandoResult<uint32_t> offset = rom.cpu_offset(bank, address);
  if (!offset) return qn_util::err(offset.error());
  // At least one byte is read, so a length of 0 still reaches the parser and fails as shorter than
  // the header.
  const auto bytes = rom.read_slice(*offset, std::max<size_t>(*length, 1));
  if (!bytes) return qn_util::err(bytes.error());
  RawSideview out;
  out.bytes.assign(bytes->begin(), bytes->end());
  SideviewResult<Parsed> parsed = Sideview::parse_with_offsets(out.bytes);
  if (!parsed) return qn_util::err(RandoError(parsed.error()));
  out.sideview = std::move(parsed->sideview);
  return out;
}

}  // namespace qn_rando::sideview
