// The desktop template store client against the fake store: the media request and its tags, the
// catalogue and its rules, a template's detail and objects, and the download tickets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "core/runtime.hpp"
#include "core/try.hpp"
#include "hand_client.hpp"
#include "pelmora/template_store.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_template_store.hpp"

namespace {

using nlohmann::json;
using pelmora::ClientErrorKind;
using testing_support::CloudFault;
using testing_support::FakeCloud;
using testing_support::FakeTemplate;
using testing_support::FakeTemplateStore;

// Address of the catalogue itself. Canned answers, routes and faults are attached to it, and
// details and tickets hang below it.
constexpr const char* kBase = "/api/t/t1/media/v1/desktop-templates";
// Well formed as a digest, 64 hex digits in lower case, but made up. Use it where the form is
// checked and no object has to match.
const std::string kHex(64, 'a');

// Ties the client to a fake cloud on which the fake store answers by default. Tests that need a
// particular reply lay a canned answer, a route or a fault over the same path, so the client code
// under test is the same in both situations.
class TemplateStore : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.add_token("tok-1", "u1");
    client = pelmora_test::hand_client(runtime, cloud.origin(), "tok-1");
    client.user_id = "u1";
  }

  // A template whose two objects have the given sizes.
  FakeTemplate make(const std::string& id, std::size_t source = 40, std::size_t reference = 12) {
    FakeTemplate t;
    t.id = id;
    // The id is appended so that two templates never share an object or a digest. It also counts
    // towards the size: `make("a1", 30, 8)` gives 32 and 10 bytes.
    t.source = std::string(source, 'P') + id;
    t.reference = std::string(reference, 'R') + id;
    return t;
  }

  pelmora::ClientResult<pelmora::DesktopTemplateDetail> detail(const std::string& id) {
    // Returns early if the request itself fails. An answer with an error status still counts as an
    // answer, so its body goes on to the reader.
    auto answer = PELMORA_TRY(pelmora::media_request(client, pelmora::HttpRequest("GET", pelmora::templates_api_url(client, "/" + id))));
    return pelmora::read_template_detail(answer.body);
  }

  pelmora::ClientResult<pelmora::CatalogFetch> list(std::optional<std::string> tag = std::nullopt) {
    // No tag means an unconditional list; with a tag the store may reply that nothing has changed.
    return pelmora::list_desktop_templates(client, tag);
  }

  // The runtime comes first and the client last, so the client goes away before what it was built
  // on. The store takes the cloud in its constructor and has to follow it.
  core::Runtime runtime{core::RuntimeOptions{2, 4}};
  FakeCloud cloud;
  FakeTemplateStore store{cloud};
  pelmora::CloudClient client;
};

json item_json(int i) {
  // Varying just the id keeps the entries of a long list distinct, which matters because a
  // repeated id makes the whole catalogue invalid.
  return {{"template_id", "tpl-" + std::to_string(i)},
          {"title_fa", "قالب"},
          {"revision", 1},
          {"generation", 1},
          {"status", "ready"},
          {"manifest_sha256", kHex},
          {"updated", 1.5},
          {"formats", {"post", "story_9x16"}},
          {"source_bytes", 26}};
}

pelmora::DesktopTemplateItem good_item() {
  // Filled in by position, so the values follow the order of the fields in the struct. The last
  // one, 26, sits right at the lower limit: the case "source 25" below is refused.
  return {"a1", "قالب", 1, 1, "ready", kHex, 1700000000.5, {"post"}, 26};
}

TEST_F(TemplateStore, MediaRequestSendsOnlyTheBearerAndBrandAndKeepsAnyStatus) {
  // Set on purpose: other calls may pass this mark on, and the test shows that a media request
  // leaves it out.
  client.via = "assistant";
  cloud.answer("POST", "/api/t/t1/media/v1/desktop-templates/x", 418, R"({"code":"teapot"})");
  auto answer = pelmora::media_request(client, pelmora::HttpRequest("POST", pelmora::templates_api_url(client, "/x")));
  ASSERT_TRUE(answer);
  // A status without any special meaning to the client comes back as a result together with its
  // body. Turning statuses into errors is left to the callers.
  EXPECT_EQ(answer->status, 418);
  EXPECT_EQ(answer->body, R"({"code":"teapot"})");
  const auto j = cloud.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(j[0].header("X-Business-Id"), "b1");
  EXPECT_FALSE(j[0].header("X-Pelmora-Via"));
  EXPECT_FALSE(j[0].header("idempotency-key"));
}

