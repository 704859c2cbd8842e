#pragma once
// A batch's table and texts: the checks of a new batch, a pasted table turned into items, and the
// "{column}" placeholders that fill an item's texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/production.hpp"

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
