// Web reading and search through the commands: the brand's own site read into review rows and the
// ticked rows applied with brand_contact_apply, and web search with the person's key. The web is
// the fake web site, reached through a pinned network.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "commands/web/research_commands.hpp"
#include "commands/web/web_read_commands.hpp"
#include "commands/web/web_search_commands.hpp"
#include "context/brand/brand_book.hpp"
#include "context/brand/brand_identity.hpp"
#include "context/web/site_facts.hpp"
#include "context/web/web_services.hpp"
#include "testing/fake_web_site.hpp"
#include "testing/temp_dir.hpp"
#include "tests/support/brand_fixture.hpp"
#include "workspace/brand_book.hpp"

namespace studio {
namespace {

using nlohmann::json;

// Fixture whose table also holds the web search and research commands. It registers the same web
// and facts objects that make_site_reads receives, so brand_contact_apply can find by token what
// web_brand_facts read earlier.
class WebCommands : public test::BrandFixture {
 protected:
  WebCommands() {
    // begin_module goes before the registration it names, the same pairing that
    // register_all_commands makes.
    table.begin_module("web_search");
    register_web_search_commands(table);
    table.begin_module("research");
    register_research_commands(table);
    app.state().manage(web);
    app.state().manage(facts);
    app.state().manage(make_site_reads(facts, web));
  }

  // Keeps the reply's order and any repeats, so comparing the result with a vector checks the
  // order of the rows as well. The reply must hold "rows", because operator[] on a const json is
  // undefined for a missing key; callers assert that the command succeeded first.
  std::vector<std::string> row_ids(const json& reply) {
    std::vector<std::string> out;
    for (const auto& r : reply["rows"]) out.push_back(r["id"]);
    return out;
  }
  // The pointer leads into the given reply, so it is valid only while that reply lives. Null means
  // that no row has the id.
  const json* row(const json& reply, const std::string& id) {
    for (const auto& r : reply["rows"])
      if (r["id"] == id) return &r;
    return nullptr;
  }
  // Gives 0 both when the read fails and when no book is stored yet.
  std::int64_t revision() {
    auto r = workspace::read_brand_book(*ws, scope());
    return r && *r ? (*r)->revision : 0;
  }