TEST_F(TemplateStore, MediaRequestBodyCap) {
  // 1048576 is 1024 × 1024, the largest body taken, and the second size is one byte over.
  for (std::size_t size : {std::size_t{1048576}, std::size_t{1048577}}) {
    // With the length announced, an oversized body can be refused from the header; without it, the
    // bytes have to be counted as they arrive. The limit must hold both ways.
    for (bool announce : {true, false}) {
      CloudFault f;
      f.kind = CloudFault::Kind::Oversized;
      f.size = size;
      f.announce_length = announce;
      // Added afresh before each of the four requests, since size and announcement differ every
      // time.
      cloud.add_fault(kBase, f, 1);
      auto answer = pelmora::media_request(client, pelmora::HttpRequest("GET", pelmora::templates_api_url(client, "")));
      if (size == 1048576) {
        ASSERT_TRUE(answer) << announce;
        EXPECT_EQ(answer->body.size(), size);
      } else {
        EXPECT_EQ(answer.error(), ClientErrorKind::InvalidResponse) << announce;
      }
    }
  }
}

TEST_F(TemplateStore, EntityTagsReadAndSent) {
  store.add(make("a1"));
  // The tag of the answer, whatever the case of its header name, and only when it is acceptable.
  struct Read {
    std::string name, value;
    std::optional<std::string> kept;
  } reads[] = {
      {"ETag", "\"v1\"", "\"v1\""},
      {"etag", "W/\"x\"", "W/\"x\""},
      {"ETag", std::string(200, 't'), std::string(200, 't')},
      {"ETag", std::string(201, 't'), std::nullopt},
      {"ETag", "\"caf\xC3\xA9\"", std::nullopt},
  };
  // A tag is kept as it stands, weak mark and quotes included, up to 200 characters. One that is
  // longer or not plain ASCII is dropped while the catalogue is still accepted: the next list is
  // then simply unconditional.
  for (const auto& r : reads) {
    // The handler refers to `r`, so it is valid for this round of the loop only, and each round
    // lays a new one over it before listing again.
    cloud.route("GET", kBase, [&r](const httplib::Request&, httplib::Response& res, const std::smatch&) {
      res.set_content(json{{"items", json::array()}, {"catalog_version", "v"}}.dump(), "application/json");
      res.set_header(r.name.c_str(), r.value);
    });
    auto fetched = list();
    ASSERT_TRUE(fetched) << r.value;
    const auto* fresh = std::get_if<pelmora::FreshCatalog>(&*fetched);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->etag, r.kept) << r.value;
  }

  // A stored tag goes out only when it can be sent as it is.
  FakeCloud plain;
  // A second cloud, because the route laid over the list path above belongs to the first one. The
  // fixture's client is replaced to point here, and this cloud is local, so nothing may be
  // requested with it after the test body ends.
  plain.add_token("tok-1", "u1");
  FakeTemplateStore other(plain);
  other.add(make("a1"));
  client = pelmora_test::hand_client(runtime, plain.origin(), "tok-1");
  // The same limits as for reading: 200 characters go out and 201 do not. A tag with a line break
  // would start a header of its own in the request, so it must never be sent.
  struct Sent {
    std::string tag;
    bool sent;
  } sent[] = {{"\"v1\"", true}, {std::string(200, 'x'), true}, {std::string(201, 'x'), false},
              {"\"v1\"\r\nX-Evil: 1", false}, {"caf\xC3\xA9", false}};
  for (const auto& s : sent) {
    plain.clear_journal();
    auto fetched = list(s.tag);
    // A tag that cannot be sent does not make the list fail. The request goes out without the
    // condition and brings the full catalogue.
    ASSERT_TRUE(fetched);
    const auto j = plain.journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0].header("If-None-Match").has_value(), s.sent) << s.tag;
  }
}

