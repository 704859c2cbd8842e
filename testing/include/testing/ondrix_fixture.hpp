#pragma once
// A workspace as the studio leaves it for `ondrix`: a server address, a signed-in account, the
// saved brands, a selected brand, the person's access on it fetched just now, and a brand book.
// For the MCP server's tests (library pelmora::testing_ondrix, which links the studio's library).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct OndrixBrand {
  std::string tenant_id;
  std::string id;
  std::string name;
  std::string tenant_name;
};

struct OndrixFixture {
  std::string server = "https://cloud.pelmora.test";
  std::string username = "mina";
  // Saved in this order; the default: two brands of one organisation and one of another.
  std::vector<OndrixBrand> brands = {{"t1", "b1", "Brand b1", "Tenant t1"},
                                     {"t1", "b2", "Brand b2", "Tenant t1"},
                                     {"t2", "b3", "Brand b3", "Tenant t2"}};
  // The selected brand (tenant, id, name of one of `brands`, or none).
  std::optional<OndrixBrand> selected = OndrixBrand{"t1", "b1", "Brand b1", "Tenant t1"};
  // The person's permissions in the cached access of each organisation; none stores no access.
  std::optional<std::vector<std::string>> permissions =
      std::vector<std::string>{"assistant.use", "content.read", "content.create", "brand.read", "brandbook.edit"};
  // When the access was fetched, in Unix seconds; none for now.
  std::optional<std::int64_t> access_at;
  // The persona written into the selected brand's book; empty writes no book.
  std::string book_persona = "A warm, plain-spoken bakery";
};

// Opens (creating) the workspace at `root` and writes what `fixture` names. Fails the current test
// when a write fails.
void make_ondrix_fixture(const std::filesystem::path& root, const OndrixFixture& fixture = {});

}  // namespace testing_support
