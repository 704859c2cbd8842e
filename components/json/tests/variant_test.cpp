// Enums whose variants carry data: internally, adjacently and externally tagged, and untagged;
// the kept-aside value that the first three sources share.

#include <gtest/gtest.h>

#include <variant>

#include "fixtures.hpp"
#include "json/engine.hpp"
#include "json/indented.hpp"

namespace mk {

// The member initialisers matter only to marks built in C++. When reading, `x`, `y`, `w` and `h`
// must all be given, since the description below gives a default to `note` alone.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  std::string note;
  friend bool operator==(const Rect&, const Rect&) = default;
};
// A point is a fixed array, so its length is checked while reading: `[1]` and `[1,2,3]` are both
// refused, with different messages.
struct Brush {
  std::vector<std::array<float, 2>> points;
  float size = 0;
  std::string note;
  friend bool operator==(const Brush&, const Brush&) = default;
};
struct Pin {
  float x = 0, y = 0;
  // Default for pins built in C++. Reading takes its own default from pin_size(), so the two
  // numbers have to be changed together.
  float size = 0.04f;
  std::string note;
  friend bool operator==(const Pin&, const Pin&) = default;
};
using Mark = std::variant<Rect, Brush, Pin>;

struct Holder {
  std::vector<Mark> marks;
  bool flag = false;
};

struct Generate {
  std::string prompt;
  // The optional makes the member omissible in the object form only. In the array form its place
  // must still be filled, with null if there is no seed.
  std::optional<std::uint64_t> seed;
  friend bool operator==(const Generate&, const Generate&) = default;
};
struct Color {
  std::string color;
  friend bool operator==(const Color&, const Color&) = default;
};
// An empty type whose only use is to give `pjson::Unit` a distinct type inside the variant, for an
// alternative without data.
struct UndoTag {};
using Backdrop = std::variant<Generate, Color, pjson::Unit<UndoTag>>;

// Adjacently tagged, refusing other keys.
struct Limit {
  std::uint32_t limit = 0;
  friend bool operator==(const Limit&, const Limit&) = default;
};
// Has no members, so two values compare equal whatever happened before. Its content is still
// written, as `{}`, when adjacently tagged.
struct Busy {
  friend bool operator==(const Busy&, const Busy&) = default;
};
using Error = std::variant<Busy, Limit>;
// The same, with the record content taken from an object only.
using StrictError = std::variant<Limit, Busy>;

// Untagged: an error record, or any text.
struct Unavailable {
  std::string text;
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
using Cached = std::variant<Error, std::string>;

// A tagged variant held as a number and its alternatives' records side by side.
struct Signal {
  // Selects the live record: 0 is `busy`, and the accessors below treat any other number as
  // `limit`. It must agree with the order of alternatives in kSignalDesc.
  std::uint8_t which = 0;
  Busy busy;
  Limit limit;
  // Compares both records, the idle one included, so a value read back equals its source only if
  // the idle record is left in its default state.
  friend bool operator==(const Signal&, const Signal&) = default;
};

// Externally tagged.
struct Move {
  std::int32_t dx = 0;
  friend bool operator==(const Move&, const Move&) = default;
};
struct StopTag {};
using Command = std::variant<Move, pjson::Unit<StopTag>, std::string>;

}  // namespace mk