TEST_F(TemplateStore, NotModifiedOnlyForAConditionalList) {
  store.add(make("a1"));
  auto first = list();
  ASSERT_TRUE(first);
  const auto& fresh = std::get<pelmora::FreshCatalog>(*first);
  ASSERT_EQ(fresh.catalog.items.size(), 1u);
  EXPECT_EQ(fresh.catalog.catalog_version, "v1");
  // The tag has quotes of its own, the version in the body has none. The tag is passed back below
  // exactly as received, so a mismatch here would make the next steps pointless.
  ASSERT_EQ(fresh.etag, "\"v1\"");
  auto again = list(fresh.etag);
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::holds_alternative<pelmora::CatalogNotModified>(*again));
  // An outdated tag gets the full catalogue again, which shows that the store compares tags and
  // does not react to the mere presence of one.
  auto stale = list(std::string("\"v0\""));
  ASSERT_TRUE(stale);
  EXPECT_TRUE(std::holds_alternative<pelmora::FreshCatalog>(*stale));
  // A 304 to a list without a tag is no answer to it.
  cloud.answer("GET", kBase, 304, "");
  // Nothing was held that could still be current, so there is no catalogue to hand out. It counts
  // as a failure of the service, not as CatalogNotModified.
  EXPECT_EQ(list().error(), ClientErrorKind::Unavailable);
}

TEST_F(TemplateStore, CatalogueAnswers) {
  // Builds a valid answer with ids tpl-0 up to tpl-(n-1). The variants below each change one
  // detail of it.
  const auto catalogue = [](int n, std::string version) {
    json items = json::array();
    for (int i = 0; i < n; ++i) items.push_back(item_json(i));
    return json{{"items", items}, {"catalog_version", version}};
  };
  json duplicate = catalogue(2, "v");
  duplicate["items"][1]["template_id"] = "tpl-0";
  json one_bad = catalogue(3, "v");
  // A single capital letter in the third entry's format. The two good entries are not rescued: the
  // catalogue is taken whole or not at all.
  one_bad["items"][2]["formats"] = json::array({"Post"});
  json negative = catalogue(1, "v");
  negative["items"][0]["revision"] = -1;
  json fraction = catalogue(1, "v");
  // Stays a fraction when written out, as 1.0, and a count must be an integer in the text. Reading
  // it leniently as 1 would let this case through.
  fraction["items"][0]["generation"] = 1.0;
  json unknown_member = catalogue(1, "v");
  // Extra members are tolerated at both levels, so the store can add to the catalogue without
  // breaking older clients. Tickets are stricter, as DownloadTickets shows.
  unknown_member["etag"] = "x";
  unknown_member["items"][0]["extra"] = {1, 2};
  // Body cases carry status 200 and fail as InvalidResponse by default; the others go by status.
  // 403 with this code and 404 both mean the template service is not available to the user, 401
  // that the session is over, and 500 a fault that may pass. The version must have 1 to 128
  // characters.
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::optional<std::size_t> items;  // none: refused
    ClientErrorKind kind = ClientErrorKind::InvalidResponse;
  } cases[] = {
      {"200 entries", 200, catalogue(200, "v").dump(), 200},
      {"201 entries", 200, catalogue(201, "v").dump(), std::nullopt},
      {"empty", 200, catalogue(0, "v").dump(), 0},
      {"version 128", 200, catalogue(1, std::string(128, 'v')).dump(), 1},
      {"version 129", 200, catalogue(1, std::string(129, 'v')).dump(), std::nullopt},
      {"version empty", 200, catalogue(1, "").dump(), std::nullopt},
      {"duplicate ids", 200, duplicate.dump(), std::nullopt},
      {"one bad entry", 200, one_bad.dump(), std::nullopt},
      {"unknown members skipped", 200, unknown_member.dump(), 1},
      {"array form", 200, R"([[], "v"])", 0},
      {"array form too short", 200, R"([[]])", std::nullopt},
      {"revision -1", 200, negative.dump(), std::nullopt},
      {"generation 1.0", 200, fraction.dump(), std::nullopt},
      {"not json", 200, "<html>", std::nullopt},
      {"scope denied", 403, R"({"code":"scope_denied"})", std::nullopt, ClientErrorKind::TemplateUnavailable},
      {"not found", 404, "", std::nullopt, ClientErrorKind::TemplateUnavailable},
      {"server error", 500, "", std::nullopt, ClientErrorKind::Unavailable},
      {"expired", 401, "", std::nullopt, ClientErrorKind::SessionExpired},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", kBase, c.status, c.body);
    auto fetched = list();
    if (c.items) {
      ASSERT_TRUE(fetched) << c.name;
      EXPECT_EQ(std::get<pelmora::FreshCatalog>(*fetched).catalog.items.size(), *c.items) << c.name;
    } else {
      ASSERT_FALSE(fetched) << c.name;
      EXPECT_EQ(fetched.error(), c.kind) << c.name;
    }
  }
}

