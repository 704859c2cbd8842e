// Publishing into the template store: upload tickets and their checks, uploads to the object store
// (on the wire and against the fake store), the managed list and the receipts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "core/runtime.hpp"
#include "core/text.hpp"
#include "hand_client.hpp"
#include "pelmora/template_publish.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_template_store.hpp"
#include "testing/temp_dir.hpp"

namespace {

using nlohmann::json;
using pelmora::ClientErrorKind;
using pelmora::TicketUploadError;
using testing_support::FakeCloud;
using testing_support::FakeTemplateStore;
using testing_support::RawCapture;
using testing_support::TempDir;

// Path under which the fake cloud sees the client's template requests. The journal comparisons and
// the canned answers below both build on it, so it has to agree with the address the hand-made
// client produces for its tenant.
constexpr const char* kBase = "/api/t/t1/media/v1/desktop-templates";

// Shared ground for the publishing tests: a fake cloud with the template store on top, a client
// signed in to it, two local files, and the digests, sizes and manifest that describe those files.
// A test that wants a mismatch alters a copy of one of these, so the rest still agree.
class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.add_token("tok-1", "u1");
    client = pelmora_test::hand_client(runtime, cloud.origin(), "tok-1");
    client.user_id = "u1";
    // The lengths 300 and 50 and the fill letters come back in the digests, the manifest and the
    // expected request body. Change them together, or the tickets no longer match the files.
    source = dir.write("source.psd", std::string(300, 'S'));
    reference = dir.write("reference.png", std::string(50, 'R'));
    objects = {core::sha256_hex(std::string(300, 'S')), core::sha256_hex(std::string(50, 'R')), 300, 50};
    // The manifest names the size of the source but not that of the reference render. The latter
    // travels beside it as `reference_bytes`, as the expected body in PublishesThroughTheStore
    // shows.
    manifest = {{"template_id", "brand-card"},
                {"revision", 2},
                {"title_fa", "کارت"},
                {"source", {{"bytes", 300}, {"sha256", objects.source_sha256}}},
                {"reference_render", {{"sha256", objects.reference_sha256}}}};
  }

  // A checked ticket for `bytes` that points at `origin`.
  pelmora::UploadTicket ticket_for(const std::string& origin, const std::string& bytes) {
    // Fills in an answer as the store would give it and passes it through the real check, so the
    // upload tests work with the same kind of ticket as the client. The result is dereferenced
    // untested: `origin` must be one the address rules accept, such as https or plain http on
    // 127.0.0.1.
    pelmora::RawTicket raw;
    raw.url = origin + "/objects/" + core::sha256_hex(bytes);
    raw.method = "PUT";
    // Any short text will do here: the expiry is not parsed as a date, it just may not be empty.
    raw.expires_at = "soon";
    raw.bytes = bytes.size();
    raw.sha256 = core::sha256_hex(bytes);
    raw.mime = "image/png";
    // These four names, in lower case and with string values, are what the check demands. The
    // length and the checksum are derived from `bytes`, so they cannot drift from the size and
    // digest set above.
    raw.headers = {{"content-type", "image/png"},
                   {"content-length", std::to_string(bytes.size())},
                   {"if-none-match", "*"},
                   {"x-amz-checksum-sha256", pelmora::sha256_base64(raw.sha256)}};
    return *pelmora::check_upload_ticket(raw, bytes.size(), raw.sha256, "image/png");
  }

  // Declaration order matters. The client is built on the runtime and the store on the cloud, so
  // each is declared after what it uses and is destroyed before it.
  core::Runtime runtime{core::RuntimeOptions{2, 4}};
  FakeCloud cloud;
  FakeTemplateStore store{cloud};
  pelmora::CloudClient client;
  TempDir dir;
  std::filesystem::path source, reference;
  pelmora::TemplateObjects objects;
  json manifest;
};

