#pragma once
#include <filesystem>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "pelmora-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // Writes `content` to `rel` (creating its folders) and returns the full path.
  std::filesystem::path write(const std::filesystem::path& rel, const std::string& content) const;
  std::string read(const std::filesystem::path& rel) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