TEST_F(TemplateStore, CatalogueItemRules) {
  using Item = pelmora::DesktopTemplateItem;
  // Most limits are tried on both sides. The title is counted in characters, not bytes: 200
  // Persian letters pass although they take 400 bytes in UTF-8. A title of nothing but blanks
  // fails, the wide U+3000 among them. The largest source, 157286400, is 150 × 1024 × 1024. A
  // "revoked" entry, allowed in the managed list, has no place here.
  struct Case {
    std::string name;
    std::function<void(Item&)> change;
    bool ok;
  } cases[] = {
      {"as is", [](Item&) {}, true},
      {"key of 100", [](Item& i) { i.template_id = std::string(100, 'k'); }, true},
      {"key of 101", [](Item& i) { i.template_id = std::string(101, 'k'); }, false},
      {"key starting with a dot", [](Item& i) { i.template_id = ".a"; }, false},
      {"key with a colon", [](Item& i) { i.template_id = "a:b"; }, false},
      {"title of spaces", [](Item& i) { i.title_fa = " \u3000\t"; }, false},
      {"title of 200 Persian letters", [](Item& i) { i.title_fa = ""; for (int n = 0; n < 200; ++n) i.title_fa += "ب"; }, true},
      {"title of 201 letters", [](Item& i) { i.title_fa = std::string(201, 't'); }, false},
      {"revision 0", [](Item& i) { i.revision = 0; }, false},
      {"revision 100", [](Item& i) { i.revision = 100; }, true},
      {"revision 101", [](Item& i) { i.revision = 101; }, false},
      {"generation 0", [](Item& i) { i.generation = 0; }, false},
      {"status revoked", [](Item& i) { i.status = "revoked"; }, false},
      {"digest in capitals", [](Item& i) { i.manifest_sha256 = std::string(64, 'A'); }, false},
      {"digest of 63", [](Item& i) { i.manifest_sha256 = std::string(63, 'a'); }, false},
      {"updated infinite", [](Item& i) { i.updated = std::numeric_limits<double>::infinity(); }, false},
      {"no formats", [](Item& i) { i.formats.clear(); }, false},
      {"16 formats", [](Item& i) { i.formats.assign(16, "post"); }, true},
      {"17 formats", [](Item& i) { i.formats.assign(17, "post"); }, false},
      {"format in capitals", [](Item& i) { i.formats = {"Post"}; }, false},
      {"format of 40", [](Item& i) { i.formats = {std::string(40, 'f')}; }, true},
      {"format of 41", [](Item& i) { i.formats = {std::string(41, 'f')}; }, false},
      {"source 25", [](Item& i) { i.source_bytes = 25; }, false},
      {"source 157286400", [](Item& i) { i.source_bytes = 157286400; }, true},
      {"source 157286401", [](Item& i) { i.source_bytes = 157286401; }, false},
  };
  for (const auto& c : cases) {
    // Starts from a good entry every time, so one case cannot spoil the next.
    Item item = good_item();
    c.change(item);
    EXPECT_EQ(pelmora::check_catalog_item(item), c.ok) << c.name;
  }
}