  // The declaration order matters: the site needs the folder's path, and the pinned network needs
  // the site's pins and CA file. Members are built in this order, before the constructor body
  // registers web and facts.
  testing_support::TempDir site_dir;
  testing_support::FakeWebSite site{site_dir.path()};
  std::shared_ptr<WebServices> web =
      std::make_shared<WebServices>(core::pinned_network(site.pins(), site.ca_file().string()));
  std::shared_ptr<FactsStore> facts = std::make_shared<FactsStore>();
};

// Walks one read from refusal to stored book: signed out, signed in without the permission, then
// granted. The token of the successful read is afterwards used for three applies.
TEST_F(WebCommands, BrandFactsToTheBook) {
  EXPECT_EQ(code(call("web_brand_facts", {{"url", "brand.test"}})), "auth.brand_unavailable");
  sign_in(false);
  EXPECT_EQ(code(call("web_brand_facts", {{"url", "brand.test"}})), "brand_book.forbidden");
  EXPECT_TRUE(site.journal().empty()) << "the permission comes before any request";
  grant(true);

  // With ownSite set the site counts as the brand's own, which is why the request count for
  // robots.txt below stays 0.
  const auto answer = call("web_brand_facts", {{"url", "https://brand.test/"}, {"ownSite", true}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const json& reply = answer.value;
  EXPECT_EQ(reply["token"].get<std::string>().size(), 36u);
  EXPECT_EQ(reply["website"], "https://brand.test/");
  EXPECT_EQ(reply["logo"], "https://brand.test/logo.png");
  // rfind with position 0 can match only at the start of the text, so a result of 0 means that the
  // preview begins with this prefix.
  EXPECT_EQ(reply["logo_preview"].get<std::string>().rfind("data:image/png;base64,iVBOR", 0), 0u);
  EXPECT_EQ(reply["colors"], json::array({"#c03020"}));
  EXPECT_EQ(reply["skipped"], json::array());
  EXPECT_EQ(site.count("brand.test", "/robots.txt"), 0u);
  // The whole list is compared, so an extra, missing or moved row fails. Repeated facts are
  // numbered from 0 in their id, while a social row carries its network and handle instead.
  EXPECT_EQ(row_ids(reply), (std::vector<std::string>{"name", "description", "phone:0", "phone:1", "phone:2", "phone:3",
                                                      "email:0", "email:1", "email:2", "email:3", "address:0",
                                                      "address:1", "hours:0", "hours:1", "website",
                                                      "social:instagram:cafe.nemooneh", "social:telegram:cafe_nemooneh",
                                                      "logo", "colors"}));
  // Of the two addresses only the first comes ticked.
  EXPECT_EQ((*row(reply, "address:0"))["checked"], true);
  EXPECT_EQ((*row(reply, "address:1"))["checked"], false);
  // The shown text is a shortened form: the scheme is dropped and an ellipsis stands before the
  // file name, while reply["logo"] keeps the full address.
  EXPECT_EQ((*row(reply, "logo"))["shown"], "brand.test/\u2026/logo.png");
  EXPECT_EQ((*row(reply, "social:instagram:cafe.nemooneh"))["shown"], "@cafe.nemooneh");
  // A row with writes false can be selected but stores nothing; the last apply of this test
  // depends on that.
  EXPECT_EQ((*row(reply, "name"))["writes"], false);

  const std::string token = reply["token"];
  // Taken before the apply, so that the check below counts only the revisions this selection adds.
  const auto before = revision();
  const auto applied = call("brand_contact_apply", {{"token", token},
                                                    {"selection", {"name", "phone:0", "address:1", "address:0",
                                                                   "social:instagram:cafe.nemooneh", "logo", "colors"}}});
  ASSERT_TRUE(applied.ok) << applied.text;
  // Seven selected ids give five names: "name" writes nothing, and address:1 and address:0 share
  // the single address field. The names are those of the fields, so phone:0 is reported as
  // "phones".
  EXPECT_EQ(applied.value, json::array({"phones", "address", "socials", "logo", "colors"}));
  // One revision for the whole selection, one more for the empty palette the colours fill.
  EXPECT_EQ(revision(), before + 2);
  const auto book = brand_book_or_default(*ws, scope());
  EXPECT_EQ(book.visual.palette.size(), 1u);
  EXPECT_EQ(book.commerce.contact.phones, std::vector<std::string>{"02188776655"});
  // The selection lists address:1 before address:0, yet the value of address:0 is the one stored.
  EXPECT_EQ(book.commerce.contact.address, (*row(reply, "address:0"))["value"].get<std::string>());
  ASSERT_EQ(book.commerce.contact.socials.size(), 1u);
  EXPECT_EQ(book.commerce.contact.socials[0].handle, "cafe.nemooneh");
  EXPECT_TRUE(identity_logo_exists(*ws, scope()));
  EXPECT_EQ(identity_colors(*ws, scope()), std::vector<std::string>{"#c03020"});

  // The refusal is about the unknown row id, not the token: a token stays usable after an apply,
  // as the next call shows.
  EXPECT_EQ(code(call("brand_contact_apply", {{"token", token}, {"selection", {"nope"}}})), "assistant.plan_invalid");
  // A selection that writes nothing stores no revision.
  const auto again = revision();
  ASSERT_TRUE(call("brand_contact_apply", {{"token", token}, {"selection", {"name"}}}).ok);
  EXPECT_EQ(revision(), again);
}

// Covers two rules: a site is recognised as the brand's own without the ownSite flag, and old
// facts are dropped as new ones arrive.
TEST_F(WebCommands, OwnSiteFromTheBookAndTheFactsStoreLimit) {
  sign_in();
  // The book's website makes the site the brand's own: robots.txt (which refuses all) is not read.
  auto book = brand_book_or_default(*ws, scope());
  // Differs from the typed "brand.test" by scheme, letter case and a leading www, none of which
  // may stop the two from matching.
  book.commerce.contact.website = "https://WWW.Brand.test";
  ASSERT_TRUE(commit_brand_book(*ws, scope(), book, revision()));
  const auto first = call("web_brand_facts", {{"url", "brand.test"}});
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(site.count("brand.test", "/robots.txt"), 0u);
  EXPECT_TRUE(first.value["skipped"].empty());
  const std::string first_token = first.value["token"];
  // Five more reads make six in all, and the first token no longer answers. The store therefore
  // keeps at most five results here, and a dropped one gives web.no_facts.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(call("web_brand_facts", {{"url", "brand.test"}}).ok);
  EXPECT_EQ(code(call("brand_contact_apply", {{"token", first_token}, {"selection", {"name"}}})), "web.no_facts");
}

TEST(SiteHost, DropsEveryLeadingWwwInTimeProportionalToTheName) {
  // Both www labels go whatever their case, the rest is lowercased and the path is cut. The
  // fallback "?" makes an address without a host fail as a plain text difference.
  EXPECT_EQ(studio::site_host("WWW.www.Brand.test/shop").value_or("?"), "brand.test");
  EXPECT_EQ(studio::site_host("https://wwwx.brand.test").value_or("?"), "wwwx.brand.test");
  // Builds 4,000,000 characters of prefix. Erasing one label at a time from the front would move
  // about 2 MB on average a million times, far beyond the five seconds allowed below.
  std::string typed;
  for (int i = 0; i < 1'000'000; ++i) typed += "www.";
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(studio::site_host(typed + "brand.test").value_or("?"), "brand.test");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST_F(WebCommands, LogoFailuresDoNotFailTheCommand) {
  sign_in();
  // Replaces only the logo; the page that names it is still served, so the facts can still be
  // read.
  site.set_page("brand.test", "/logo.png", 404, "text/html", "gone");
  const auto answer = call("web_brand_facts", {{"url", "https://brand.test/"}, {"ownSite", true}});
  ASSERT_TRUE(answer.ok) << answer.text;
  // A logo that cannot be fetched leaves a null preview, and the colours are still reported.
  EXPECT_TRUE(answer.value["logo_preview"].is_null());
  EXPECT_EQ(answer.value["colors"], json::array({"#c03020"}));
  const auto applied =
      call("brand_contact_apply", {{"token", answer.value["token"]}, {"selection", {"logo"}}});
  // The failure comes back as an entry of the normal reply, not as an error code.
  EXPECT_EQ(applied.value, json::array({"logo_failed"}));
  // An SVG logo served with a charset parameter is previewed.
  site.set_page("brand.test", "/svg", 200, "text/html",
                "<title>Svg</title><script type=\"application/ld+json\">{\"@type\":\"Organization\",\"logo\":\"/logo.svg\"}</script>");
  const auto svg = call("web_brand_facts", {{"url", "https://brand.test/svg"}, {"ownSite", true}});
  ASSERT_TRUE(svg.ok) << svg.text;
  EXPECT_TRUE(svg.value["logo_preview"].is_string());
}

TEST_F(WebCommands, SearchKeyAndSearch) {
  // One service with no saved key. The same value is expected again after the key is cleared.
  const json none = json::array({{{"id", "brave"}, {"name", "Brave Search"}, {"saved", false}}});
  EXPECT_EQ(call("web_search_status").value, none);
  // The service id is case-sensitive, and an unknown service gives the same code as a malformed
  // key.
  EXPECT_EQ(code(call("web_search_key_set", {{"serviceId", "Brave"}, {"key", "k"}})), "model.key_invalid");
  EXPECT_EQ(code(call("web_search_key_set", {{"serviceId", "brave"}, {"key", "a b"}})), "model.key_invalid");
  // A key of 513 characters is already too long; the call above shows that a space inside a key is
  // refused too.
  EXPECT_EQ(code(call("web_search_key_set", {{"serviceId", "brave"}, {"key", std::string(513, 'k')}})),
            "model.key_invalid");
  // Spaces around the key are trimmed rather than refused, so the store below holds "good-key".
  const auto saved = call("web_search_key_set", {{"serviceId", "brave"}, {"key", "  good-key  "}});
  ASSERT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.value[0]["saved"], true);
  EXPECT_EQ(store->get(secret_store::search_secret_key("brave"))->value_or(""), "good-key");

  // Saving a key worked without signing in, but searching needs a brand.
  EXPECT_EQ(code(call("web_search", {{"query", "x"}})), "auth.brand_unavailable");
  sign_in();
  // One character is too short for a query. The next query, with two spaces between its words, is
  // accepted.
  EXPECT_EQ(code(call("web_search", {{"query", "x"}})), "web.search_query_invalid");
  const auto found = call("web_search", {{"query", "کافه  تهران"}});
  ASSERT_TRUE(found.ok) << found.text;
  EXPECT_EQ(found.value.size(), 8u);
  EXPECT_EQ(found.value[0]["url"], "https://brand.test/r1");

  // Clearing is repeatable: the second call finds no key and gives the same reply.
  EXPECT_EQ(call("web_search_key_clear", {{"serviceId", "brave"}}).value, none);
  EXPECT_EQ(call("web_search_key_clear", {{"serviceId", "brave"}}).value, none);
  // The query is valid and the person is signed in, so the cleared key is the only reason left for
  // the refusal.
  EXPECT_EQ(code(call("web_search", {{"query", "کافه تهران"}})), "web.search_no_key");
}

TEST_F(WebCommands, ResearchReadsAChannelAndAPage) {
  EXPECT_EQ(code(call("research_public", {{"network", "telegram"}, {"who", "cafe_channel"}})), "auth.brand_unavailable");
  sign_in();
  EXPECT_EQ(code(call("research_public", {{"network", "instagram"}, {"who", "cafe"}})), "social.login_required");
  EXPECT_EQ(code(call("research_public", {{"network", "telegram"}, {"who", "no"}})), "social.target_invalid");
  // A leading @ is accepted in the channel's name.
  const auto channel = call("research_public", {{"network", "telegram"}, {"who", "@cafe_channel"}});
  ASSERT_TRUE(channel.ok) << channel.text;
  EXPECT_EQ(channel.value["network"], "telegram");
  EXPECT_EQ(channel.value["posts"].size(), 15u);
  const auto page = call("research_read_page", {{"url", "brand.test/contact"}});
  ASSERT_TRUE(page.ok) << page.text;
  // Compares the raw text because the order of members counts here: a parsed json object sorts its
  // keys and would put title before url. It also shows that an address typed without a scheme is
  // read over https.
  EXPECT_EQ(page.text.rfind(R"({"url":"https://brand.test/contact","title":)", 0), 0u) << page.text;
  EXPECT_EQ(code(call("research_read_page", {{"url", "https://files.test/status/404"}})), "web.not_found");
  // An address in a private network range is refused as blocked, a different code from the missing
  // page above.
  EXPECT_EQ(code(call("research_read_page", {{"url", "http://192.168.1.1/"}})), "web.blocked");
}

TEST(TestNetworkFile, ReadsHostsAndTrustRoot) {
  testing_support::TempDir dir;
  const auto file = dir.path() / "net.json";
  {
    // The inner scope closes the stream, so the text is on disk before the file is loaded.
    std::ofstream out(file);
    out << R"({"hosts":{"brand.test":4431},"ca_file":"/tmp/ca.pem"})";
  }
  auto net = load_test_network(file);
  ASSERT_TRUE(net) << net.error();
  EXPECT_TRUE((*net)->is_pinned("brand.test"));
  EXPECT_EQ((*net)->ca_file(), "/tmp/ca.pem");
  {
    std::ofstream out(file);
    out << R"({"hosts":{},"ca_file":"/tmp/ca.pem","proxy":"x"})";
  }
  // The unknown member "proxy" is the cause, not the empty hosts: the same text without it loads
  // further down. One unknown member refuses the whole file.
  EXPECT_FALSE(load_test_network(file));
  // Without the automation switch the file is never read.
  setenv("PELMORA_TEST_NETWORK", file.c_str(), 1);
  EXPECT_EQ(network_for_run(false), core::Network::system());
  if (!test_network_built()) {
    // A build not made for tests: the switch and the variable together change nothing.
    std::ofstream(file) << R"({"hosts":{"brand.test":4431},"ca_file":"/tmp/ca.pem"})";
    // The file was just made valid again, so the refusal can come only from the build.
    EXPECT_EQ(network_for_run(true), core::Network::system());
    EXPECT_EQ(test_network_trust_root(true), std::filesystem::path());
    unsetenv("PELMORA_TEST_NETWORK");
    return;
  }
  // The updater's trust root comes from the same file, under the same switch.
  EXPECT_EQ(test_network_trust_root(true), std::filesystem::path()) << "a file that does not read names none";
  {
    std::ofstream out(file);
    out << R"({"hosts":{},"ca_file":"/tmp/ca.pem"})";
  }
  // The file now reads, and an empty hosts object does not stop it from naming a trust root.
  EXPECT_EQ(test_network_trust_root(true), std::filesystem::path("/tmp/ca.pem"));
  EXPECT_EQ(test_network_trust_root(false), std::filesystem::path());
  // The environment belongs to the whole process, so a variable left set would reach tests that
  // run later.
  unsetenv("PELMORA_TEST_NETWORK");
  // The switch alone is not enough: without the variable there is no file to name a root.
  EXPECT_EQ(test_network_trust_root(true), std::filesystem::path());
}

}  // namespace
}  // namespace studio
