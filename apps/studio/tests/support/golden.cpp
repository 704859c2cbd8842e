/*
 * Compares a reply with a checked-in TypeScript module by building the whole module text anew, or
 * writes that text to the file when the environment asks for it. Both paths share one builder, so
 * a file just written matches the next run as long as the reply is the same.
 */
#include "tests/support/golden.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "testing/tree_path.hpp"

namespace studio::test {
namespace {

// The comparison is byte for byte, so a change to this header or to the indent of 2 makes existing
// golden files fail until rewritten.
std::string module_text(std::string_view command, const nlohmann::json& reply) {
  std::string text = "// Written by the native tests (PELMORA_WRITE_GOLDEN=1 rewrites it): a reply of `";
  text += command;
  text += "`.\nimport type { ReplyOf } from '../../core/bridge';\n\nexport const reply: ReplyOf<'";
  text += command;
  text += "'> = ";
  text += reply.dump(2);
  text += ";\n";
  return text;
}

}  // namespace

void expect_golden_reply(std::string_view command, const nlohmann::json& reply) {
  const std::filesystem::path path = testing_support::tree_path(PELMORA_GOLDEN_DIR) / (std::string(command) + ".ts");
  const std::string text = module_text(command, reply);
  const char* write = std::getenv("PELMORA_WRITE_GOLDEN");
  // Just the exact value "1" writes; "true" or an empty value still compares.
  if (write != nullptr && std::string_view(write) == "1") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, so that a failed flush is reported too.
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
    return;
  }
  // A missing file reads as empty text, which never equals the module text, so a new command fails
  // here until its file is written.
  std::ifstream in(path, std::ios::binary);
  const std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(current, text) << path << " is not the reply the native side gives now: rewrite it with "
                           << "PELMORA_WRITE_GOLDEN=1 and run the page's type check";
}

}  // namespace studio::test
