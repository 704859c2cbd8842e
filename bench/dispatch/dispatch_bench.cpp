// The cost of routing a call through the command table (lookup, argument reading, reply writing)
// against a plain function call that does the same JSON work: reads the arguments from the
// payload's value tree and writes the result as the reply's text.
#include <benchmark/benchmark.h>

#include "core/runtime.hpp"
#include "lib/command_table.hpp"
#include "tests/support/fake_app.hpp"

namespace {

using nlohmann::json;
using studio::CommandError;

struct Counter {
  std::int64_t n = 0;
};

struct Item {
  std::string id;
  bool pinned = false;
  std::int64_t count = 0;
};

}  // namespace

template <>
struct pjson::Describe<Item> {
  static constexpr auto desc = pjson::record<Item>("Item", pjson::Unknown::Skip, pjson::fld<&Item::id>("id"),
                                                   pjson::fld<&Item::pinned>("pinned"), pjson::fld<&Item::count>("count"));
};

namespace {

core::Result<Item, CommandError> rename_item(Counter& counter, std::string id, bool pinned) {
  ++counter.n;
  return Item{std::move(id), pinned, counter.n};
}

const json& payload() {
  static const json p = {{"id", "item-0042"}, {"pinned", true}, {"unused", "extra member"}};
  return p;
}

void BM_Dispatch(benchmark::State& s) {
  studio::test::FakeApp app;
  app.state().emplace<Counter>();
  core::Runtime runtime({.task_threads = 1, .blocking_threads = 1});
  studio::CommandTable table(app, runtime);
  // A realistic table: the small command among many of the same lengths.
  for (int i = 0; i < 300; ++i) {
    std::string name = "filler_";
    for (int k = i; k > 0; k /= 26) name += static_cast<char>('a' + k % 26);
    while (name.size() < 11) name += 'x';
    table.task(name, [] { return true; });
  }
  table.sync("rename_item", &rename_item, studio::state<Counter>("counter"), studio::arg<std::string>("id"),
             studio::arg<bool>("pinned"));
  studio::Reply out;
  for (auto _ : s) {
    table.dispatch(studio::Call{"rename_item", payload(), nullptr,
                                studio::Responder([&out](studio::Reply&& r) { out = std::move(r); })});
    benchmark::DoNotOptimize(out);
  }
}

void BM_Direct(benchmark::State& s) {
  studio::ManagedState state;
  state.emplace<Counter>();
  studio::Reply out;
  for (auto _ : s) {
    json args = payload();
    Counter& counter = *state.try_get<Counter>();
    const auto& object = args.get_ref<const json::object_t&>();
    auto id = pjson::from_value<std::string>(object.find("id")->second);
    auto pinned = pjson::from_value<bool>(object.find("pinned")->second);
    auto result = rename_item(counter, std::move(*id), *pinned);
    std::string text;
    (void)pjson::append_text(*result, text);
    out = studio::Reply{true, std::move(text)};
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_Dispatch)->Name("dispatch/ours");
BENCHMARK(BM_Direct)->Name("dispatch/baseline_direct_call");

}  // namespace
