/*
 * Parses a side-view byte string into its 4-byte header and a list of object commands, each with
 * its absolute column, row, object and optional parameter. parse and parse_with_offsets share
 * read; the latter also records where each command starts. SideviewError::message turns a failure
 * into text.
 */
#include "qn_content/sideview.hpp"

namespace qn_content::sideview {

std::string SideviewError::message() const {
  switch (kind) {
    case Kind::Length: return "bad sideview length: " + length_text;
    case Kind::Truncated: return "sideview command truncated at byte " + std::to_string(value);
    case Kind::Column: return "sideview column " + std::to_string(value) + " out of range";
  }
  return "bad sideview";
}

namespace {

qn_util::Result<Sideview, SideviewError> read(qn_util::ByteView bytes, bool with_offsets) {
  using Kind = SideviewError::Kind;
  if (bytes.empty()) return qn_util::err(SideviewError{Kind::Length, "empty"});
  // Only the first n bytes, as the length byte says, are read; anything after them is ignored.
  const size_t n = bytes[0];
  if (n < 4) return qn_util::err(SideviewError{Kind::Length, std::to_string(n) + " < header"});
  if (bytes.size() < n)
    return qn_util::err(SideviewError{
        Kind::Length, "length byte " + std::to_string(n) + " but only " + std::to_string(bytes.size()) + " bytes"});

  Sideview out;
  for (size_t i = 0; i < 4; ++i) out.header[i] = bytes[i];
  size_t column = 0;
  size_t i = 4;
  while (i < n) {
    const uint8_t position = bytes[i];
    if (position >> 4 == PAGE_SKIP_ROW) {
      // A page skip at the very end, even a cut-off one, closes the data.
      if (i + 2 >= n) break;
      column = static_cast<size_t>(position & 3) * 16;
      i += 2;
      continue;
    }
    if (i + 1 >= n) return qn_util::err(SideviewError{Kind::Truncated, {}, i});
    // Columns run on from the last command. Example: {6, h, h, h, 0x35, 0x11} gives n = 6 and one
    // command at i = 4 with column 5, row 3, object 0x11.
    column += position & 0x0F;
    if (column > 255) return qn_util::err(SideviewError{Kind::Column, {}, column});
    Command c;
    c.column = static_cast<uint8_t>(column);
    c.row = static_cast<uint8_t>(position >> 4);
    c.object = bytes[i + 1];
    if (c.row != FLOOR_ROW && c.object == ITEM_OBJECT) {
      if (i + 2 >= n) return qn_util::err(SideviewError{Kind::Truncated, {}, i});
      c.has_param = 1;
      c.param = bytes[i + 2];
    }
    out.commands.push_back(c);
    if (with_offsets) out.offsets.push_back(i);
    i += c.has_param ? 3 : 2;
  }
  return out;
}

}  // namespace

qn_util::Result<Sideview, SideviewError> Sideview::parse(qn_util::ByteView bytes) { return read(bytes, false); }

qn_util::Result<Sideview, SideviewError> Sideview::parse_with_offsets(qn_util::ByteView bytes) {
  return read(bytes, true);
}

}  // namespace qn_content::sideview
