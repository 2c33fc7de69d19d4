/*
 * Passes text and paths, the latter as native strings, to qn_util::secret::shown for display.
 */
#include "qn_native/base/shown.hpp"

#include "qn_util/secret.hpp"

namespace qn_native::app {

std::string shown(std::string_view text) { return qn_util::secret::shown(text); }

std::string shown(const std::filesystem::path& path) { return shown(std::string_view(path.native())); }

}  // namespace qn_native::app
