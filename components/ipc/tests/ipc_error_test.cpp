/*
 * Holds the error table and the functions over it to values written out by hand. Anchors fix
 * selected numbers, codes and names, and loops over the full count check that these lead back to
 * one another. Further tests cover the carried numbers, the lookup from text, the debug text and
 * the conversion of component errors. Where a text or component code cannot give a complete value,
 * the result is expected to be "app.unknown", which is also the default value.
 */
#include "ipc/ipc_error.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>

#include "ipc/convert.hpp"

namespace {

using ipc::IpcError;
using ipc::IpcErrorVariant;

// The cast checks nothing, so i has to be below kIpcErrorCount; ipc_error_variant_at is the
// checked way and gives an empty optional for 334.
IpcErrorVariant variant_at(std::size_t i) { return static_cast<IpcErrorVariant>(i); }

// Fixed points of the order: the number, the code and the name that the front end and stored rows
// rely on.
TEST(IpcErrorTable, AnchorsOfTheOrder) {
  struct Anchor {
    std::size_t index;
    const char* code;
    const char* name;
  };
  // Inserting a line into the table shifts the numbers after it, and the next anchor then shows
  // another code. Both ends, 0 and 333, are among the anchors, so an insertion at the front is
  // noticed as well.
  const Anchor anchors[] = {
      {0, "server.invalid_origin", "ServerInvalidOrigin"},
      {1, "send.busy", "SendBusy"},
      {15, "app.unknown", "Unknown"},
      {16, "app.render", "RenderFailed"},
      {26, "server.unreachable", "ServerUnreachable"},
      {43, "path.io", "PathIo"},
      {70, "caption.brief_too_long", "BriefTooLong"},
      {99, "feature.background_unavailable", "BackgroundUnavailable"},
      {103, "feature.render_unavailable", "TemplateRenderUnavailable"},
      {123, "batch.too_large", "BatchTooLarge"},
      {166, "brand_book.invalid", "BrandBookInvalid"},
      {195, "imageai.gpu_held_by_text_model", "ImageAiGpuHeldByTextModel"},
      {205, "cloud.not_configured", "CloudModelNotConfigured"},
      {215, "photo.carousel_size", "PhotoCarouselSize"},
      {244, "localai.start_timeout", "LocalAiStartTimeout"},
      {257, "auth.tolvek_not_you", "AuthTolvekNotYou"},
      {329, "support.file_unreadable", "SupportFileUnreadable"},
      {331, "engine.unavailable", "EngineUnavailable"},
      {332, "curate.side_too_large", "CurateSideTooLarge"},
      {333, "curate.area_too_large", "CurateAreaTooLarge"},
  };
  for (const auto& a : anchors) {
    SCOPED_TRACE(a.code);
    EXPECT_EQ(ipc::kIpcErrorCodes[a.index], a.code);
    EXPECT_EQ(ipc::kIpcErrorNames[a.index], a.name);
  }
  EXPECT_FALSE(ipc::ipc_error_variant_at(334).has_value());
  EXPECT_EQ(ipc::ipc_error_variant_at(329), IpcErrorVariant::SupportFileUnreadable);
}

// The name rule: every word of the area and of the reason capitalised and joined, "imageai" and
// "localai" giving ImageAi and LocalAi, with sixteen names given apart.
std::string name_by_rule(std::string_view code) {
  // For "brand_book.invalid" the area gives BrandBook and the reason adds Invalid;
  // "imageai.gpu_busy" starts from ImageAi and becomes ImageAiGpuBusy. The dot has to be present,
  // which the compile-time check of the table ensures for its codes.
  const std::size_t dot = code.find('.');
  const std::string_view area = code.substr(0, dot);
  std::string out;
  // Appends to out, so the area has to go through before the reason. start begins as true on each
  // call, which capitalises the first letter of the reason although no underscore precedes it.
  auto words = [&out](std::string_view s) {
    bool start = true;
    for (char c : s) {
      if (c == '_') {
        start = true;
        continue;
      }
      // std::toupper is defined only for EOF and the values of unsigned char, hence the cast for a
      // char that may be negative.
      out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      start = false;
    }
  };
  if (area == "imageai") out = "ImageAi";
  else if (area == "localai") out = "LocalAi";
  else words(area);
  words(code.substr(dot + 1));
  return out;
}

TEST(IpcErrorTable, EveryIndexCodeAndNameRoundTrips) {
  // The rule would spell these differently: 99, "feature.background_unavailable", would become
  // FeatureBackgroundUnavailable, and 205, "cloud.not_configured", would become
  // CloudNotConfigured. The keys are variant numbers, so they have to move along when a line is
  // inserted ahead of them.
  const std::map<std::size_t, std::string> named_apart = {
      {15, "Unknown"},
      {16, "RenderFailed"},
      {25, "BrandUnavailable"},
      {32, "AccountsUnavailable"},
      {45, "FolderNotGranted"},
      {69, "BriefRequired"},
      {70, "BriefTooLong"},
      {98, "SendUnavailable"},
      {99, "BackgroundUnavailable"},
      {100, "BatchUnavailable"},
      {101, "DownloadUnavailable"},
      {102, "FillUnavailable"},
      {103, "TemplateRenderUnavailable"},
      {104, "PublishUnavailable"},
      {196, "CloudModelInvalid"},
      {205, "CloudModelNotConfigured"},
  };
  std::set<std::string_view> codes;
  for (std::size_t i = 0; i < ipc::kIpcErrorCount; ++i) {
    const IpcErrorVariant v = variant_at(i);
    const std::string_view code = ipc::ipc_error_code(v);
    SCOPED_TRACE(std::string(code));
    codes.insert(code);
    EXPECT_EQ(code, ipc::kIpcErrorCodes[i]);
    EXPECT_EQ(ipc::ipc_error_name(v), ipc::kIpcErrorNames[i]);
    const auto it = named_apart.find(i);
    EXPECT_EQ(ipc::ipc_error_name(v), it != named_apart.end() ? it->second : name_by_rule(code));
    EXPECT_EQ(ipc::find_ipc_error_variant(code), v);
    EXPECT_EQ(ipc::ipc_error_variant_at(i), v);
  }
  EXPECT_EQ(codes.size(), ipc::kIpcErrorCount);
}

TEST(IpcErrorTable, TheEightVariantsWithFields) {
  struct Fielded {
    IpcError value;
    const char* code;
    std::vector<std::string_view> fields;
    std::vector<std::uint32_t> values;
  };
  // Builder arguments, field names and numbers have to line up by position: photo_carousel_size(2,
  // 10) gives min 2 and max 10. The values 4294967295 and 4000000000 exceed the signed 32-bit
  // range and show that the numbers are kept unsigned.
  const Fielded cases[] = {
      {IpcError::brief_too_long(2000), "caption.brief_too_long", {"limit"}, {2000}},
      {IpcError::template_download_limit(8), "template.download_limit", {"limit"}, {8}},
      {IpcError::batch_too_large(500, 64, 500), "batch.too_large", {"rows", "columns", "chars"}, {500, 64, 500}},
      {IpcError::assistant_request_too_long(4294967295u), "assistant.request_too_long", {"limit"}, {4294967295u}},
      {IpcError::image_ai_gpu_busy(1024, 6144), "imageai.gpu_busy", {"free_mb", "need_mb"}, {1024, 6144}},
      {IpcError::image_ai_gpu_held_by_text_model(0, 4000000000u),
       "imageai.gpu_held_by_text_model",
       {"free_mb", "need_mb"},
       {0, 4000000000u}},
      {IpcError::photo_carousel_size(2, 10), "photo.carousel_size", {"min", "max"}, {2, 10}},
      {IpcError::curate_side_too_large(25000, 1350, 20000), "curate.side_too_large", {"width", "height", "limit"},
       {25000, 1350, 20000}},
      {IpcError::curate_area_too_large(17000, 17000, 268), "curate.area_too_large", {"width", "height", "limit"},
       {17000, 17000, 268}},
  };
  std::size_t with_fields = 0;
  for (std::size_t i = 0; i < ipc::kIpcErrorCount; ++i) with_fields += ipc::ipc_error_has_fields(variant_at(i));
  EXPECT_EQ(with_fields, 9u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ipc::ipc_error_code(c.value), c.code);
    const auto names = ipc::ipc_error_field_names(c.value.variant());
    EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), c.fields);
    const auto values = c.value.params();
    EXPECT_EQ(std::vector<std::uint32_t>(values.begin(), values.end()), c.values);
    // Reading by name has to agree with reading by position, and a name the variant lacks gives an
    // empty optional, not 0.
    for (std::size_t f = 0; f < c.fields.size(); ++f) EXPECT_EQ(c.value.param(c.fields[f]), c.values[f]);
    EXPECT_EQ(c.value.param("other"), std::nullopt);
  }
}

