/*
 * Keeps a running record of how each model performs and turns it into option rows with tier marks.
 * Samples, quality scores and adopted records reach the stored map under kMeasurementsKey through
 * update_setting_leniently, keyed by measure_key; apply_measurement and apply_adoption hold the
 * arithmetic, the wrappers around them only the storage. measurement_rows works on a map handed to
 * it and writes nothing. The remaining code builds the chat messages of two probes, one of which
 * carries a PNG drawn in memory.
 */
#include "models/measure.hpp"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "json/value.hpp"
#include "models/settings.hpp"

namespace models {
namespace {

using nlohmann::json;

// The largest 32-bit value. The call counter stops here, because wrapping to 0 would make
// apply_adoption take the record for an unused one.
constexpr std::uint32_t kMaxCalls = 4294967295u;

// Big-endian, the byte order PNG requires: 32 becomes 00 00 00 20. Each cast keeps the low eight
// bits of the shifted value.
void put_u32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The length counts the data alone while the CRC covers type and data, so those two are joined in
// body before the checksum is taken.
void put_chunk(std::string& png, std::string_view type, std::string_view data) {
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body.append(data);
  png.append(body);
  put_u32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A 32 × 32 picture of 8-bit RGB pixels, every one red 220, green 20, blue 30, as PNG.
std::string red_square_png() {
  constexpr int kSide = 32;
  // Each row is one filter byte and 32 × 3 colour bytes, so raw ends at 32 × 97 = 3104 bytes.
  std::string raw;
  for (int y = 0; y < kSide; ++y) {
    raw.push_back('\0');  // filter: none
    for (int x = 0; x < kSide; ++x) raw.append("\xDC\x14\x1E", 3);
  }
  // compressBound gives the worst-case size for the buffer; compress2 then overwrites size with
  // the real length, to which packed is cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  packed.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, kSide);
  put_u32(header, kSide);
  // The explicit length matters: without it the append would stop at the first zero byte.
  header.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter method, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  return png;
}


json text_message(std::string_view role, std::string_view text) {
  return json{{"role", role}, {"content", text}};
}

double price_factor(const ModelInfo& m) {
  if (m.mode == "image_generation") return m.per_image ? std::clamp(1 - *m.per_image / 0.1, 0.0, 1.0) : 0.5;
  return m.price_in ? std::clamp(1 - *m.price_in / 10, 0.0, 1.0) : 0.5;
}

// The weights 0.6, 0.25 and 0.15 add up to 1, and the success rate scales the whole. Quality 0.8,
// 5000 ms, price factor 0.6 and success 0.9 give (0.48 + 0.1875 + 0.09) × 0.9 = 0.68175. Missing
// values get a middling share, except success, which counts as 1.
double balanced_score(const ModelInfo& m, const Measure& x) {
  const double s = x.success.value_or(1);
  const double q = x.quality ? 0.6 * *x.quality : 0.33;
  const double l = x.latency_ms ? 0.25 * std::clamp(1 - *x.latency_ms / 20000, 0.0, 1.0) : 0.125;
  return s * (q + l + 0.15 * price_factor(m));
}

}  // namespace

std::string base64(std::string_view bytes) {
  // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock writes and the
  // resize drops: 4 bytes need 9 places, of which 8 are kept.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

Measure measurement_for(const Measurements& measurements, const ModelRef& ref) {
  const auto it = measurements.find(measure_key(ref));
  return it == measurements.end() ? Measure{} : it->second;
}

// A moving average in which the new sample weighs 0.3; the first sample is taken whole. With 1000
// ms stored, a success after 2000 ms gives 1300 ms. A failure leaves the latency alone, since it
// says nothing about how fast answers come, and takes a success rate of 1.0 to 0.7.
void apply_measurement(Measure& m, double latency_ms, bool success) {
  const double sample = success ? 1.0 : 0.0;
  if (success) m.latency_ms = m.latency_ms ? 0.3 * latency_ms + 0.7 * *m.latency_ms : latency_ms;
  m.success = m.success ? 0.3 * sample + 0.7 * *m.success : sample;
  if (m.calls < kMaxCalls) ++m.calls;
}

bool apply_adoption(Measure& m, std::optional<double> latency_ms, std::optional<double> success, std::uint64_t calls,
                    std::optional<double> quality) {
  // Foreign numbers fill only a record with no calls and no quality of its own, and only if they
  // bring calls or a quality themselves.
  if (m.calls != 0 || m.quality || (calls == 0 && !quality)) return false;
  m.latency_ms.reset();
  if (latency_ms && std::isfinite(*latency_ms) && *latency_ms >= 0) m.latency_ms = *latency_ms;
  m.success.reset();
  if (success) m.success = std::clamp(*success, 0.0, 1.0);
  // Limited before the narrowing cast, which would turn 4294967296 into 0.
  m.calls = calls > kMaxCalls ? kMaxCalls : static_cast<std::uint32_t>(calls);
  m.quality.reset();
  if (quality) m.quality = std::clamp(*quality, 0.0, 1.0);
  return true;
}

void record_measurement(const Workspace& ws, const ModelRef& ref, double latency_ms, bool success) {
  (void)update_setting_leniently<Measurements>(ws, kMeasurementsKey, [&](Measurements& map) {
    // The index operator creates an empty record for a pair seen for the first time.
    apply_measurement(map[measure_key(ref)], latency_ms, success);
    return true;
  });
}

void record_quality(const Workspace& ws, const ModelRef& ref, double score, std::int64_t now) {
  (void)update_setting_leniently<Measurements>(ws, kMeasurementsKey, [&](Measurements& map) {
    Measure& m = map[measure_key(ref)];
    // The newest score replaces the old one instead of being averaged, and the call count stays as
    // it is.
    m.quality = std::clamp(score, 0.0, 1.0);
    m.quality_at = now;
    return true;
  });
}

void adopt_measurement(const Workspace& ws, const ModelRef& ref, std::optional<double> latency_ms,
                       std::optional<double> success, std::uint64_t calls, std::optional<double> quality) {
  (void)update_setting_leniently<Measurements>(ws, kMeasurementsKey, [&](Measurements& map) {
    const std::string key = measure_key(ref);
    // Works on a copy so that a refused adoption does not leave an empty entry in the map.
    Measure m;
    if (const auto it = map.find(key); it != map.end()) m = it->second;
    if (!apply_adoption(m, latency_ms, success, calls, quality)) return false;
    map[key] = m;
    return true;
  });
}

json vision_probe_messages() {
  // Built on the first call and reused afterwards, so the picture is compressed and encoded once.
  static const std::string url = "data:image/png;base64," + base64(red_square_png());
  json parts = json::array();
  parts.push_back({{"type", "text"},
                   {"text", "رنگ اصلی این تصویر چیست؟ فقط یک شیء JSON با کلید color بنویس که مقدارش نام فارسی رنگ باشد."}});
  parts.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
  return json::array({json{{"role", "user"}, {"content", std::move(parts)}}});
}

json copy_probe_messages() {
  return json::array(
      {text_message("system", "تو برای یک فروشگاه پوشاک متن کوتاه فارسی می‌نویسی. فقط یک شیء JSON بنویس، بدون توضیح."),
       text_message("user",
                    "برای محصول «مانتو کتان بژ، یقه انگلیسی، مناسب تابستان» یک شیء JSON با دو کلید بنویس: title "
                    "(حداکثر ۳۰ نویسه) و caption (حداکثر ۱۲۰ نویسه). قیمت یا هیچ عددی ننویس.")});
}

std::vector<OptionRow> measurement_rows(const std::vector<ModelRef>& candidates, const std::vector<ModelInfo>& models,
                                        const Measurements& measurements, const std::vector<const ModelInfo*>& eligible) {
  struct Pooled {
    const ModelInfo* model;
    Measure measure;
  };
  std::vector<Pooled> pool;
  for (const ModelInfo* m : eligible) {
    Measure x = measurement_for(measurements, {m->provider, m->id});
    // Only models with a known quality of at least 0.7 compete for a tier.
    if (x.quality && *x.quality >= 0.7) pool.push_back({m, std::move(x)});
  }
  // The winner of each tier: a later model replaces it only when strictly better.
  const ModelInfo* winners[4] = {nullptr, nullptr, nullptr, nullptr};
  if (!pool.empty()) {
    const auto pick = [&](auto better) {
      const Pooled* w = &pool.front();
      for (const Pooled& p : pool)
        if (better(p, *w)) w = &p;
      return w->model;
    };
    // The dereference relies on the pool filter, which admits no record without a quality.
    winners[0] = pick([](const Pooled& a, const Pooled& b) { return *a.measure.quality > *b.measure.quality; });
    winners[1] = pick([](const Pooled& a, const Pooled& b) {
      return balanced_score(*a.model, a.measure) > balanced_score(*b.model, b.measure);
    });
    winners[2] = pick([](const Pooled& a, const Pooled& b) {
      // A missing latency counts as the slowest possible, so it loses to any measured one.
      constexpr double kNone = std::numeric_limits<double>::max();
      return a.measure.latency_ms.value_or(kNone) < b.measure.latency_ms.value_or(kNone);
    });
    winners[3] = pick([](const Pooled& a, const Pooled& b) { return price_factor(*a.model) > price_factor(*b.model); });
  }

  std::vector<OptionRow> rows;
  rows.reserve(candidates.size());
  for (const ModelRef& c : candidates) {
    OptionRow row;
    row.provider = c.provider;
    row.model = c.model;
    const Measure x = measurement_for(measurements, c);
    if (x.latency_ms) row.latency_ms = std::round(*x.latency_ms);
    row.quality = x.quality;
    row.success = x.success;
    // A candidate without a matching ModelInfo still gets its row, but no prices and no tiers.
    const ModelInfo* info = nullptr;
    for (const ModelInfo& m : models)
      if (m.provider == c.provider && m.id == c.model) {
        info = &m;
        break;
      }
    if (info != nullptr) {
      row.price_in = info->price_in;
      row.per_image = info->per_image;
      // The position in winners becomes the OptionTier value, so both orders must agree. One model
      // can hold several tiers, and a winner outside the candidates shows in no row.
      for (int t = 0; t < 4; ++t)
        if (winners[t] != nullptr && winners[t]->provider == c.provider && winners[t]->id == c.model)
          row.tiers.push_back(static_cast<OptionTier>(t));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace models