TEST_F(TemplateStore, DetailAndObjects) {
  // Two bytes come on top of each size for the id "a1", hence the 32 and 10 expected below.
  store.add(make("a1", 30, 8));
  auto d = detail("a1");
  ASSERT_TRUE(d) << pelmora::kind_text(d.error());
  EXPECT_TRUE(pelmora::check_template_detail(*d, "a1"));
  // The detail must be about the template that was asked for: the id inside the manifest is
  // compared with the argument.
  EXPECT_FALSE(pelmora::check_template_detail(*d, "a2"));
  auto objects = pelmora::read_template_objects(*d);
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->source_bytes, 32u);
  EXPECT_EQ(objects->reference_bytes, 10u);
  EXPECT_EQ(objects->source_sha256, FakeTemplateStore::sha256_hex(store.find("a1")->source));

  // The manifest is free JSON, so type and presence are checked member by member. 1500 passes
  // although the real object has 32 bytes: at this point only form and range count, not the object
  // itself. The reference may have up to 20971520 bytes, which is 20 × 1024 × 1024.
  struct Case {
    std::string name;
    std::function<void(pelmora::DesktopTemplateDetail&)> change;
    bool ok;
  } cases[] = {
      {"source bytes 1500", [](auto& x) { x.manifest["source"]["bytes"] = 1500; }, true},
      {"source bytes 1500.0", [](auto& x) { x.manifest["source"]["bytes"] = 1500.0; }, false},
      {"source bytes -1", [](auto& x) { x.manifest["source"]["bytes"] = -1; }, false},
      {"source bytes 25", [](auto& x) { x.manifest["source"]["bytes"] = 25; }, false},
      {"no reference render", [](auto& x) { x.manifest.erase("reference_render"); }, false},
      {"source digest in capitals", [](auto& x) { x.manifest["source"]["sha256"] = std::string(64, 'A'); }, false},
      {"reference 7", [](auto& x) { x.reference_bytes = 7; }, false},
      {"reference 20971520", [](auto& x) { x.reference_bytes = 20971520; }, true},
      {"reference 20971521", [](auto& x) { x.reference_bytes = 20971521; }, false},
      {"manifest null", [](auto& x) { x.manifest = nullptr; }, false},
  };
  for (const auto& c : cases) {
    auto copy = *d;
    c.change(copy);
    // Both functions must give the same verdict in each of these cases. A detail that passes its
    // check but has no readable objects would fail later, when tickets are requested.
    EXPECT_EQ(pelmora::read_template_objects(copy).has_value(), c.ok) << c.name;
    EXPECT_EQ(pelmora::check_template_detail(copy, "a1"), c.ok) << c.name;
  }
  auto zero = *d;
  // The objects are untouched here; the generation alone makes the detail invalid, since a
  // published template starts at 1.
  zero.generation = 0;
  EXPECT_FALSE(pelmora::check_template_detail(zero, "a1"));
  auto id_number = *d;
  // An id of the wrong type gives a plain false. The comparison must not throw on a number.
  id_number.manifest["template_id"] = 7;
  EXPECT_FALSE(pelmora::check_template_detail(id_number, "a1"));

  // In the array form the order is manifest, its digest, reference size, generation. A null
  // manifest gets past the reader and is caught afterwards by `read_template_objects`, as the case
  // "manifest null" shows. Leaving the member out, as in the next line, is refused at once.
  EXPECT_EQ(pelmora::read_template_detail(R"([null, ")" + kHex + R"(", 8, 1])")->generation, 1u);
  EXPECT_FALSE(pelmora::read_template_detail(R"({"manifest_sha256":"x","reference_bytes":8,"generation":1})"));
}

