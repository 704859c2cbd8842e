/*
 * Reads the engine's JSON into typed records, from raw bytes in parse_document_info and from an
 * already parsed value in the others. Each function only fixes the target type and leaves the
 * reading to pjson. A failure comes back in the ReadResult, and the session commands that use
 * these functions turn it into a protocol error.
 */
#include <nlohmann/json.hpp>

#include "lumara/records.hpp"

namespace lumara {

ReadResult<DocumentInfo> parse_document_info(std::string_view bytes) {
  return pjson::from_text<DocumentInfo>(bytes, pjson::Mode::Bytes);
}

ReadResult<DocumentInfo> deserialize_document_info_from_value(const nlohmann::json& value) {
  return pjson::from_value<DocumentInfo>(value);
}

ReadResult<OpenedDocument> deserialize_opened_document_from_value(const nlohmann::json& value) {
  return pjson::from_value<OpenedDocument>(value);
}

ReadResult<std::vector<FontFace>> deserialize_font_faces_from_value(const nlohmann::json& value) {
  return pjson::from_value<std::vector<FontFace>>(value);
}

ReadResult<Layer> deserialize_layer_from_value(const nlohmann::json& value) { return pjson::from_value<Layer>(value); }

ReadResult<TextSummary> deserialize_text_summary_from_value(const nlohmann::json& value) {
  return pjson::from_value<TextSummary>(value);
}

ReadResult<FontFace> deserialize_font_face_from_value(const nlohmann::json& value) {
  return pjson::from_value<FontFace>(value);
}

}  // namespace lumara
