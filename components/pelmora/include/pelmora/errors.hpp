#pragma once
// Every failure of the cloud client is one ClientErrorKind. Failed answers of the service map to a
// kind by their status and the "code" of their error body; the media API has a mapping of its own.

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

enum class ClientErrorKind : std::uint8_t {
  InvalidOrigin = 0,
  SessionExpired = 1,
  AccessDenied = 2,
  RateLimited = 3,
  PayloadMismatch = 4,
  ReceiptNotReady = 5,
  OperationAbandoned = 6,
  ContentRejected = 7,
  Unavailable = 8,
  UnexpectedStatus = 9,
  InvalidResponse = 10,
  TemplateChanged = 11,
  TemplateUnavailable = 12,
  ConnectionGone = 13,
  NotOffered = 14,
  Conflict = 15,
  QuotaFull = 16,
  WorkBlocked = 17,
  CreditsExhausted = 18,
  SubscriptionRequired = 19,
  BrandRequired = 20,
  ModelUnavailable = 21,
  BrandLimit = 22,
  WalletInsufficient = 23,
  QuoteExpired = 24,
  GatewayDisabled = 25,
  TicketExists = 26,
  GatewayUnreachable = 27,
  PlanMembersFull = 28,
  PlanAccountsFull = 29,
  PlanDailyFull = 30,
  RateMoved = 31,
  RateUnavailable = 32,
  AddonUnavailable = 33,
  AddonOnTrial = 34,
  AddonPeriodOver = 35,
  AddonWithPlanChange = 36,
  TolvekLinkRequired = 37,
  OverPaymentCap = 38,
  SecondStepRequired = 39,
  Locked = 40,
  NotFound = 41,
};

inline constexpr std::size_t kClientErrorKindCount = 42;

constexpr std::uint8_t kind_number(ClientErrorKind k) noexcept { return static_cast<std::uint8_t>(k); }

// The kind's fixed English display text ("session expired", …).
std::string_view kind_text(ClientErrorKind kind) noexcept;
// The error code the command boundary answers with ("auth.expired"; kinds 4 to 7, 13 and 14 all
// "server.failed"). The boundary turns it into the command's error value; this component does
// not depend on that type.
std::string_view error_code(ClientErrorKind kind) noexcept;
// The kind's name as written in code ("SessionExpired"); for logs and tests.
std::string_view kind_name(ClientErrorKind kind) noexcept;

// The "code" of an error body: present only when the body is exactly one JSON value (white space
// around it allowed) that is an object with a string member "code"; other members are ignored.
std::optional<std::string> problem_code(std::string_view body);

// The kind of a failed answer of the service (status outside 200..299) with the given error code;
// a code that the table does not list for the status counts as none. No log line.
ClientErrorKind kind_for_status(std::uint16_t status, std::optional<std::string_view> code) noexcept;
// The same for the media API of the template store.
ClientErrorKind media_kind_for_status(std::uint16_t status, std::optional<std::string_view> code) noexcept;

// The text of the warning line of a failed answer: "Pelmora answered 403 (work_blocked) for api/session".
// The code shows only when it is at most 48 ASCII letters, digits or "_"; else "-".
std::string failed_answer_line(std::uint16_t status, const std::optional<std::string>& code, std::string_view path);

// Reads the error code of the body, writes the warning line (target "studio_pelmora::client") and
// returns the kind.
ClientErrorKind failed_answer_kind(std::uint16_t status, std::string_view body, std::string_view path);
// The media API's mapping; writes no log line.
ClientErrorKind media_error_kind(std::uint16_t status, std::string_view body);

}  // namespace pelmora

template <>
struct fmt::formatter<pelmora::ClientErrorKind> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(pelmora::ClientErrorKind k, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(pelmora::kind_text(k), ctx);
  }
};
