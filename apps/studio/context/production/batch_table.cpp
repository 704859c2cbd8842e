/*
 * Turns a pasted table into batch items and fills "{column}" templates from their cells. An import
 * stops at the first fault it meets, so a caller gets either the whole table or an error. Checking
 * and filling read placeholders through the same walk_template, so the names a recipe check sees
 * are the ones the fill replaces.
 */
#include "context/production/batch_table.hpp"

#include <set>

#include "core/text.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

std::string trimmed(std::string_view s) { return std::string(core::trim_white_space(s)); }

// Calls `text` for each run of plain text and `name` for each placeholder's trimmed name; the
// rest after an unclosed "{" is plain text.
template <class Text, class Name>
void walk_template(std::string_view s, Text&& text, Name&& name) {
  // "Hi {a}, {b" gives the text "Hi ", the name "a" and the text ", {b". The first "}" closes a
  // placeholder, so "{a{b}" has the name "a{b". Callbacks must accept empty runs, as between
  // "{a}{b}".
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t open = s.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = s.find('}', open + 1);
    if (close == std::string_view::npos) break;
    text(s.substr(at, open - at));
    name(core::trim_white_space(s.substr(open + 1, close - open - 1)));
    at = close + 1;
  }
  text(s.substr(at));
}

}  // namespace

CommandError batch_too_large() noexcept {
  return Ipc::batch_too_large(kMaxBatchRows, kMaxBatchColumns, kMaxBatchCellChars);
}

std::vector<std::string> trimmed_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(trimmed(t));
  return out;
}

std::vector<std::pair<std::string, std::string>> row_cells(const std::vector<std::string>& header,
                                                           const std::vector<std::string>& row,
                                                           std::optional<std::size_t> image_column) {
  std::vector<std::pair<std::string, std::string>> out;
  // Column 0 is the item's name and is left out. The header "name, photo, price" with image column
  // 1 and the row "Tea, t.jpg" gives the single pair ("price", "").
  for (std::size_t i = 1; i < header.size(); ++i) {
    if (image_column && i == *image_column) continue;
    out.emplace_back(header[i], i < row.size() ? trimmed(row[i]) : std::string());
  }
  return out;
}

core::Result<ImportedBatch, CommandError> parse_batch_table(const ImportTable& table,
                                                            const std::optional<std::string>& image_column) {
  ImportedBatch out;
  out.columns = trimmed_texts(table.columns);
  if (out.columns.size() > kMaxBatchColumns) return refusal(batch_too_large());
  if (out.columns.empty()) return refusal(Ipc::BatchColumnsInvalid);
  // Names are compared after trimming, so " price" and "price" clash; the first column takes part
  // too.
  std::set<std::string> seen;
  for (const auto& c : out.columns)
    if (c.empty() || !seen.insert(c).second) return refusal(Ipc::BatchColumnsInvalid);
  std::optional<std::size_t> image;
  if (image_column) {
    // The search starts at 1, so the name column cannot double as the image column.
    for (std::size_t i = 1; i < out.columns.size(); ++i)
      if (out.columns[i] == *image_column) image = i;
    if (!image) return refusal(Ipc::BatchColumnsInvalid);
  }
  if (table.rows.empty()) return refusal(Ipc::BatchEmpty);
  if (table.rows.size() > kMaxBatchRows) return refusal(batch_too_large());
  out.items.reserve(table.rows.size());
  for (const auto& row : table.rows) {
    if (row.size() > out.columns.size()) return refusal(Ipc::BatchColumnsInvalid);
    // Cells are measured before trimming, so surrounding white space counts towards the limit.
    for (const auto& cell : row)
      if (core::scalar_count(cell) > kMaxBatchCellChars) return refusal(batch_too_large());
    workspace::NewBatchItem item;
    item.name = row.empty() ? std::string() : trimmed(row[0]);
    if (item.name.empty()) return refusal(Ipc::BatchItemUnnamed);
    // A row too short to reach the image column, or a blank cell in it, leaves the item without a
    // photo, which is not an error.
    if (image && *image < row.size()) {
      std::string path = trimmed(row[*image]);
      if (!path.empty()) item.image_path = std::move(path);
    }
    // Column names are known to be unique by now, so emplace drops no cell.
    for (auto& [column, cell] : row_cells(out.columns, row, image)) item.cells.emplace(std::move(column), std::move(cell));
    out.items.push_back(std::move(item));
  }
  return out;
}

core::Result<std::string, CommandError> check_new_batch(const CreateBatchRequest& request) {
  std::string name = trimmed(request.name);
  if (name.empty()) return refusal(Ipc::BatchNameRequired);
  if (request.items.empty()) return refusal(Ipc::BatchEmpty);
  if (request.items.size() > kMaxBatchRows) return refusal(batch_too_large());
  for (const auto& item : request.items)
    if (core::trim_white_space(item.name).empty()) return refusal(Ipc::BatchItemUnnamed);
  return name;
}

std::vector<std::string> batch_placeholders(std::string_view text) {
  std::vector<std::string> out;
  // Repeated names stay in the list, one entry for each use.
  walk_template(text, [](std::string_view) {}, [&](std::string_view name) { out.emplace_back(name); });
  return out;
}

std::string fill_batch_template(std::string_view text, const workspace::BatchItem& item) {
  std::string out;
  walk_template(
      text, [&](std::string_view plain) { out += plain; },
      [&](std::string_view name) {
        // The item's name wins over a column that is also called "name".
        if (name == "name") {
          out += item.name;
        } else if (const auto it = item.cells.find(std::string(name)); it != item.cells.end()) {
          // Inserted text is not scanned again, so a cell holding "{price}" stays as it is.
          out += it->second;
        }
      });
  // Trimming the whole result removes gaps left at the ends by empty cells: "{a} {b}" with both
  // empty gives an empty text.
  return trimmed(out);
}

}  // namespace studio