template <>
struct pjson::Describe<mk::Rect> {
  using R = mk::Rect;
  // The order of the fields is part of the format: it fixes the places in the array form, the
  // order of names in messages, and which missing field is named first. With both `x` and `h`
  // absent, `x` is reported. `defaulted` covers an absent `note`, not a null one, which fails as
  // an invalid type.
  static constexpr auto desc = pjson::record<R>("Rect", pjson::Unknown::Deny, pjson::fld<&R::x>("x"),
                                                pjson::fld<&R::y>("y"), pjson::fld<&R::w>("w"), pjson::fld<&R::h>("h"),
                                                pjson::fld<&R::note>("note", pjson::defaulted));
};
template <>
struct pjson::Describe<mk::Brush> {
  using B = mk::Brush;
  static constexpr auto desc =
      pjson::record<B>("Brush", pjson::Unknown::Deny, pjson::fld<&B::points>("points"), pjson::fld<&B::size>("size"),
                       pjson::fld<&B::note>("note", pjson::defaulted));
};
// A function rather than a constant because `default_by` takes its address as a template argument.
// It supplies the size when a pin leaves it out, in the object form as in the array form.
inline float pin_size() { return 0.04f; }
template <>
struct pjson::Describe<mk::Pin> {
  using P = mk::Pin;
  // The two fields with defaults stand last, so an array may stop early: `["pin",0.1,0.2]` fills
  // `x` and `y`, and `size` and `note` take their defaults.
  static constexpr auto desc = pjson::record<P>(
      "Pin", pjson::Unknown::Deny, pjson::fld<&P::x>("x"), pjson::fld<&P::y>("y"),
      pjson::fld<&P::size>("size", pjson::default_by<&pin_size>), pjson::fld<&P::note>("note", pjson::defaulted));
};
template <>
struct pjson::DescribeVariant<mk::Mark> {
  // The tags are matched with case, so `Rect` is an unknown variant. Messages list them in this
  // order, and the name given first appears in them too, as in `Mark::Rect`.
  static constexpr auto desc = pjson::variants<mk::Mark>("Mark", pjson::internally("kind"), pjson::alt<mk::Rect>("rect"),
                                                         pjson::alt<mk::Brush>("brush"), pjson::alt<mk::Pin>("pin"));
};
template <>
struct pjson::Describe<mk::Holder> {
  static constexpr auto desc = pjson::record<mk::Holder>("Holder", pjson::Unknown::Skip,
                                                         pjson::fld<&mk::Holder::marks>("marks"),
                                                         pjson::fld<&mk::Holder::flag>("flag", pjson::defaulted));
};
template <>
struct pjson::Describe<mk::Generate> {
  // Unknown members are skipped here, unlike in the marks. `seed` carries no default option: being
  // optional is what lets an object omit it.
  static constexpr auto desc =
      pjson::record<mk::Generate>("Generate", pjson::Unknown::Skip, pjson::fld<&mk::Generate::prompt>("prompt"),
                                  pjson::fld<&mk::Generate::seed>("seed"));
};
template <>
struct pjson::Describe<mk::Color> {
  static constexpr auto desc =
      pjson::record<mk::Color>("Color", pjson::Unknown::Skip, pjson::fld<&mk::Color::color>("color"));
};
template <>
struct pjson::DescribeVariant<mk::Backdrop> {
  // The unit alternative has no record and so no fields to check against. In the array form it
  // takes no elements after the tag: `["undo",1]` is a length error.
  static constexpr auto desc =
      pjson::variants<mk::Backdrop>("Backdrop", pjson::internally("kind"), pjson::alt<mk::Generate>("generate"),
                                    pjson::alt<mk::Color>("color"), pjson::alt<pjson::Unit<mk::UndoTag>>("undo"));
};
template <>
struct pjson::Describe<mk::Limit> {
  static constexpr auto desc =
      pjson::record<mk::Limit>("Limit", pjson::Unknown::Deny, pjson::fld<&mk::Limit::limit>("limit"));
};
template <>
struct pjson::Describe<mk::Busy> {
  // No fields together with Deny means that any key in the content is an error, worded "there are
  // no fields".
  static constexpr auto desc = pjson::record<mk::Busy>("Busy", pjson::Unknown::Deny);
};
template <>
struct pjson::DescribeVariant<mk::Error> {
  // This Deny concerns keys beside `code` and `params`; keys inside `params` are governed by the
  // description of the alternative's record. The tag may also be given as an index into this list,
  // so reordering it changes what `[1,{"limit":2}]` means.
  static constexpr auto desc =
      pjson::variants<mk::Error>("Error", pjson::adjacently("code", "params", pjson::Unknown::Deny),
                                 pjson::alt<mk::Busy>("send.busy"), pjson::alt<mk::Limit>("brief.too_long"));
};
template <>
struct pjson::DescribeVariant<mk::StrictError> {
  // The alternatives stand in the opposite order to Error, which makes this a different type from
  // it and gives index 0 to Limit.
  static constexpr auto desc = pjson::variants<mk::StrictError>(
      "StrictError", pjson::adjacently("code", "params", pjson::Unknown::Deny, pjson::ContentForm::ObjectOnly),
      pjson::alt<mk::Limit>("brief.too_long"), pjson::alt<mk::Busy>("send.busy"));
};
template <>
struct pjson::DescribeVariant<mk::Cached> {
  // The order is the order of trial. The names `error` and `text` do not reach the output or the
  // messages, as an untagged value is written as its content alone; only `CachedError` shows, in
  // the failure message.
  static constexpr auto desc = pjson::variants<mk::Cached>("CachedError", pjson::untagged(),
                                                           pjson::newtype<mk::Error>("error"),
                                                           pjson::newtype<std::string>("text"));
};
template <>
struct pjson::Describe<mk::Move> {
  static constexpr auto desc = pjson::record<mk::Move>("Move", pjson::Unknown::Skip, pjson::fld<&mk::Move::dx>("dx"));
};
template <>
struct pjson::DescribeVariant<mk::Command> {
  // A unit alternative is written as a bare string, the others as an object with one key. A bare
  // `"move"` or `"say"` is refused because those need content, and the message says which kind was
  // expected.
  static constexpr auto desc =
      pjson::variants<mk::Command>("Command", pjson::external(), pjson::alt<mk::Move>("move"),
                                   pjson::alt<pjson::Unit<mk::StopTag>>("stop"), pjson::newtype<std::string>("say"));
};