TEST(IpcErrorValue, DefaultIsUnknownAndFieldlessVariantsCarryNoNumbers) {
  EXPECT_EQ(IpcError{}, IpcError{IpcError::Unknown});
  const IpcError busy = IpcError::SendBusy;
  EXPECT_TRUE(busy.params().empty());
  // Slots past a variant's field count are dropped, so equal variants compare equal.
  EXPECT_EQ(IpcError::with_params(IpcError::SendBusy, {1, 2, 3}), busy);
  EXPECT_EQ(IpcError::with_params(IpcError::PhotoCarouselSize, {2, 10, 99}), IpcError::photo_carousel_size(2, 10));
  // The numbers take part in equality, not just the variant.
  EXPECT_NE(IpcError::photo_carousel_size(2, 10), IpcError::photo_carousel_size(2, 11));
}

TEST(IpcErrorFromCode, EveryVariantWithoutFieldsComesBackAndTheRestIsUnknown) {
  for (std::size_t i = 0; i < ipc::kIpcErrorCount; ++i) {
    const IpcErrorVariant v = variant_at(i);
    SCOPED_TRACE(std::string(ipc::ipc_error_code(v)));
    const IpcError back = ipc::ipc_error_from_code(ipc::ipc_error_code(v));
    // A code alone brings no numbers, so "photo.carousel_size" is expected to give Unknown and not
    // a carousel error with zeros.
    const IpcErrorVariant expected = ipc::ipc_error_has_fields(v) ? IpcErrorVariant::Unknown : v;
    EXPECT_EQ(back.variant(), expected);
    EXPECT_TRUE(back.params().empty());
    EXPECT_EQ(ipc::deserialize_ipc_error_variant(ipc::ipc_error_code(v)), back);
  }
}

