/*
 * Reads a ROM file from disk and checks it, accepting a bare body or one behind a 16-byte iNES
 * header. read_rom_file caps the read at MAX_FILE_SIZE and maps read failures to RomError.
 * check_file_size decides on size, detecting a header only by full length plus magic. checked_body
 * then hashes the stripped body through verify_body_against.
 */
#include "qn_assets/rom_file.hpp"

#include "qn_util/fs.hpp"

namespace qn_assets::rom {

using qn_util::ByteView;
using qn_util::Bytes;

qn_util::Result<qn_util::Status, RomError> check_file_size(ByteView file, const ExpectedBody& expected) {
  // Stripping shortens the view only when a full header with magic is present, so this detects
  // exactly that case.
  const bool headered = strip_ines_header(file).size() != file.size();
  // An accepted size returns success before any note is chosen.
  if ((headered ? file.size() - INES_HEADER_SIZE : file.size()) == BODY_SIZE) return qn_util::Status{};
  RomError::SizeNote note = RomError::SizeNote::None;
  if (!headered && file.size() == MAX_FILE_SIZE) note = RomError::SizeNote::NoHeaderMagic;
  if (headered && file.size() == BODY_SIZE) note = RomError::SizeNote::HeaderMagicInBody;
  return qn_util::err(RomError::wrong_size(file.size(), BODY_SIZE, expected, note));
}

qn_util::Result<Bytes, RomError> read_rom_file(const std::string& path) {
  if (path.empty()) return qn_util::err(RomError::read("the path is empty"));
  auto bytes = qn_util::read_file(path, MAX_FILE_SIZE);
  if (!bytes) {
    const qn_util::ReadError& e = bytes.error();
    if (!e.too_large()) return qn_util::err(RomError::read(path + ": " + e.text));
    // Too large: the real size is used when the reader knows it, otherwise MAX_FILE_SIZE with the
    // "more than" note.
    if (e.size) return qn_util::err(RomError::wrong_size(static_cast<size_t>(*e.size), BODY_SIZE));
    return qn_util::err(RomError::wrong_size(MAX_FILE_SIZE, BODY_SIZE, EXPECTED_BODY, RomError::SizeNote::MoreThan));
  }
  if (auto ok = check_file_size(*bytes); !ok) return qn_util::err(std::move(ok.error()));
  return std::move(*bytes);
}

qn_util::Result<ByteView, RomError> checked_body(ByteView file, const ExpectedBody& expected) {
  if (auto ok = check_file_size(file, expected); !ok) return qn_util::err(std::move(ok.error()));
  // Same stripping rule as check_file_size, so a size that passed above leaves a body of
  // BODY_SIZE.
  const ByteView body = strip_ines_header(file);
  if (auto ok = verify_body_against(body, expected); !ok) return qn_util::err(std::move(ok.error()));
  return body;
}

}  // namespace qn_assets::rom