TEST_F(TemplateStore, ManifestText) {
  pelmora::DesktopTemplateDetail d;
  // Given out of order and with a letter beyond ASCII, to show that the text comes out sorted and
  // compact, with the letter kept as UTF-8 and just the line break escaped.
  d.manifest = json{{"b", 1}, {"a", {{"z", 1.5}, {"y", "\u00e9\n"}}}, {"c", -2}};
  EXPECT_EQ(*pelmora::manifest_json_text(d), "{\"a\":{\"y\":\"\u00e9\\n\",\"z\":1.5},\"b\":1,\"c\":-2}");
  // {"a":"…"} is the text and 8 bytes more.
  d.manifest = json{{"a", std::string(262136, 'x')}};
  // 262136 + 8 = 262144, or 256 × 1024, the longest text allowed. One letter more is refused, so
  // the limit applies to the finished JSON and not to the value inside it.
  EXPECT_EQ(pelmora::manifest_json_text(d)->size(), 262144u);
  d.manifest = json{{"a", std::string(262137, 'x')}};
  EXPECT_EQ(pelmora::manifest_json_text(d).error(), ClientErrorKind::InvalidResponse);
}

TEST_F(TemplateStore, DownloadTickets) {
  store.add(make("a1"));
  auto d = detail("a1");
  ASSERT_TRUE(d);
  // What the tickets are compared with comes from the detail read just before. Detail, objects,
  // tickets is the order the client depends on.
  auto objects = pelmora::read_template_objects(*d);
  ASSERT_TRUE(objects);
  auto tickets = pelmora::request_download_tickets(client, "a1", 1, *objects);
  ASSERT_TRUE(tickets) << pelmora::kind_text(tickets.error());
  EXPECT_EQ(tickets->generation, 1u);
  EXPECT_EQ(tickets->source.content_type, "image/vnd.adobe.photoshop");
  EXPECT_EQ(tickets->reference.content_type, "image/png");
  const auto j = cloud.journal();
  // The detail was requested first, so the ticket request is the last entry in the journal.
  EXPECT_EQ(j.back().path, std::string(kBase) + "/a1/download-tickets");
  // The request names just the generation. The objects passed in are not sent; they serve to check
  // the answer.
  EXPECT_EQ(j.back().body, R"({"expected_generation":1})");
  EXPECT_EQ(j.back().header("Content-Type"), "application/json");
  // The ticket's address serves the very object.
  httplib::Client http(cloud.origin());
  auto got = http.Get(tickets->source.url.path.c_str());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, store.find("a1")->source);

  // Refused before anything is sent.
  cloud.clear_journal();
  // Generations 0 and 1001 lie just outside the range 1 to 1000, and the slash in the id after
  // them would turn one path segment into two. All of them are stopped before an address is used.
  for (std::uint64_t g : {0u, 1001u})
    EXPECT_EQ(pelmora::request_download_tickets(client, "a1", g, *objects).error(), ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(pelmora::request_download_tickets(client, "a/1", 1, *objects).error(), ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(cloud.journal_size(), 0u);

  // The store's own answers.
  EXPECT_EQ(pelmora::request_download_tickets(client, "a1", 2, *objects).error(), ClientErrorKind::TemplateChanged);
  EXPECT_EQ(pelmora::request_download_tickets(client, "zz", 1, *objects).error(), ClientErrorKind::TemplateUnavailable);
  auto other = *objects;
  // One byte off is enough: the store's tickets are right for its object, but not for the one the
  // client means to fetch.
  other.source_bytes += 1;
  EXPECT_EQ(pelmora::request_download_tickets(client, "a1", 1, other).error(), ClientErrorKind::InvalidResponse);

  // Tickets of another generation, and a ticket with a member it does not know.
  const std::string path = std::string(kBase) + "/a1/download-tickets";
  // The generation is wrong here too, yet the error is InvalidResponse, because the empty tickets
  // cannot be read and that comes first.
  json answer = json::parse(R"({"generation":2,"files":{"source":{},"reference":{}}})");
  cloud.answer("POST", path, 200, answer.dump());
  EXPECT_EQ(pelmora::request_download_tickets(client, "a1", 1, *objects).error(), ClientErrorKind::InvalidResponse);
  const auto ticket = [&](const std::string& sha, std::uint64_t bytes, const std::string& mime) {
    return json{{"url", store.object_url(sha)}, {"method", "GET"}, {"headers", json::object()},
                {"expires_at", "soon"}, {"bytes", bytes}, {"sha256", sha}, {"mime", mime}};
  };
  // The same wrong generation with complete tickets. Now the answer can be read, and the client
  // can say that the template has changed.
  answer = {{"generation", 2},
            {"files",
             {{"source", ticket(objects->source_sha256, objects->source_bytes, "image/vnd.adobe.photoshop")},
              {"reference", ticket(objects->reference_sha256, objects->reference_bytes, "image/png")}}}};
  cloud.answer("POST", path, 200, answer.dump());
  EXPECT_EQ(pelmora::request_download_tickets(client, "a1", 1, *objects).error(), ClientErrorKind::TemplateChanged);
  // Put right again, so the extra member added next is the only thing left to object to. Without
  // this line the generation might be what gets refused.
  answer["generation"] = 1;
  answer["files"]["source"]["extra"] = 1;
  cloud.answer("POST", path, 200, answer.dump());
  EXPECT_EQ(pelmora::request_download_tickets(client, "a1", 1, *objects).error(), ClientErrorKind::InvalidResponse);
}

TEST_F(TemplateStore, DownloadTicketRules) {
  using Ticket = pelmora::RawTicket;
  // No headers are set, because a download ticket may not ask for any. Plain http passes since the
  // address is on the local machine.
  const auto good = [] {
    Ticket t;
    t.url = "http://127.0.0.1:9/objects/x";
    t.method = "GET";
    t.expires_at = "2030-01-01T00:00:00Z";
    t.bytes = 30;
    t.sha256 = kHex;
    t.mime = "image/png";
    return t;
  };
  // Elsewhere the address must be https, with a path beyond "/" and without fragment or user name.
  // The expiry needs 1 to 64 characters but is not parsed: 64 times 'e' passes. The method is
  // compared exactly, so "get" fails as "PUT" does.
  struct Case {
    std::string name;
    std::function<void(Ticket&)> change;
    bool ok;
  } cases[] = {
      {"as is", [](Ticket&) {}, true},
      {"method get", [](Ticket& t) { t.method = "get"; }, false},
      {"method PUT", [](Ticket& t) { t.method = "PUT"; }, false},
      {"a header", [](Ticket& t) { t.headers["x-a"] = "1"; }, false},
      {"other size", [](Ticket& t) { t.bytes = 31; }, false},
      {"other digest", [](Ticket& t) { t.sha256 = std::string(64, 'b'); }, false},
      {"other type", [](Ticket& t) { t.mime = "image/jpeg"; }, false},
      {"no expiry", [](Ticket& t) { t.expires_at.clear(); }, false},
      {"expiry of 64", [](Ticket& t) { t.expires_at = std::string(64, 'e'); }, true},
      {"expiry of 65", [](Ticket& t) { t.expires_at = std::string(65, 'e'); }, false},
      {"http elsewhere", [](Ticket& t) { t.url = "http://store.example.com/o/x"; }, false},
      {"https elsewhere", [](Ticket& t) { t.url = "https://store.example.com/o/x"; }, true},
      {"root path", [](Ticket& t) { t.url = "https://store.example.com/"; }, false},
      {"fragment", [](Ticket& t) { t.url = "https://store.example.com/o#x"; }, false},
      {"user name", [](Ticket& t) { t.url = "https://u@store.example.com/o"; }, false},
  };
  for (const auto& c : cases) {
    Ticket t = good();
    c.change(t);
    // The type, size and digest are those of `good`, so the unchanged ticket passes and each
    // refusal comes from the one change made to it.
    auto checked = pelmora::check_download_ticket(t, "image/png", 30, kHex);
    EXPECT_EQ(checked.has_value(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(checked.error(), ClientErrorKind::InvalidResponse) << c.name;
    }
  }
}

}  // namespace
