// The enhancement state image as save states bring it: reading never fails badly, and an
// image of full length that reads writes back byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qn_core/enh/run_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qn_core::enh::EnhState;
  const auto state = EnhState::read(qn_util::ByteView(data, size));
  if (!state || size < EnhState::IMAGE_SIZE) return 0;
  qn_util::Bytes out;
  state->write(out);
  if (out.size() != EnhState::IMAGE_SIZE) std::abort();
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] != data[i]) std::abort();
  if (EnhState::read(out).value() != *state) std::abort();
  return 0;
}
