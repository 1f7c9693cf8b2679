// replay_main.cpp - feeds saved inputs to the fuzz harness without libFuzzer.
//
// Every argument is an input file or a directory of them; each is run once
// through LLVMFuzzerTestOneInput, in name order, and the harness aborts on
// the first fault. This keeps the corpus a regression suite in builds that
// have no clang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

namespace {

namespace fs = std::filesystem;

void RunFile(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  const std::vector<std::uint8_t> Bytes((std::istreambuf_iterator<char>(In)),
                                        std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(Bytes.data(), Bytes.size());
}

}  // namespace

int main(int Argc, char** Argv) {
  std::vector<fs::path> Files;
  for (int i = 1; i < Argc; ++i) {
    if (fs::is_directory(Argv[i])) {
      for (const fs::directory_entry& E : fs::directory_iterator(Argv[i])) {
        if (E.is_regular_file()) Files.push_back(E.path());
      }
    } else {
      Files.push_back(Argv[i]);
    }
  }
  if (Files.empty()) {
    std::fprintf(stderr, "usage: %s <input file or directory>...\n", Argv[0]);
    return 2;
  }
  std::sort(Files.begin(), Files.end());
  for (const fs::path& F : Files) {
    std::printf("replaying %s\n", F.string().c_str());
    std::fflush(stdout);
    RunFile(F);
  }
  std::printf("%zu inputs replayed without a fault\n", Files.size());
  return 0;
}
