/*
 * Tests the choice of graphics backend and the crash guard kept in a file in the data folder.
 * Backend names and the QN_GPU_BACKEND list become a list of attempts. Before a start the guard
 * file says "attempting X", and if that run dies, the next open turns it into "crashed X" so an
 * automatic start skips X. create_pixels_in filters the attempts through the guard, calls the
 * injected builder for each one, and logs each step to stderr. The file keeps its attempting line
 * until confirm() after the first frame removes it. Injected builders let the tests run without a
 * graphics device.
 */
#include "qn_native/window/gpu_guard.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "qn_native/display/viewport.hpp"
#include "qn_native/window/gpu_present.hpp"
#include "session_kit.hpp"

namespace {

namespace gp = qn_native::gpu_present;
namespace gg = qn_native::gpu_guard;
using gp::BackendAttempt;
using qn_native::testing::TempDir;

// Reads the whole file as bytes, so line endings are compared exactly as written.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes the guard file as a previous run would have left it.
void seed(const std::filesystem::path& dir, std::string_view text) {
  std::ofstream(dir / gg::GUARD_FILE_NAME, std::ios::binary) << text;
}

// A surface that is never drawn to: the sequence only hands it back.
struct StubSurface final : qn_native::window::PixelSurface {
  using Status = qn_util::Result<qn_util::Status, qn_util::Error>;
  qn_native::window::Size buffer_size() const override { return {1, 1}; }
  qn_native::window::Size surface_size() const override { return {1, 1}; }
  std::span<uint8_t> frame() override { return {}; }
  Status resize_surface(uint32_t, uint32_t) override { return qn_util::Status{}; }
  Status resize_buffer(uint32_t, uint32_t) override { return qn_util::Status{}; }
  // Creating a renderer always fails; none of these tests draws through one.
  qn_util::Result<std::unique_ptr<qn_native::window::ViewportRenderer>, qn_util::Error> create_viewport_renderer()
      override {
    return qn_util::err(qn_util::Error{"stub"});
  }
  Status render() override { return qn_util::Status{}; }
  Status render_with(qn_native::window::ViewportRenderer&, const qn_native::app::Viewport&,
                     qn_native::overlay::Overlay&) override {
    return qn_util::Status{};
  }
};

// Builder that records each attempt's label and always succeeds. Its adapter info is what the
// crash test expects in the log: "stub" via GL, driver "Mesa 23", type Cpu, vendor and device
// 0x0000, format Rgba8.
gp::BuildBackend succeeds(std::vector<std::string>* tried) {
  return [tried](const BackendAttempt& a) -> qn_util::Result<gp::Started, qn_util::Error> {
    tried->push_back(a.label);
    return gp::Started{std::make_unique<StubSurface>(), {"stub", "GL", "Mesa", "23", "Cpu", 0, 0, "Rgba8"}};
  };
}

TEST(GpuBackend, NamedBackend) {
  // Matching ignores case and surrounding whitespace and maps aliases such as d3d12, vk, gles and
  // OpenGL to one label. "auto", empty text and unknown names such as d3d11 give no attempt.
  const std::pair<const char*, std::optional<BackendAttempt>> cases[] = {
      {"DirectX ", BackendAttempt{"DX12", gp::DX12}},
      {" d3d12", BackendAttempt{"DX12", gp::DX12}},
      {"VK", BackendAttempt{"Vulkan", gp::VULKAN}},
      {"vulkan", BackendAttempt{"Vulkan", gp::VULKAN}},
      {"OpenGL", BackendAttempt{"GL", gp::GL}},
      {"gles", BackendAttempt{"GL", gp::GL}},
      {" gl", BackendAttempt{"GL", gp::GL}},
      {"DX12", BackendAttempt{"DX12", gp::DX12}},
      {"Metal\t", BackendAttempt{"Metal", gp::METAL}},
      {"auto", std::nullopt},
      {"", std::nullopt},
      {"d3d11", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(gp::named_backend(text), want) << text;
}

TEST(GpuBackend, AttemptList) {
  // A comma-separated list becomes a mask. Any unknown name, or a list with no names, gives no
  // mask at all.
  EXPECT_EQ(gp::backends_from_env(std::string("gl, Vulkan")), gp::GL | gp::VULKAN);
  EXPECT_EQ(gp::backends_from_env(std::string("gl,bogus")), std::nullopt);
  EXPECT_EQ(gp::backends_from_env(std::string(" , ")), std::nullopt);
  EXPECT_EQ(gp::backends_from_env(std::nullopt), std::nullopt);

  using V = std::vector<BackendAttempt>;
  // A QN_GPU_BACKEND mask overrides the configured name and is labelled QN_GPU_BACKEND. With true,
  // "auto" gives DX12 then Vulkan; with false it gives one attempt over all backends.
  EXPECT_EQ(gp::backend_attempts("metal", gp::GL, true), (V{{"QN_GPU_BACKEND", gp::GL}}));
  EXPECT_EQ(gp::backend_attempts("metal", std::nullopt, true), (V{{"Metal", gp::METAL}}));
  EXPECT_EQ(gp::backend_attempts("auto", std::nullopt, true), (V{{"DX12", gp::DX12}, {"Vulkan", gp::VULKAN}}));
  EXPECT_EQ(gp::backend_attempts("auto", std::nullopt, false), (V{{"auto", gp::ALL_BACKENDS}}));
  EXPECT_EQ(gp::describe_backends(gp::ALL_BACKENDS), "VULKAN | METAL | DX12 | GL | BROWSER_WEBGPU");
}

TEST(GpuGuard, ParseAndRender) {
  // Parsing accepts CRLF and extra spaces and drops junk lines. Repeated crashed names collapse to
  // one, and an attempting line without a name is dropped.
  const gg::GuardState odd = gg::GuardState::parse("crashed GL\r\n  crashed GL \n   attempting   \nbanana\n");
  EXPECT_EQ(odd.crashed, std::vector<std::string>{"GL"});
  EXPECT_EQ(odd.attempting, std::nullopt);

  // When there are several attempting lines the last one wins. render writes the crashed lines
  // first, and parsing its output gives the same state back.
  const gg::GuardState s = gg::GuardState::parse("crashed Metal\r\nattempting GL\r\ncrashed Vulkan\nattempting DX12");
  EXPECT_EQ(s.crashed, (std::vector<std::string>{"Metal", "Vulkan"}));
  EXPECT_EQ(s.attempting, "DX12");
  EXPECT_EQ(s.render(), "crashed Metal\ncrashed Vulkan\nattempting DX12\n");
  EXPECT_EQ(gg::GuardState::parse(s.render()), s);
  EXPECT_EQ(gg::GuardState{}.render(), "");
}

// An automatic start drops crashed backends and says so. A named start keeps them all. When every
// backend has crashed, the whole list is kept and a retry of last_crash is logged.
TEST(GpuGuard, FilterSkipsCrashedOnlyWhenAutomatic) {
  gg::Guard guard;
  guard.state.crashed = {"DX12"};
  const std::vector<BackendAttempt> pair = {{"DX12", gp::DX12}, {"Vulkan", gp::VULKAN}};

  testing::internal::CaptureStderr();
  EXPECT_EQ(gg::filter_attempts(guard, pair, true), (std::vector<BackendAttempt>{{"Vulkan", gp::VULKAN}}));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "gpu: graphics backend DX12 crashed last time; trying Vulkan (name it in \"gpu_backend\", or delete "
                "gpu-backend-guard.txt in the data folder, to try it again)"),
            std::string::npos);
  EXPECT_EQ(gg::filter_attempts(guard, pair, false), pair);

  guard.state.crashed = {"Vulkan", "DX12"};
  guard.last_crash = "DX12";
  testing::internal::CaptureStderr();
  EXPECT_EQ(gg::filter_attempts(guard, pair, true), pair);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("gpu: trying DX12 again although it crashed last time"), std::string::npos) << log;
}