// Lets the reader and writers treat a plain struct as a variant through untyped pointers. The
// three functions must agree on the numbering, since the pointer alone does not tell which record
// it leads to.
template <>
struct pjson::VariantLike<mk::Signal> {
  static std::size_t index(const mk::Signal& s) { return s.which; }
  // Assigns a whole new value first, so nothing of an earlier record survives in either member,
  // then returns the record to be filled. Any index but 0 gives `limit`, so `i` is expected to be
  // below 2.
  static void* emplace(mk::Signal& s, std::size_t i) {
    s = mk::Signal{static_cast<std::uint8_t>(i), {}, {}};
    // The cast gives the conditional a common type: `Busy*` and `Limit*` do not convert to each
    // other, but both convert to `void*`.
    return i == 0 ? static_cast<void*>(&s.busy) : &s.limit;
  }
  static const void* content(const mk::Signal& s) { return s.which == 0 ? static_cast<const void*>(&s.busy) : &s.limit; }
  // Only declared here, because it is built from kSignalDesc, which comes after this
  // specialisation.
  static const pjson::VariantTable table;
};
// The order must follow `which`: `busy` is alternative 0 and `limit` is 1. Swapping them would
// write a Signal under the wrong tag.
constexpr auto kSignalDesc = pjson::variants<mk::Signal>("Signal", pjson::internally("kind"), pjson::alt<mk::Busy>("busy"),
                                                         pjson::alt<mk::Limit>("limit"));
// `constinit` makes the build fail if the table cannot be computed at compile time, so no static
// initialiser can meet it half built. There is no `template <>` because this is a member of an
// explicit specialisation.
constinit const pjson::VariantTable pjson::VariantLike<mk::Signal>::table = pjson::variant_like_table(kSignalDesc);

namespace {

using fx::outcome;
using fx::Src;

// One input and what both sources make of it. Messages from text end with a position; those from a
// value tree have none, as the tree does not keep places.
struct Row {
  const char* input;
  const char* text;   // from_text's outcome
  // A `parse: ` prefix marks input that was refused while the tree was being built, so its message
  // does carry a position.
  const char* value;  // from_value(parse_value)'s outcome
};

// Uses EXPECT so that one wrong row does not hide the rest; the source and the input are printed
// with the failure, as all rows share the same two lines.
template <class T>
void check(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    EXPECT_EQ(outcome<T>(Src::Text, r.input), r.text) << "text: " << r.input;
    EXPECT_EQ(outcome<T>(Src::Value, r.input), r.value) << "value: " << r.input;
  }
}