TEST_F(Publish, ChecksumIsTheBase64OfTheDigestBytes) {
  // The input is the digest as 64 hex digits, but what gets encoded is the 32 bytes they stand
  // for. Encoding the hex text itself would give 88 characters instead of 44.
  EXPECT_EQ(pelmora::sha256_base64(core::sha256_hex("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  for (int i = 0; i < 50; ++i) {
    const std::string b64 = pelmora::sha256_base64(core::sha256_hex(std::to_string(i)));
    // 32 bytes are ten groups of three and two bytes over: 40 characters, then three more and a
    // single '='. Hence the length of 44, the '=' at the end and none at index 42.
    EXPECT_EQ(b64.size(), 44u);
    EXPECT_EQ(b64.back(), '=');
    EXPECT_NE(b64[42], '=');
  }
  // Capital hex digits are not accepted as a digest. The refusal shows as an empty string rather
  // than an error, so a caller has to look for it.
  EXPECT_EQ(pelmora::sha256_base64(std::string(64, 'A')), "");
}

TEST_F(Publish, UploadTicketRules) {
  using Ticket = pelmora::RawTicket;
  const std::string digest = objects.reference_sha256;
  // A ticket that passes, made anew for each case. Its size, digest and type must equal the
  // arguments given to the check in the loop below, or the case "as is" fails.
  const auto good = [&] {
    Ticket t;
    t.url = "https://store.example.com/bucket/" + digest;
    t.method = "PUT";
    t.expires_at = "2030-01-01T00:00:00Z";
    t.bytes = 50;
    t.sha256 = digest;
    t.mime = "image/png";
    t.headers = {{"content-type", "image/png"},
                 {"content-length", "50"},
                 {"if-none-match", "*"},
                 {"x-amz-checksum-sha256", pelmora::sha256_base64(digest)}};
    return t;
  };
  // Each case spoils one thing in a good ticket, so a refusal can be traced to it. The two
  // renaming cases put in the capitalised name and take out the lower-case one: the count stays at
  // four and the spelling alone is at fault. The length must be the string "50"; the number 50 is
  // refused.
  struct Case {
    std::string name;
    std::function<void(Ticket&)> change;
    bool ok;
  } cases[] = {
      {"as is", [](Ticket&) {}, true},
      {"a fifth header", [](Ticket& t) { t.headers["x-extra"] = "1"; }, false},
      {"one missing", [](Ticket& t) { t.headers.erase("if-none-match"); }, false},
      {"Content-Type", [](Ticket& t) { t.headers["Content-Type"] = t.headers["content-type"]; t.headers.erase("content-type"); }, false},
      {"If-None-Match", [](Ticket& t) { t.headers["If-None-Match"] = "*"; t.headers.erase("if-none-match"); }, false},
      {"if-none-match not *", [](Ticket& t) { t.headers["if-none-match"] = "\"x\""; }, false},
      {"content-length a number", [](Ticket& t) { t.headers["content-length"] = 50; }, false},
      {"content-length other", [](Ticket& t) { t.headers["content-length"] = "51"; }, false},
      {"checksum of another digest", [](Ticket& t) { t.headers["x-amz-checksum-sha256"] = pelmora::sha256_base64(std::string(64, 'b')); }, false},
      {"content-type other", [](Ticket& t) { t.headers["content-type"] = "image/jpeg"; }, false},
      {"method POST", [](Ticket& t) { t.method = "POST"; }, false},
      {"method put", [](Ticket& t) { t.method = "put"; }, false},
      {"no expiry", [](Ticket& t) { t.expires_at.clear(); }, false},
      {"other size", [](Ticket& t) { t.bytes = 49; }, false},
      {"other digest", [](Ticket& t) { t.sha256 = std::string(64, 'c'); }, false},
      {"other mime", [](Ticket& t) { t.mime = "image/jpeg"; }, false},
      {"plain http elsewhere", [](Ticket& t) { t.url = "http://store.example.com/b/o"; }, false},
  };
  for (const auto& c : cases) {
    Ticket t = good();
    c.change(t);
    auto checked = pelmora::check_upload_ticket(t, 50, digest, "image/png");
    // Has to stop the test on a mismatch, because the lines after it read either the error or the
    // headers, depending on the outcome.
    ASSERT_EQ(checked.has_value(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(checked.error(), ClientErrorKind::InvalidResponse) << c.name;
      continue;
    }
    // Comparing vectors also fixes the order, which is the order the headers later have on the
    // wire. The length is still among them at this stage; `upload_header_pairs` takes it out.
    const std::vector<std::pair<std::string, std::string>> want{
        {"content-type", "image/png"}, {"content-length", "50"}, {"if-none-match", "*"},
        {"x-amz-checksum-sha256", pelmora::sha256_base64(digest)}};
    EXPECT_EQ(checked->headers, want);
  }
  // Upload tickets are strict records too: a member the ticket does not know refuses the answer.
  EXPECT_FALSE(pjson::from_text<pelmora::Raw>(
      R"({"files":{"source":{"url":"u","method":"PUT","headers":{},"expires_at":"e","bytes":1,"sha256":"s","mime":"m","x":1},)"
      R"("reference":{"url":"u","method":"PUT","headers":{},"expires_at":"e","bytes":1,"sha256":"s","mime":"m"}}})",
      pjson::Mode::Bytes));
}

// Turns the prepared headers into the pairs to be sent, keeping their order. Two kinds fall away:
// `content-length`, since the body brings its own and the request would otherwise carry it twice,
// and a header whose value is absent.
TEST_F(Publish, UploadHeaderPairs) {
  using P = pelmora::PreparedHeader;
  const std::vector<P> with{{"content-type", "image/png"}, {"content-length", "5"}, {"if-none-match", "*"}, {"x-amz-checksum-sha256", "c="}};
  const std::vector<std::pair<std::string, std::string>> want_with{
      {"content-type", "image/png"}, {"if-none-match", "*"}, {"x-amz-checksum-sha256", "c="}};
  EXPECT_EQ(pelmora::upload_header_pairs(with), want_with);
  // With no value for `if-none-match` the header is left out altogether, not sent empty. Four
  // prepared headers thus become two pairs.
  const std::vector<P> without{{"content-type", "image/png"}, {"content-length", "5"}, {"if-none-match", std::nullopt}, {"x-amz-checksum-sha256", "c="}};
  const std::vector<std::pair<std::string, std::string>> want_without{{"content-type", "image/png"}, {"x-amz-checksum-sha256", "c="}};
  EXPECT_EQ(pelmora::upload_header_pairs(without), want_without);
  // Only the name written exactly so is the body's own.
  EXPECT_EQ(pelmora::upload_header_pairs({{"Content-Length", "5"}}).size(), 1u);
}

TEST_F(Publish, PublishesThroughTheStore) {
  // Empties the journal so that entry 0 below is the ticket request.
  cloud.clear_journal();
  // Generation 0 says that nothing has been published under this id yet. The publication further
  // down makes it 1, after which 0 is out of date.
  auto tickets = pelmora::request_upload_tickets(client, manifest, objects, 0);
  ASSERT_TRUE(tickets) << pelmora::kind_text(tickets.error());
  const auto j = cloud.journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0].path, std::string(kBase) + "/upload-tickets");
  // The whole body is compared as text: no blanks, keys sorted at each level, the Persian title as
  // plain UTF-8. `reference_bytes` stands next to the manifest, not inside it.
  EXPECT_EQ(j[0].body, R"({"expected_generation":0,"manifest":{"reference_render":{"sha256":")" + objects.reference_sha256 +
                           R"("},"revision":2,"source":{"bytes":300,"sha256":")" + objects.source_sha256 +
                           R"("},"template_id":"brand-card","title_fa":"کارت"},"reference_bytes":50})");
  EXPECT_FALSE(j[0].header("X-Pelmora-Via"));

  ASSERT_TRUE(pelmora::upload_to_ticket(runtime, source, tickets->source));
  ASSERT_TRUE(pelmora::upload_to_ticket(runtime, reference, tickets->reference));
  EXPECT_EQ(store.object(objects.source_sha256), std::string(300, 'S'));
  EXPECT_EQ(store.object(objects.reference_sha256), std::string(50, 'R'));
  // Sending the same object again: the store holds it (412), which counts as done.
  ASSERT_TRUE(pelmora::upload_to_ticket(runtime, source, tickets->source));
  // Three uploads, the last a repeat of the first. The client reports success for both, so the
  // difference between 200 and 412 can be seen only in the store's own record.
  const auto puts = store.puts();
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[0].status, 200);
  EXPECT_EQ(puts[2].status, 412);

  // The publication and its receipt, then the managed list.
  auto published = cloud.journal().size();
  httplib::Client http(cloud.origin());
  // Posted with a bare HTTP client, which skips the checks in `publish_template`. That is why a
  // short operation id like "tpl-1" can be used; the client's own call refuses "tpl-abc".
  auto res = http.Post((std::string(kBase) + "/publish").c_str(), {{"Authorization", "Bearer tok-1"}},
                       json{{"operation_id", "tpl-1"}, {"manifest", manifest}, {"reference_bytes", 50}, {"expected_generation", 0}}.dump(),
                       "application/json");
  ASSERT_TRUE(res);
  EXPECT_GT(cloud.journal().size(), published);
  // The reader is told which template and status to expect, and a receipt that names others is
  // refused. The generation has gone from 0 to 1.
  auto receipt = pelmora::read_template_receipt(res->body, "brand-card", "ready");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->generation, 1u);
  auto managed = pelmora::fetch_managed_templates(client);
  ASSERT_TRUE(managed);
  ASSERT_EQ(managed->items.size(), 1u);
  EXPECT_EQ(managed->items[0].template_id, "brand-card");
  EXPECT_EQ(managed->items[0].revision, 2u);
  EXPECT_TRUE(managed->storage_configured);

  // The next publication must name generation 1.
  EXPECT_EQ(pelmora::request_upload_tickets(client, manifest, objects, 0).error(), ClientErrorKind::TemplateChanged);
  // Same request with the current generation: this one gets its tickets, so the refusal before it
  // was due to the number alone.
  EXPECT_TRUE(pelmora::request_upload_tickets(client, manifest, objects, 1));
}