TEST(IpcErrorFromCode, TextsThatAreNoCodeOfAVariantWithoutFields) {
  struct Case {
    std::string text;
    IpcErrorVariant expected;
  };
  // The boundaries are 7 and 30 bytes. "path" and the 31-byte texts fail on length alone, while
  // "send.bus" at 8 bytes passes that check and has to be refused by the lookup in the table.
  // Neither letter case nor surrounding whitespace is adjusted. The text with "\0" is built with
  // an explicit length of 10, as otherwise the string would end before the NUL and equal the valid
  // code.
  const Case cases[] = {
      {"send.busy", IpcErrorVariant::SendBusy},
      {"path.io", IpcErrorVariant::PathIo},  // shortest code
      {"feature.background_unavailable", IpcErrorVariant::BackgroundUnavailable},  // longest without fields
      {"app.unknown", IpcErrorVariant::Unknown},
      {"Send.busy", IpcErrorVariant::Unknown},
      {"SEND.BUSY", IpcErrorVariant::Unknown},
      {"PATH.IO", IpcErrorVariant::Unknown},
      {"Path.io", IpcErrorVariant::Unknown},
      {"send.busy ", IpcErrorVariant::Unknown},
      {" send.busy", IpcErrorVariant::Unknown},
      {"path.io\n", IpcErrorVariant::Unknown},
      {"\npath.io", IpcErrorVariant::Unknown},
      {"", IpcErrorVariant::Unknown},
      {"path", IpcErrorVariant::Unknown},
      {"send.bus", IpcErrorVariant::Unknown},  // a prefix
      {"send.busyy", IpcErrorVariant::Unknown},
      {"ServerInvalidOrigin", IpcErrorVariant::Unknown},
      {"feature.background_unavailablex", IpcErrorVariant::Unknown},  // 31 bytes
      {std::string(31, 'a'), IpcErrorVariant::Unknown},
      {std::string("send.busy\0", 10), IpcErrorVariant::Unknown},
      {"photo.carousel_size", IpcErrorVariant::Unknown},
      {"imageai.gpu_held_by_text_model", IpcErrorVariant::Unknown},  // 30 bytes, has fields
      {"batch.too_large", IpcErrorVariant::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ipc::ipc_error_from_code(c.text).variant(), c.expected);
  }
  // The lookup over all 334 codes still finds the variants with fields.
  EXPECT_EQ(ipc::find_ipc_error_variant("photo.carousel_size"), IpcErrorVariant::PhotoCarouselSize);
  // Here a miss is visible as an empty optional, whereas ipc_error_from_code gives Unknown for the
  // same text.
  EXPECT_EQ(ipc::find_ipc_error_variant("Send.busy"), std::nullopt);
}

