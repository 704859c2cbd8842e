#pragma once
// Writing a document back, surgically: every byte that no change touches is copied from the
// source (resources, unchanged layer records and their compressed channels, unknown blocks);
// changed layers (`Layer::modified`, `Layer::new_pixels`), replaced embedded files
// (`LinkedFile::replaced`) and a new composite (`Document::new_composite`) are written again,
// with the section lengths that follow from them. PSD stays PSD and PSB stays PSB.

#include <string>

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
core::Result<void, WriteFailure> write_document_head_to(const Document& doc, int fd);
core::Result<void, WriteFailure> write_composite_to(const Document& doc, int fd);

}  // namespace psd
