// Seeds for the text target: the town scripts' texts and a line of escapes.
#include <string>

#include "fuzz_seeds.hpp"
#include "qn_content/towns.hpp"

int main(int argc, char** argv) {
  const std::string dir = qn_fuzz::seed_dir(argc, argv);
  int n = 0;
  for (const qn_content::NpcScript& s : qn_content::npc_scripts())
    for (std::string_view t : s.messages()) qn_fuzz::write_seed(dir, "script" + std::to_string(n++), t);
  qn_fuzz::write_seed(dir, "escapes", std::string_view("{+5}{ff}A$b~{GG}"));
  return 0;
}
