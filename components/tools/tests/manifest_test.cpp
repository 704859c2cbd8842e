/*
 * Fixes which manifest texts parse_tools_manifest accepts and what it yields for members that are
 * left out. tool_json and font_json each build one valid entry by default, and doc wraps such
 * entries in a document, so a table row can change one spot and leave the rest valid. One test
 * reads the built-in manifest through load_tools_manifest and has to follow its content.
 */
#include "tools/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// 64 hex digits, the length of a SHA-256 digest. Parsing compares it with no file, so any digits
// will do.
const std::string kDigest(64, 'a');

std::string tool_json(const std::string& extra = "", const std::string& id = "lumara", const std::string& exe = "lumara-cli",
                      const std::string& bytes = "10", const std::string& digest = kDigest) {
  return R"({"id":")" + id + R"(","name":"N","purpose_fa":"p","version":"1","exe":")" + exe +
         R"(","version_output":"v","sha256":")" + digest + R"(","bytes":)" + bytes + R"(,"licence":"MIT")" + extra + "}";
}

// install is raw JSON, not text to be quoted, so passing null gives a JSON null.
std::string font_json(const std::string& file = "Vazir-Regular.ttf", const std::string& bytes = "2000",
                      const std::string& install = R"({"kind":"bundled","resource":"tools/fonts/vazir"})",
                      const std::string& full_name = "Vazir Regular", const std::string& id = "vazir") {
  return R"({"id":")" + id + R"(","family":"Vazir","purpose_fa":"p","families":["Vazir"],"licence":"OFL-1.1","install":)" +
         install + R"(,"files":[{"file":")" + file + R"(","full_name":")" + full_name +
         R"(","postscript_name":"Vazir-Regular","sha256":")" + kDigest + R"(","bytes":)" + bytes + "}]}";
}

// head goes between the schema and the tools, again with its own leading comma. Empty fonts leave
// the member out altogether instead of giving an empty array.
std::string doc(const std::string& tools, const std::string& fonts = "", const std::string& head = "") {
  std::string d = R"({"schema":"pelmora.tools-manifest/1")" + head + R"(,"tools":[)" + tools + "]";
  if (!fonts.empty()) d += R"(,"fonts":[)" + fonts + "]";
  return d + "}";
}

TEST(ToolsManifest, CompiledInDocumentLoads) {
  const tools::Manifest m = tools::load_tools_manifest();
  ASSERT_EQ(m.tools.size(), 1u);
  EXPECT_EQ(m.tools[0].exe, "lumara-cli");
  EXPECT_EQ(m.tools[0].known_paths, std::vector<std::string>{"/opt/lumara/lumara-cli"});
  ASSERT_EQ(m.fonts.size(), 6u);
  // The index ties the test to the order of the fonts, so reordering the manifest breaks it as
  // well.
  EXPECT_EQ(m.fonts[4].id, "vazir");
  EXPECT_EQ(m.fonts[4].files.size(), 12u);
}

TEST(ToolsManifest, DefaultsOfAbsentMembers) {
  // Two ways to have no install: the first tool leaves the member out, the second sets it to null.
  // The ids differ because two tools with one id are refused.
  auto m = tools::parse_tools_manifest(doc(tool_json() + "," + tool_json(R"(,"install":null)", "lumara-2")));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->fonts.empty());
  EXPECT_TRUE(m->tools[0].known_paths.empty());
  EXPECT_FALSE(m->tools[0].install);
  EXPECT_FALSE(m->tools[1].install);
  // "kind" may follow the variant's field.
  m = tools::parse_tools_manifest(doc(tool_json(R"(,"install":{"resource":"tools/x","kind":"bundled"})")));
  ASSERT_TRUE(m);
  // std::get throws if the variant holds another kind, so this checks the kind as well as the
  // resource.
  EXPECT_EQ(std::get<tools::Bundled>(*m->tools[0].install).resource, "tools/x");
}

struct Case {
  const char* name;
  std::string text;
  bool accepted;
};

