#pragma once
// The text engine's data inside a text layer: a PostScript-like tree of dictionaries, arrays,
// numbers, names, booleans and UTF-16 strings.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "psd/error.hpp"

namespace psd {

struct EngineEntry;

struct EngineValue {
  enum class Type { Null, Dict, Array, Number, Boolean, String, Name };
  Type type = Type::Null;
  double number = 0;
  bool integral = false;  // written without a decimal point
  bool boolean = false;
  std::string text;       // String: UTF-8; Name: without the slash
  std::vector<EngineEntry> dict;  // in file order
  std::vector<EngineValue> array;

  const EngineValue* get(std::string_view key) const noexcept;
  // A path of keys through nested dictionaries; nullptr when any step is missing.
  const EngineValue* at(std::initializer_list<std::string_view> path) const noexcept;
};

struct EngineEntry {
  std::string key;
  EngineValue value;
};

// At most `max_depth` nested dictionaries and arrays and `max_values` values in all.
core::Result<EngineValue, Error> read_engine_data(std::string_view bytes, unsigned max_depth = 64,
                                                  std::size_t max_values = 1U << 18);

// Writes the tree back in the engine's text form (strings as UTF-16 with a byte-order mark).
std::string write_engine_data(const EngineValue& v);

}  // namespace psd
