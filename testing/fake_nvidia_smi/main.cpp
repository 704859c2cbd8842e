// A stand-in for NVIDIA's `nvidia-smi`, for the machine probe's tests. It answers only the probe's
// query (any other command line exits with 64) and behaves as the environment says:
//   FAKE_NVIDIA_SMI_OUT   a file whose bytes it prints as its answer (none: no output)
//   FAKE_NVIDIA_SMI_EXIT  its exit code after printing (none: 0)
//   FAKE_NVIDIA_SMI_HANG  seconds it sleeps before printing (a card that does not answer)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--query-gpu=name,memory.total,memory.free,driver_version,compute_cap") != 0 ||
      std::strcmp(argv[2], "--format=csv,noheader,nounits") != 0)
    return 64;
  if (const char* hang = std::getenv("FAKE_NVIDIA_SMI_HANG"))
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(hang)));
  if (const char* out = std::getenv("FAKE_NVIDIA_SMI_OUT")) {
    std::ifstream in(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  if (const char* code = std::getenv("FAKE_NVIDIA_SMI_EXIT")) return std::atoi(code);
  return 0;
}