TEST(GpuGuard, CrashedStartIsRecordedRetriedAndCleared) {
  TempDir dir("qn_gpu_guard");
  const auto file = dir.path / gg::GUARD_FILE_NAME;
  seed(dir.path, "attempting GL\n");

  // open finds "attempting GL" left behind, so the last run died starting GL. It records
  // last_crash and rewrites the file as "crashed GL".
  gg::Guard guard = gg::Guard::open(dir.path);
  EXPECT_EQ(guard.last_crash, "GL");
  EXPECT_EQ(slurp(file), "crashed GL\n");
  // umask can only be read by setting it, so it is set and then restored. Under umask 022 the file
  // must get 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(file).permissions()), 0666 & ~mask);

  std::vector<std::string> tried;
  testing::internal::CaptureStderr();
  // " gl" names GL explicitly, so it is tried although it crashed last time.
  auto surface = gp::create_pixels_in(guard, {256, 240}, {768, 720}, " gl", std::nullopt, succeeds(&tried));
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(surface.ok());
  EXPECT_EQ(tried, std::vector<std::string>{"GL"});
  for (const char* line : {
           "gpu: the last run died while starting graphics backend GL (a crash inside the graphics driver)",
           "gpu: trying GL again although it crashed last time (chosen explicitly, or every backend has crashed "
           "before)",
           "gpu: trying backend GL (GL), surface 768x720, texture 256x240",
           "gpu: using \"stub\" via GL (driver \"Mesa 23\", type Cpu, vendor 0x0000 device 0x0000), surface format "
           "Rgba8",
       }) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(slurp(file), "crashed GL\nattempting GL\n") << "confirmed only after the first frame";

  // confirm removes the file and reports true. With nothing left to confirm, a second call reports
  // false.
  EXPECT_TRUE(guard.confirm());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(guard.confirm());
}

