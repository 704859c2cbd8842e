// The TypeScript written for each shape of record, enumeration and variant the engine knows.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/ts_contract.hpp"
#include "core/runtime.hpp"
#include "json/engine.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace tc {

enum class Corner { TopLeft, BottomRight };

struct Inner {
  std::string label;
};
struct Plain {
  std::string name;
  std::int64_t bytes = 0;
  bool on = false;
  std::vector<Inner> items;
  std::map<std::string, double> weights;
  // Keyed by an enumeration, so the page sees Partial<Record<Corner, number>>: a map need not hold
  // every corner. The map keyed by strings becomes a plain Record<string, number>.
  std::map<Corner, int> per_corner;
};
// Four ways a member can be missing, each of which differs between the form the native side writes
// and the form it reads.
struct Optionals {
  // No marker: written as null when there is no value, so the key is there in the written form,
  // while the read form lets it be left out.
  std::optional<std::string> nullable;
  // Skipped when there is no value, so the written form never holds null: "leftOut?: string". The
  // read form still takes null: "leftOut?: string | null".
  std::optional<std::string> left_out;
  // An empty list is not written, which makes the key optional both ways. It is no optional in
  // C++, so neither form allows null.
  std::vector<std::string> left_out_when_empty;
  // Written every time, so the key is required in the written form; only the reader may find it
  // missing and use the default.
  std::string defaulted;
};
struct Base {
  std::string id;
};
struct Flat {
  Base base;
  std::string extra;
};
// Its read form has to refer to OptionalsIn, not Optionals, so the split into two forms must carry
// over to the records that hold one.
struct Outer {
  std::optional<Optionals> inner;
};
struct Tree {
  std::string name;
  // std::vector accepts Tree while it is still incomplete. The declaration refers to itself by
  // name, so the writer must not expand a record inside itself without end.
  std::vector<Tree> children;
};

struct Rect {
  int w = 0;
};
using Mark = std::variant<Rect, pjson::Unit<struct DotTag>>;
// A record without members. Under internal tagging nothing is left beside the tag, so it is
// written { kind: 'none' } and not as an intersection with Empty.
struct Empty {};
using Internal = std::variant<Rect, pjson::Unit<struct DotTag2>, Empty>;
using Adjacent = std::variant<Rect, std::string, pjson::Unit<struct DotTag3>>;
using Untagged = std::variant<std::string, double>;

}  // namespace tc

