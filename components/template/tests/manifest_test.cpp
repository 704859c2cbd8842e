/*
 * Fixes which manifests the parser accepts, which member it names when it refuses one, the exact
 * bytes the writer gives and the messages of the single-record readers. Most parser tests take the
 * fixture's accepted manifest, change a little of the JSON value, dump it and parse the text, so
 * the outcome hangs on that change alone. The schema text is also examined by itself, for its
 * keywords and against the file in the source tree. The tests share no changing state and need no
 * order among themselves.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "json/engine.hpp"
#include "template/checks.hpp"
#include "template/manifest.hpp"
#include "testing/tree_path.hpp"

namespace {

using nlohmann::json;
using Mutation = std::function<void(json&)>;

// Only acceptance is kept and the error is dropped. A row refused for another reason than its
// label says would still pass, so a new row should break one rule at a time.
bool parses(const std::string& text) { return tmpl::template_manifest_parse(text).has_value(); }

// Each letter is one character but two bytes in UTF-8: persian(40) is 80 bytes and still fits
// where 40 characters are the limit. This tells a limit in characters from one in bytes.
std::string persian(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\xD8\xA8";
  return s;
}

// The schema uses only keywords whose meaning is the same in draft 7, which the validator knows,
// and in draft 2020-12, which its text names; annotations and "format" (tested by the program) aside.
void walk_schema(const json& schema, const std::string& at, std::vector<std::string>& bad) {
  // A keyword outside this set is reported, for example prefixItems, which draft 7 does not know.
  // Add one only if both drafts give it the same meaning.
  static const std::set<std::string> kAllowed = {
      "type", "enum", "const", "required", "properties", "additionalProperties", "minimum", "maximum", "minLength",
      "maxLength", "minItems", "maxItems", "pattern", "uniqueItems", "items", "allOf", "if", "then", "else", "$ref",
      "$defs", "$schema", "$id", "title", "description", "$comment", "default", "format"};
  // ASSERT_TRUE leaves only this call of the recursion, so the test fails but the walk goes on
  // with the sibling schemas.
  ASSERT_TRUE(schema.is_object()) << at;
  // Draft 7 ignores whatever stands beside $ref while 2020-12 applies it, so a reference has to be
  // the only member of its object.
  if (schema.contains("$ref") && schema.size() != 1) bad.push_back(at + ": $ref beside other keywords");
  if (schema.contains("format") && schema["format"] != "date-time") bad.push_back(at + ": format");
  for (const auto& [k, v] : schema.items()) {
    if (!kAllowed.count(k)) bad.push_back(at + "/" + k);
    if (k == "properties" || k == "$defs") {
      // The keys below properties and $defs are names chosen by the schema, not keywords. They are
      // stepped over and only their values are walked; otherwise a property such as "slots" would
      // be reported as an unknown keyword.
      for (const auto& [name, sub] : v.items()) walk_schema(sub, at + "/" + k + "/" + name, bad);
    } else if (k == "items" || k == "if" || k == "then" || k == "else") {
      // The value must itself be a schema object. An array under items, the tuple form of draft 7
      // that 2020-12 dropped, therefore fails the assertion at the top of the next call.
      walk_schema(v, at + "/" + k, bad);
    } else if (k == "allOf") {
      for (std::size_t i = 0; i < v.size(); ++i) walk_schema(v[i], at + "/allOf/" + std::to_string(i), bad);
    } else if (k == "additionalProperties" && !v.is_boolean()) {
      // Only true or false passes here. An object would hold a schema that this walk does not
      // enter, so it is reported instead.
      bad.push_back(at + ": additionalProperties as a schema");
    } else if (k == "$ref" && v.get<std::string>().rfind("#/$defs/", 0) != 0) {
      // References must point into $defs of the same text, whose entries are walked where they are
      // defined. The reference itself is not followed, so a definition that refers to itself
      // cannot make the walk endless.
      bad.push_back(at + ": $ref " + v.get<std::string>());
    }
  }
}

TEST(ManifestSchema, KeywordsOfBothDialects) {
  const json schema = json::parse(tmpl::manifest_schema_text());
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(schema["title"], "Template manifest v1");
  EXPECT_TRUE(schema["$id"].get<std::string>().ends_with("/contracts/template-manifest/1"));
  std::vector<std::string> bad;
  walk_schema(schema, "#", bad);
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
  // The text compiled in is the file of the source tree.
  std::ifstream in(testing_support::tree_path(PELMORA_SCHEMA_FILE));
  // The comparison below is byte for byte, line ends included. A file that cannot be opened leaves
  // this stream empty and fails it, since the compiled text was already parsed as JSON and so is
  // not empty.
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(file.str(), tmpl::manifest_schema_text());
}

TEST(ManifestParse, FullManifestAndMutations) {
  // If the untouched manifest were refused, the rows that expect a refusal would pass without
  // proving anything, so the test stops here in that case.
  ASSERT_TRUE(parses(fixtures::manifest_json().dump()));
  // Assigning through a JSON pointer replaces a member or creates a missing one, as with
  // /license/brand_scope. A braced argument such as {persian(40)} arrives as an array of one
  // string, while persian(120) without braces stays a string.
  auto set = [](const char* ptr, json v) -> Mutation { return [p = json::json_pointer(ptr), v](json& m) { m[p] = v; }; };
  auto drop = [](const char* ptr) -> Mutation {
    // Erases by key in the parent: for /slots/0/max_chars the parent is /slots/0 and the key
    // max_chars. It works for members of objects only, as an array does not accept erasure by key.
    return [p = json::json_pointer(ptr)](json& m) { m[p.parent_pointer()].erase(p.back()); };
  };
  // The fixture is "ready", a status with demands of its own: passed checks, a reviewer and review
  // time, a reference render, no missing font. Rows that would break one of these but test
  // something else lower the status first.
  auto needs_review = [](json& m) { m["readiness"]["status"] = "needs_review"; };
  // Runs a before b, and some rows rely on it: "decoration as type" appends a slot and then sets
  // max_chars on the last one. The other way round, max_chars would land in the band slot.
  auto both = [](Mutation a, Mutation b) -> Mutation { return [a, b](json& m) { a(m); b(m); }; };
  // The id "deco" and layer 40 occur nowhere in the fixture, so an appended slot breaks no
  // uniqueness rule and only the member changed by slot_with decides.
  const json slot_base = {{"id", "deco"}, {"role", "decoration"}, {"native_layer_id", 40}, {"kind", "fill"}};
  auto add_slot = [](json slot) -> Mutation { return [slot](json& m) { m["slots"].push_back(slot); }; };
  // Works on a copy of slot_base, and add_slot captures that copy by value, so the returned change
  // holds no reference to these locals and does not affect other rows.
  auto slot_with = [&](const char* key, json v) {
    json s = slot_base;
    s[key] = v;
    return add_slot(s);
  };
  struct Row {
    const char* what;
    Mutation change;
    bool accepted;
  };
  // One letter plus 99 makes exactly 100 characters, the longest template_id accepted; a row below
  // appends one more.
  const std::string id100 = "a" + std::string(99, 'b');
  // Limits are mostly tested on both sides, as with bytes 157286400 accepted and 157286401
  // refused. Doubles dump with a decimal point, so 8.0 is refused where the integer 8 is wanted.
  // The revision 2^63 lies beyond signed 64-bit range and is set in the reference render too, so
  // the two still agree.
  const Row rows[] = {
      {"formats empty", set("/formats", json::array()), false},
      {"format twice", set("/formats", {"post_4x5", "post_4x5"}), false},
      {"every list empty, needs review",
       both(needs_review, [](json& m) {
         // The lists are emptied, not removed, so they are still present as []. formats is left
         // alone because an empty one is refused whatever the status.
         for (const char* k : {"fonts", "slots", "remove_layers", "recolor"}) m[k] = json::array();
       }),
       true},
      {"schema /2", set("/schema", "pelmora.template-manifest/2"), false},
      {"template_id of 100", set("/template_id", id100), true},
      {"template_id of 101", set("/template_id", id100 + "c"), false},
      {"template_id starting _", set("/template_id", "_a"), false},
      {"template_id starting -", set("/template_id", "-a"), false},
      {"template_id with a Persian letter", set("/template_id", "a" + persian(1)), false},
      {"slot id cta_2", slot_with("id", "cta_2"), true},
      {"slot id Title", slot_with("id", "Title"), false},
      {"slot id 2a", slot_with("id", "2a"), false},
      {"slot id of 41", slot_with("id", "a" + std::string(40, 'b')), false},
      {"digest in upper case", set("/source/sha256", std::string(64, 'A')), false},
      {"digest of 63", set("/source/sha256", std::string(63, 'a')), false},
      {"bytes 157286400", set("/source/bytes", 157286400), true},
      {"bytes 157286401", set("/source/bytes", 157286401), false},
      {"bytes 0", set("/source/bytes", 0), false},
      {"width 16 and height 30000", both(set("/source/width", 16), both(set("/source/height", 30000), needs_review)), true},
      {"width 15", set("/source/width", 15), false},
      {"width 30001", set("/source/width", 30001), false},
      {"depth 24", set("/source/depth", 24), false},
      {"depth 8.0", set("/source/depth", 8.0), false},
      {"revision 1e0", set("/revision", 1.0), false},
      {"revision 0", set("/revision", 0), false},
      {"revision -1", set("/revision", -1), false},
      {"revision \"1\"", set("/revision", "1"), false},
      {"revision 2^63", both(set("/revision", 1ULL << 63), set("/reference_render/manifest_revision", 1ULL << 63)), true},
      {"removed layer id 2^64 - 1", set("/remove_layers/0/native_layer_id", UINT64_MAX), true},
      {"bytes 2^64 - 1", set("/source/bytes", UINT64_MAX), false},
      {"diff 0", set("/reference_render/diff_vs_composite", 0), true},
      {"diff 1", set("/reference_render/diff_vs_composite", 1), true},
      {"diff 1.5", set("/reference_render/diff_vs_composite", 1.5), false},
      {"diff -0.1", set("/reference_render/diff_vs_composite", -0.1), false},
      {"two equal tags", set("/tags", {"a", "a"}), false},
      {"31 tags",
       [](json& m) {
         // Starting from an empty list makes the count exactly 31, without the fixture's "sale".
         // The numbered names are distinct, so the refusal cannot come from the rule against equal
         // tags.
         m["tags"] = json::array();
         for (int i = 0; i < 31; ++i) m["tags"].push_back("t" + std::to_string(i));
       },
       false},
      {"tags empty", set("/tags", json::array()), true},
      {"tags null", set("/tags", nullptr), false},
      {"tag of 40 Persian letters", set("/tags", {persian(40)}), true},
      {"tag of 41 Persian letters", set("/tags", {persian(41)}), false},
      {"title of 120 Persian letters", set("/title_fa", persian(120)), true},
      {"title of 121 Persian letters", set("/title_fa", persian(121)), false},
      {"brand_private without business_scope",
       both(set("/license/status", "brand_private"), set("/license/brand_scope", "t1")), false},
      {"cleared with a brand_scope", set("/license/brand_scope", "t1"), true},
      {"substitute without visual_check", set("/fonts/0/status", "substitute"), false},
      {"missing font, needs review", both(set("/fonts/0/status", "missing"), needs_review), true},
      {"missing font, ready", set("/fonts/0/status", "missing"), false},
      {"ready with five checks", [](json& m) { m["readiness"]["checks"].erase(5); }, false},
      {"ready with a failed check", set("/readiness/checks/2/passed", false), false},
      {"ready with an empty reviewer", set("/readiness/reviewed_by", ""), false},
      {"ready with a blank reviewer", set("/readiness/reviewed_by", "   "), true},
      {"ready without reviewed_at", drop("/readiness/reviewed_at"), false},
      {"ready without reference_render", drop("/reference_render"), false},
      {"ready and blocked", set("/license/status", "blocked"), false},
      {"ready with a pending substitute",
       both(set("/fonts/0/status", "substitute"),
            both(set("/fonts/0/substitute", "Sahel"), set("/fonts/0/visual_check", "pending"))),
       false},
      {"ready with a passed substitute",
       both(set("/fonts/0/status", "substitute"),
            both(set("/fonts/0/substitute", "Sahel"), set("/fonts/0/visual_check", "passed"))),
       true},
      {"needs review with two checks, one failed",
       both(needs_review, set("/readiness/checks", {{{"id", "license"}, {"passed", true}}, {{"id", "fonts_resolved"}, {"passed", false}}})),
       true},
      {"seven checks", [](json& m) { m["readiness"]["checks"].push_back({{"id", "license"}, {"passed", true}}); }, false},
      {"title slot on a pixel layer", set("/slots/0/kind", "pixel"), false},
      {"brand_color slot on a text layer", set("/slots/3/kind", "type"), false},
      {"decoration as type", both(slot_with("kind", "type"), [](json& m) { m["slots"].back()["max_chars"] = 5; }), true},
      {"decoration as smart_object", slot_with("kind", "smart_object"), true},
      {"decoration as pixel", slot_with("kind", "pixel"), true},
      {"decoration as fill", slot_with("kind", "fill"), true},
      {"member Schema", [](json& m) { m["Schema"] = m["schema"]; m.erase("schema"); }, false},
      {"comment in a slot", set("/slots/0/comment", "x"), false},
      {"member in a font", set("/fonts/0/weight", 700), false},
      {"null optional", set("/slots/1/fit", nullptr), false},
      {"PSD in capitals", set("/source/format", "PSD"), false},
      {"engine Lumara", set("/reference_render/engine", "Lumara"), false},
      {"source product_name", slot_with("source", "product_name"), false},
      {"source product.name", slot_with("source", "product.name"), true},
      {"max_chars 0", set("/slots/0/max_chars", 0), false},
      {"max_chars 2001", set("/slots/0/max_chars", 2001), false},
      {"lines 41", set("/slots/0/lines", 41), false},
      {"reviewed_at a date only", set("/readiness/reviewed_at", "2024-05-01"), false},
      {"reviewed_at 30 February", set("/readiness/reviewed_at", "2024-02-30T10:00:00Z"), false},
      {"reviewed_at with an offset and fraction", set("/readiness/reviewed_at", "2024-02-29t23:59:60.5+03:30"), true},
      // Rules the schema cannot express.
      {"two slots with one id", [](json& m) { m["slots"][2]["id"] = "photo"; }, false},
      {"two slots on one layer", set("/slots/2/native_layer_id", 11), false},
      {"type slot without max_chars", drop("/slots/0/max_chars"), false},
      {"pixel slot without max_chars", set("/slots/1/kind", "pixel"), true},
      {"a removed slot layer", set("/remove_layers/0/native_layer_id", 10), false},
      {"a layer removed twice", [](json& m) { m["remove_layers"].push_back(m["remove_layers"][0]); }, false},
      {"a removed layer recoloured", set("/recolor/0/native_layer_id", 20), false},
      {"a slot layer recoloured", set("/recolor/0/native_layer_id", 12), false},
      {"a layer recoloured twice", [](json& m) { m["recolor"].push_back(m["recolor"][0]); }, false},
      {"two fonts of one name", [](json& m) { m["fonts"].push_back(m["fonts"][0]); }, false},
      {"two checks of one id", both(needs_review, set("/readiness/checks/1/id", "license")), false},
  };
  // Each row changes a fresh manifest, so nothing carries over. EXPECT_EQ lets the remaining rows
  // run after a failure and names the failed one.
  for (const auto& r : rows) {
    json m = fixtures::manifest_json();
    r.change(m);
    EXPECT_EQ(parses(m.dump()), r.accepted) << r.what;
  }
}

// The member a refused manifest is refused at: the deepest value the schema refuses, the record
// that breaks a rule tying records together, nothing for a manifest that parses.
TEST(ManifestParse, TellsTheMemberItRefuses) {
  using Path = std::vector<std::string>;
  // member is the path from the root, with array positions as decimal text: {"slots", "2", "id"}
  // is the id of the third slot. An empty path stands for a manifest that parses.
  struct Row {
    const char* what;
    Mutation change;
    Path member;
  };
  // A missing member is named by the path it would have, as with max_chars of slot 0. Of two equal
  // records the later is blamed: slot 3 repeats the id of slot 0, and the copied font is refused
  // at index 1. For a slot layer recoloured, the recolor entry is named and not the slot.
  const Row rows[] = {
      {"a manifest that parses", [](json&) {}, {}},
      {"a title too long", [](json& m) { m["title_fa"] = persian(500); }, {"title_fa"}},
      {"a slot id in capitals", [](json& m) { m["slots"][2]["id"] = "Logo"; }, {"slots", "2", "id"}},
      {"a text slot without its length", [](json& m) { m["slots"][0].erase("max_chars"); }, {"slots", "0", "max_chars"}},
      {"two slots of one id", [](json& m) { m["slots"][3]["id"] = "title"; }, {"slots", "3", "id"}},
      {"a slot layer recoloured", [](json& m) { m["recolor"][0]["native_layer_id"] = 12; }, {"recolor", "0", "native_layer_id"}},
      {"two fonts of one name", [](json& m) { m["fonts"].push_back(m["fonts"][0]); }, {"fonts", "1", "postscript_name"}},
      {"a review time of 25 o'clock", [](json& m) { m["readiness"]["reviewed_at"] = "2024-05-01T25:00:00Z"; },
       {"readiness", "reviewed_at"}},
  };
  for (const auto& r : rows) {
    json m = fixtures::manifest_json();
    r.change(m);
    // Both functions get the same text, which ties them together: the path must be empty exactly
    // when the parser accepts.
    const std::string text = m.dump();
    EXPECT_EQ(tmpl::manifest_refused_member(text), r.member) << r.what;
    EXPECT_EQ(parses(text), r.member.empty()) << r.what;
  }
  // Text that is not JSON has no member to name and also gives an empty path, so an empty path
  // alone does not prove that a manifest is accepted.
  EXPECT_EQ(tmpl::manifest_refused_member("{"), Path{});
}

TEST(ManifestParse, BytesAroundTheValue) {
  const std::string text = fixtures::manifest_json().dump();
  // JSON whitespace may surround the value, but a second value after it, or a byte order mark
  // before it, is refused.
  EXPECT_TRUE(parses(text + "\n"));
  EXPECT_TRUE(parses(" \t\r\n" + text));
  EXPECT_FALSE(parses(text + "{}"));
  EXPECT_FALSE(parses("\xEF\xBB\xBF" + text));
  EXPECT_FALSE(parses(""));
  EXPECT_FALSE(parses("not json"));
  // A member given twice counts once, with its last value.
  std::string twice = text;
  // Position 1 is just after the opening brace, and the trailing comma keeps the text valid JSON.
  // The manifest's own revision, 3, now comes after the 99 and must win.
  twice.insert(1, R"("revision":99,)");
  const auto m = tmpl::template_manifest_parse(twice);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->revision, 3u);

  // The size bound is on the bytes, before parsing.
  const std::string at_bound = text + std::string(tmpl::kMaxManifestBytes - text.size(), ' ');
  // Padding with spaces changes the length but not the value, so one space more can only fail by
  // size. The subtraction above needs the fixture to be shorter than kMaxManifestBytes, or the
  // unsigned result would wrap.
  EXPECT_TRUE(parses(at_bound));
  EXPECT_FALSE(parses(at_bound + " "));

  // A long text where a date is wanted is refused without exhausting the stack.
  json m2 = fixtures::manifest_json();
  // This refusal is due to the date and not to the size bound: the next manifest is some 20 bytes
  // longer and is accepted.
  m2["readiness"]["reviewed_at"] = std::string(200000, '7');
  EXPECT_FALSE(parses(m2.dump()));
  m2["readiness"]["reviewed_at"] = "2024-05-01T10:00:00." + std::string(200000, '7') + "Z";
  EXPECT_TRUE(parses(m2.dump()));  // a fraction of any length is a date and time, read in one pass
}

TEST(ManifestParse, ReadsRecords) {
  const tmpl::Manifest m = fixtures::manifest();
  EXPECT_EQ(m.slots.size(), 4u);
  EXPECT_EQ(m.slots[0].required, true);
  EXPECT_FALSE(m.slots[1].required);  // a slot without `required` reads as not required
  EXPECT_EQ(m.slots[1].focus, tmpl::SlotFocus::Top);
  EXPECT_EQ(m.source.color_mode, tmpl::ManifestSourceColorMode::Rgb);
  // Exact comparison of doubles holds here because dump writes enough digits for 0.01 to read back
  // as the same double.
  EXPECT_EQ(m.reference_render->diff_vs_composite, 0.01);
  EXPECT_EQ(m.formats, (std::vector{tmpl::ManifestFormatsItem::Post4x5, tmpl::ManifestFormatsItem::CarouselCover}));
}

TEST(ManifestParse, ManyThreadsShareTheSchema) {
  // Both texts are finished before the first thread starts and are only read afterwards, so the
  // parser is the only thing put to the test by the concurrency.
  const std::string good = fixtures::manifest_json().dump();
  json bad_json = fixtures::manifest_json();
  bad_json["template_id"] = "_bad";
  const std::string bad = bad_json.dump();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        // Accepted and refused texts alternate in every thread, 8 × 20 = 160 rounds. A round adds
        // at most one to the count, since the bad text is not tried once the good one has failed.
        if (!parses(good) || parses(bad)) ++wrong;
      }
    });
  }
  // The threads use locals of this test by reference, so they must end before it does, and the
  // count is final only after the joins. Destroying a thread that was not joined would end the
  // program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ManifestWrite, CanonicalBytes) {
  // Pretty text with members in another order gives the compact text in table order.
  const std::string pretty = R"({
    "readiness": {"checks": [], "status": "needs_review"},
    "recolor": [], "remove_layers": [],
    "slots": [{"kind": "type", "max_chars": 5, "native_layer_id": 1, "role": "title", "id": "t", "required": false}],
    "fonts": [],
    "license": {"evidence": "a/b\tc", "status": "cleared"},
    "formats": ["web_cover"],
    "source": {"height": 20, "width": 16, "depth": 8, "color_mode": "lab", "format": "psb", "bytes": 1, "sha256": ")" +
                             fixtures::kSource + R"("},
    "revision": 1, "template_id": "x", "schema": "pelmora.template-manifest/1", "tags": [],
    "title_fa": "\u0627/\u0628", "reference_render": {"manifest_revision": 1, "source_sha256": ")" + fixtures::kSource +
                             R"(", "diff_vs_composite": 0, "engine_version": "0.8.2", "engine": "photoshop", "sha256": ")" +
                             fixtures::kReference + R"("}
  })";
  const auto m = tmpl::template_manifest_parse(pretty);
  ASSERT_TRUE(m);
  const std::string want = R"({"schema":"pelmora.template-manifest/1","template_id":"x","revision":1,"title_fa":"ا/ب","tags":[],)"
                           R"("source":{"sha256":")" + fixtures::kSource +
                           R"(","bytes":1,"format":"psb","color_mode":"lab","depth":8,"width":16,"height":20},)"
                           R"("formats":["web_cover"],"license":{"status":"cleared","evidence":"a/b\tc"},"fonts":[],)"
                           R"("slots":[{"id":"t","role":"title","native_layer_id":1,"kind":"type","required":false,"max_chars":5}],)"
                           R"("remove_layers":[],"recolor":[],"reference_render":{"sha256":")" + fixtures::kReference +
                           R"(","engine":"photoshop","engine_version":"0.8.2","diff_vs_composite":0.0,"source_sha256":")" +
                           fixtures::kSource + R"(","manifest_revision":1},"readiness":{"status":"needs_review","checks":[]}})";
  EXPECT_EQ(tmpl::write_manifest_json(*m), want);
  // Without tags the key is left out; the written text reads back equal.
  tmpl::Manifest no_tags = *m;
  // An absent list differs from an empty one: *m holds an empty tags list and writes "tags":[],
  // whereas after reset() the key disappears and must still be absent when read back.
  no_tags.tags.reset();
  const std::string written = tmpl::write_manifest_json(no_tags);
  EXPECT_EQ(written.find("\"tags\""), std::string::npos);
  EXPECT_EQ(tmpl::template_manifest_parse(written).value(), no_tags);
  tmpl::Manifest odd = *m;
  // 0.015625 is 1/64, which a double holds exactly, so the expected decimal text is not subject to
  // rounding.
  odd.reference_render->diff_vs_composite = 0.015625;
  odd.title_fa = std::string("q\"\\\x01\b", 5);
  const std::string w2 = tmpl::write_manifest_json(odd);
  EXPECT_NE(w2.find(R"("diff_vs_composite":0.015625)"), std::string::npos);
  EXPECT_NE(w2.find(R"("title_fa":"q\"\\\u0001\b")"), std::string::npos);
}

TEST(ItemRecords, ReadFromValuesAndText) {
  // The parsed value is dereferenced unchecked, so the texts passed in must be valid JSON; the
  // errors compared below then come from from_value.
  auto slot = [](const char* text) { return pjson::from_value<tmpl::Slot>(*pjson::parse_value(text)); };
  const auto four = slot(R"({"id":"a","role":"logo","native_layer_id":1,"kind":"pixel"})");
  ASSERT_TRUE(four);
  EXPECT_EQ(pjson::to_text(*four), R"({"id":"a","role":"logo","native_layer_id":1,"kind":"pixel"})");
  // An enum may also be written as an object with the variant as its only key and null as its
  // value, and null for an optional member reads as absent. This is looser than the manifest
  // parser, which refuses a null optional.
  const auto nulls = slot(R"({"id":"a","role":{"logo":null},"native_layer_id":1,"kind":"pixel","fit":null,"required":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, *four);
  EXPECT_EQ(slot(R"({"id":"a","role":{"logo":1},"native_layer_id":1,"kind":"pixel"})").error().message(),
            "invalid type: integer `1`, expected unit");
  // The message lists the fields in declaration order, so adding, renaming or moving a field of
  // Slot changes this text and the array form below.
  EXPECT_EQ(slot(R"({"id":"a","role":"logo","native_layer_id":1,"kind":"pixel","note":1})").error().message(),
            "unknown field `note`, expected one of `id`, `role`, `native_layer_id`, `kind`, `label_fa`, `required`, "
            "`fit`, `focus`, `max_chars`, `lines`, `direction`, `autofit`, `source`, `sample`");
  EXPECT_EQ(slot(R"({"id":"a","role":"logo","native_layer_id":1,"kind":1})").error().message(),
            "invalid type: integer `1`, expected string or map");
  // In array form, position decides the field. "none" is the twelfth element and autofit the
  // twelfth field, and it is a value of its own, unlike the nulls around it, which mean absent.
  const auto array = slot(R"(["a","logo",1,"pixel",null,null,null,null,null,null,null,"none",null,null])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->autofit, tmpl::SlotAutofit::None);
  // Trailing nulls cannot be left out: 13 elements are refused even though the missing sample is
  // optional.
  EXPECT_EQ(slot(R"(["a","logo",1,"pixel",null,null,null,null,null,null,null,null,null])").error().message(),
            "invalid length 13, expected struct Slot with 14 elements");

  const auto recolor = pjson::from_text<tmpl::ManifestRecolorItem>(R"([5,"fill","accent"])", pjson::Mode::Bytes);
  ASSERT_TRUE(recolor);
  EXPECT_EQ(recolor->palette_key, tmpl::ManifestRecolorItemPaletteKey::Accent);
  // With just two choices the message joins them by "or"; the fourteen fields of a slot are
  // introduced by "one of".
  EXPECT_EQ(pjson::from_text<tmpl::ManifestRecolorItem>(R"({"native_layer_id":5,"method":"stroke","palette_key":"text"})")
                .error().message(),
            "unknown variant `stroke`, expected `fill` or `color_overlay`");
  EXPECT_EQ(pjson::from_text<tmpl::ManifestRemoveLayersItem>(R"({"layer_id":5,"reason":"promo"})").error().message(),
            "unknown field `layer_id`, expected `native_layer_id` or `reason`");
  // Layer ids are unsigned 64-bit numbers, so a negative integer is reported as a wrong value
  // rather than a wrong type.
  EXPECT_EQ(pjson::from_value<tmpl::ManifestRemoveLayersItem>(*pjson::parse_value(R"({"native_layer_id":-1,"reason":"promo"})"))
                .error().message(),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(pjson::from_value<tmpl::ManifestSourceFormat>(*pjson::parse_value(R"({"psd":null})")).value(),
            tmpl::ManifestSourceFormat::Psd);
  // The object form of an enum needs exactly one key to name the variant, so an empty object is an
  // error and not an absent value.
  EXPECT_EQ(pjson::from_value<tmpl::ManifestFontsItemVisualCheck>(*pjson::parse_value(R"({})")).error().message(),
            "invalid value: map, expected map with a single key");
}

TEST(DateTime, Rfc3339) {
  // The February rows follow the Gregorian rule: 2000 is divisible by 400 and has a 29th, 1900 is
  // divisible by 100 only and has none. T and Z may be lower case, but a space cannot replace the
  // T. A fraction needs a digit after its point, and an offset needs its colon and an hour below
  // 24.
  const std::pair<const char*, bool> rows[] = {
      {"2024-05-01T10:00:00Z", true},       {"2024-05-01t10:00:00z", true},     {"2024-05-01T10:00:00.123+03:30", true},
      {"2023-02-29T00:00:00Z", false},      {"2000-02-29T00:00:00Z", true},     {"1900-02-29T00:00:00Z", false},
      {"2024-13-01T00:00:00Z", false},      {"2024-04-31T00:00:00Z", false},    {"2024-05-01T24:00:00Z", false},
      {"2024-05-01T23:60:00Z", false},      {"2024-05-01T23:59:61Z", false},    {"2024-05-01 10:00:00Z", false},
      {"2024-05-01T10:00:00", false},       {"2024-05-01T10:00:00.Z", false},   {"2024-05-01T10:00:00+0330", false},
      {"24-05-01T10:00:00Z", false},        {"2024-05-01T10:00:00+24:00", false}, {"", false},
  };
  // Calls the checker directly, so these results depend on no other manifest rule.
  for (const auto& [text, ok] : rows) EXPECT_EQ(tmpl::is_rfc3339_date_time(text), ok) << text;
}

}  // namespace
