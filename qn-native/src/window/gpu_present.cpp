/*
 * Chooses and starts the graphics backend for the pixel surface, and packs a viewport into Locals
 * values. create_pixels reads the backend override from the environment, takes the process crash
 * guard and calls create_pixels_in. That turns the environment value or the gpu_backend setting
 * into an ordered list of attempts, lets the guard drop backends that crashed before, and calls
 * build on each until one succeeds. Each attempt is marked in the guard file before build runs and
 * unmarked when it fails or throws, so only a process death inside build leaves it marked.
 */
#include "qn_native/window/gpu_present.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "qn_native/base/diag.hpp"
#include "qn_native/base/shown.hpp"
#include "qn_native/display/viewport.hpp"
#include "qn_native/settings/config.hpp"
#include "qn_native/window/gpu_guard.hpp"
#include "qn_util/text.hpp"

namespace qn_native::gpu_present {
namespace {

using qn_util::text::join;

// Prints at least four lowercase hex digits after 0x, so 4318 gives 0x10de; wider values print in
// full, which the 16-byte buffer holds.
std::string hex4(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04x", v);
  return buf;
}

std::string size_text(window::Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

void set_attempting(gpu_guard::Guard& guard, std::optional<std::string> label) {
  guard.state.attempting = std::move(label);
  guard.write();
}

}  // namespace

// Lists the set flags in a fixed order joined by " | ": VULKAN plus GL gives "VULKAN | GL", and no
// flags gives "(none)".
std::string describe_backends(uint8_t backends) {
  static constexpr std::pair<uint8_t, std::string_view> NAMES[] = {
      {VULKAN, "VULKAN"}, {METAL, "METAL"}, {DX12, "DX12"}, {GL, "GL"}, {BROWSER_WEBGPU, "BROWSER_WEBGPU"}};
  std::vector<std::string> parts;
  for (auto [flag, name] : NAMES) {
    if ((backends & flag) != 0) parts.emplace_back(name);
  }
  return parts.empty() ? "(none)" : join(parts, " | ");
}

// Accepts several aliases per backend in any case, trimmed; the returned label is the one shown in
// logs and stored in the guard file.
std::optional<BackendAttempt> named_backend(std::string_view text) {
  const std::string name = qn_util::text::ascii_lower(qn_util::text::trim(text));
  if (name == "vk" || name == "vulkan") return BackendAttempt{"Vulkan", VULKAN};
  if (name == "gl" || name == "gles" || name == "opengl") return BackendAttempt{"GL", GL};
  if (name == "dx12" || name == "d3d12" || name == "directx") return BackendAttempt{"DX12", DX12};
  if (name == "metal") return BackendAttempt{"Metal", METAL};
  return std::nullopt;
}

// Takes comma-separated names and skips empty pieces, so " vk, gl" gives VULKAN|GL. One unknown
// name, text that is not UTF-8, or no name at all rejects the whole value.
std::optional<uint8_t> backends_from_env(const std::optional<std::string>& value) {
  if (!value || !qn_util::text::is_utf8(*value)) return std::nullopt;
  uint8_t set = 0;
  std::string_view rest = *value;
  while (true) {
    const size_t comma = rest.find(',');
    const std::string_view piece = qn_util::text::trim(rest.substr(0, comma));
    if (!piece.empty()) {
      const auto named = named_backend(piece);
      if (!named) return std::nullopt;
      set |= named->backends;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (set == 0) return std::nullopt;
  return set;
}

// Precedence: the environment set as one attempt labelled with the variable's name, then a named
// setting, then the two-step platform list, else one attempt over all backends.
std::vector<BackendAttempt> backend_attempts(std::string_view settings, std::optional<uint8_t> env,
                                             bool platform_default) {
  if (env) return {{std::string(BACKEND_ENV), *env}};
  if (auto named = named_backend(settings)) return {*named};
  if (platform_default) return {{"DX12", DX12}, {"Vulkan", VULKAN}};
  return {{"auto", ALL_BACKENDS}};
}

qn_util::Result<std::unique_ptr<window::PixelSurface>, qn_util::Error> create_pixels_in(
    gpu_guard::Guard& guard, window::Size texture, window::Size surface, std::string_view gpu_backend,
    std::optional<uint8_t> env, const BuildBackend& build) {
  // Only when neither the environment nor the setting names a backend may the guard drop crashed
  // ones.
  const bool automatic = !env && !named_backend(gpu_backend);
  const auto attempts = gpu_guard::filter_attempts(guard, backend_attempts(gpu_backend, env, false), automatic);

  std::vector<std::string> failures;
  for (const BackendAttempt& attempt : attempts) {
    diag::breadcrumb("gpu: trying backend " + attempt.label + " (" + describe_backends(attempt.backends & BUILT_BACKENDS) +
                     "), surface " + size_text(surface) + ", texture " + size_text(texture));
    // Written before build, so a crash inside the driver leaves this label pending in the file for
    // the next run.
    set_attempting(guard, attempt.label);
    try {
      auto started = build(attempt);
      if (started.ok()) {
        const AdapterInfo& a = started->adapter;
        diag::breadcrumb("gpu: using " + app::shown(a.name) + " via " + a.backend + " (driver " +
                         app::shown(a.driver + " " + a.driver_info) + ", type " + a.device_type + ", vendor " +
                         hex4(a.vendor) + " device " + hex4(a.device) + "), surface format " + a.surface_format);
        // On success the label stays pending until the guard is confirmed.
        return std::move(started->surface);
      }
      // A returned failure did not kill the process, so it is no crash: the mark is cleared before
      // the next attempt.
      set_attempting(guard, std::nullopt);
      diag::breadcrumb("gpu: backend " + attempt.label + " failed: " + started.error().text);
      failures.push_back(attempt.label + ": " + started.error().text);
    } catch (const std::exception& e) {
      diag::breadcrumb("gpu: " + attempt.label + ": " + e.what());
      set_attempting(guard, std::nullopt);
      diag::breadcrumb("gpu: backend " + attempt.label + " panicked (see above)");
      failures.push_back(attempt.label + ": panicked");
    } catch (...) {
      set_attempting(guard, std::nullopt);
      diag::breadcrumb("gpu: backend " + attempt.label + " panicked (see above)");
      failures.push_back(attempt.label + ": panicked");
    }
  }
  // Reached when every attempt failed or the list was empty; each failure is named with its label.
  return qn_util::err(qn_util::Error{"no usable graphics backend (" + join(failures, "; ") +
                                     "); try setting \"gpu_backend\" in qn-native.json or " +
                                     std::string(BACKEND_ENV) + "=dx12|vulkan|gl"});
}

qn_util::Result<std::unique_ptr<window::PixelSurface>, qn_util::Error> create_pixels(window::Size texture,
                                                                                      window::Size surface,
                                                                                      std::string_view gpu_backend,
                                                                                      const BuildBackend& build) {
  const auto env = backends_from_env(qn_util::process_env(BACKEND_ENV.data()));
  // Carries the result out of the callback; with_guard runs op once, so it is filled before being
  // read.
  std::optional<qn_util::Result<std::unique_ptr<window::PixelSurface>, qn_util::Error>> result;
  gpu_guard::with_guard([&](gpu_guard::Guard& guard) {
    result.emplace(create_pixels_in(guard, texture, surface, gpu_backend, env, build));
  });
  return std::move(*result);
}

// Sizes are floored so none is zero: a 0x0 viewport or texture counts as 1x1, the source width is
// at least 0.001, and scanlines is clamped to 0..1.
Locals viewport_locals(const app::Viewport& v, uint32_t tex_w, uint32_t tex_h, float scanlines) {
  const float tw = static_cast<float>(std::max(tex_w, 1u));
  const float th = static_cast<float>(std::max(tex_h, 1u));
  return {
      static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(std::max(v.w, 1u)),
      static_cast<float>(std::max(v.h, 1u)),
      static_cast<float>(v.src_x), 0.0f, static_cast<float>(std::max(v.src_w, 0.001)), th,
      tw, th, 0.0f, 0.0f,
      std::clamp(scanlines, 0.0f, 1.0f), 240.0f, 0.0f, 0.0f,
  };
}

}  // namespace qn_native::gpu_present