template <>
struct pjson::DescribeEnum<tc::Corner> {
  static constexpr auto desc = pjson::enumeration<tc::Corner>("Corner", "top-left", "bottom-right");
};
template <>
struct pjson::Describe<tc::Inner> {
  static constexpr auto desc = pjson::record<tc::Inner>("Inner", pjson::Unknown::Skip, pjson::fld<&tc::Inner::label>("label"));
};
template <>
struct pjson::Describe<tc::Plain> {
  // The key per-corner is not a valid TypeScript identifier, so it is quoted in the interface
  // while the other keys stand bare.
  static constexpr auto desc = pjson::record<tc::Plain>(
      "Plain", pjson::Unknown::Skip, pjson::fld<&tc::Plain::name>("name"), pjson::fld<&tc::Plain::bytes>("bytes"),
      pjson::fld<&tc::Plain::on>("on"), pjson::fld<&tc::Plain::items>("items"),
      pjson::fld<&tc::Plain::weights>("weights"), pjson::fld<&tc::Plain::per_corner>("per-corner"));
};
template <>
struct pjson::Describe<tc::Optionals> {
  static constexpr auto desc = pjson::record<tc::Optionals>(
      "Optionals", pjson::Unknown::Skip, pjson::fld<&tc::Optionals::nullable>("nullable"),
      pjson::fld<&tc::Optionals::left_out>("leftOut", pjson::skip_if_none),
      pjson::fld<&tc::Optionals::left_out_when_empty>("leftOutWhenEmpty", pjson::defaulted, pjson::skip_if_empty),
      pjson::fld<&tc::Optionals::defaulted>("defaulted", pjson::defaulted));
};
template <>
struct pjson::Describe<tc::Base> {
  static constexpr auto desc = pjson::record<tc::Base>("Base", pjson::Unknown::Skip, pjson::fld<&tc::Base::id>("id"));
};
template <>
struct pjson::Describe<tc::Flat> {
  // The key "base" does not show in the result: the members of Base take its place, and Flat is
  // written with id and extra.
  static constexpr auto desc = pjson::record<tc::Flat>("Flat", pjson::Unknown::Skip,
                                                       pjson::fld<&tc::Flat::base>("base", pjson::flatten),
                                                       pjson::fld<&tc::Flat::extra>("extra"));
};
template <>
struct pjson::Describe<tc::Outer> {
  static constexpr auto desc = pjson::record<tc::Outer>("Outer", pjson::Unknown::Skip, pjson::fld<&tc::Outer::inner>("inner"));
};
template <>
struct pjson::Describe<tc::Tree> {
  static constexpr auto desc = pjson::record<tc::Tree>("Tree", pjson::Unknown::Skip, pjson::fld<&tc::Tree::name>("name"),
                                                       pjson::fld<&tc::Tree::children>("children"));
};
template <>
struct pjson::Describe<tc::Empty> {
  static constexpr auto desc = pjson::record<tc::Empty>("Empty", pjson::Unknown::Skip);
};
template <>
struct pjson::Describe<tc::Rect> {
  static constexpr auto desc = pjson::record<tc::Rect>("Rect", pjson::Unknown::Skip, pjson::fld<&tc::Rect::w>("w"));
};
template <>
struct pjson::DescribeVariant<tc::Mark> {
  // The tag is the only key around the value, { rect: Rect }; an alternative without a value is
  // the bare text 'dot'.
  static constexpr auto desc = pjson::variants<tc::Mark>("Mark", pjson::external(), pjson::alt<tc::Rect>("rect"),
                                                         pjson::alt<pjson::Unit<tc::DotTag>>("dot"));
};
template <>
struct pjson::DescribeVariant<tc::Internal> {
  // The TypeScript name comes from this text, not from the C++ alias: Internal is written as
  // Shape. The tag sits among the members, hence { kind: 'rect' } & Rect.
  static constexpr auto desc = pjson::variants<tc::Internal>("Shape", pjson::internally("kind"),
                                                             pjson::alt<tc::Rect>("rect"),
                                                             pjson::alt<pjson::Unit<tc::DotTag2>>("dot"),
                                                             pjson::alt<tc::Empty>("none"));
};
template <>
struct pjson::DescribeVariant<tc::Adjacent> {
  // The value has a key of its own beside the tag, so one that is not a record, such as the string
  // of "note", can be carried too. The alternative without a value has no data key.
  static constexpr auto desc = pjson::variants<tc::Adjacent>(
      "Step", pjson::adjacently("type", "data"), pjson::alt<tc::Rect>("rect"),
      pjson::newtype<std::string>("note"), pjson::alt<pjson::Unit<tc::DotTag3>>("dot"));
};
template <>
struct pjson::DescribeVariant<tc::Untagged> {
  // Without a tag the names "text" and "number" are not written; the union is made of the value
  // types alone.
  static constexpr auto desc = pjson::variants<tc::Untagged>("Either", pjson::untagged(),
                                                             pjson::newtype<std::string>("text"),
                                                             pjson::newtype<double>("number"));
};

