/*
 * Reads a receipt from its JSON text, giving none when pjson refuses it.
 */
#include "pelmora/template_receipt.hpp"

namespace pelmora {

std::optional<TemplateReceipt> read_template_receipt(std::string_view body) {
  auto receipt = pjson::from_text<TemplateReceipt>(body, pjson::Mode::Bytes);
  if (!receipt) return std::nullopt;
  return std::move(*receipt);
}

}  // namespace pelmora
