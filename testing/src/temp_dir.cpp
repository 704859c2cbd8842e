/*
 * Creates a randomly named folder under the system's temporary folder, writes and reads files in
 * it, and removes it with its contents on destruction.
 */
#include "testing/temp_dir.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir(const std::string& prefix) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(rd()));
    std::error_code ec;
    // Returns false for a folder that already exists, so a taken name leads to another attempt
    // instead of a shared folder.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps failures from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& rel, const std::string& content) const {
  const auto full = path_ / rel;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  return full;
}

std::string TempDir::read(const std::filesystem::path& rel) const {
  std::ifstream in(path_ / rel, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened gives an empty string, just like an empty file.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testing_support