TEST(IpcErrorDebugText, NameAloneOrNameWithFields) {
  // The text starts with the variant's name, not its code, and braces appear only where there are
  // fields, which are listed in declaration order.
  const std::pair<IpcError, const char*> cases[] = {
      {IpcError::SendBusy, "SendBusy"},
      {IpcError::Unknown, "Unknown"},
      {IpcError::RenderFailed, "RenderFailed"},
      {IpcError::TemplateRenderUnavailable, "TemplateRenderUnavailable"},
      {IpcError::LocalAiStartTimeout, "LocalAiStartTimeout"},
      {IpcError::batch_too_large(500, 64, 500), "BatchTooLarge { rows: 500, columns: 64, chars: 500 }"},
      {IpcError::photo_carousel_size(2, 10), "PhotoCarouselSize { min: 2, max: 10 }"},
      {IpcError::brief_too_long(4294967295u), "BriefTooLong { limit: 4294967295 }"},
      {IpcError::image_ai_gpu_busy(0, 6144), "ImageAiGpuBusy { free_mb: 0, need_mb: 6144 }"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(ipc::error_debug_text(error), text);
}

// Component errors as components declare them: an enum with a free `error_code`, a struct with a
// member `code()`.
namespace fake {
enum class StoreError { Io, Db, Invented };
// Stands in the same namespace as the enum, so argument-dependent lookup can find it for a
// StoreError from code outside fake.
std::string_view error_code(StoreError e) {
  switch (e) {
    case StoreError::Io: return "workspace.io";
    case StoreError::Db: return "workspace.db";
    case StoreError::Invented: return "store.invented";
  }
  return "";
}
struct EngineError {
  std::string text;
  // The reference points into the object and is valid only while the EngineError lives; the
  // temporaries in the test below last until the end of the full expression, past the conversion.
  const std::string& code() const { return text; }
};
}  // namespace fake

TEST(IpcErrorConversion, ComponentCodesBecomeTheSameCodeOrUnknown) {
  // The conversion goes by code: "store.invented" has the right form but no entry in the table,
  // and "Engine.timeout" differs in the case of one letter, so both become the default value.
  EXPECT_EQ(ipc::to_ipc_error(fake::StoreError::Io), IpcError{IpcError::WorkspaceIo});
  EXPECT_EQ(ipc::to_ipc_error(fake::StoreError::Db), IpcError{IpcError::WorkspaceDb});
  EXPECT_EQ(ipc::to_ipc_error(fake::StoreError::Invented), IpcError{});
  EXPECT_EQ(ipc::to_ipc_error(fake::EngineError{"engine.timeout"}), IpcError{IpcError::EngineTimeout});
  EXPECT_EQ(ipc::to_ipc_error(fake::EngineError{"Engine.timeout"}), IpcError{});
  // A code of a variant with fields has no numbers to give: it becomes "app.unknown".
  EXPECT_EQ(ipc::to_ipc_error(fake::EngineError{"imageai.gpu_busy"}), IpcError{});
}

}  // namespace
