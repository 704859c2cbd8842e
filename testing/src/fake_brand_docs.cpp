/*
 * Serves two revisioned documents per tenant and business over a FakeCloud, along with profile and
 * plan replies set by the test. A PUT must name the revision it is based on and gets a 409
 * otherwise, so a test can act out two writers. Route handlers and public methods meet in the same
 * maps under mutex_: a test sets content, conflicts or one-shot replies, the handlers use them up,
 * and get() and puts() show the outcome. The handlers hold this, so the object has to stay in
 * place while the cloud may call them.
 */
#include "testing/fake_brand_docs.hpp"

namespace testing_support {
namespace {

using nlohmann::json;

void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

FakeBrandDocs::FakeBrandDocs(FakeCloud& cloud) : cloud_(cloud) {
  // The path pattern lets only two names through, so whatever is not "brand-book" is "fix-memory".
  const auto doc_of = [](const std::smatch& m) { return m[2] == "brand-book" ? BrandDoc::Book : BrandDoc::FixMemory; };
  const std::string path = "/api/t/([^/]+)/workspace/v1/studio/(brand-book|fix-memory)";

  cloud_.route("GET", path, [this, doc_of](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
    const BrandDoc doc = doc_of(m);
    const std::string tenant = m[1], business = req.get_header_value("X-Business-Id");
    std::lock_guard lock(mutex_);
    Kind& k = kind(doc);
    // Used up by the next GET of this document, whichever tenant asks; the slot is not read.
    if (k.get_answer) {
      answer(res, 200, *k.get_answer);
      k.get_answer.reset();
      return;
    }
    const Slot& slot = k.slots[{tenant, business}];
    answer(res, 200, {{"revision", slot.revision}, {doc == BrandDoc::Book ? "book" : "memory", slot.value},
                      {"tenant_id", tenant}, {"business_id", business}});
  });

  cloud_.route("PUT", path, [this, doc_of](const httplib::Request& req, httplib::Response& res, const std::smatch& m) {
    const BrandDoc doc = doc_of(m);
    const std::string tenant = m[1], business = req.get_header_value("X-Business-Id");
    const std::string conflict = doc == BrandDoc::Book ? "brand_book_conflict" : "fix_memory_conflict";
    // With exceptions off, a broken body parses to a discarded value, which is not an object and
    // so ends in the 409 below.
    const json body = json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex_);
    Kind& k = kind(doc);
    // Counted before the check, so refused PUTs show in puts() too.
    ++k.puts;
    Slot& slot = k.slots[{tenant, business}];
    const json* expected = body.is_object() && body.contains("expected_revision") ? &body["expected_revision"] : nullptr;
    // With the slot at revision 3, an expected_revision of 3 is stored and moves it to 4; a second
    // PUT with 3 gets the 409. After force_conflicts(doc, 2), two PUTs fail even with the right
    // revision and the third is judged on it.
    if (k.conflicts > 0 || expected == nullptr || !expected->is_number_unsigned() ||
        expected->get<std::uint64_t>() != slot.revision) {
      if (k.conflicts > 0) --k.conflicts;
      return answer(res, 409, {{"code", conflict}});
    }
    slot.value = body.value(doc == BrandDoc::Book ? "book" : "memory", json());
    ++slot.revision;
    // Replaces only the reply: the value is stored and the revision raised by now. A PUT that ends
    // in 409 leaves it waiting.
    if (k.put_answer) {
      answer(res, 200, *k.put_answer);
      k.put_answer.reset();
      return;
    }
    answer(res, 200, {{"revision", slot.revision}, {"tenant_id", tenant}, {"business_id", business}});
  });

  cloud_.route("GET", "/api/t/([^/]+)/workspace/v1/profile",
               [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
                 std::lock_guard lock(mutex_);
                 const auto it = profiles_.find(m[1]);
                 if (it == profiles_.end()) return answer(res, 404, {{"code", "not_found"}});
                 answer(res, 200, it->second);
               });

  const auto plan = [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
    std::lock_guard lock(mutex_);
    // Looked up by the exact request path, ids included, so a test must set each concrete path it
    // will ask for.
    const auto it = plan_answers_.find(req.path);
    if (it == plan_answers_.end()) return answer(res, 404, {{"code", "not_found"}});
    answer(res, 200, it->second);
  };
  cloud_.route("GET", "/api/t/[^/]+/brands/[^/]+/(addons|allowances)", plan);
  cloud_.route("GET", "/api/t/[^/]+/businesses/[^/]+/storage", plan);
  cloud_.route("GET", "/api/me/renewals", plan);
  cloud_.route("PUT", "/api/t/[^/]+/brands/[^/]+/(subscription|addons/[^/]+)/auto-renew", plan);
}

std::pair<std::uint64_t, json> FakeBrandDocs::get(BrandDoc doc, const std::string& tenant,
                                                  const std::string& business) const {
  std::lock_guard lock(mutex_);
  const auto& slots = kind(doc).slots;
  // find instead of [], so that asking for an unknown document leaves no slot behind.
  const auto it = slots.find({tenant, business});
  if (it == slots.end()) return {0, json()};
  return {it->second.revision, it->second.value};
}

void FakeBrandDocs::set(BrandDoc doc, const std::string& tenant, const std::string& business, std::uint64_t revision,
                        json value) {
  std::lock_guard lock(mutex_);
  kind(doc).slots[{tenant, business}] = Slot{revision, std::move(value)};
}

void FakeBrandDocs::force_conflicts(BrandDoc doc, int n) {
  std::lock_guard lock(mutex_);
  kind(doc).conflicts = n;
}

void FakeBrandDocs::set_get_answer(BrandDoc doc, std::optional<json> answer) {
  std::lock_guard lock(mutex_);
  kind(doc).get_answer = std::move(answer);
}

void FakeBrandDocs::set_put_answer(BrandDoc doc, std::optional<json> answer) {
  std::lock_guard lock(mutex_);
  kind(doc).put_answer = std::move(answer);
}

int FakeBrandDocs::puts(BrandDoc doc) const {
  std::lock_guard lock(mutex_);
  return kind(doc).puts;
}

void FakeBrandDocs::set_profile_answer(const std::string& tenant, json answer) {
  std::lock_guard lock(mutex_);
  profiles_[tenant] = std::move(answer);
}

void FakeBrandDocs::set_plan_answer(const std::string& path, json answer) {
  std::lock_guard lock(mutex_);
  plan_answers_[path] = std::move(answer);
}

}  // namespace testing_support
