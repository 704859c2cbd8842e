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

}  // namespace psd
