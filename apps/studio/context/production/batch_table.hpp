#pragma once
// A batch's table and texts: the checks of a new batch, a pasted table turned into items, and the
// "{column}" placeholders that fill an item's texts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/production_records.hpp"

namespace studio {

inline constexpr std::size_t kMaxBatchRows = 500;
inline constexpr std::size_t kMaxBatchColumns = 64;
inline constexpr std::size_t kMaxBatchCellChars = 500;
inline constexpr std::size_t kMaxBatchTemplateChars = 5000;

// "batch.too_large" with the three limits.
CommandError batch_too_large() noexcept;

struct ImportedBatch {
  std::vector<std::string> columns;  // trimmed, the name column and the image column included
  std::vector<workspace::NewBatchItem> items;
};

// Each text trimmed of white space at both ends, in order.
std::vector<std::string> trimmed_texts(const std::vector<std::string>& texts);

// The (column, trimmed cell) pairs of a row for every column after the first except the image
// column; a row shorter than the header gives empty texts for the missing columns.
std::vector<std::pair<std::string, std::string>> row_cells(const std::vector<std::string>& header,
                                                           const std::vector<std::string>& row,
                                                           std::optional<std::size_t> image_column);

// The first column names the items; `image_column` (exactly as sent) must be one of the others.
core::Result<ImportedBatch, CommandError> parse_batch_table(const ImportTable& table,
                                                            const std::optional<std::string>& image_column);

// The request's name trimmed, once it has items (at most 500), each with a name that is not blank.
core::Result<std::string, CommandError> check_new_batch(const CreateBatchRequest& request);

// The trimmed names of the template's placeholders in order; an unclosed "{" ends them.
std::vector<std::string> batch_placeholders(std::string_view text);

// The template with "{name}" as the item's name and "{column}" as its cell (nothing without one),
// trimmed.
std::string fill_batch_template(std::string_view text, const workspace::BatchItem& item);

}  // namespace studio
