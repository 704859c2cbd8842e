/*
 * Checks the chat call, the model listing and the conversion to and from the Messages API. The
 * ChatCall tests talk over TLS to a local FakeModelServer: a script or a model list sets its
 * answers, and its journal shows which requests were really sent. The adapter tests need no server
 * and compare JSON trees directly. Errors are compared by the code that callers get to see.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


#include "fixture.hpp"
#include "models/chat.hpp"
#include "testing/fake_models.hpp"
#include "testing/test_tls.hpp"

namespace models::test {
namespace {

using nlohmann::json;
using testing_support::FakeModelServer;
using testing_support::ModelReply;

json tree(std::string_view text) { return pjson::parse_value(text).value(); }

json user_text(const std::string& text) { return json::array({json{{"role", "user"}, {"content", text}}}); }

// Folds the answer or the error code into one string, so that a single table column can expect
// either. The "ok:" prefix keeps an answer from passing for a code.
std::string code(const Result<std::string>& r) {
  return r ? "ok:" + *r : std::string(ipc::ipc_error_code(r.error()));
}

class ChatCall : public WorkspaceTest {
 protected:
  // The client must accept the test certificate as its authority, or each call would fail before
  // reaching the server. The members are built before this body runs, so tls.cert is ready.
  ChatCall() { host.net.ca_file = tls.cert; }

  // Leaving the model empty makes the call choose one from the server's list. The anthropic flag
  // switches to the Messages API.
  LlmRoute route_to(const FakeModelServer& server, std::optional<std::string> model, bool anthropic = false) {
    LlmRoute r;
    r.endpoint = server.origin();
    r.key = "sk-test";
    r.model = std::move(model);
    r.anthropic = anthropic;
    r.remote = true;
    return r;
  }


  // Must be declared before remote, which is built from it: members are initialised in the order
  // of their declaration.
  testing_support::TestTls tls = testing_support::make_test_tls(dir.path());
  FakeModelServer remote{tls};
};

TEST_F(ChatCall, CompletionsStatusesAndShapes) {
  // The rows group the statuses: 401 and 403 ask for a key, 429, 503 and 529 mean busy, and the
  // other statuses count as a plain failure. An answer without usable text differs from one that
  // is not JSON at all.
  const struct {
    ModelReply reply;
    const char* want;
  } cases[] = {
      {ModelReply::text("  salaam \n"), "ok:salaam"},
      {ModelReply{.blank = true}, "model.empty_response"},
      {ModelReply{.no_content = true}, "model.empty_response"},
      {ModelReply{.not_json = true}, "model.invalid_response"},
      {ModelReply::status_code(401), "model.auth_required"},
      {ModelReply::status_code(403), "model.auth_required"},
      {ModelReply::status_code(404), "model.failed"},
      {ModelReply::status_code(400), "model.failed"},
      {ModelReply::status_code(429), "model.busy"},
      {ModelReply::status_code(503), "model.busy"},
      {ModelReply::status_code(529), "model.busy"},
      {ModelReply::status_code(500), "model.failed"},
  };
  for (const auto& c : cases) {
    remote.chat().script("m", {c.reply});
    EXPECT_EQ(code(cloud_chat_call(host, route_to(remote, "m"), user_text("hi"), 0.2f, false)), c.want);
  }
  // Only the last request is inspected. It asked for no JSON, so the format field must be absent,
  // while stream is sent as an explicit false.
  const auto calls = remote.journal();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().header("Authorization"), "Bearer sk-test");
  const json body = tree(calls.back().body);
  EXPECT_EQ(body["stream"], false);
  EXPECT_FALSE(body.contains("max_tokens"));
  EXPECT_FALSE(body.contains("response_format"));
}

TEST_F(ChatCall, A400ForTheJsonFormatIsRetriedOnceWithoutIt) {
  // The single scripted reply refuses a request that carries response_format and answers one that
  // does not, so the text can only come from the second attempt.
  remote.chat().script("m", {ModelReply{.content = R"({"a":1})", .reject_response_format = true}});
  EXPECT_EQ(code(cloud_chat_call(host, route_to(remote, "m"), user_text("hi"), 0, true)), R"(ok:{"a":1})");
  auto calls = remote.journal();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].body_has("response_format"));
  EXPECT_FALSE(calls[1].body_has("response_format"));

  // Cleared so that the size below counts the second scenario alone.
  remote.chat().clear_journal();
  // Without the JSON format there is nothing to leave out, so a 400 is final and just one request
  // is sent.
  remote.chat().script("m", {ModelReply::status_code(400)});
  EXPECT_EQ(code(cloud_chat_call(host, route_to(remote, "m"), user_text("hi"), 0, false)), "model.failed");
  EXPECT_EQ(remote.journal().size(), 1u);
}

TEST_F(ChatCall, ARouteWithoutModelAsksTheListAndFallsBackToDefault) {
  // A refused model list does not fail the chat; the name "default" is sent instead.
  remote.set_models(401, "{}");
  EXPECT_EQ(code(cloud_chat_call(host, route_to(remote, std::nullopt), user_text("hi"), 0, false)), "ok:ok");
  // The list is asked for before the chat, so the last entry is the chat request.
  EXPECT_EQ(remote.journal().back().model(), "default");
  remote.set_models(200, R"({"data":[{"id":"first"},{"id":"second"}]})");
  EXPECT_EQ(code(cloud_chat_call(host, route_to(remote, std::nullopt), user_text("hi"), 0, false)), "ok:ok");
  EXPECT_EQ(remote.journal().back().model(), "first");
}

TEST_F(ChatCall, MessagesApiBodyHeadersAndAnswers) {
  // Must exist before the calls, since the log lines they write are checked at the end.
  LogCapture log(dir / "log.txt");
  // Covers both forms of system content, a string and a list of blocks, and a role other than
  // user.
  const json messages = tree(R"([{"role":"system","content":"A"},{"role":"user","content":"B"},
                                 {"role":"system","content":[{"type":"text","text":"C"}]},{"role":"tool","content":"D"}])");
  // Used up in order, one reply for each of the four calls below.
  remote.chat().script("claude", {ModelReply::text("Hello"), ModelReply{.refusal = true},
                                  ModelReply{.status = 529, .error_type = "overloaded_error"},
                                  ModelReply{.status = 500, .error_type = "server-error"}});
  EXPECT_EQ(code(cloud_chat_call(host, route_to(remote, "claude", true), messages, 0, true)), "ok:Hello");
  // A refusal arrives as a successful response, yet is reported as an invalid answer and not as
  // text.
  EXPECT_EQ(code(cloud_chat_call(host, route_to(remote, "claude", true), messages, 0, false)), "model.invalid_response");
  EXPECT_EQ(code(cloud_chat_call(host, route_to(remote, "claude", true), messages, 0, false)), "model.busy");
  EXPECT_EQ(code(cloud_chat_call(host, route_to(remote, "claude", true), messages, 0, false)), "model.failed");

  const auto first = remote.journal().front();
  EXPECT_EQ(first.path, "/v1/messages");
  EXPECT_EQ(first.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(first.header("x-api-key"), "sk-test");
  // The key goes into x-api-key alone; the bearer header of the other API must not be sent along.
  EXPECT_FALSE(first.header("Authorization"));
  const json body = tree(first.body);
  // A token limit is always part of this body, unlike the chat completions body, which leaves it
  // out.
  EXPECT_EQ(body["max_tokens"], 16000);
  // System texts leave the message list and are joined by blank lines. The JSON instruction comes
  // last, because the first call asked for JSON.
  EXPECT_EQ(body["system"], "A\n\nC\n\nپاسخ فقط یک شیء JSON معتبر باشد، بی هیچ متن دیگری.");
  // The tool message becomes a user message, and two user messages in a row are not merged.
  EXPECT_EQ(body["messages"], tree(R"([{"role":"user","content":"B"},{"role":"user","content":"D"}])"));
  const std::string text = log.text();
  EXPECT_NE(text.find("Messages API answered 529 overloaded_error"), std::string::npos) << text;
  // The type "server-error" is not written to the log: after the status only the space and the
  // line end remain.
  EXPECT_NE(text.find("Messages API answered 500 \n"), std::string::npos) << text;
}

TEST_F(ChatCall, EndpointModelList) {
  json data = json::array();
  // 500 more than the limit, so the last id kept is m999.
  for (int i = 0; i < 1500; ++i) data.push_back({{"id", "m" + std::to_string(i)}});
  remote.set_models(200, pjson::value_to_text(json{{"data", data}}));
  auto many = list_endpoint_models(host, route_to(remote, std::nullopt));
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 1000u);
  EXPECT_EQ(many->back(), "m999");
  // The first 1000 usable ids are kept before neighbours are merged: a repeat among them costs a place.
  data.insert(data.begin(), json{{"id", "m0"}});
  // The first 1000 entries are now m0, m0, m1 up to m998. Merging the two m0 leaves 999 names, and
  // m999 does not move up.
  remote.set_models(200, pjson::value_to_text(json{{"data", data}}));
  auto repeated = list_endpoint_models(host, route_to(remote, std::nullopt));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->size(), 999u);
  EXPECT_EQ(repeated->back(), "m998");

  std::string p200, p201;
  // This letter takes two bytes in UTF-8, so p200 has 200 characters in 400 bytes. Its being kept
  // shows that the limit counts characters; p201 is one too long.
  for (int i = 0; i < 200; ++i) p200 += "ب";
  p201 = p200 + "ب";
  remote.set_models(200, pjson::value_to_text(json{
                             {"data", json::array({{{"id", "a"}}, {{"id", "a"}}, {{"id", 7}}, {{"id", ""}}, {{"id", p201}},
                                                   {{"id", "b"}}, {{"id", "a"}}, {{"id", p200}}})}}));
  // The number, the empty id and p201 are dropped. Only neighbouring repeats are merged, so the
  // "a" after "b" stays.
  EXPECT_EQ(list_endpoint_models(host, route_to(remote, std::nullopt)).value(),
            (std::vector<std::string>{"a", "b", "a", p200}));
  // An object without "data" is an empty list and no error, unlike a body that is not JSON.
  remote.set_models(200, R"({"object":"list"})");
  EXPECT_TRUE(list_endpoint_models(host, route_to(remote, std::nullopt)).value().empty());
  remote.set_models(200, "nope");
  EXPECT_EQ(list_endpoint_models(host, route_to(remote, std::nullopt)).error(), Error(Error::ModelInvalidResponse));
  // Here only 401 asks for a key. A 403 is a plain failure, although the chat call treats both
  // alike.
  remote.set_models(403, "{}");
  EXPECT_EQ(list_endpoint_models(host, route_to(remote, std::nullopt)).error(), Error(Error::ModelFailed));
  remote.set_models(401, "{}");
  EXPECT_EQ(list_endpoint_models(host, route_to(remote, std::nullopt)).error(), Error(Error::ModelAuthRequired));

  // Without a key neither key header may appear, but the version header is still sent.
  LlmRoute keyless = route_to(remote, std::nullopt, true);
  keyless.key.reset();
  (void)list_endpoint_models(host, keyless);
  const auto last = remote.journal().back();
  EXPECT_EQ(last.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(last.header("Authorization"));
  EXPECT_FALSE(last.header("x-api-key"));

  LlmRoute nowhere = route_to(remote, std::nullopt);
  // Relies on nothing listening on port 1 of this machine, so that the connection itself fails.
  nowhere.endpoint = "http://127.0.0.1:1";
  EXPECT_EQ(list_endpoint_models(host, nowhere).error(), Error(Error::ModelUnreachable));
}

TEST(MessagesApi, Adapter) {
  const json parts = tree(R"([{"type":"text","text":"a"},
                              {"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}},
                              {"type":"image_url","image_url":{"url":"https://x.example/p.png"}},
                              {"type":"image_url","image_url":{"url":"data:image/png,raw"}},
                              {"type":"text","text":5},{"type":"audio"}])");
  // A base64 data URL is split into its media type and data. Any other URL, even a data URL
  // without base64, is passed on as a link. The text that is a number and the unknown block type
  // vanish.
  EXPECT_EQ(anthropic_content_blocks(parts),
            tree(R"([{"type":"text","text":"a"},
                     {"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}},
                     {"type":"image","source":{"type":"url","url":"https://x.example/p.png"}},
                     {"type":"image","source":{"type":"url","url":"data:image/png,raw"}}])"));
  const json only_bad = tree(R"([{"role":"user","content":[{"type":"audio"}]},{"role":"user","content":5}])");
  // A block list with nothing usable leaves a message with empty content, while content that is
  // neither text nor a list removes the message.
  EXPECT_EQ(anthropic_messages_body(only_bad, "m", false)["messages"], tree(R"([{"role":"user","content":[]}])"));
  EXPECT_FALSE(anthropic_messages_body(only_bad, "m", false).contains("system"));

  // The system texts are joined one by one: an empty text keeps both separators around it.
  const std::string instruction = "پاسخ فقط یک شیء JSON معتبر باشد، بی هیچ متن دیگری.";
  // Even a single empty system text produces the "system" field, which is absent when there is no
  // system message and no JSON wish. With JSON wanted, that empty text still puts a separator
  // before the instruction; without any system message the instruction stands alone.
  const struct {
    const char* messages;
    bool json_wanted;
    std::string system;
  } joins[] = {
      {R"([{"role":"system","content":""},{"role":"system","content":"B"}])", false, "\n\nB"},
      {R"([{"role":"system","content":"A"},{"role":"system","content":""},{"role":"system","content":"C"}])", false,
       "A\n\n\n\nC"},
      {R"([{"role":"system","content":[{"type":"text","text":""},{"type":"text","text":"B"}]}])", false, "\n\nB"},
      {R"([{"role":"system","content":"A"},{"role":"system","content":""}])", false, "A\n\n"},
      {R"([{"role":"system","content":""}])", false, ""},
      {R"([{"role":"system","content":""}])", true, "\n\n" + instruction},
      {R"([{"role":"user","content":"hi"}])", true, instruction},
  };
  for (const auto& c : joins) {
    const json body = anthropic_messages_body(tree(c.messages), "m", c.json_wanted);
    // Must stop the test here: reading a missing key from a const json is undefined behaviour.
    ASSERT_TRUE(body.contains("system")) << c.messages;
    EXPECT_EQ(body["system"], c.system) << c.messages;
  }

  // Text blocks are joined without a separator, as parts of one answer.
  EXPECT_EQ(anthropic_answer_text(tree(R"({"content":[{"type":"text","text":"Hel"},{"type":"text","text":"lo"}]})")).value(),
            "Hello");
  EXPECT_EQ(anthropic_answer_text(tree(R"({"content":[{"type":"text","text":"  "}]})")).error(),
            Error(Error::ModelEmptyResponse));
  // The stop reason decides before the content does, so the text that came along is not returned.
  EXPECT_EQ(anthropic_answer_text(tree(R"({"stop_reason":"refusal","content":[{"type":"text","text":"x"}]})")).error(),
            Error(Error::ModelInvalidResponse));

  // Only a boolean counts as support: "yes" leaves the existing false alone. The mode is filled in
  // regardless.
  json entry = tree(R"({"id":"c","capabilities":{"image_input":{"supported":"yes"}},"supports_vision":false})");
  anthropic_model_metadata(entry);
  EXPECT_EQ(entry["supports_vision"], false);
  EXPECT_EQ(entry["mode"], "chat");
  entry = tree(R"({"id":"c","capabilities":{"image_input":{"supported":true}}})");
  anthropic_model_metadata(entry);
  EXPECT_EQ(entry["supports_vision"], true);

  EXPECT_FALSE(messages_have_image(tree(R"([{"role":"user","content":"x"}])")));
  EXPECT_TRUE(messages_have_image(
      tree(R"([{"role":"user","content":[{"type":"text","text":"x"},{"type":"image_url","image_url":{"url":"u"}}]}])")));
  // An object in place of the message list is answered with false.
  EXPECT_FALSE(messages_have_image(tree("{}")));
  EXPECT_EQ(gateway_answer_text(tree(R"({"choices":[{"message":{"content":" x "}}]})")), "x");
  // The choices must be an array; an object with the key "0" is not accepted in its place.
  EXPECT_FALSE(gateway_answer_text(tree(R"({"choices":{"0":{"message":{"content":"x"}}}})")));
}

}  // namespace
}  // namespace models::test
