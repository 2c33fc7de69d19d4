/*
 * Builds RAM from a byte image only when its length is exactly RAM_SIZE; any other length returns
 * an error giving both sizes.
 */
#include "qn_core/machine/ram.hpp"

#include <algorithm>

namespace qn_core::ram {

std::string RamError::message() const {
  return "RAM image must be " + std::to_string(wanted) + " bytes, got " + std::to_string(given);
}

qn_util::Result<Ram, RamError> Ram::from_slice(qn_util::ByteView image) {
  if (image.size() != RAM_SIZE) return qn_util::err(RamError{RAM_SIZE, image.size()});
  Ram ram;
  std::copy(image.begin(), image.end(), ram.bytes.begin());
  return ram;
}

}  // namespace qn_core::ram