TEST(Variants, MarkReadsBothForms) {
  auto pin = pjson::from_text<mk::Mark>(R"({"kind":"pin","x":0.5,"y":0.25})");
  ASSERT_TRUE(pin) << pin.error().text();
  // `size` is absent from the input, so 0.04 here comes from pin_size(). The other numbers are
  // exact in binary, which allows plain equality.
  EXPECT_EQ(std::get<mk::Pin>(*pin), (mk::Pin{0.5f, 0.25f, 0.04f, ""}));
  auto arr = pjson::from_value<mk::Mark>(*pjson::parse_value(R"(["pin",0.1,0.2])"));
  ASSERT_TRUE(arr) << arr.error().text();
  EXPECT_EQ(std::get<mk::Pin>(*arr).size, 0.04f);
  // The tag comes last, so the members before it must be kept aside until it is known which record
  // they belong to.
  auto brush = pjson::from_text<mk::Mark>(R"({"size":0.02,"points":[[1,2],[0.5,-3]],"kind":"brush"})");
  ASSERT_TRUE(brush) << brush.error().text();
  EXPECT_EQ(std::get<mk::Brush>(*brush).points[1][1], -3.0f);
}

TEST(Variants, MarkRules) {
  // The columns show when a rule runs. A bad tag is reported where the tag ends:
  // `{"kind":"circle"` is 16 characters. A second `kind` is caught at the end of that key, column
  // 20. The record's own rules run after the whole value is read, so a missing `h` is placed at
  // the closing brace, column 33, and a repeated `x` at column 32. In the array form the tag is
  // not counted: `["rect",1,2,3]` has length 3.
  check<mk::Mark>({
      {R"({"kind":"rect","x":0,"y":0,"w":1})", "missing field `h` at line 1 column 33", "missing field `h`"},
      {R"({"kind":"rect","y":0,"w":1})", "missing field `x` at line 1 column 27", "missing field `x`"},
      {R"({"kind":"rect","x":0,"y":0,"w":1,"h":1,"note":null})",
       "invalid type: null, expected a string at line 1 column 51", "invalid type: null, expected a string"},
      {R"({"kind":"circle"})", "unknown variant `circle`, expected one of `rect`, `brush`, `pin` at line 1 column 16",
       "unknown variant `circle`, expected one of `rect`, `brush`, `pin`"},
      {R"({"kind":"Rect"})", "unknown variant `Rect`, expected one of `rect`, `brush`, `pin` at line 1 column 14",
       "unknown variant `Rect`, expected one of `rect`, `brush`, `pin`"},
      {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier at line 1 column 9",
       "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":"rect","x":0,"y":0,"w":1,"h":1,"color":"red"})",
       "unknown field `color`, expected one of `x`, `y`, `w`, `h`, `note` at line 1 column 53",
       "unknown field `color`, expected one of `x`, `y`, `w`, `h`, `note`"},
      {R"({"x":1})", "missing field `kind` at line 1 column 7", "missing field `kind`"},
      // The value tree keeps one of each key; the text and the kept-aside value keep both.
      {R"({"kind":"pin","kind":"pin"})", "duplicate field `kind` at line 1 column 20", "missing field `x`"},
      {R"({"kind":"pin","x":1,"x":2,"y":3})", "duplicate field `x` at line 1 column 32", ""},
      {"[]", "missing field `kind` at line 1 column 2", "missing field `kind`"},
      {"3", "invalid type: integer `3`, expected internally tagged enum Mark at line 1 column 1",
       "invalid type: integer `3`, expected internally tagged enum Mark"},
      {"null", "invalid type: null, expected internally tagged enum Mark at line 1 column 4",
       "invalid type: null, expected internally tagged enum Mark"},
      {R"({"kind":"rect","x":"0.5","y":0,"w":1,"h":1})",
       "invalid type: string \"0.5\", expected f32 at line 1 column 43", "invalid type: string \"0.5\", expected f32"},
      {R"(["rect",1,2,3])", "invalid length 3, expected struct variant Mark::Rect with 5 elements at line 1 column 14",
       "invalid length 3, expected struct variant Mark::Rect with 5 elements"},
      {R"(["pin",1,2,3,"n",5])", "invalid length 5, expected 4 elements in sequence at line 1 column 19",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"kind":"brush","points":[],"size":0.02})", "", ""},
      {R"({"kind":"brush","points":[[1,2,3]],"size":0.02})",
       "invalid length 3, expected 2 elements in sequence at line 1 column 47",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"kind":"brush","points":[[1]],"size":0.02})",
       "invalid length 1, expected an array of length 2 at line 1 column 43",
       "invalid length 1, expected an array of length 2"},
      {R"({"kind":"brush","points":[1],"size":0.02})",
       "invalid type: integer `1`, expected an array of length 2 at line 1 column 41",
       "invalid type: integer `1`, expected an array of length 2"},
      {R"({"kind":"pin","x":2,"y":-1,"size":-5})", "", ""},
      // Syntax inside the value is reported as such, with its position.
      {R"({"kind":"pin","x":[1,]})", "trailing comma at line 1 column 22", "parse: trailing comma at line 1 column 22"},
      {R"({"kind":"pin","x":[1,}])", "expected value at line 1 column 22", "parse: expected value at line 1 column 22"},
  });
}