namespace studio::contract {
namespace {

using pjson::detail::type_of;

struct Case {
  const char* what;
  pjson::detail::TypeFn root;
  std::string out;          // the root's expression as written
  std::string in;           // ... as read
  std::string declaration;  // one declaration the module must hold
};

TEST(TsContract, WritesEachShape) {
  // The two names differ only where reading and writing differ: Plain is used for both, Optionals
  // is read as OptionalsIn. A list of optionals is spelled Array<number | null>, because in number
  // | null[] the brackets would belong to null alone.
  const std::vector<Case> cases = {
      {"plain members, arrays, maps; 64-bit integers are numbers", &type_of<tc::Plain>, "Plain", "Plain",
       "export interface Plain {\n  name: string;\n  bytes: number;\n  on: boolean;\n  items: Inner[];\n"
       "  weights: Record<string, number>;\n  'per-corner': Partial<Record<Corner, number>>;\n}\n"},
      {"an enumeration is the union of its texts", &type_of<tc::Corner>, "Corner", "Corner",
       "export type Corner = 'top-left' | 'bottom-right';\n"},
      {"written null, left out when none or empty", &type_of<tc::Optionals>, "Optionals", "OptionalsIn",
       "export interface Optionals {\n  nullable: string | null;\n  leftOut?: string;\n"
       "  leftOutWhenEmpty?: string[];\n  defaulted: string;\n}\n"},
      {"the read form lets absent members be left out", &type_of<tc::Optionals>, "Optionals", "OptionalsIn",
       "export interface OptionalsIn {\n  nullable?: string | null;\n  leftOut?: string | null;\n"
       "  leftOutWhenEmpty?: string[];\n  defaulted?: string;\n}\n"},
      {"a record holding one with a read form has one too", &type_of<tc::Outer>, "Outer", "OuterIn",
       "export interface OuterIn {\n  inner?: OptionalsIn | null;\n}\n"},
      {"a flattened member's members stand in its place", &type_of<tc::Flat>, "Flat", "Flat",
       "export interface Flat {\n  id: string;\n  extra: string;\n}\n"},
      {"a record inside itself", &type_of<tc::Tree>, "Tree", "Tree",
       "export interface Tree {\n  name: string;\n  children: Tree[];\n}\n"},
      {"containers of optionals", &type_of<std::vector<std::optional<std::int32_t>>>, "Array<number | null>",
       "Array<number | null>", ""},
      {"external tagging", &type_of<tc::Mark>, "Mark", "Mark", "export type Mark =\n  | { rect: Rect }\n  | 'dot';\n"},
      {"internal tagging", &type_of<tc::Internal>, "Shape", "Shape",
       "export type Shape =\n  | ({ kind: 'rect' } & Rect)\n  | { kind: 'dot' }\n  | { kind: 'none' };\n"},
      {"adjacent tagging", &type_of<tc::Adjacent>, "Step", "Step",
       "export type Step =\n  | { type: 'rect'; data: Rect }\n  | { type: 'note'; data: string }\n  | { type: 'dot' };\n"},
      {"untagged", &type_of<tc::Untagged>, "Either", "Either", "export type Either =\n  | string\n  | number;\n"},
  };
  for (const auto& c : cases) {
    // Each root is written by itself, so the results have one entry and the names of one case
    // cannot clash with another's.
    const auto d = write_declarations({c.root});
    EXPECT_EQ(d.out.at(0), c.out) << c.what;
    EXPECT_EQ(d.in.at(0), c.in) << c.what;
    // Looked for as a part of the text, which also holds the declarations of the types the root
    // refers to, such as Inner and Corner beside Plain.
    EXPECT_NE(d.text.find(c.declaration), std::string::npos) << c.what << "\n" << d.text;
  }
}

// Two records declared with the same name get names of their own.
struct OtherInner {
  int n = 0;
};

}  // namespace
}  // namespace studio::contract

// A specialization must stand in a namespace that encloses pjson, so studio::contract is closed
// here and opened again below. OtherInner can still be named, as its unnamed namespace belongs to
// the same translation unit.
template <>
struct pjson::Describe<studio::contract::OtherInner> {
  static constexpr auto desc = pjson::record<studio::contract::OtherInner>(
      "Inner", pjson::Unknown::Skip, pjson::fld<&studio::contract::OtherInner::n>("n"));
};

