// Build step: writes the IpcError code table (every code in variant order with its parameter
// names) as a JSON file, which the front end's tests read to check that its messages cover exactly
// these codes. One entry a line, so that a change reads well in a diff.

#include <cstdio>
#include <string>
#include <vector>

#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"

namespace {

struct CodeEntry {
  std::string code;
  std::vector<std::string> params;
};

}  // namespace

template <>
struct pjson::Describe<CodeEntry> {
  static constexpr auto desc = pjson::record<CodeEntry>("CodeEntry", pjson::Unknown::Deny,
                                                        pjson::fld<&CodeEntry::code>("code"),
                                                        pjson::fld<&CodeEntry::params>("params"));
};

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.json>\n", argv[0]);
    return 2;
  }
  std::string text = "[\n";
  for (std::size_t i = 0; i < ipc::kIpcErrorCount; ++i) {
    const auto v = static_cast<ipc::IpcErrorVariant>(i);
    CodeEntry entry{std::string(ipc::ipc_error_code(v)), {}};
    for (auto field : ipc::ipc_error_field_names(v)) entry.params.emplace_back(field);
    text += "  ";
    text += pjson::to_text(entry);
    text += i + 1 < ipc::kIpcErrorCount ? ",\n" : "\n";
  }
  text += "]\n";
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
