// Code-to-variant lookup against a hash map of the same codes, over a mix of every code and of
// texts that are no code (as stored rows and component errors hand them in); and the text form of
// every variant against building the same object with nlohmann::json and dumping it.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipc/ipc_error.hpp"
#include "ipc/ipc_error_json.hpp"

namespace {

// Every code goes in beside a near miss of the same length, then an empty text and an unknown one
// follow. Hits and misses are thus about equal in number, and both lookups walk the same list in
// the same order.
const std::vector<std::string>& inputs() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (auto code : ipc::kIpcErrorCodes) {
      out.emplace_back(code);
      std::string miss(code);
      // Changing only the last character keeps the length and the rest of the code, so a lookup
      // can't reject the miss by its length or its first characters. It needs a code that isn't
      // empty.
      miss.back() = 'X';
      out.push_back(std::move(miss));
    }
    out.emplace_back("");
    out.emplace_back("no.such_code");
    return out;
  }();
  return v;
}

void from_code_ours(benchmark::State& st) {
  const auto& in = inputs();
  for (auto _ : st)
    for (const auto& s : in) benchmark::DoNotOptimize(ipc::ipc_error_from_code(s));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

void from_code_baseline_unordered_map(benchmark::State& st) {
  std::unordered_map<std::string_view, ipc::IpcErrorVariant> map;
  for (std::size_t i = 0; i < ipc::kIpcErrorCount; ++i) {
    // The index serves as both the enum value and the place in kIpcErrorCodes, so the two must
    // keep the same order.
    const auto v = static_cast<ipc::IpcErrorVariant>(i);
    // Variants with fields are left out, since a code alone carries no values for them. Their
    // codes then miss in the map and give the default error.
    if (!ipc::ipc_error_has_fields(v)) map.emplace(ipc::kIpcErrorCodes[i], v);
  }
  const auto& in = inputs();
  for (auto _ : st)
    for (const auto& s : in) {
      const auto it = map.find(s);
      benchmark::DoNotOptimize(it == map.end() ? ipc::IpcError{} : ipc::IpcError::with_params(it->second));
    }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

// One error per variant, all given the same three numbers. The last is the largest 32-bit unsigned
// value, ten digits long.
std::vector<ipc::IpcError> all_errors() {
  std::vector<ipc::IpcError> out;
  for (std::size_t i = 0; i < ipc::kIpcErrorCount; ++i)
    out.push_back(ipc::IpcError::with_params(static_cast<ipc::IpcErrorVariant>(i), {500, 64, 4294967295u}));
  return out;
}

void to_text_ours(benchmark::State& st) {
  const auto errors = all_errors();
  std::string out;
  for (auto _ : st) {
    for (const auto& e : errors) {
      // The writer appends, so without this the texts would pile up. Clearing also lets the
      // string's buffer serve again.
      out.clear();
      ipc::append_ipc_error_text(e, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * errors.size()));
}

void to_text_baseline_nlohmann_dump(benchmark::State& st) {
  const auto errors = all_errors();
  std::string out;
  for (auto _ : st) {
    for (const auto& e : errors) {
      // Starting from an empty object makes a variant without fields dump "params" as {} rather
      // than null.
      nlohmann::json params = nlohmann::json::object();
      const auto names = ipc::ipc_error_field_names(e.variant());
      const auto values = e.params();
      // Names and values pair up by position. The loop follows the names, so there must be a value
      // for each name.
      for (std::size_t i = 0; i < names.size(); ++i) params[std::string(names[i])] = values[i];
      nlohmann::json obj = {{"code", std::string(ipc::ipc_error_code(e))}, {"params", std::move(params)}};
      out = obj.dump();
      benchmark::DoNotOptimize(out.data());
    }
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * errors.size()));
}

}  // namespace

BENCHMARK(from_code_ours)->Name("ipc_error_from_code/ours");
BENCHMARK(from_code_baseline_unordered_map)->Name("ipc_error_from_code/baseline_unordered_map");
BENCHMARK(to_text_ours)->Name("ipc_error_to_text/ours");
BENCHMARK(to_text_baseline_nlohmann_dump)->Name("ipc_error_to_text/baseline_nlohmann_dump");
