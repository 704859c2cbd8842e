/*
 * Turns a manifest record into JSON text through the JSON engine.
 */
#include "template/manifest.hpp"

#include "json/engine.hpp"

namespace tmpl {

std::string write_manifest_json(const Manifest& manifest) { return pjson::to_text(manifest); }

}  // namespace tmpl