TEST(Variants, ErrorsInsideAListArePlacedByTheList) {
  // The mark's own rules run once its value is closed; the list around it places the error.
  EXPECT_EQ(outcome<mk::Holder>(Src::Text, R"({"marks":[{"kind":"pin","y":1}]})"),
            "missing field `x` at line 1 column 31");
  // A bad tag does not wait for its object to close: column 48 is the closing quote of `"x"`,
  // whereas the missing field above is placed at column 31, the bracket after the mark's brace.
  EXPECT_EQ(outcome<mk::Holder>(Src::Text, R"({"marks":[{"kind":"pin","x":1,"y":1},{"kind":"x"}]})"),
            "unknown variant `x`, expected one of `rect`, `brush`, `pin` at line 1 column 48");
  EXPECT_EQ(outcome<mk::Holder>(Src::Value, R"({"marks":[{"kind":"pin","x":1,"y":1},7]})"),
            "invalid type: integer `7`, expected internally tagged enum Mark");
}

TEST(Variants, BackdropSkipsUnknownMembers) {
  // An out-of-range seed is also placed at the end of the object: `-1` ends at column 41 and the
  // error stands at 42. For arrays the two length messages differ: too few elements names the
  // variant and its full count, too many names only the count allowed.
  check<mk::Backdrop>({
      {R"({"kind":"generate","prompt":"p","other":[1]})", "", ""},
      {R"({"kind":"generate"})", "missing field `prompt` at line 1 column 19", "missing field `prompt`"},
      {R"({"kind":"generate","prompt":"p","seed":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 42",
       "invalid value: integer `-1`, expected u64"},
      {R"(["generate","p"])", "invalid length 1, expected struct variant Backdrop::Generate with 2 elements at line 1 column 16",
       "invalid length 1, expected struct variant Backdrop::Generate with 2 elements"},
      {R"(["generate","p",null])", "", ""},
      {R"(["color","c","x"])", "invalid length 2, expected 1 element in sequence at line 1 column 17",
       "invalid length 2, expected 1 element in sequence"},
      {R"({"kind":"undo","anything":1})", "", ""},
      {R"(["undo",1])", "invalid length 1, expected 0 elements in sequence at line 1 column 10",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"kind":"Color","color":"x"})",
       "unknown variant `Color`, expected one of `generate`, `color`, `undo` at line 1 column 15",
       "unknown variant `Color`, expected one of `generate`, `color`, `undo`"},
  });
  auto g = pjson::from_text<mk::Backdrop>(R"({"prompt":"p","seed":7,"kind":"generate"})");
  ASSERT_TRUE(g);
  // Comparing the optional with a number also checks that it is set, since an empty optional
  // equals no number.
  EXPECT_EQ(std::get<mk::Generate>(*g).seed, 7u);
}

