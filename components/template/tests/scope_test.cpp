/*
 * Checks how a server address, a tenant id and a brand id become a cache scope, and how a scope
 * and a manifest become a version key. The two keys are chained: the scope key is a hash over
 * origin, tenant and brand, and the version key hashes that scope key with the template id and the
 * manifest's digest. A change in any of these inputs therefore shows in the version key. The
 * expected keys are rebuilt here by hand from their JSON text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"
#include "package_fixtures.hpp"
#include "template/cache.hpp"

namespace {

using tmpl::CacheError;
using K = CacheError::Kind;

TEST(CacheScope, ServerAddresses) {
  struct Row {
    const char* server;
    const char* origin;  // nullptr: refused
  };
  const Row rows[] = {
      {"https://127.0.0.1", "https://127.0.0.1"},
      {"https://127.0.0.1/", "https://127.0.0.1"},
      {"https://127.0.0.1:443", "https://127.0.0.1"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"HTTPS://Studio.EXAMPLE.com/", "https://studio.example.com"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.9.8.7", "http://127.9.8.7"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"https://192.168.1.5", "https://192.168.1.5"},
      {"http://192.168.1.5", nullptr},
      {"http://example.com", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"https://127.0.0.1/api", nullptr},
      {"https://127.0.0.1/?a=1", nullptr},
      {"https://127.0.0.1/#top", nullptr},
      {"https://user@127.0.0.1", nullptr},
      {"https://:pw@127.0.0.1", nullptr},
      {"not a url", nullptr},
      {"", nullptr},
  };
  for (const auto& r : rows) {
    const auto scope = tmpl::build_cache_scope(r.server, "t", "b");
    if (r.origin == nullptr) {
      ASSERT_FALSE(scope) << r.server;
      EXPECT_EQ(scope.error().kind, K::InvalidCacheScope) << r.server;
      continue;
    }
    ASSERT_TRUE(scope) << r.server;
    EXPECT_EQ(scope->origin, r.origin) << r.server;
    EXPECT_EQ(scope->scope_key, core::sha256_hex(std::string("[\"") + r.origin + "\",\"t\",\"b\"]")) << r.server;
  }
  // Spellings of one server give one key.
  EXPECT_EQ(tmpl::build_cache_scope("https://127.0.0.1", "t", "b")->scope_key,
            tmpl::build_cache_scope("https://127.0.0.1:443/", "t", "b")->scope_key);
}

TEST(CacheScope, Ids) {
  struct Row {
    std::string id;
    bool ok;
  };
  const Row rows[] = {
      {std::string(100, 'x'), true},
      {std::string(101, 'x'), false},
      {"Tenant:1.a_b-c", true},
      {"..", true},  // only hashed here; ids placed in URLs pass the cloud id rule
      {"", false},
      {"a b", false},
      {"a/b", false},
      {"برند", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(tmpl::is_scope_id(r.id), r.ok) << r.id;
    // The id is tried as tenant and then as brand, with the other arguments valid, so a refusal
    // can come just from the id.
    EXPECT_EQ(tmpl::build_cache_scope("https://127.0.0.1", r.id, "b").has_value(), r.ok) << r.id;
    EXPECT_EQ(tmpl::build_cache_scope("https://127.0.0.1", "t", r.id).has_value(), r.ok) << r.id;
  }
  // Ids are taken as they are: no case folding.
  const auto upper = tmpl::build_cache_scope("https://127.0.0.1", "A", "b");
  const auto lower = tmpl::build_cache_scope("https://127.0.0.1", "a", "b");
  ASSERT_TRUE(upper && lower);
  EXPECT_NE(upper->scope_key, lower->scope_key);
  EXPECT_EQ(upper->tenant_id, "A");
}

TEST(TemplateVersion, KeyFollowsTheCanonicalManifest) {
  const auto scope = pkgfix::scope();
  auto p = pkgfix::package();
  const auto v = tmpl::template_version(scope, p.text());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->manifest_json, tmpl::write_manifest_json(v->manifest));
  const std::string digest = core::sha256_hex(v->manifest_json);
  // The digest is taken over the canonical JSON, not the text passed in, which is why differently
  // formatted manifests can share a key.
  EXPECT_EQ(v->version_key,
            core::sha256_hex("[\"" + scope.scope_key + "\",\"" + v->manifest.template_id + "\",\"" + digest + "\"]"));
  // White space and member order do not change the key; a new revision does, and so does a brand.
  EXPECT_EQ(tmpl::template_version(scope, p.manifest.dump(2))->version_key, v->version_key);
  // Canonical text read again must give the same key, so writing and rereading a manifest is
  // stable.
  EXPECT_EQ(tmpl::template_version(scope, v->manifest_json)->version_key, v->version_key);
  p.manifest["revision"] = 4;
  p.seal();
  EXPECT_NE(tmpl::template_version(scope, p.text())->version_key, v->version_key);
  EXPECT_NE(tmpl::template_version(pkgfix::scope(pkgfix::kTenant, "brand-2"), pkgfix::package().text())->version_key,
            v->version_key);
}

TEST(TemplateVersion, RefusesWhatTheBrandCannotUse) {
  const auto scope = pkgfix::scope();
  auto p = pkgfix::package();
  p.manifest["license"] = {{"status", "brand_private"}, {"evidence", "contract"}, {"brand_scope", pkgfix::kTenant},
                           {"business_scope", "brand-2"}};
  EXPECT_EQ(tmpl::template_version(scope, p.text()).error().kind, K::InvalidCachePackage);
  p.manifest["license"]["business_scope"] = pkgfix::kBrand;
  // Just business_scope differs from the refused manifest above, so that field alone decided the
  // refusal.
  EXPECT_TRUE(tmpl::template_version(scope, p.text()));
  EXPECT_EQ(tmpl::template_version(scope, "{}").error().kind, K::InvalidCachePackage);
  // The licence is acceptable by now, which leaves the readiness status as the cause of this
  // refusal.
  p.manifest["readiness"]["status"] = "needs_review";
  EXPECT_EQ(tmpl::template_version(scope, p.text()).error().kind, K::InvalidCachePackage);
}

}  // namespace
