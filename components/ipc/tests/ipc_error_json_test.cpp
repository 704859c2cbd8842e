/*
 * Pins the JSON spelling of errors: the exact text written, the forms accepted and the exact
 * message for input that is refused. Values go out through the text and the tree writer and come
 * back through the matching readers, and the two paths must agree. Text keeps the fields in
 * declaration order whereas a tree sorts its keys, so the expected strings differ where those
 * orders do. Later tests cover the cached form, which also takes a bare string, and a record with
 * optional errors.
 */
#include "ipc/ipc_error_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

using ipc::IpcError;
using ipc::IpcErrorVariant;

// A value of variant i; the variants with fields get distinct numbers in every slot.
IpcError sample(std::size_t i) {
  const auto v = static_cast<IpcErrorVariant>(i);
  const auto n = static_cast<std::uint32_t>(i);
  // For 215, a variant with two fields, this passes 646, 647 and 4294967080, and with_params drops
  // the third. The last slot counts down from the largest 32-bit value, so variants with three
  // fields also carry a number beyond the signed range.
  return IpcError::with_params(v, {n * 3 + 1, n * 3 + 2, 4294967295u - n});
}

// Sends one sample per variant through the writers and readers, so a new line in the table is
// covered without a change here. The numbers differ between fields, so two that were swapped on
// the way would break the comparison.
TEST(IpcErrorJson, EveryVariantRoundTripsThroughTextAndTree) {
  for (std::size_t i = 0; i < ipc::kIpcErrorCount; ++i) {
    const IpcError e = sample(i);
    SCOPED_TRACE(ipc::error_debug_text(e));
    const std::string text = ipc::ipc_error_to_text(e);
    const nlohmann::json tree = ipc::ipc_error_to_value(e);

    auto from_text = ipc::ipc_error_from_text(text);
    ASSERT_TRUE(from_text) << from_text.error().text();
    EXPECT_EQ(*from_text, e);
    auto from_tree = ipc::ipc_error_from_value(tree);
    ASSERT_TRUE(from_tree) << from_tree.error().text();
    EXPECT_EQ(*from_tree, e);
    // The stored form of a brand's error reads the same error back.
    auto cached = ipc::cached_error_from_text(text);
    ASSERT_TRUE(cached) << cached.error().text();
    EXPECT_EQ(*cached, e);
    // The variant number stands for the code in the array form.
    const std::string by_number = "[" + std::to_string(i) + "," + pjson::value_to_text(tree["params"]) + "]";
    auto from_array = ipc::ipc_error_from_text(by_number);
    ASSERT_TRUE(from_array) << from_array.error().text();
    EXPECT_EQ(*from_array, e);

    if (!ipc::ipc_error_has_fields(e.variant())) {
      // One string serves both writers, because "code" sorts before "params" anyway and the params
      // are empty.
      const std::string expected = "{\"code\":\"" + std::string(ipc::ipc_error_code(e)) + "\",\"params\":{}}";
      EXPECT_EQ(text, expected);
      EXPECT_EQ(pjson::value_to_text(tree), expected);
    }
  }
}