TEST(Variants, AdjacentlyTagged) {
  // A key beside the two known ones is reported as an invalid value, not as an unknown field, and
  // only at the closing brace. Either key may come first, so content met before its tag has to be
  // kept. An index outside the list is refused with its range, as 7 is against `0 <= i < 2`.
  check<mk::Error>({
      {R"({"code":"send.busy","params":{}})", "", ""},
      {R"({"params":{"limit":3},"code":"brief.too_long"})", "", ""},
      {R"({"code":"send.busy","params":{"x":1}})", "unknown field `x`, there are no fields at line 1 column 37",
       "unknown field `x`, there are no fields"},
      {R"({"code":"brief.too_long","params":{"limit":-1}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 47", "invalid value: integer `-1`, expected u32"},
      {R"({"code":"send.busy"})", "missing field `params` at line 1 column 20", "missing field `params`"},
      {R"({"params":{}})", "missing field `code` at line 1 column 13", "missing field `code`"},
      {R"({"code":"send.busy","params":{},"extra":1})",
       "invalid value: string \"extra\", expected \"code\" or \"params\" at line 1 column 42",
       "invalid value: string \"extra\", expected \"code\" or \"params\""},
      {R"({"code":{"send.busy":null},"params":{}})", "", ""},
      {R"({"code":3,"params":{}})", "invalid type: integer `3`, expected string or map at line 1 column 22",
       "invalid type: integer `3`, expected string or map"},
      {"[]", "invalid length 0, expected adjacently tagged enum Error at line 1 column 2",
       "invalid length 0, expected adjacently tagged enum Error"},
      {R"(["send.busy",{},1])", "invalid length 3, expected 2 elements in sequence at line 1 column 18",
       "invalid length 3, expected 2 elements in sequence"},
      {R"([1,{"limit":2}])", "", ""},
      {R"([7,{}])", "invalid value: integer `7`, expected variant index 0 <= i < 2 at line 1 column 6",
       "invalid value: integer `7`, expected variant index 0 <= i < 2"},
      {"true", "invalid type: boolean `true`, expected adjacently tagged enum Error at line 1 column 4",
       "invalid type: boolean `true`, expected adjacently tagged enum Error"},
  });
}

// In the row with `params` first, the content's form can be judged only once `code` is known, and
// the error stands at the closing brace, column 38.
TEST(Variants, AdjacentContentFromAnObjectOnly) {
  // The array form of the record content is refused with the record's own invalid-type text; the
  // array form of the enum itself stays.
  check<mk::StrictError>({
      {R"({"code":"brief.too_long","params":{"limit":3}})", "", ""},
      {R"(["send.busy",{}])", "", ""},
      {R"([0,{"limit":3}])", "", ""},
      {R"({"code":"send.busy","params":[]})",
       "invalid type: sequence, expected struct variant StrictError::Busy at line 1 column 32",
       "invalid type: sequence, expected struct variant StrictError::Busy"},
      {R"({"params":[3],"code":"brief.too_long"})",
       "invalid type: sequence, expected struct variant StrictError::Limit at line 1 column 38",
       "invalid type: sequence, expected struct variant StrictError::Limit"},
      {R"(["send.busy",[]])", "invalid type: sequence, expected struct variant StrictError::Busy at line 1 column 16",
       "invalid type: sequence, expected struct variant StrictError::Busy"},
      {R"({"code":"send.busy","params":null})",
       "invalid type: null, expected struct variant StrictError::Busy at line 1 column 34",
       "invalid type: null, expected struct variant StrictError::Busy"},
  });
  // Without the option both forms read.
  check<mk::Error>({
      {R"({"code":"brief.too_long","params":[3]})", "", ""},
      {R"(["send.busy",[]])", "", ""},
  });
}

