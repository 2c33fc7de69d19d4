#pragma once
// Reading the user's ROM file. The path comes from the command line, the settings file, the
// environment or a dropped file, so it may name anything: a directory, a FIFO that would
// block whoever opens it, a device or a /proc file that reports size 0 and streams without
// end. Only a regular file is read, and never more than one byte past the largest size the
// check accepts, so whatever the path names costs at most that much memory.

#include <cstddef>
#include <string>

#include "qn_assets/rom.hpp"
#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_assets::rom {

// A headered image; a headerless body is smaller.
inline constexpr size_t MAX_FILE_SIZE = BODY_SIZE + INES_HEADER_SIZE;

// The size rule applied to a whole file before its header is stripped, so that a refusal
// names the size of the file the user has (not of what is left after stripping): the file
// must be a bare body, or a body behind an iNES header.
qn_util::Result<qn_util::Status, RomError> check_file_size(qn_util::ByteView file,
                                                           const ExpectedBody& expected = EXPECTED_BODY);

// The file's bytes, having passed check_file_size. A path that is empty, missing, not a
// regular file or unreadable is a `Read` error naming the path and the reason.
qn_util::Result<qn_util::Bytes, RomError> read_rom_file(const std::string& path);

// A whole file in memory to its checked body: size rule, header strip, then verify_body.
// The view points into `file`.
qn_util::Result<qn_util::ByteView, RomError> checked_body(qn_util::ByteView file,
                                                          const ExpectedBody& expected = EXPECTED_BODY);

}  // namespace qn_assets::rom