TEST(IpcErrorJson, VariantsWithFieldsInDeclarationAndInKeyOrder) {
  struct Case {
    IpcError error;
    const char* text;
    const char* tree;
  };
  // The case batch.too_large shows the two orders: rows, columns, chars in the text, but chars,
  // columns, rows in the tree, since nlohmann::json keeps object keys sorted. For the imageai
  // codes the orders coincide, as free_mb sorts before need_mb. The values 0 and 4294967295 are
  // the ends of the unsigned 32-bit range.
  const Case cases[] = {
      {IpcError::brief_too_long(2000), R"({"code":"caption.brief_too_long","params":{"limit":2000}})",
       R"({"code":"caption.brief_too_long","params":{"limit":2000}})"},
      {IpcError::template_download_limit(4294967295u), R"({"code":"template.download_limit","params":{"limit":4294967295}})",
       R"({"code":"template.download_limit","params":{"limit":4294967295}})"},
      {IpcError::batch_too_large(1000, 20, 5000),
       R"({"code":"batch.too_large","params":{"rows":1000,"columns":20,"chars":5000}})",
       R"({"code":"batch.too_large","params":{"chars":5000,"columns":20,"rows":1000}})"},
      {IpcError::assistant_request_too_long(0), R"({"code":"assistant.request_too_long","params":{"limit":0}})",
       R"({"code":"assistant.request_too_long","params":{"limit":0}})"},
      {IpcError::image_ai_gpu_busy(1024, 6144), R"({"code":"imageai.gpu_busy","params":{"free_mb":1024,"need_mb":6144}})",
       R"({"code":"imageai.gpu_busy","params":{"free_mb":1024,"need_mb":6144}})"},
      {IpcError::image_ai_gpu_held_by_text_model(4294967295u, 4294967295u),
       R"({"code":"imageai.gpu_held_by_text_model","params":{"free_mb":4294967295,"need_mb":4294967295}})",
       R"({"code":"imageai.gpu_held_by_text_model","params":{"free_mb":4294967295,"need_mb":4294967295}})"},
      {IpcError::photo_carousel_size(2, 10), R"({"code":"photo.carousel_size","params":{"min":2,"max":10}})",
       R"({"code":"photo.carousel_size","params":{"max":10,"min":2}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ipc::ipc_error_to_text(c.error), c.text);
    // The buffer starts with a character so that a writer which cleared or overwrote it would be
    // caught.
    std::string appended = "[";
    ipc::append_ipc_error_text(c.error, appended);
    EXPECT_EQ(appended, std::string("[") + c.text);
    const nlohmann::json tree = ipc::ipc_error_to_value(c.error);
    EXPECT_EQ(pjson::value_to_text(tree), c.tree);
    // The tree is an object (the rejection of a failed command), not a string holding JSON.
    EXPECT_TRUE(tree.is_object());
    EXPECT_TRUE(tree["params"].is_object());
  }
}

TEST(IpcErrorJson, WriteErrorParamsPutsOrReplacesTheParamsMember) {
  nlohmann::json object = nlohmann::json::object();
  object["code"] = "send.busy";
  // A number stands in the place of the params, so the first call has to replace a value of
  // another type. The second call replaces an empty object. Only params is written: the code
  // member remains "send.busy" even when the params come from another variant.
  object["params"] = 7;
  ipc::write_error_params(IpcError::SendBusy, object);
  EXPECT_EQ(pjson::value_to_text(object), R"({"code":"send.busy","params":{}})");
  ipc::write_error_params(IpcError::photo_carousel_size(2, 10), object);
  EXPECT_EQ(pjson::value_to_text(object["params"]), R"({"max":10,"min":2})");
}

TEST(IpcErrorJson, ReaderAcceptsBothFormsAndEitherMemberOrder) {
  struct Case {
    const char* text;
    IpcError expected;
  };
  // A code may be given as its text, as a variant number in the array form, or as a map with the
  // code as its single key and null as the value. With params ahead of code, the reader meets the
  // fields before it can know which variant they belong to. The last case mixes spaces and
  // shuffled fields, and matching by name still yields rows 1, columns 2 and chars 3.
  const Case cases[] = {
      {R"({"code":"send.busy","params":{}})", IpcError::SendBusy},
      {R"({"params":{},"code":"send.busy"})", IpcError::SendBusy},
      {R"(["send.busy",{}])", IpcError::SendBusy},
      {R"([1,{}])", IpcError::SendBusy},
      {R"([0,{}])", IpcError::ServerInvalidOrigin},
      {R"([329,{}])", IpcError::SupportFileUnreadable},
      {R"({"code":{"send.busy":null},"params":{}})", IpcError::SendBusy},
      {R"({"params":{"max":10,"min":2},"code":"photo.carousel_size"})", IpcError::photo_carousel_size(2, 10)},
      {R"({"code":"caption.brief_too_long","params":{"limit":2000}})", IpcError::brief_too_long(2000)},
      {R"( { "code" : "batch.too_large" , "params" : { "chars" : 3 , "rows" : 1 , "columns" : 2 } } )",
       IpcError::batch_too_large(1, 2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ipc::ipc_error_from_text(c.text);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(IpcErrorJson, ReaderRefusals) {
  // The message for an unknown code lists the codes in table order; building the list from
  // kIpcErrorCodes keeps the expectation right when the table changes.
  const std::string all_codes = [] {
    std::string s;
    for (std::size_t i = 0; i < ipc::kIpcErrorCount; ++i) {
      if (i != 0) s += ", ";
      s += "`" + std::string(ipc::kIpcErrorCodes[i]) + "`";
    }
    return s;
  }();
  struct Case {
    std::string text;
    std::string message;
  };
  // The messages are compared word for word, so they also fix which problem is reported: for {}
  // both members are missing and code is the one named. The number 334 is one past the last
  // variant, and 4294967296 is one past the largest u32. A missing params member is refused even
  // for send.busy, which has no fields; it needs an empty object.
  const Case cases[] = {
      {R"([334,{}])", "invalid value: integer `334`, expected variant index 0 <= i < 334"},
      {R"({"code":1,"params":{}})", "invalid type: integer `1`, expected string or map"},
      // The first element of the array form is a code or a variant number, nothing else: neither
      // the one-member map that the "code" member takes nor a negative number.
      {R"([-1,{}])", "invalid type: integer `-1`, expected variant identifier"},
      {R"([true,{}])", "invalid type: boolean `true`, expected variant identifier"},
      {R"([null,{}])", "invalid type: null, expected variant identifier"},
      {R"([{"send.busy":null},{}])", "invalid type: map, expected variant identifier"},
      {R"({"code":"send.busy"})", "missing field `params`"},
      {R"({"params":{}})", "missing field `code`"},
      {R"({})", "missing field `code`"},
      {R"({"code":"send.busy","params":null})", "invalid type: null, expected struct variant IpcError::SendBusy"},
      {R"({"code":"send.busy","params":"x"})", "invalid type: string \"x\", expected struct variant IpcError::SendBusy"},
      // The params are read from an object only, in either form of the error.
      {R"({"code":"send.busy","params":[]})", "invalid type: sequence, expected struct variant IpcError::SendBusy"},
      {R"(["send.busy",[]])", "invalid type: sequence, expected struct variant IpcError::SendBusy"},
      {R"([1,[]])", "invalid type: sequence, expected struct variant IpcError::SendBusy"},
      {R"({"params":[2,10],"code":"photo.carousel_size"})",
       "invalid type: sequence, expected struct variant IpcError::PhotoCarouselSize"},
      {R"(["batch.too_large",[1,2,3]])", "invalid type: sequence, expected struct variant IpcError::BatchTooLarge"},
      {R"({"code":"Send.Busy","params":{}})", "unknown variant `Send.Busy`, expected one of " + all_codes},
      {R"({"code":" send.busy","params":{}})", "unknown variant ` send.busy`, expected one of " + all_codes},
      {R"({"code":"send.busy","params":{},"note":"x"})", "invalid value: string \"note\", expected \"code\" or \"params\""},
      {R"({"code":"photo.carousel_size","params":{"max":10}})", "missing field `min`"},
      {R"({"code":"photo.carousel_size","params":{"min":2,"max":10,"x":1}})",
       "unknown field `x`, expected `min` or `max`"},
      {R"({"code":"batch.too_large","params":{"rows":1,"columns":2,"x":1}})",
       "unknown field `x`, expected one of `rows`, `columns`, `chars`"},
      {R"({"code":"batch.too_large","params":{"rows":1,"columns":2}})", "missing field `chars`"},
      {R"({"code":"send.busy","params":{"limit":3}})", "unknown field `limit`, there are no fields"},
      {R"({"code":"caption.brief_too_long","params":{"limit":4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"code":"caption.brief_too_long","params":{"limit":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"code":"caption.brief_too_long","params":{"limit":2000.5}})",
       "invalid type: floating point `2000.5`, expected u32"},
      {R"({"code":"caption.brief_too_long","params":{"limit":"20"}})", "invalid type: string \"20\", expected u32"},
      {R"({"code":"caption.brief_too_long","params":{"limit":1,"limit":2}})", "duplicate field `limit`"},
      {R"({"code":"send.busy","params":{},"code":"send.busy"})", "duplicate field `code`"},
      {R"({"code":"send.busy","params":{},"params":{}})", "duplicate field `params`"},
      {R"({"code":{"send.busy":1},"params":{}})", "invalid type: integer `1`, expected unit"},
      {R"({"code":{"send.busy":null,"x":null},"params":{}})", "invalid value: map, expected map with a single key"},
      {R"([])", "invalid length 0, expected adjacently tagged enum IpcError"},
      {R"(["send.busy"])", "invalid length 1, expected adjacently tagged enum IpcError"},
      {R"(["send.busy",{},1])", "invalid length 3, expected 2 elements in sequence"},
      {R"("send.busy")", "invalid type: string \"send.busy\", expected adjacently tagged enum IpcError"},
      {R"(null)", "invalid type: null, expected adjacently tagged enum IpcError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ipc::ipc_error_from_text(c.text);
    // *r is evaluated only when the assertion fails, which is when r holds a value.
    ASSERT_FALSE(r) << ipc::error_debug_text(*r);
    EXPECT_EQ(r.error().message(), c.message);
    // The reader of a value tree agrees, except where the text held what a tree cannot (a
    // repeated key keeps the later value there).
    if (c.message.rfind("duplicate", 0) == 0) continue;
    // Parsing to a tree must succeed: the inputs left are valid JSON of the wrong shape, so the
    // refusal has to come from ipc_error_from_value. Its wording is not compared.
    auto tree = pjson::parse_value(c.text);
    ASSERT_TRUE(tree);
    auto from_tree = ipc::ipc_error_from_value(*tree);
    ASSERT_FALSE(from_tree);
  }
}

TEST(IpcErrorJson, CachedErrorTakesAnErrorOrAnyString) {
  struct Case {
    const char* text;
    std::optional<IpcError> expected;  // none: the CachedError refusal
  };
  // A string is taken whatever it says: "send.busy" is a valid code, yet as a bare string it reads
  // as AccountsUnavailable and not as SendBusy. An object or array has to be a complete error; if
  // it fails as one, the string alternative cannot take it either, and the general CachedError
  // message replaces the detailed one.
  const Case cases[] = {
      {R"("any text")", IpcError{IpcError::AccountsUnavailable}},
      {R"("")", IpcError{IpcError::AccountsUnavailable}},
      {R"("send.busy")", IpcError{IpcError::AccountsUnavailable}},
      {R"({"code":"send.busy","params":{}})", IpcError{IpcError::SendBusy}},
      {R"(["photo.carousel_size",{"min":1,"max":3}])", IpcError::photo_carousel_size(1, 3)},
      {R"(42)", std::nullopt},
      {R"({"code":"no.such","params":{}})", std::nullopt},
      {R"({"code":"send.busy","params":[]})", std::nullopt},
      {R"({"code":"send.busy"})", std::nullopt},
      {R"([])", std::nullopt},
      {R"(true)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ipc::cached_error_from_text(c.text);
    if (c.expected) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(*r, *c.expected);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "data did not match any variant of untagged enum CachedError");
    }
  }
}

// A record with an optional error member, as job and brand records hold one.
struct ItemResult {
  std::string item_id;
  std::optional<IpcError> error;
  std::optional<ipc::CachedError> accounts_error;
};

}  // namespace

// An explicit specialization has to stand in a namespace that encloses the template, so the
// unnamed namespace is closed before it and opened again after. ItemResult stays visible within
// the same translation unit.
template <>
struct pjson::Describe<ItemResult> {
  // The order of the fld entries is the member order in written text; a tree sorts the names
  // instead.
  static constexpr auto desc = pjson::record<ItemResult>("ItemResult", pjson::Unknown::Skip,
                                                         pjson::fld<&ItemResult::item_id>("item_id"),
                                                         pjson::fld<&ItemResult::error>("error"),
                                                         pjson::fld<&ItemResult::accounts_error>("accounts_error"));
};

namespace {

TEST(IpcErrorJson, OptionalErrorMemberWritesNullAndReadsItBack) {
  const ItemResult none{"a", std::nullopt, std::nullopt};
  // An empty optional is written as null and not left out, and reading null gives an empty
  // optional again.
  EXPECT_EQ(pjson::to_text(none), R"({"item_id":"a","error":null,"accounts_error":null})");
  EXPECT_EQ(pjson::value_to_text(pjson::to_value(none)), R"({"accounts_error":null,"error":null,"item_id":"a"})");
  auto back = pjson::from_text<ItemResult>(R"({"item_id":"a","error":null,"accounts_error":null})");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_FALSE(back->error.has_value());
  EXPECT_FALSE(back->accounts_error.has_value());

  // Both members share one spelling: the CachedError wrapper adds nothing to the text, so
  // accounts_error looks like a plain IpcError.
  const ItemResult some{"b", IpcError::batch_too_large(500, 64, 500), ipc::CachedError{IpcError::ServerUnreachable}};
  const std::string text = pjson::to_text(some);
  EXPECT_EQ(text,
            R"({"item_id":"b","error":{"code":"batch.too_large","params":{"rows":500,"columns":64,"chars":500}},)"
            R"("accounts_error":{"code":"server.unreachable","params":{}}})");
  auto again = pjson::from_text<ItemResult>(text);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->error, some.error);
  EXPECT_EQ(again->accounts_error, some.accounts_error);

  // A stored string stands for "brand.accounts_unavailable"; anything else spoils the record.
  auto stored = pjson::from_text<ItemResult>(R"({"item_id":"c","accounts_error":"timeout"})");
  // The input has no error member at all and the record is still read, so an optional member may
  // be missing.
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(stored->accounts_error->error, IpcError{IpcError::AccountsUnavailable});
  // The optional does not absorb a bad value: 42 makes the read of the whole record fail, and the
  // message of the nested value comes through unchanged.
  auto spoiled = pjson::from_text<ItemResult>(R"({"item_id":"c","accounts_error":42})");
  ASSERT_FALSE(spoiled);
  EXPECT_EQ(spoiled.error().message(), "data did not match any variant of untagged enum CachedError");
}

}  // namespace