TEST(Variants, VariantLikeTypeReadsAndWritesThroughItsTable) {
  // The middle initialiser is the idle `busy` record; only the 7 in `limit` should be written.
  const mk::Signal limit{1, {}, {7}};
  EXPECT_EQ(pjson::to_text(limit), R"({"kind":"limit","limit":7})");
  EXPECT_EQ(pjson::value_to_text(pjson::to_value(limit)), R"({"kind":"limit","limit":7})");
  EXPECT_EQ(pjson::to_text(mk::Signal{}), R"({"kind":"busy"})");
  // Both alternatives go through text and through the tree. The equality covers the idle record
  // too, so these checks rely on emplace() resetting the whole struct.
  for (const mk::Signal& x : {limit, mk::Signal{}}) {
    EXPECT_EQ(*pjson::from_text<mk::Signal>(pjson::to_text(x)), x);
    EXPECT_EQ(*pjson::from_value<mk::Signal>(pjson::to_value(x)), x);
  }
  // `limit` is both a tag and a field here, and the missing field is the one inside the record.
  // With two alternatives the message says "`busy` or `limit`"; with three or more it says "one
  // of".
  check<mk::Signal>({
      {R"(["limit",3])", "", ""},
      {R"({"kind":"limit"})", "missing field `limit` at line 1 column 16", "missing field `limit`"},
      {R"({"kind":"stop"})", "unknown variant `stop`, expected `busy` or `limit` at line 1 column 14",
       "unknown variant `stop`, expected `busy` or `limit`"},
  });
}

TEST(Variants, UntaggedTriesInOrder) {
  auto e = pjson::from_text<mk::Cached>(R"({"code":"send.busy","params":{}})");
  ASSERT_TRUE(e);
  // Index 0 is the nested Error variant as a whole, not its Busy alternative, which has an index
  // of its own inside it.
  EXPECT_EQ(e->index(), 0u);
  auto s = pjson::from_text<mk::Cached>(R"("network down")");
  ASSERT_TRUE(s);
  EXPECT_EQ(std::get<std::string>(*s), "network down");
  // The reason an alternative failed is dropped: the unknown code `nope` gives the same general
  // message as the number 5, placed at the end of the value.
  check<mk::Cached>({
      {"5", "data did not match any variant of untagged enum CachedError at line 1 column 1",
       "data did not match any variant of untagged enum CachedError"},
      {R"({"code":"nope","params":{}})", "data did not match any variant of untagged enum CachedError at line 1 column 27",
       "data did not match any variant of untagged enum CachedError"},
      // Read whole first: a syntax error is reported as such.
      {R"({"code":})", "expected value at line 1 column 9", "parse: expected value at line 1 column 9"},
  });
}

TEST(Variants, ExternallyTagged) {
  // Here the tag is the object's key, so an unknown one is placed at the end of that key:
  // `{"jump"` is 7 characters. For the number 1 the two sources differ in wording: text finds no
  // value it can start on, while the tree can name the type it holds.
  check<mk::Command>({
      {R"({"move":{"dx":-2}})", "", ""},
      {R"({"move":[3]})", "", ""},
      {R"("stop")", "", ""},
      {R"({"stop":null})", "", ""},
      {R"({"say":"hi"})", "", ""},
      {R"("move")", "invalid type: unit variant, expected struct variant at line 1 column 6",
       "invalid type: unit variant, expected struct variant"},
      {R"("say")", "invalid type: unit variant, expected newtype variant at line 1 column 5",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"move":[]})", "invalid length 0, expected struct variant Command::Move with 1 element at line 1 column 10",
       "invalid length 0, expected struct variant Command::Move with 1 element"},
      {R"({"jump":1})", "unknown variant `jump`, expected one of `move`, `stop`, `say` at line 1 column 7",
       "unknown variant `jump`, expected one of `move`, `stop`, `say`"},
      {"1", "expected value at line 1 column 1", "invalid type: integer `1`, expected string or map"},
      {R"({"stop":1})", "invalid type: integer `1`, expected unit at line 1 column 9",
       "invalid type: integer `1`, expected unit"},
  });
}

