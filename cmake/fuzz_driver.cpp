// Runs a libFuzzer entry point without libFuzzer: the files given on the command line
// (or every file of a given directory), then random byte strings and random mutations
// of those files, all from a fixed seed so that a failure reproduces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(const std::vector<uint8_t>& input) {
  // A copy of exactly the input's size, so that reads past the end are caught by ASan.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[input.size() ? input.size() : 1]);
  if (!input.empty()) std::memcpy(buf.get(), input.data(), input.size());
  LLVMFuzzerTestOneInput(buf.get(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 20000;
  size_t max_len = 4096;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--max-len" && i + 1 < argc) {
      max_len = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(arg))
        if (e.is_regular_file()) corpus.push_back(read_file(e.path()));
    } else {
      corpus.push_back(read_file(arg));
    }
  }

  run({});
  for (const auto& c : corpus) run(c);

  std::mt19937_64 rng(0x5eed);
  std::vector<uint8_t> input;
  for (long r = 0; r < runs; ++r) {
    if (!corpus.empty() && (r & 1)) {
      input = corpus[rng() % corpus.size()];
      const int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        switch (rng() % 4) {
          case 0:  // flip a byte
            if (!input.empty()) input[rng() % input.size()] = static_cast<uint8_t>(rng());
            break;
          case 1:  // cut
            if (!input.empty()) input.resize(rng() % input.size());
            break;
          case 2:  // insert
            if (input.size() < max_len)
              input.insert(input.begin() + static_cast<long>(rng() % (input.size() + 1)),
                           static_cast<uint8_t>(rng()));
            break;
          default:  // interesting values
            if (!input.empty()) {
              static const uint8_t kEdge[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
              input[rng() % input.size()] = kEdge[rng() % sizeof kEdge];
            }
        }
      }
    } else {
      input.resize(rng() % (max_len + 1));
      const bool text = rng() & 1;
      for (auto& b : input) b = text ? static_cast<uint8_t>(0x20 + rng() % 0x5F) : static_cast<uint8_t>(rng());
    }
    run(input);
  }
  std::printf("fuzz: %ld inputs, %zu corpus files, no crash\n", runs + 1 + static_cast<long>(corpus.size()),
              corpus.size());
  return 0;
}
