/*
 * Builds a zip, 7z or gzipped tar in memory with libarchive and returns its bytes as a string.
 */
#include "testing/archives.hpp"

#include <archive.h>
#include <archive_entry.h>

namespace testing_support {

std::string make_archive(ArchiveFormat format, const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  if (format == ArchiveFormat::Zip) archive_write_set_format_zip(a);
  if (format == ArchiveFormat::SevenZip) archive_write_set_format_7zip(a);
  if (format == ArchiveFormat::TarGz) {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  // libarchive cannot grow this buffer, so it is sized ahead: two entries of 10 and 20 bytes get
  // 1048576 + 30 + 8192 = 1056798.
  std::size_t room = 1 << 20;
  for (const ArchiveEntry& e : entries) room += e.data.size() + 4096;
  std::vector<char> buffer(room);
  std::size_t used = 0;
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    // For a symlink, data holds the target and no body follows, so the size is 0.
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.data.c_str());
    archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.data.size()) : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing writes what is still held back, so used is final only after it.
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

}  // namespace testing_support
