#pragma once
// Choosing and starting the window's graphics back end. An attempt names a set of back ends;
// the attempts come from $QN_GPU_BACKEND, else the settings' "gpu_backend", else one
// automatic attempt. Each attempt is announced to the crash guard before it starts, so a
// back end that takes the process down inside the driver is skipped by the next automatic
// start. Starting one is the platform layer's part (`BuildBackend`); this is the sequence
// around it, with its notices and its error text.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qn_native/window/window.hpp"
#include "qn_util/result.hpp"

namespace qn_native::app {
struct Viewport;
}

namespace qn_native::gpu_guard {
struct Guard;
}

namespace qn_native::gpu_present {

// Back-end flags.
inline constexpr uint8_t VULKAN = 1;
inline constexpr uint8_t METAL = 2;
inline constexpr uint8_t DX12 = 4;
inline constexpr uint8_t GL = 8;
inline constexpr uint8_t BROWSER_WEBGPU = 16;
inline constexpr uint8_t ALL_BACKENDS = VULKAN | METAL | DX12 | GL | BROWSER_WEBGPU;
// The back ends the window's presenter is built with: OpenGL alone. The log names those of an
// attempt's set, the ones that attempt can start.
inline constexpr uint8_t BUILT_BACKENDS = GL;

// The override variable: comma-separated back-end names as `named_backend` reads them.
inline constexpr std::string_view BACKEND_ENV = "QN_GPU_BACKEND";

struct BackendAttempt {
  std::string label;  // "Vulkan", "GL", "DX12", "Metal", "auto" or BACKEND_ENV
  uint8_t backends = 0;
  friend bool operator==(const BackendAttempt&, const BackendAttempt&) = default;
};

// "VULKAN | GL", in flag order; "(none)" for no flag.
std::string describe_backends(uint8_t backends);

// Trimmed and folded to lower case: vk/vulkan, gl/gles/opengl, dx12/d3d12/directx, metal;
// anything else (also "auto" and "") names none.
std::optional<BackendAttempt> named_backend(std::string_view text);

// The variable's set, or none when it is unset, empty or names something unknown.
std::optional<uint8_t> backends_from_env(const std::optional<std::string>& value);

// The env set, else the settings' named back end, else DX12 then Vulkan for a platform
// that prefers them, else one "auto" attempt with every back end.
std::vector<BackendAttempt> backend_attempts(std::string_view settings, std::optional<uint8_t> env,
                                             bool platform_default);

// What the started back end reports, for the "using" notice.
struct AdapterInfo {
  std::string name;
  std::string backend;
  std::string driver;
  std::string driver_info;
  std::string device_type;
  uint32_t vendor = 0;
  uint32_t device = 0;
  std::string surface_format;
};

struct Started {
  std::unique_ptr<window::PixelSurface> surface;
  AdapterInfo adapter;
};

// Starts one attempt. An error is a clean failure; an exception counts as the graphics
// stack having panicked.
using BuildBackend = std::function<qn_util::Result<Started, qn_util::Error>(const BackendAttempt& attempt)>;

// The whole sequence against `guard` (the caller holds it): filter, then each attempt in
// turn with its notices, until one starts. The started back end stays "attempting" until
// `gpu_guard::confirm` after its first frame.
qn_util::Result<std::unique_ptr<window::PixelSurface>, qn_util::Error> create_pixels_in(
    gpu_guard::Guard& guard, window::Size texture, window::Size surface, std::string_view gpu_backend,
    std::optional<uint8_t> env, const BuildBackend& build);

// The same under the process's guard, the override read from the environment.
qn_util::Result<std::unique_ptr<window::PixelSurface>, qn_util::Error> create_pixels(window::Size texture,
                                                                                      window::Size surface,
                                                                                      std::string_view gpu_backend,
                                                                                      const BuildBackend& build);

// The viewport pass's 64-byte uniform block: dest, src, tex and fx, four floats each.
using Locals = std::array<float, 16>;
Locals viewport_locals(const app::Viewport& viewport, uint32_t tex_w, uint32_t tex_h, float scanlines);

}  // namespace qn_native::gpu_present