namespace studio::contract {
namespace {

TEST(TsContract, SameDeclaredNameTwice) {
  const auto d = write_declarations({&type_of<tc::Inner>, &type_of<OtherInner>});
  // The roots are named in the order given: the first keeps Inner, the second takes a number.
  // Swapping them would swap the names.
  EXPECT_EQ(d.out, (std::vector<std::string>{"Inner", "Inner2"}));
  EXPECT_NE(d.text.find("export interface Inner2 {\n  n: number;\n}"), std::string::npos) << d.text;
}

TEST(TsContract, CommandsAndEvents) {
  // Left as constructed: no arguments and no reply type, which the module writes as Record<string,
  // never> and null.
  CommandShape none;
  CommandShape two;
  // The last value of each argument says whether it is optional. With true, limit may be left out
  // or sent as null.
  two.args = {{"folderPath", &type_of<std::string>, false}, {"limit", &type_of<std::uint32_t>, true}};
  two.reply = &type_of<std::vector<tc::Inner>>;
  const std::string text =
      write_module({{"app_version", none}, {"library_items", two}}, {{"changed", nullptr}, {"progress", &type_of<tc::Rect>}});
  EXPECT_NE(text.find("  'app_version': { args: Record<string, never>; reply: null };\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  'library_items': { args: { folderPath: string; limit?: number | null; }; reply: Inner[] };\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("export interface Events {\n  'changed': null;\n  'progress': Rect;\n}\n"), std::string::npos) << text;
}

class NoApp final : public AppHandle {
 public:
  std::string_view version() const override { return "0.0.0"; }
  void emit(std::string_view, const nlohmann::json&) override {}
  std::shared_ptr<Window> get_window(std::string_view) override { return nullptr; }
  ManagedState& state() override { return state_; }

 private:
  ManagedState state_;
};

// Named by a state<Jobs> binding but never put into the application's state: a shape is recorded
// without looking the object up.
struct Jobs {};

// The bindings given at registration follow these parameters in order. Jobs and AppHandle are
// supplied by the native side, so only the string and the number belong to the shape.
core::Result<std::vector<tc::Inner>, CommandError> list_items(Jobs&, std::string, std::optional<std::uint32_t>, AppHandle&) {
  return std::vector<tc::Inner>{};
}
core::Result<void, CommandError> forget(AbsolutePath) { return {}; }
void touch() {}
// Returned without a Result around it; its reply type is recorded as Plain all the same.
tc::Plain plain() { return {}; }

// The table records what the page sends (payload members only, in order) and what it gets back.
TEST(TsContract, TheTableRecordsEachCommandsShape) {
  NoApp app;
  core::Runtime runtime({.task_threads = 1, .blocking_threads = 1});
  CommandTable table(app, runtime);
  table.task("list_items", &list_items, state<Jobs>("jobs"), arg<std::string>("folderPath"),
             arg<std::optional<std::uint32_t>>("limit"), studio::app());
  table.task("forget_path", &forget, arg<AbsolutePath>("path"));
  table.sync("touch_now", &touch);
  table.sync("plain_view", &plain);

  const auto items = table.find("list_items")->runner->shape();
  // Stops the test before the two entries are indexed below.
  ASSERT_EQ(items.args.size(), 2u);
  EXPECT_EQ(items.args[0].key, "folderPath");
  EXPECT_EQ(items.args[0].type(), type_of<std::string>());
  EXPECT_FALSE(items.args[0].optional);
  EXPECT_EQ(items.args[1].key, "limit");
  // The optional is taken off the type and kept in the flag next to it, so the type here is the
  // bare number.
  EXPECT_EQ(items.args[1].type(), type_of<std::uint32_t>());
  EXPECT_TRUE(items.args[1].optional);
  EXPECT_EQ(items.reply(), (type_of<std::vector<tc::Inner>>()));

  const auto path = table.find("forget_path")->runner->shape();
  ASSERT_EQ(path.args.size(), 1u);
  // The page sends an absolute path as a plain string; the C++ type does not show in the contract.
  EXPECT_EQ(write_declarations({path.args[0].type}).out.at(0), "string");
  EXPECT_EQ(path.reply, nullptr);  // Result<void>: the reply is null
  // A function returning void and one returning Result<void> record the same thing, a null reply.
  EXPECT_EQ(table.find("touch_now")->runner->shape().reply, nullptr);
  EXPECT_TRUE(table.find("touch_now")->runner->shape().args.empty());
  EXPECT_EQ(table.find("plain_view")->runner->shape().reply(), type_of<tc::Plain>());
}

}  // namespace
}  // namespace studio::contract
