#pragma once
// Writing a document back, surgically: every byte that no change touches is copied from the
// source (resources, unchanged layer records and their compressed channels, unknown blocks);
// changed layers (`Layer::modified`, `Layer::new_pixels`), replaced embedded files
// (`LinkedFile::replaced`) and a new composite (`Document::new_composite`) are written again,
// with the section lengths that follow from them. PSD stays PSD and PSB stays PSB.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "psd/document.hpp"
#include "psd/error.hpp"

namespace psd {

core::Result<std::string, Error> write_document(const Document& doc);
core::Result<void, Error> write_document_file(const Document& doc, const std::string& path);

// Why writing to a file failed: the document's reason, with the errno of the system call when the
// file itself could not be written (0 when the document is the reason).
struct WriteFailure {
  Error error;
  int system = 0;
};

// The document written to `fd`, a new file open for writing, from its offset on. What is kept of a
// mapped source (the channels of untouched layers, embedded files, the stored composite) is copied
// from the source's file by the kernel, never read into this process: the memory a write takes is
// what it writes anew. Everything the document can refuse is refused before the first byte; a
// source cut short or rewritten while the document was read, drawn or written is refused at the
// end (Source::changed_error), and the caller throws away what was written.
core::Result<void, WriteFailure> write_document_to(const Document& doc, int fd);

// The same in two steps, for a caller that draws the new composite while the rest is written: the
// image data is the file's last part and nothing before it gives its size, so everything before it
// can be written first (`write_document_head_to`) and the composite after it (`write_composite_to`:
// `Document::new_composite`, or the stored one), each refused whole before its first byte.
// `sized`, when given, is told the size of what the head writes once it is known, before its first
// byte is written.
//
// `ahead`, when given, is a copy started into `fd` before the document was changed (CopyAhead):
// the head steps over what it copied where the head puts those bytes where it did, and copies them
// itself where it did not or the copy failed; the head waits for it before it ends.
class CopyAhead;
core::Result<void, WriteFailure> write_document_head_to(const Document& doc, int fd,
                                                        const std::function<void(std::uint64_t)>& sized = {},
                                                        CopyAhead* ahead = nullptr);
core::Result<void, WriteFailure> write_composite_to(const Document& doc, int fd);

// Kept bytes copied into a new file on a thread of their own while the caller is still changing
// the document, so that the longest copy of a write overlaps the change: the channel data kept
// before that of the first of `changing` (the layers about to be changed), copied from the file's
// offset now at the place they take if the records of those layers keep the size of records
// written for them as they are. Nothing is started when that is fewer than `least` bytes (too
// little to be worth a thread), the source is not a mapped file or no thread can be had. The
// file's own offset is left as it is.
class CopyAhead {
 public:
  static constexpr std::uint64_t kWorthAThread = std::uint64_t{4} << 20;
  CopyAhead(const Document& doc, int fd, const std::vector<const Layer*>& changing, std::uint64_t least = kWorthAThread);
  ~CopyAhead();  // ends the copy after its piece and waits for it
  CopyAhead(const CopyAhead&) = delete;
  CopyAhead& operator=(const CopyAhead&) = delete;

  bool started() const noexcept { return s_ != nullptr; }
  // Whether the head written after it found its bytes where it puts them (and stepped over them).
  bool found_in_place() const noexcept;

  struct State;
  State* state() const noexcept { return s_.get(); }

 private:
  std::unique_ptr<State> s_;
};

// A new composite of `planes` (one per file channel, as Document::new_composite) written as the
// image data at `offset` of `fd` with positioned writes, the file's own position left as it is: a
// caller that knows where the head ends (`sized` above) writes it while the head is written. The
// rows are coded in bands on several threads and written as they are done, so that the coded
// image is never held whole. Refused before its first byte: planes that do not fit the canvas.
// Gives the offset past the image data.
core::Result<std::uint64_t, WriteFailure> write_composite_at(const Document& doc, const std::vector<std::vector<std::uint8_t>>& planes,
                                                             int fd, std::uint64_t offset);

// Row `y` of channel `c` of a new composite, the canvas's width of samples at the document's
// depth: the caller's own bytes, or the row written into `room` (that many bytes) and `room`
// given. Asked for from several threads at once, each row once.
using CompositeRow = std::function<const std::uint8_t*(std::size_t c, std::uint32_t y, std::uint8_t* room)>;

// The same with the composite's rows given one at a time by `row` (one channel per file channel),
// for a caller that keeps them in another layout than one plane per channel: the bytes
// write_composite_at writes of the planes those rows make.
core::Result<std::uint64_t, WriteFailure> write_composite_rows_at(const Document& doc, const CompositeRow& row, int fd,
                                                                  std::uint64_t offset);

}  // namespace psd
