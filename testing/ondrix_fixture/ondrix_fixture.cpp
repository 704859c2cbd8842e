#include "testing/ondrix_fixture.hpp"

#include <gtest/gtest.h>

#include <set>

#include "context/common/access.hpp"
#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "core/text.hpp"
#include "records/account_records.hpp"
#include "records/signin.hpp"
#include "workspace/keys.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"
#include "workspace/workspace.hpp"

namespace testing_support {

void make_ondrix_fixture(const std::filesystem::path& root, const OndrixFixture& fixture) {
  auto opened = workspace::Workspace::open(root);
  ASSERT_TRUE(opened.has_value());
  const workspace::Workspace& ws = *opened;

  studio::Settings settings = studio::default_settings();
  settings.server_url = fixture.server;
  ASSERT_TRUE(workspace::set_setting(ws, studio::kAppSettingsKey, settings).has_value());
  ASSERT_TRUE(
      workspace::set_setting(ws, studio::kAccountKey, studio::SignedInAccount{fixture.username, false}).has_value());

  std::vector<studio::Brand> brands;
  for (const OndrixBrand& b : fixture.brands) {
    studio::Brand brand;
    brand.id = b.id;
    brand.tenant_id = b.tenant_id;
    brand.name = b.name;
    brand.tenant_name = b.tenant_name;
    brand.role = "owner";
    brands.push_back(std::move(brand));
  }
  ASSERT_TRUE(workspace::set_setting(ws, studio::kBrandsKey, brands).has_value());
  if (!fixture.selected) return;
  const OndrixBrand& selected = *fixture.selected;
  ASSERT_TRUE(workspace::write_selected_brand(ws, selected.tenant_id, selected.id, selected.name).has_value());

  const auto ctx = studio::current_cloud_context(ws);
  ASSERT_TRUE(ctx.has_value());
  if (fixture.permissions) {
    studio::Access access;
    access.level = 2;
    access.permissions = *fixture.permissions;
    std::set<std::string> tenants;
    for (const OndrixBrand& b : fixture.brands) tenants.insert(b.tenant_id);
    for (const std::string& tenant : tenants) {
      const std::string key = std::string(studio::kAccessPrefix) +
                              workspace::access_key(ctx->origin, tenant, fixture.username);
      const std::int64_t at = fixture.access_at ? *fixture.access_at : core::unix_now();
      ASSERT_TRUE(workspace::set_setting(ws, key, studio::AccessEntry{studio::TenantAccess{access, {}}, at}).has_value());
    }
  }
  if (!fixture.book_persona.empty()) {
    brand::BrandBook book = brand::default_brand_book();
    book.voice.persona = fixture.book_persona;
    const std::string scope = workspace::brand_scope_key(ctx->origin, selected.tenant_id, selected.id);
    ASSERT_TRUE(studio::commit_brand_book(ws, scope, book, 0).has_value());
  }
}

}  // namespace testing_support