TEST_F(Publish, RefusedBeforeSending) {
  json no_id = manifest;
  no_id.erase("template_id");
  json bad_id = manifest;
  bad_id["template_id"] = "-card";
  // 1001 lies just past the highest generation the client will name; 1000 is still accepted in a
  // receipt.
  EXPECT_EQ(pelmora::request_upload_tickets(client, manifest, objects, 1001).error(), ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(pelmora::request_upload_tickets(client, no_id, objects, 0).error(), ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(pelmora::request_upload_tickets(client, bad_id, objects, 0).error(), ClientErrorKind::InvalidOrigin);
  // An empty journal is the proof that the three refusals were made locally. It also relies on the
  // set-up sending nothing.
  EXPECT_EQ(cloud.journal_size(), 0u);
  EXPECT_EQ(pelmora::manifest_template_id(manifest), "brand-card");
  // An id of 101 characters is too long, and a manifest that is not an object has no id. Both give
  // an empty optional, so a caller needs no guard of its own against odd JSON.
  EXPECT_EQ(pelmora::manifest_template_id(json{{"template_id", std::string(101, 'a')}}), std::nullopt);
  EXPECT_EQ(pelmora::manifest_template_id(json::array()), std::nullopt);
}

// The write calls refuse what the store must not see, before anything is sent; the operation id
// names the write so that a repeat is recognised.
TEST_F(Publish, WriteCallsRefusedBeforeSendingAndTheirOperationIds) {
  // The same five inputs give the same id, which is what lets a repeated write be recognised.
  // Changing just the generation from 0 to 1 gives another id, so the next publication is not
  // taken for a repeat.
  const std::string op = pelmora::publish_operation_id("tpl", std::string(64, 'c'), "brand-card", 2, 0);
  // Four characters of prefix with its dash, then 32 hex digits: 4 + 32 = 36.
  ASSERT_EQ(op.size(), 36u);
  EXPECT_EQ(op.substr(0, 4), "tpl-");
  EXPECT_EQ(op, pelmora::publish_operation_id("tpl", std::string(64, 'c'), "brand-card", 2, 0));
  EXPECT_NE(op, pelmora::publish_operation_id("tpl", std::string(64, 'c'), "brand-card", 2, 1));
  // Spells out the recipe: the digest, template id, revision and generation as a compact JSON
  // array, hashed, with the first half of the 64 hex digits kept. A blank in that array or another
  // order of its members would change the ids.
  EXPECT_EQ(op.substr(4), core::sha256_hex(R"([")" + std::string(64, 'c') + R"(","brand-card",2,0])").substr(0, 32));

  json bad_id = manifest;
  bad_id["template_id"] = "-card";
  EXPECT_EQ(pelmora::publish_template(client, bad_id, op, 50, 0).error(), ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(pelmora::publish_template(client, manifest, "tpl-abc", 50, 0).error(), ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(pelmora::publish_template(client, manifest, op, 50, 1001).error(), ClientErrorKind::InvalidOrigin);
  // Revoking needs a generation that exists, so 0 is refused here although a ticket request takes
  // it for a first publication. The upper bound is the same for both.
  for (std::uint64_t generation : {0u, 1001u})
    EXPECT_EQ(pelmora::revoke_template(client, "brand-card", op, generation).error(), ClientErrorKind::InvalidOrigin);
  // The id becomes part of the request path, as the revoke address below shows, so one with a
  // blank is stopped before an address is built from it.
  EXPECT_EQ(pelmora::revoke_template(client, "brand card", op, 1).error(), ClientErrorKind::InvalidOrigin);
  EXPECT_EQ(cloud.journal_size(), 0u);

  // A receipt for another template is no receipt.
  cloud.answer("POST", std::string(kBase) + "/brand-card/revoke", 200,
               R"({"template_id":"other","generation":2,"status":"revoked"})");
  // The arguments are in order, so this request does go out. What fails is the answer: status 200
  // and a well-formed receipt do not help when it names another template.
  EXPECT_EQ(pelmora::revoke_template(client, "brand-card", op, 1).error(), ClientErrorKind::InvalidResponse);
}

TEST_F(Publish, TicketAnswersOfTheStore) {
  // With no object storage behind it the store cannot issue tickets, and the client reports the
  // template service as unavailable instead of calling the answer malformed.
  store.set_storage_configured(false);
  EXPECT_EQ(pelmora::request_upload_tickets(client, manifest, objects, 0).error(), ClientErrorKind::TemplateUnavailable);
  store.set_storage_configured(true);
  // Tickets for another object than the one to be sent.
  auto wrong = objects;
  // The manifest still names the true digest, so the tickets that come back are for that object
  // while the client expects 64 times 'b'. The mismatch shows when the answer is checked, hence
  // InvalidResponse and not InvalidOrigin.
  wrong.source_sha256 = std::string(64, 'b');
  EXPECT_EQ(pelmora::request_upload_tickets(client, manifest, wrong, 0).error(), ClientErrorKind::InvalidResponse);
}

TEST_F(Publish, UploadOnTheWire) {
  const std::string bytes = "0123456789";
  const auto path = dir.write("f.bin", bytes);
  // Keeps the raw request text and gives a fixed reply, so that the case, order and absence of
  // headers can be examined before any server code has parsed them.
  RawCapture capture("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(pelmora::upload_to_ticket(runtime, path, ticket_for(capture.origin(), bytes)));
  const auto heads = capture.heads();
  ASSERT_EQ(heads.size(), 1u);
  const std::string& head = heads[0];
  EXPECT_TRUE(head.starts_with("PUT /objects/" + core::sha256_hex(bytes) + " HTTP/1.1\r\n")) << head;
  // The line breaks on both sides tie each search to a complete header line, with its name in
  // lower case and nothing after the value.
  const auto a = head.find("\r\ncontent-type: image/png\r\n");
  const auto b = head.find("\r\nif-none-match: *\r\n");
  const auto c = head.find("\r\nx-amz-checksum-sha256: " + pelmora::sha256_base64(core::sha256_hex(bytes)) + "\r\n");
  ASSERT_NE(a, std::string::npos) << head;
  ASSERT_NE(b, std::string::npos) << head;
  ASSERT_NE(c, std::string::npos) << head;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(head.find("\r\nContent-Length: 10"), std::string::npos) << head;
  // The ticket's own length, in lower case, must not appear beside the one written for the body; a
  // request with the length twice could be turned down.
  EXPECT_EQ(head.find("content-length"), std::string::npos) << head;
  // The upload goes to an address outside the account's API, so the bearer token and brand must
  // stay out of it. Defaults that an HTTP library might add are looked for as well.
  for (const char* absent : {"Authorization", "X-Business-Id", "X-Pelmora-Via", "User-Agent", "Expect", "Accept"})
    EXPECT_EQ(head.find(std::string("\r\n") + absent + ":"), std::string::npos) << absent << "\n" << head;
  EXPECT_EQ(capture.bodies()[0], bytes);
}

TEST_F(Publish, UploadStatuses) {
  const std::string bytes = "ten bytes!";
  const auto path = dir.write("f.bin", bytes);
  // Success is a short list, not the whole 2xx range: 202 and 203 are errors here, while 412 is
  // done. A redirect is an error too. The 400, 401 and 403 answers share one code and the
  // remaining failures another.
  struct Case {
    int status;
    std::optional<std::uint8_t> code;  // none: done
  } cases[] = {{200, std::nullopt}, {201, std::nullopt}, {204, std::nullopt}, {412, std::nullopt},
               {400, 44}, {401, 44}, {403, 44}, {202, 8}, {203, 8}, {404, 8}, {500, 8}, {302, 8}};
  for (const auto& c : cases) {
    // A capture of its own for each case, since the reply is fixed when it is built. The ticket
    // has to be made inside the loop as well, because its address contains the origin of that
    // capture.
    RawCapture capture("HTTP/1.1 " + std::to_string(c.status) + " X\r\nContent-Length: 5\r\n\r\nhello");
    auto done = pelmora::upload_to_ticket(runtime, path, ticket_for(capture.origin(), bytes));
    EXPECT_EQ(done.has_value(), !c.code) << c.status;
    if (c.code) {
      EXPECT_EQ(done.error().code, *c.code) << c.status;
    }
  }
  // Nobody listening.
  auto dead = ticket_for("http://127.0.0.1:1", bytes);
  // Without a connection there is no status to go by, and the error maps to Unavailable.
  EXPECT_EQ(pelmora::upload_to_ticket(runtime, path, dead).error().kind(), ClientErrorKind::Unavailable);
}

TEST_F(Publish, LocalFileFaultsSendNothing) {
  RawCapture capture("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::string bytes = "ten bytes!";
  const auto ticket = ticket_for(capture.origin(), bytes);
  // One byte more than the ticket's ten, so the size gives it away. The next file also has ten
  // bytes and differs in the last character, which only the digest can reveal.
  const auto longer = dir.write("longer.bin", bytes + "!");
  const auto other = dir.write("other.bin", "ten bytes?");
  EXPECT_EQ(pelmora::upload_to_ticket(runtime, longer, ticket).error(), TicketUploadError{TicketUploadError::FileChanged});
  EXPECT_EQ(pelmora::upload_to_ticket(runtime, other, ticket).error(), TicketUploadError{TicketUploadError::FileChanged});
  EXPECT_EQ(pelmora::upload_to_ticket(runtime, dir / "missing.bin", ticket).error(),
            TicketUploadError{TicketUploadError::FileUnreadable});
  // A directory exists but cannot be read as a file, and is reported in the same way as a missing
  // one.
  EXPECT_EQ(pelmora::upload_to_ticket(runtime, dir.path(), ticket).error(),
            TicketUploadError{TicketUploadError::FileUnreadable});
  // A local file fault has no counterpart among the client's error kinds, so `kind()` can be empty
  // and callers must allow for that.
  EXPECT_EQ(TicketUploadError{TicketUploadError::FileChanged}.kind(), std::nullopt);
  // No request arrived, so the file is checked in full before anything is sent. A check made while
  // sending would already have shown up here.
  EXPECT_TRUE(capture.heads().empty());
}

TEST_F(Publish, ManagedLists) {
  const auto item = [](int i, const std::string& status) {
    return json{{"template_id", "t" + std::to_string(i)}, {"title_fa", "قالب"}, {"revision", 1}, {"generation", 1},
                {"status", status}, {"manifest_sha256", std::string(64, 'f')}};
  };
  // Gives `last` to the final entry and "ready" to those before it. With three entries and
  // "deleted", two are good and one is not, and the list as a whole is refused, not shortened.
  const auto list = [&](int n, const std::string& last) {
    json items = json::array();
    for (int i = 0; i < n; ++i) items.push_back(item(i, i + 1 == n ? last : "ready"));
    return json{{"items", items}, {"storage_configured", false}}.dump();
  };
  // `items` is the expected count, and leaving it empty means a refusal with `kind`. The managed
  // list admits "revoked" and "storage_changed" entries, holds at most 200, and may also come as
  // an array with its members in order.
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::optional<std::size_t> items;
    ClientErrorKind kind = ClientErrorKind::InvalidResponse;
  } cases[] = {
      {"200 items", 200, list(200, "storage_changed"), 200},
      {"201 items", 200, list(201, "ready"), std::nullopt},
      {"revoked", 200, list(3, "revoked"), 3},
      {"deleted", 200, list(3, "deleted"), std::nullopt},
      {"title not a string", 200, R"({"items":[{"template_id":"a","title_fa":5,"revision":1,"generation":1,"status":"ready","manifest_sha256":"x"}],"storage_configured":true})",
       std::nullopt},
      {"no storage flag", 200, R"({"items":[]})", std::nullopt},
      {"array form", 200, R"([[], false])", 0},
      {"array form too short", 200, R"([[]])", std::nullopt},
      {"conflict", 409, R"({"code":"studio_generation_conflict"})", std::nullopt, ClientErrorKind::TemplateChanged},
      {"too many", 429, "", std::nullopt, ClientErrorKind::RateLimited},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", std::string(kBase) + "/manage", c.status, c.body);
    auto managed = pelmora::fetch_managed_templates(client);
    if (c.items) {
      ASSERT_TRUE(managed) << c.name;
      EXPECT_EQ(managed->items.size(), *c.items) << c.name;
      // Holds for each accepted case because their bodies all say false. A new case with storage
      // configured would need its own expectation.
      EXPECT_FALSE(managed->storage_configured);
    } else {
      ASSERT_FALSE(managed) << c.name;
      EXPECT_EQ(managed.error(), c.kind) << c.name;
    }
  }
}

TEST_F(Publish, Receipts) {
  // Here `status` is what the caller expects, not what the body says. Generations run from 1 to
  // 1000 and must be written as integers, so 3.0 is refused. Unknown members are skipped, and the
  // array form gives id, generation and status in that order.
  struct Case {
    std::string body;
    std::string status;
    bool ok;
  } cases[] = {
      {R"({"template_id":"a1","generation":1,"status":"ready","extra":[1]})", "ready", true},
      {R"({"template_id":"a1","generation":1000,"status":"revoked"})", "revoked", true},
      {R"(["a1", 3, "ready"])", "ready", true},
      {R"({"template_id":"a1","generation":0,"status":"ready"})", "ready", false},
      {R"({"template_id":"a1","generation":1001,"status":"ready"})", "ready", false},
      {R"({"template_id":"a1","generation":3,"status":"ready"})", "revoked", false},
      {R"({"template_id":"a2","generation":3,"status":"ready"})", "ready", false},
      {R"({"template_id":"a1","generation":3.0,"status":"ready"})", "ready", false},
      {R"({"code":"studio_generation_conflict"})", "ready", false},
  };
  for (const auto& c : cases) {
    auto receipt = pelmora::read_template_receipt(c.body, "a1", c.status);
    EXPECT_EQ(receipt.has_value(), c.ok) << c.body;
    if (!c.ok) {
      // One error kind covers wrong id, wrong status, bad range and an error body alike: the
      // reader sees only text and cannot tell a conflict from a malformed receipt.
      EXPECT_EQ(receipt.error(), ClientErrorKind::InvalidResponse) << c.body;
    }
  }
}

}  // namespace
