/*
 * Supplies the list of known model providers and the display names for endpoints. Text built into
 * the program is parsed by read_directory, load_provider_directory lays the workspace's own
 * entries over it, and provider_name_for_endpoint searches the merged list. Entries are matched by
 * normalized endpoint throughout.
 */
#include "models/directory.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "models/endpoint.hpp"
#include "models/settings.hpp"
#include "pelmora/url.hpp"

namespace models {
namespace {

using nlohmann::json;

// Parsed as one piece, and read_directory turns a parse failure into an empty list, so a single
// syntax mistake here would lose all entries.
constexpr std::string_view kBuiltinDirectory = R"json([
{"name":"AvalAI","endpoint":"https://api.avalai.ir/v1","metadata_url":"https://api.avalai.ir/public/models","note":"چندین سازنده (OpenAI، Anthropic، Google، …) با یک کلید؛ پرداخت ریالی"},
{"name":"OpenAI","endpoint":"https://api.openai.com/v1","note":"مدل‌های GPT و gpt-image"},
{"name":"Anthropic (Claude)","endpoint":"https://api.anthropic.com/v1","api":"anthropic","note":"مدل‌های Claude با API خود Anthropic"},
{"name":"OpenRouter","endpoint":"https://openrouter.ai/api/v1","metadata_url":"https://openrouter.ai/api/v1/models","note":"صد‌ها مدل از سازنده‌های مختلف با یک کلید"},
{"name":"Google Gemini","endpoint":"https://generativelanguage.googleapis.com/v1beta/openai","note":"مدل‌های Gemini با درگاه سازگار با OpenAI"},
{"name":"Groq","endpoint":"https://api.groq.com/openai/v1","note":"مدل‌های باز با پاسخ بسیار سریع"},
{"name":"DeepSeek","endpoint":"https://api.deepseek.com/v1","note":"مدل‌های DeepSeek"},
{"name":"Mistral","endpoint":"https://api.mistral.ai/v1","note":"مدل‌های Mistral"},
{"name":"Together","endpoint":"https://api.together.xyz/v1","note":"مدل‌های باز متن و تصویر"}
])json";

}  // namespace

std::string_view builtin_directory_text() noexcept { return kBuiltinDirectory; }

std::string_view RoutingHost::builtin_directory() { return kBuiltinDirectory; }

std::vector<DirectoryEntry> read_directory(std::string_view text) {
  auto read = pjson::from_text<std::vector<DirectoryEntry>>(text);
  return read ? std::move(*read) : std::vector<DirectoryEntry>{};
}

// A stored entry replaces the one with the same normalized endpoint and takes its position;
// otherwise it is appended, even if its endpoint cannot be normalized.
std::vector<DirectoryEntry> load_provider_directory(const Workspace& ws, RoutingHost& host) {
  std::vector<DirectoryEntry> list = read_directory(host.builtin_directory());
  for (DirectoryEntry& stored : setting_or_empty<std::vector<DirectoryEntry>>(ws, kDirectoryKey)) {
    const auto key = normalize_model_endpoint(stored.endpoint);
    bool replaced = false;
    if (key) {
      for (DirectoryEntry& e : list) {
        const auto n = normalize_model_endpoint(e.endpoint);
        if (n && *n == *key) {
          e = std::move(stored);
          replaced = true;
          break;
        }
      }
    }
    // After a replacement, stored has been moved from and must not be pushed again.
    if (!replaced) list.push_back(std::move(stored));
  }
  return list;
}

// Two endpoints that cannot be normalized do not count as the same, even when their texts are
// equal.
bool same_endpoint(std::string_view a, std::string_view b) {
  const auto x = normalize_model_endpoint(a);
  const auto y = normalize_model_endpoint(b);
  return x && y && *x == *y;
}

// Falls back from the directory's name to the URL's host, and to a fixed Persian word when there
// is no host.
std::string provider_name_for_endpoint(const Workspace& ws, RoutingHost& host, std::string_view endpoint) {
  for (const DirectoryEntry& e : load_provider_directory(ws, host))
    if (same_endpoint(e.endpoint, endpoint)) return e.name;
  if (auto url = pelmora::parse_url(endpoint); url && !url->host.empty()) return url->host;
  return "ارائه‌دهنده";
}

}  // namespace models
