// The stored lists and records that a write reads first: one that does not read is never written
// over, whichever write comes to it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/signin/tutorial_commands.hpp"
#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "context/signin/onboarding.hpp"
#include "context/signin/tutorial.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_projects.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

class StoredLists : public test::ProjectFixture {
 protected:
  StoredLists() {
    table.begin_module("tutorial");
    register_tutorial_commands(table);
  }
  std::string brand() { return current_brand_scope(*ws).value(); }
  template <class T>
  static std::string code_of(const core::Result<T, CommandError>& r) {
    return std::string(r ? std::string_view("ok") : ipc::ipc_error_code(r.error()));
  }
};

// Each write over a stored value that is not JSON, or JSON of another shape: the writes that answer
// report the workspace's data error (the tutorial page still shows, its visit unrecorded), those
// that answer nothing (remembering a decided key, counting a template's use) keep quiet, and the
// stored text is the same afterwards.
TEST_F(StoredLists, AWriteNeverWritesOverAStoredValueItCouldNotRead) {
  struct Case {
    const char* name;
    std::function<std::string()> key;
    std::function<std::string()> write;  // the code it answers, "" for a write that answers nothing
    const char* answers;
  };
  const std::vector<Case> cases = {
      {"a brand rule proposed", [this] { return rule_proposals_key(brand()); },
       [this] { return code_of(add_rule_proposal(*ws, brand(), "all", "کوتاه بنویس", "agent", "")); },
       "workspace.data"},
      {"a proposal taken away", [this] { return rule_proposals_key(brand()); },
       [this] { return code_of(remove_rule_proposal(*ws, brand(), "p1")); }, "workspace.data"},
      {"a decided proposal's key", [this] { return "brand_rule_seen:" + brand(); },
       [this] {
         remember_rule_seen(*ws, brand(), "k2");
         return std::string();
       },
       ""},
      {"a template's use counted", [this] { return "template_uses:" + brand(); },
       [this] {
         count_template_use(*ws, brand(), test::kTemplateId);
         return std::string();
       },
       ""},
      {"a library template recorded", [] { return std::string(kLibraryTemplatesKey); },
       [this] {
         auto cache = tmpl::open_template_cache(scope, *ws).value();
         const tmpl::Manifest m = tmpl::load_cached_template(cache, test::kTemplateId).value().value();
         return code_of(record_library_template(*ws, scope, test::kTemplateId, m));
       },
       "workspace.data"},
      {"a library template withdrawn", [] { return std::string(kLibraryTemplatesKey); },
       [this] { return code_of(withdraw_library_template(*ws, test::kTemplateId, {})); }, "workspace.data"},
      {"a curated file recorded", [this] { return curated_files_key(scope); },
       [this] { return code_of(record_curated_file(*ws, scope, "shop/sale.psd|10", CuratedFile{"review"})); },
       "workspace.data"},
      {"a tutorial lesson marked", [this] { return tutorial_progress_key(*ws); },
       [this] {
         return code_of(change_tutorial_progress(*ws, [](tutorial::Progress& p) { p.done.push_back("notices"); }));
       },
       "workspace.data"},
      {"the tutorial visited", [this] { return tutorial_progress_key(*ws); },
       [this] { return code(call("tutorial_view")); }, "ok"},
      {"the person's onboarding answer", [this] { return "onboarding:person:" + personal_scope_key(*ws).value(); },
       [this] { return code_of(apply_onboarding_answer(*ws, "role", std::string("social"))); },
       "workspace.data"},
      {"the brand's onboarding answer", [this] { return "onboarding:brand:" + brand(); },
       [this] { return code_of(apply_onboarding_answer(*ws, "audience", std::string("دانشجوها"))); },
       "workspace.data"},
  };
  for (const Case& k : cases)
    for (const char* stored : {R"("text")", R"({"a":)"}) {
      SCOPED_TRACE(std::string(k.name) + " over " + stored);
      const std::string key = k.key();
      ASSERT_TRUE(workspace::set_setting_text(*ws, key, stored).has_value());
      EXPECT_EQ(k.write(), k.answers);
      EXPECT_EQ(workspace::get_setting_text(*ws, key).value(), std::optional<std::string>(stored));
    }
}

}  // namespace
}  // namespace studio
