#pragma once
// The windowed program. Until the window layer exists this is only its first duty: find the
// ROM the way start-up will (--rom, the settings' rom_path, $QN_ROM) and put it through the
// acceptance check, so a wrong dump is refused with the check's own message.

#include "qn_native/app.hpp"
#include "qn_util/result.hpp"

namespace qn_native::windowed {

// An error text is printed by the entry as "qn-native: {}" with exit code 1.
qn_util::Result<qn_util::Status, qn_util::Error> run_windowed(const app::NativeArgs& args);

}  // namespace qn_native::windowed
