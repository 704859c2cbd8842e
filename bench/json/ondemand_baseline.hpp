#pragma once
// The baseline of the record reading benchmark: simdjson's On-Demand API filling the same records
// by hand, with the checks a careful hand-written reader makes (types, integer ranges, required
// keys, repeated keys, unknown keys where the record refuses them, nothing after the value). It
// answers only whether the text read, with no message.

#include <simdjson.h>

#include <vector>

#include "records.hpp"

namespace bb {

class OnDemand {
 public:
  bool read(const simdjson::padded_string& text, Book& out);
  bool read(const simdjson::padded_string& text, Item& out);
  bool read(const simdjson::padded_string& text, std::vector<Item>& out);
  bool read(const simdjson::padded_string& text, Library& out);

 private:
  simdjson::ondemand::parser parser_;
};

}  // namespace bb