TEST(ToolsManifest, ReadingAndAcceptanceRules) {
  // A digest may use capitals, but its length is exact: 63 and 65 digits are both refused.
  const std::string upper(64, 'A');
  // Size limits are inclusive: a tool may have 536870912 bytes (512 MiB) and a font file 33554432
  // (32 MiB), and one byte more is refused. Ids must be unique among tools and among fonts, but
  // not across the two lists. Unknown and repeated keys refuse the whole document, and a resource
  // must be a relative path without "..".
  const Case cases[] = {
      {"empty tools", doc(""), true},
      {"top-level version", doc("", "", R"(,"version":1)"), false},
      {"other schema", R"({"schema":"pelmora.tools-manifest/2","tools":[]})", false},
      {"white space after", doc("") + " \n\t", true},
      {"text after", doc("") + " x", false},
      {"unknown tool key", doc(tool_json(R"(,"extra":1)")), false},
      {"repeated tool key", doc(tool_json(R"(,"licence":"MIT")")), false},
      {"unknown install key", doc(tool_json(R"(,"install":{"kind":"bundled","resource":"a","x":1})")), false},
      {"kind in capitals", doc(tool_json(R"(,"install":{"kind":"Bundled","resource":"a"})")), false},
      {"kind twice", doc(tool_json(R"(,"install":{"kind":"bundled","kind":"bundled","resource":"a"})")), false},
      {"kind missing", doc(tool_json(R"(,"install":{"resource":"a"})")), false},
      {"bytes 0", doc(tool_json("", "lumara", "lumara-cli", "0")), false},
      {"bytes at the tool limit", doc(tool_json("", "lumara", "lumara-cli", "536870912")), true},
      {"bytes past the tool limit", doc(tool_json("", "lumara", "lumara-cli", "536870913")), false},
      {"bytes -1", doc(tool_json("", "lumara", "lumara-cli", "-1")), false},
      {"bytes 1.0", doc(tool_json("", "lumara", "lumara-cli", "1.0")), false},
      {"bytes as text", doc(tool_json("", "lumara", "lumara-cli", "\"1\"")), false},
      {"id with digits and hyphen", doc(tool_json("", "lumara-2")), true},
      {"id with a capital", doc(tool_json("", "Lumara")), false},
      {"id with an underscore", doc(tool_json("", "lu_mara")), false},
      {"two tools with one id", doc(tool_json() + "," + tool_json()), false},
      {"exe with a folder", doc(tool_json("", "lumara", "bin/lumara-cli")), false},
      {"exe with a colon", doc(tool_json("", "lumara", "c:lumara-cli")), false},
      {"digest in capitals", doc(tool_json("", "lumara", "lumara-cli", "10", upper)), true},
      {"digest of 63", doc(tool_json("", "lumara", "lumara-cli", "10", std::string(63, 'a'))), false},
      {"digest of 65", doc(tool_json("", "lumara", "lumara-cli", "10", std::string(65, 'a'))), false},
      {"resource ../", doc(tool_json(R"(,"install":{"kind":"bundled","resource":"../x"})")), false},
      {"resource /../", doc(tool_json(R"(,"install":{"kind":"bundled","resource":"a/../x"})")), false},
      {"resource from /", doc(tool_json(R"(,"install":{"kind":"bundled","resource":"/x"})")), false},
      {"download over http", doc(tool_json(R"(,"install":{"kind":"download","url":"http://h/x"})")), false},
      {"download over https", doc(tool_json(R"(,"install":{"kind":"download","url":"https://h/x"})")), true},
      {"font", doc("", font_json()), true},
      {"font sharing a tool's id", doc(tool_json("", "vazir"), font_json()), true},
      {"two fonts with one id", doc("", font_json() + "," + font_json()), false},
      {"font without install", doc("", font_json("Vazir-Regular.ttf", "2000", "null")), false},
      {"font file .TTF", doc("", font_json("Vazir.TTF")), true},
      {"font file .otf", doc("", font_json("Vazir.otf")), false},
      {"font file with two dots", doc("", font_json("Vazir..Regular.ttf")), false},
      {"font file at the limit", doc("", font_json("V.ttf", "33554432")), true},
      {"font file past the limit", doc("", font_json("V.ttf", "33554433")), false},
      {"full name of spaces", doc("", font_json("V.ttf", "2000", R"({"kind":"bundled","resource":"f"})", "   ")), false},
      {"unknown font file key", doc("", R"({"id":"v","family":"V","purpose_fa":"","families":["V"],"licence":"L",)"
                                        R"("install":{"kind":"bundled","resource":"f"},"files":[{"file":"V.ttf",)"
                                        R"("full_name":"V","postscript_name":"V","sha256":")" +
                                            kDigest + R"(","bytes":1,"style":"x"}]})"),
       false},
      {"not JSON", "{", false},
  };
  // Only acceptance is compared, not the reason for a refusal. A new refused row should therefore
  // differ from an accepted one in a single place, or it may pass for the wrong reason.
  for (const Case& c : cases) EXPECT_EQ(tools::parse_tools_manifest(c.text).has_value(), c.accepted) << c.name;
}

}  // namespace
