// Build step: writes the IpcError code table (every code in variant order with its parameter
// names) as a JSON file, which the front end's tests read to check that its messages cover exactly
// these codes. Codes and field names are lower-case letters, underscores and one dot (checked at
// compile time with the table), so they need no escaping.

#include <cstdio>
#include <string>

#include "ipc/ipc_error.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.json>\n", argv[0]);
    return 2;
  }
  std::string text = "[\n";
  for (std::size_t i = 0; i < ipc::kIpcErrorCount; ++i) {
    const auto v = static_cast<ipc::IpcErrorVariant>(i);
    text += "  {\"code\": \"";
    text += ipc::ipc_error_code(v);
    text += "\", \"params\": [";
    const auto fields = ipc::ipc_error_field_names(v);
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f != 0) text += ", ";
      text += '"';
      text += fields[f];
      text += '"';
    }
    text += i + 1 < ipc::kIpcErrorCount ? "]},\n" : "]}\n";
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
