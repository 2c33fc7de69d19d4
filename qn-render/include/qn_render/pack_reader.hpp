#pragma once
// How a pack reaches its files: a pack-relative, normalised path in, the file's bytes or a
// one-sentence error out. The directory reader lives in fs.hpp; tests and the fuzz target
// serve packs from memory.

#include <functional>
#include <string>

#include "qn_util/bytes.hpp"
#include "qn_util/result.hpp"

namespace qn_render {

using PackReader = std::function<qn_util::Result<qn_util::Bytes, qn_util::Error>(const std::string& path)>;

}  // namespace qn_render
