// How the work library's requests read from the page's JSON, in object and array form, and what
// they refuse.

#include <gtest/gtest.h>

#include <string>

#include "json/engine.hpp"
#include "records/library_records.hpp"

namespace studio {
namespace {

using nlohmann::json;

// Accepted text answers "ok", so a case that should have been refused fails with "ok" as its
// printed text.
template <class T>
std::string refusal_of(const char* text) {
  auto r = pjson::from_value<T>(json::parse(text));
  return r ? "ok" : r.error().text();
}

TEST(LibraryRecords, DefaultsInBothForms) {
  // Both types can be read from nothing at all because each field has a default. ShootIn,
  // AddRequest and KeyIn have required fields and refuse the empty array further down.
  for (const char* text : {"{}", "[]"}) {
    const FilterIn f = pjson::from_value<FilterIn>(json::parse(text)).value();
    EXPECT_EQ(f, FilterIn{}) << text;
    EXPECT_EQ(pjson::from_value<PatchIn>(json::parse(text)).value(), PatchIn{}) << text;
  }
  const ShootIn s = pjson::from_value<ShootIn>(json::parse(R"({"title":"t","kind":"k"})")).value();
  EXPECT_EQ(s, (ShootIn{std::nullopt, "t", "k", "", ""}));
  // In array form values go to fields by position and the tail may be left out: one element fills
  // the folder, the other four take their defaults.
  const AddRequest a = pjson::from_value<AddRequest>(json::parse(R"(["f"])")).value();
  EXPECT_EQ(a, (AddRequest{"f", "", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(pjson::from_value<KeyIn>(json::parse(R"(["f","a"])")).value(), (KeyIn{"f", "a"}));
  // null reads the same as an absent priority. Reading checks the number's type alone: 255 is the
  // largest that fits, and 300 is refused below.
  EXPECT_EQ(pjson::from_value<PatchIn>(json::parse(R"({"priority":null})")).value().priority, std::nullopt);
  EXPECT_EQ(pjson::from_value<PatchIn>(json::parse(R"({"priority":255})")).value().priority, 255);
  // The two forms mix, with an object holding a key in array form, and the unknown field "extra"
  // is ignored. Left-out fields take their defaults, "post" among them.
  const StageRequest stage =
      pjson::from_value<StageRequest>(json::parse(R"({"kind":"edit","keys":[["f","a"]],"extra":1})")).value();
  EXPECT_EQ(stage, (StageRequest{StageKind::Edit, {{"f", "a"}}, std::nullopt, "post", false, false}));
  EXPECT_EQ(pjson::from_value<BackdropIn>(json::parse(R"({"kind":"color"})")).value(), (BackdropIn{"color", "", ""}));
}

TEST(LibraryRecords, Refusals) {
  struct Case {
    std::string got, want_part;
  };
  // The FilterIn array has 13 elements and is refused for its length: an array may be shorter than
  // its type, not longer.
  const Case cases[] = {
      {refusal_of<ShootIn>("[]"), "struct ShootIn with 5 elements"},
      {refusal_of<AddRequest>("[]"), "struct AddRequest with 5 elements"},
      {refusal_of<KeyIn>(R"(["f"])"), "struct KeyIn with 2 elements"},
      {refusal_of<KeyIn>("3"), "struct KeyIn"},
      {refusal_of<FilterIn>("[null,[],null,null,0,null,null,null,false,\"\",0,0,1]"), "fewer elements in array"},
      {refusal_of<PatchIn>(R"({"priority":300})"), "u8"},
      {refusal_of<FilterIn>(R"({"limit":-1})"), "usize"},
      {refusal_of<FilterIn>(R"({"limit":"5"})"), "usize"},
      {refusal_of<FilterIn>(R"({"states":"raw"})"), "a sequence"},
      {refusal_of<StageRequest>(R"({"kind":"crop","keys":[]})"), "crop"},
      {refusal_of<StageRequest>(R"({"kind":"cutout"})"), "missing field `keys`"},
      {refusal_of<StageRequest>(R"({"kind":"cutout","keys":[],"redo":"yes"})"), "a boolean"},
      {refusal_of<BackdropIn>(R"({"prompt":"p"})"), "missing field `kind`"},
  };
  // Looks for a part of the message, so the words around the type or field name can change without
  // breaking a case.
  for (const auto& c : cases) EXPECT_NE(c.got.find(c.want_part), std::string::npos) << c.got;
}

}  // namespace
}  // namespace studio