TEST(Variants, WritersAndRoundTrips) {
  mk::Mark m = mk::Pin{0.5f, 0.25f, 0.04f, ""};
  EXPECT_EQ(pjson::to_text(m), R"({"kind":"pin","x":0.5,"y":0.25,"size":0.04,"note":""})");
  // Differs from the text above in two ways. The tree gives its keys in alphabetical order, not in
  // declaration order, and it holds the size as a double, so 0.04f shows its widened digits; the
  // direct writer prints the shortest form of the float.
  EXPECT_EQ(pjson::value_to_text(pjson::to_value(m)), R"({"kind":"pin","note":"","size":0.03999999910593033,"x":0.5,"y":0.25})");
  mk::Backdrop u = pjson::Unit<mk::UndoTag>{};
  EXPECT_EQ(pjson::to_text(u), R"({"kind":"undo"})");
  EXPECT_EQ(pjson::to_text(mk::Error{mk::Busy{}}), R"({"code":"send.busy","params":{}})");
  mk::Error lim = mk::Limit{7};
  EXPECT_EQ(pjson::to_text(lim), R"({"code":"brief.too_long","params":{"limit":7}})");
  EXPECT_EQ(pjson::to_text(mk::Cached{std::string("t")}), R"("t")");
  EXPECT_EQ(pjson::to_text(mk::Command{pjson::Unit<mk::StopTag>{}}), R"("stop")");
  EXPECT_EQ(pjson::to_text(mk::Command{mk::Move{3}}), R"({"move":{"dx":3}})");

  // One value of each alternative, through both routes. The comparison is exact because what is
  // written, short or widened, must read back as the same float.
  for (const mk::Mark& x : {mk::Mark{mk::Rect{0, 1, 2, 3, "n"}}, mk::Mark{mk::Brush{{{1, 2}}, 0.5f, ""}}, m}) {
    auto back = pjson::from_text<mk::Mark>(pjson::to_text(x));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, x);
    auto via = pjson::from_value<mk::Mark>(pjson::to_value(x));
    ASSERT_TRUE(via);
    EXPECT_EQ(*via, x);
  }
  for (const mk::Error& x : {mk::Error{mk::Busy{}}, lim}) {
    EXPECT_EQ(*pjson::from_text<mk::Error>(pjson::to_text(x)), x);
  }
  // Covers the three shapes an external tag can have: a record, a unit and a plain value.
  mk::Command cmds[] = {mk::Move{-1}, pjson::Unit<mk::StopTag>{}, std::string("x")};
  for (const auto& x : cmds) EXPECT_EQ(*pjson::from_text<mk::Command>(pjson::to_text(x)), x);
}

TEST(Variants, IndentedText) {
  struct Case {
    mk::Command command;
    const char* text;
  };
  // The unit stays a bare string with no line breaks, while the other two open an object that
  // indents by two spaces a level.
  for (const auto& c : std::vector<Case>{{mk::Move{3}, "{\n  \"move\": {\n    \"dx\": 3\n  }\n}"},
                                         {pjson::Unit<mk::StopTag>{}, "\"stop\""},
                                         {std::string("x"), "{\n  \"say\": \"x\"\n}"}}) {
    EXPECT_EQ(*pjson::try_to_indented_text(c.command), c.text);
  }
  // The tag comes first and the fields follow in declaration order, as in the compact text.
  EXPECT_EQ(*pjson::try_to_indented_text(mk::Mark{mk::Pin{0.5f, 0.25f, 0.04f, ""}}),
            "{\n  \"kind\": \"pin\",\n  \"x\": 0.5,\n  \"y\": 0.25,\n  \"size\": 0.04,\n  \"note\": \"\"\n}");
  EXPECT_EQ(*pjson::try_to_indented_text(mk::Backdrop{pjson::Unit<mk::UndoTag>{}}), "{\n  \"kind\": \"undo\"\n}");
  // An empty object stays `{}` on its line and is not opened over two.
  EXPECT_EQ(*pjson::try_to_indented_text(mk::Error{mk::Busy{}}), "{\n  \"code\": \"send.busy\",\n  \"params\": {}\n}");
}

}  // namespace
