/*
 * Checks how the provider directory is read and how model metadata is brought into one shape. The
 * first test stores directory texts under kDirectoryKey in a temporary workspace and compares the
 * loaded list with the nine built-in entries, which come from RoutingHost because the host's own
 * directory is left unset. The second needs no workspace: it passes JSON values through
 * normalize_model_metadata and merge_model_metadata, which both change their argument in place.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/directory.hpp"
#include "fixture.hpp"

namespace models::test {
namespace {

using nlohmann::json;

json tree(std::string_view text) { return pjson::parse_value(text).value(); }

using Directory = WorkspaceTest;

TEST_F(Directory, BuiltInListAndStoredEntries) {
  auto list = load_provider_directory(*ws, host);
  ASSERT_EQ(list.size(), 9u);
  const char* names[] = {"AvalAI", "OpenAI", "Anthropic (Claude)", "OpenRouter", "Google Gemini",
                         "Groq",   "DeepSeek", "Mistral",          "Together"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(list[i].name, names[i]);
  EXPECT_EQ(list[2].api, "anthropic");
  EXPECT_TRUE(list[0].metadata_url && list[3].metadata_url);
  // A known endpoint gives its directory name, an unknown one its host, and text that is no URL a
  // fixed Persian word.
  EXPECT_EQ(provider_name_for_endpoint(*ws, host, "https://openrouter.ai/api/v1/"), "OpenRouter");
  EXPECT_EQ(provider_name_for_endpoint(*ws, host, "https://models.example/v1"), "models.example");
  EXPECT_EQ(provider_name_for_endpoint(*ws, host, "no url"), "ارائه‌دهنده");

  // The first entry takes the slot of OpenAI. The two new.example endpoints differ just by "/v1"
  // and count as one, so the list grows from 9 to 10.
  put_text(kDirectoryKey, R"([{"name":"Mine","endpoint":"https://api.openai.com/"},
                              {"name":"New 1","endpoint":"https://new.example"},
                              {"name":"New 2","endpoint":"https://new.example/v1"}])");
  list = load_provider_directory(*ws, host);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[1].name, "Mine") << "replaced in its place";
  EXPECT_FALSE(list[1].metadata_url);
  EXPECT_EQ(list[9].name, "New 2") << "the later of two stored entries with one endpoint wins";

  put_text(kDirectoryKey, R"({"name":"x"})");
  EXPECT_EQ(load_provider_directory(*ws, host).size(), 9u);
  put_text(kDirectoryKey, R"([{"name":"x","endpoint":"https://e.example"},{"endpoint":"https://f.example"}])");
  EXPECT_EQ(load_provider_directory(*ws, host).size(), 9u) << "one bad entry fails the stored list";
}

TEST(ModelMetadata, ArchitectureEntriesAndMerging) {
  // Prices are multiplied by a million, from a string or a number alike: "0.000002" becomes 2.
  json image = tree(R"({"id":"a","architecture":{"output_modalities":["text","image"],"input_modalities":["image"]},
                       "pricing":{"prompt":"0.000002","completion":0.00001}})");
  normalize_model_metadata(image);
  EXPECT_EQ(image["mode"], "image_generation");
  EXPECT_EQ(image["supports_vision"], true);
  EXPECT_NEAR(image["pricing"]["input"].get<double>(), 2, 1e-9);
  EXPECT_NEAR(image["pricing"]["output"].get<double>(), 10, 1e-9);

  json text = tree(R"({"id":"b","architecture":{"output_modalities":["text"]},"pricing":{"prompt":"free"}})");
  normalize_model_metadata(text);
  EXPECT_EQ(text["mode"], "chat");
  EXPECT_EQ(text["supports_vision"], false);
  EXPECT_TRUE(text["pricing"]["input"].is_null());
  json bare = tree(R"({"id":"c","architecture":{}})");
  normalize_model_metadata(bare);
  EXPECT_EQ(bare["pricing"], tree(R"({"input":null,"output":null})"));
  // An entry with its own mode is left alone, so no vision flag is derived.
  json keeps = tree(R"({"id":"d","mode":"chat","architecture":{"output_modalities":["image"]}})");
  normalize_model_metadata(keeps);
  EXPECT_FALSE(keeps.contains("supports_vision"));

  // Merging fills missing fields and keeps existing ones; a numeric id matches nothing.
  std::vector<json> entries = {tree(R"({"id":"m","mode":"chat"})"), tree(R"({"id":7})"), tree("3")};
  const std::vector<json> meta = {tree(R"({"id":"m","mode":"image_generation","supports_vision":true})"),
                                  tree(R"({"id":"m","pricing":{}})")};
  merge_model_metadata(entries, meta);
  EXPECT_EQ(entries[0], tree(R"({"id":"m","mode":"chat","supports_vision":true})"));
  EXPECT_EQ(entries[1], tree(R"({"id":7})"));
}

}  // namespace
}  // namespace models::test
