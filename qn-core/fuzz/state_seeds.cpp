// Seeds for the save-state target: the power-on state and a running one stopped inside a
// frame, each as a version 1, 2 and 3 image.
#include "fuzz_seeds.hpp"
#include "state_fuzz_game.hpp"

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  const auto fresh = qn_fuzz::state::images(qn_core::state::GameState{});
  const auto busy = qn_fuzz::state::images(qn_fuzz::state::busy_state());
  for (int v = 0; v < 3; ++v) {
    qn_fuzz::write_seed(dir, "fresh-v" + std::to_string(v + 1), fresh[v]);
    qn_fuzz::write_seed(dir, "busy-v" + std::to_string(v + 1), busy[v]);
  }
  return 0;
}