TEST(GpuGuard, FailedAttemptsLeaveNoTraceAndNameEveryFailure) {
  TempDir dir("qn_gpu_guard_fail");
  gg::Guard guard = gg::Guard::open(dir.path);
  // The mask gives one attempt labelled QN_GPU_BACKEND, and its error text is carried into the
  // final message.
  const std::optional<uint8_t> env = gp::GL | gp::VULKAN;

  testing::internal::CaptureStderr();
  auto refused = gp::create_pixels_in(guard, {1, 1}, {1, 1}, "", env, [](const BackendAttempt&)
                                          -> qn_util::Result<gp::Started, qn_util::Error> {
    return qn_util::err(qn_util::Error{"no adapter"});
  });
  // A builder that throws is caught and reported as panicked, not passed on to the caller.
  auto thrown = gp::create_pixels_in(guard, {1, 1}, {1, 1}, "vulkan", std::nullopt, [](const BackendAttempt&)
                                         -> qn_util::Result<gp::Started, qn_util::Error> {
    throw std::runtime_error("driver fault");
  });
  const std::string log = testing::internal::GetCapturedStderr();

  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text,
            "no usable graphics backend (QN_GPU_BACKEND: no adapter); try setting \"gpu_backend\" in qn-native.json "
            "or QN_GPU_BACKEND=dx12|vulkan|gl");
  ASSERT_FALSE(thrown.ok());
  EXPECT_NE(thrown.error().text.find("(Vulkan: panicked)"), std::string::npos);
  EXPECT_NE(log.find("gpu: backend QN_GPU_BACKEND failed: no adapter"), std::string::npos) << log;
  EXPECT_NE(log.find("gpu: backend Vulkan panicked (see above)"), std::string::npos) << log;
  // Failed attempts leave neither a guard file nor a crashed entry, so the next start is not held
  // back.
  EXPECT_FALSE(std::filesystem::exists(dir.path / gg::GUARD_FILE_NAME));
  EXPECT_TRUE(guard.state.crashed.empty());
}

TEST(GpuGuard, AutomaticStartWithoutFileLeavesNone) {
  TempDir dir("qn_gpu_guard_auto");
  gg::Guard guard = gg::Guard::open(dir.path);
  std::vector<std::string> tried;
  testing::internal::CaptureStderr();
  // "auto" without a data file gives one attempt over all backends, and confirming it leaves no
  // file behind.
  ASSERT_TRUE(gp::create_pixels_in(guard, {1, 1}, {1, 1}, "auto", std::nullopt, succeeds(&tried)).ok());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(tried, std::vector<std::string>{"auto"});
  guard.confirm();
  EXPECT_FALSE(std::filesystem::exists(dir.path / gg::GUARD_FILE_NAME));
}

TEST(GpuPresent, LocalsNeverDivideByZero) {
  qn_native::app::Viewport v;
  v.src_x = 8;
  v.src_w = 0;
  v.x = 3;
  v.y = 4;
  // A zero source width and a zero second argument must still produce fixed finite values,
  // compared as a whole struct.
  const gp::Locals l = gp::viewport_locals(v, 0, 240, 2.0f);
  const gp::Locals want = {3, 4, 1, 1, 8, 0, 0.001f, 240, 1, 240, 0, 0, 1, 240, 0, 0};
  EXPECT_EQ(l, want);
}

}  // namespace
