#pragma once
// Archives written by libarchive with exactly the entries given, for unpacking tests.

#include <string>
#include <vector>

namespace testing_support {

struct ArchiveEntry {
  std::string name;
  std::string data;        // a link entry's target
  unsigned type = 0100000;  // AE_IFREG; AE_IFDIR 0040000, AE_IFLNK 0120000
  unsigned perm = 0644;
};

enum class ArchiveFormat { Zip, SevenZip, TarGz };

std::string make_archive(ArchiveFormat format, const std::vector<ArchiveEntry>& entries);

}  // namespace testing_support
