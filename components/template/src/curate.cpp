// The curation proposal of a layered document and the manifest built from it.

#include "template/curate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "json/engine.hpp"
#include "lumara/layers.hpp"
#include "psd/phrases.hpp"
#include "template/checks.hpp"

namespace tmpl {

namespace {

using std::string_view_literals::operator""sv;

// Guesses from a document's layers which ones a user would fill, recolour or remove, and writes
// the result as a manifest. `propose_slots` walks the flattened tree once, sorting visible layers
// into candidates by kind, name, text and share of the canvas, and then turns the candidates into
// slots and recolour entries. `build_manifest` joins that proposal with the evidence and licence
// and derives the readiness status. The word lists are searched for as plain substrings of
// lower-cased text, so their entries must be lower case.
constexpr std::array kWatermarkWords = {"www."sv, "http"sv,  ".ir"sv,      ".com"sv,     ".net"sv,
                                        ".org"sv, "watermark"sv, "واترمارک"sv, "این لایه"sv, "freepik"sv,
                                        "pikfree"sv, "shutterstock"sv, "envato"sv, "preview"sv};
constexpr std::array kLogoWords = {"logo"sv, "لوگو"sv, "لگو"sv, "brand"sv, "نشان"sv};
// Looked for in the layer's name and its groups' names; a hit keeps the layer from becoming a
// photo.
constexpr std::array kShadowWords = {"shadow"sv, "سایه"sv};
// Looked for in the layer's own name only, so a photo inside a group called "background" can still
// be proposed.
constexpr std::array kBackgroundWords = {"background"sv, "زمینه"sv, "بک"sv,   "bg"sv,
                                         "texture"sv,    "تکسچر"sv, "بافت"sv, "pattern"sv};
// A Pixel layer needs one of these in its own or a group's name to become a photo; a Smart Object
// does without.
constexpr std::array kPhotoWords = {"تصویر"sv, "عکس"sv,   "image"sv, "photo"sv, "picture"sv,
                                    "pic"sv,   "product"sv, "محصول"sv, "مدل"sv,   "model"sv,
                                    "your"sv,  "place"sv, "replace"sv, "insert"sv, "smart"sv};
// These count only together with a digit, since short entries such as "off" also occur inside
// ordinary words.
constexpr std::array kPriceWords = {"تومان"sv, "ریال"sv, "toman"sv, "price"sv, "قیمت"sv,
                                    "تخفیف"sv, "off"sv,  "%"sv,     "٪"sv,     "$"sv};
constexpr std::array kCtaWords = {"خرید"sv,  "سفارش"sv, "همین حالا"sv, "تماس بگیرید"sv, "order"sv,
                                  "buy"sv,   "shop"sv,  "call"sv,      "کلیک"sv,        "مشاهده"sv,
                                  "swipe"sv, "ثبت نام"sv, "رزرو"sv};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  // Matches anywhere, inside longer words too, and compares bytes; the caller lowers the text
  // first.
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// Valid UTF-8 as given; anything else with its bad sequences replaced.
std::string valid_text(std::string_view s) { return core::is_valid_utf8(s) ? std::string(s) : core::utf8_lossy(s); }

// The full Unicode lower-case mapping.
std::string lower(std::string_view s) { return core::lower_full(valid_text(s)); }

// The pieces of `text` between CRs and LFs that are not blank.
std::size_t non_blank_lines(std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  // The bound includes the end so that the piece after the last break is seen too. A CRLF leaves
  // an empty piece between its two characters, which is not counted: "a\r\n\r\nb" has two lines.
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!core::trim_white_space(piece).empty()) ++count;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return count;
}

// Counts ASCII digits and the Persian ones, U+06F0 to U+06F9. `next_scalar` moves `pos` on, so the
// loop has no step of its own.
std::size_t digit_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::next_scalar(text, pos);
    if ((c >= U'0' && c <= U'9') || (c >= 0x06F0 && c <= 0x06F9)) ++count;
  }
  return count;
}

using Area = unsigned __int128;

// The product of two 64-bit sides needs 128 bits. Missing bounds and negative sides give an area
// of 0.
Area pixel_area(const lumara::Layer& layer) {
  if (!layer.bounds) return 0;
  const auto w = std::max<std::int64_t>((*layer.bounds)[2], 0), h = std::max<std::int64_t>((*layer.bounds)[3], 0);
  return static_cast<Area>(w) * static_cast<Area>(h);
}

double line_height_score(const lumara::Layer& layer, std::string_view text) {
  double height = 0.0;
  if (layer.bounds && (*layer.bounds)[3] >= 1) height = static_cast<double>((*layer.bounds)[3]);
  return height / static_cast<double>(std::max<std::size_t>(1, non_blank_lines(text)));
}

SlotKind picture_kind(const lumara::Layer& layer) {
  return layer.kind == "Smart Object" ? SlotKind::SmartObject : SlotKind::Pixel;
}

// Sorts by pixel area, largest first; equal areas keep their order.
void sort_by_area(std::vector<const lumara::Layer*>& layers) {
  std::stable_sort(layers.begin(), layers.end(),
                   [](const lumara::Layer* a, const lumara::Layer* b) { return pixel_area(*a) > pixel_area(*b); });
}

}  // namespace

bool looks_like_watermark(std::string_view text) { return contains_any(lower(text), kWatermarkWords); }

// Uses the same tolerances as `format_fits` in the checks, so a format proposed here passes the
// size test there; the two must change together. The first match wins, and a size that matches no
// ratio becomes a web cover.
std::vector<ManifestFormatsItem> formats_for_size(std::uint32_t width, std::uint32_t height) {
  using F = ManifestFormatsItem;
  // Widened to 64 bits so that the products cannot wrap and the differences can be negative.
  const std::int64_t w = width, h = height;
  if (std::llabs(w - h) <= 1) return {F::Post1x1, F::CarouselPage};
  if (std::llabs(5 * w - 4 * h) <= 5) return {F::Post4x5, F::CarouselPage};
  if (std::llabs(16 * w - 9 * h) <= 16) return {F::Story9x16};
  if (std::llabs(3 * w - 2 * h) <= 3) return {F::Pin2x3};
  return {F::WebCover};
}

// The first use of a base keeps it bare and later ones count from 2: "photo", "photo_2",
// "photo_3". The id is entered into `taken`, so a repeated call gives a new one.
std::string unique_slot_id(std::set<std::string>& taken, std::string_view base) {
  std::string id(base);
  for (std::uint64_t n = 2; taken.count(id) != 0; ++n) id = std::string(base) + "_" + std::to_string(n);
  taken.insert(id);
  return id;
}

namespace {

// `unique_slot_id` for a whole proposal: the search for a free number starts after the last one
// given for the base, so a proposal of n slots of one base does not cost n² look-ups. Ids are only
// ever added, so no smaller number can have become free.
class SlotIds {
 public:
  std::string take(std::string_view base) {
    // A base not seen before starts at 0, which the step below raises to 2 at the first clash.
    std::uint64_t& next = next_[std::string(base)];
    std::string id(base);
    if (taken_.count(id) != 0) {
      next = std::max<std::uint64_t>(next, 2);
      // Still tests against the taken ids, because a numbered id may already have been given out
      // as a base of its own.
      do {
        id = std::string(base) + "_" + std::to_string(next++);
      } while (taken_.count(id) != 0);
    }
    taken_.insert(id);
    return id;
  }

 private:
  std::set<std::string> taken_;
  std::map<std::string, std::uint64_t> next_;
};

}  // namespace

// Derives the limits of a text slot from the text now in the layer. A candidate without a layer
// gets layer id 0.
Slot text_slot(std::string id, SlotRole role, const TextCandidate& text, std::string_view label_fa, SlotSource source) {
  const std::string t = valid_text(text.text);
  std::uint64_t n = 0;
  bool rtl = false;
  for (std::size_t pos = 0; pos < t.size();) {
    const char32_t c = core::next_scalar(t, pos);
    // U+0640 is the Arabic tatweel, which only stretches a word, so it does not add to the length.
    if (c != 0x0640) ++n;
    // A single character of the Arabic block makes the whole slot right-to-left, even in mixed
    // text.
    if (c >= 0x0600 && c <= 0x06FF) rtl = true;
  }
  std::string sample;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // A CR and a CRLF both become one LF; skipping the LF after a CR keeps a break from being
    // doubled.
    if (t[i] == '\r') {
      sample.push_back('\n');
      if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
    } else {
      sample.push_back(t[i]);
    }
  }
  Slot slot;
  slot.id = std::move(id);
  slot.role = role;
  slot.native_layer_id = text.layer != nullptr ? text.layer->id : 0;
  slot.kind = SlotKind::Type;
  slot.label_fa = std::string(label_fa);
  slot.source = source;
  // Leaves room for a quarter more text, at least 4 characters, within 6 to 2000. A text of 10
  // gets 14, one of 40 gets 50, and a single character gets 6.
  slot.max_chars = std::min<std::uint64_t>(2000, std::max<std::uint64_t>(6, n + std::max<std::uint64_t>(4, n / 4)));
  slot.lines = std::min<std::uint64_t>(40, std::max<std::uint64_t>(1, non_blank_lines(t)));
  slot.direction = rtl ? SlotDirection::Rtl : SlotDirection::Ltr;
  slot.sample = std::string(core::truncate_scalars(sample, 500));
  return slot;
}

// Runs in two phases: the walk only collects candidates, because main photo, title and subtitle
// can be told apart only once their rivals are known. Slots come out as photos, logo, recognised
// texts and then the remaining texts by size.
Proposal propose_slots(const lumara::DocumentInfo& doc, std::string_view title) {
  Proposal out;
  const std::string title_text = valid_text(title);
  out.title_fa = std::string(core::truncate_scalars(title_text, 120));
  out.width = doc.width;
  out.height = doc.height;
  out.formats = formats_for_size(doc.width, doc.height);

  // At least 1, so a document without area does not cause a division by zero.
  const double doc_area = std::max(static_cast<double>(doc.width) * static_cast<double>(doc.height), 1.0);
  const auto fraction = [&](const lumara::Layer& l) { return static_cast<double>(pixel_area(l)) / doc_area; };

  // These hold pointers to layers, not copies, and are read after the walk has ended.
  std::vector<TextCandidate> texts;
  std::vector<const lumara::Layer*> photos, logos, fills, solids, shapes;
  // The chain of groups above the current entry (the flattened tree lists a group right before its
  // children): ancestors[d] is the entry at depth d on the way down, and whether it was removed or
  // lies under a removed layer. "Has a removed ancestor" is then one look at the direct parent.
  struct Above {
    const lumara::Layer* layer;
    bool removed;
  };
  std::vector<Above> ancestors;
  // Marks the last entry of the chain, so it may be called only after the current layer has been
  // pushed. Layers below it then inherit the mark and are left out.
  const auto remove = [&](const lumara::LayerEntry& e) {
    out.remove_layers.push_back({e.layer->id, ManifestRemoveLayersItemReason::Watermark});
    ancestors.back().removed = true;
  };

  for (const lumara::LayerEntry& e : lumara::flatten_layers(doc)) {
    const lumara::Layer& layer = *e.layer;
    LayerRow row{layer.id, layer.name, layer.kind, e.depth, layer.bounds, std::nullopt, std::nullopt};
    if (layer.text) {
      row.text = layer.text->text;
      row.font = layer.text->font;
    }
    // The row is added before any filter, so the listing also shows hidden layers and those under
    // a removed one.
    out.layers.push_back(std::move(row));
    // Drops what is left from deeper or neighbouring branches: for an entry at depth 1 only its
    // top-level group stays. This has to happen before the parent is looked up.
    ancestors.resize(std::min(ancestors.size(), e.depth));
    const bool under_removed = !ancestors.empty() && ancestors.back().removed;
    ancestors.push_back({&layer, under_removed});
    if (under_removed) continue;
    if (!layer.visible) continue;

    bool as_text = false;
    if (layer.kind == "Type") {
      // A Type layer without readable text offers nothing to fill. Type layers are not judged by a
      // watermark name; their text is examined further down.
      if (!layer.text) continue;
      as_text = true;
    } else if (looks_like_watermark(layer.name)) {
      // Tested before the group case, so a group named like a watermark is removed with everything
      // in it.
      remove(e);
      continue;
    } else if (layer.kind == "Group") {
      continue;
    } else if (layer.text) {
      as_text = true;
    }

    if (as_text) {
      const std::string text_lower = lower(layer.text->text);
      // Catches notes in the artwork that tell the user to delete this layer. Both phrases must
      // occur, as either alone may belong to real copy.
      if (text_lower.find("این لایه") != std::string::npos && text_lower.find("حذف") != std::string::npos) {
        remove(e);
        continue;
      }
      texts.push_back({layer.text->text, &layer, line_height_score(layer, layer.text->text)});
      continue;
    }

    const double frac = fraction(layer);
    if (layer.kind == "Pixel" || layer.kind == "Smart Object") {
      std::string context = lower(layer.name);
      // Stops before the last entry, which is the layer itself. The group names let a layer with a
      // meaningless name be recognised by the group it lies in.
      for (std::size_t n = 0; n + 1 < ancestors.size(); ++n) context += " " + lower(ancestors[n].layer->name);
      // A logo has to cover less than a fifth of the canvas; a larger layer with such a name goes
      // on to the photo test.
      if (contains_any(context, kLogoWords) && frac < 0.2) {
        logos.push_back(&layer);
      } else if (frac >= 0.06 && frac < 0.97 && !contains_any(context, kShadowWords) &&
                 !contains_any(lower(layer.name), kBackgroundWords) &&
                 (contains_any(context, kPhotoWords) || layer.kind == "Smart Object")) {
        // Photos cover from 6% to just under 97% of the canvas, which leaves out small decoration
        // and full backgrounds.
        photos.push_back(&layer);
      }
    } else if (layer.kind == "Fill") {
      // A fill over practically the whole canvas is taken as background and not offered for
      // recolouring.
      if (frac < 0.98) fills.push_back(&layer);
    } else if (layer.kind == "Solid Color" || layer.kind == "Solid Color Fill") {
      if (frac < 0.98) solids.push_back(&layer);
    } else if (layer.kind == "Shape") {
      // Shapes under 1.5% of the canvas are left out as well, so that small ornaments do not use
      // up the three palette keys.
      if (frac >= 0.015 && frac < 0.98) shapes.push_back(&layer);
    }
  }

  // Shared by the photo, logo and text slots below, so ids are unique across the whole proposal.
  SlotIds taken;
  sort_by_area(photos);
  for (std::size_t k = 0; k < photos.size(); ++k) {
    Slot slot;
    slot.id = taken.take("photo");
    slot.role = SlotRole::Photo;
    slot.native_layer_id = photos[k]->id;
    slot.kind = picture_kind(*photos[k]);
    slot.label_fa = k == 0 ? std::string("عکس اصلی") : "عکس " + std::to_string(k + 1);
    // Only the largest photo is required; the others are stated as not required.
    slot.required = k == 0;
    slot.fit = SlotFit::Cover;
    slot.focus = SlotFocus::Subject;
    slot.source = SlotSource::User;
    out.slots.push_back(std::move(slot));
  }
  // Logos are not sorted: the first in tree order gets the slot and further ones get none.
  if (!logos.empty()) {
    Slot slot;
    slot.id = taken.take("logo");
    slot.role = SlotRole::Logo;
    slot.native_layer_id = logos.front()->id;
    slot.kind = picture_kind(*logos.front());
    slot.label_fa = "لوگو";
    slot.fit = SlotFit::Contain;
    slot.source = SlotSource::BrandKitLogoPrimary;
    out.slots.push_back(std::move(slot));
  }

  std::vector<const TextCandidate*> plain;
  // The order of the tests matters, since a text may satisfy several: a price with "buy" in it
  // becomes a price, and a call to action with "@" in it stays one. Texts that match nothing wait
  // in `plain` to be ranked by size.
  for (const TextCandidate& t : texts) {
    const std::string name_lower = lower(t.layer->name);
    const std::string context = lower(t.text) + " " + name_lower;
    const std::size_t digits = digit_count(valid_text(t.text));
    const auto add = [&](std::string_view base, SlotRole role, std::string_view label, SlotSource source) {
      out.slots.push_back(text_slot(taken.take(base), role, t, label, source));
    };
    if ((contains_any(context, kPriceWords) && digits > 0) || name_lower.find("price") != std::string::npos ||
        t.layer->name.find("قیمت") != std::string::npos) {
      // A layer named as a price is accepted without any digit in its text.
      add("price", SlotRole::Price, "قیمت", SlotSource::ProductPrice);
    } else if (contains_any(context, kCtaWords) && core::scalar_count(valid_text(t.text)) <= 30) {
      // Limited to 30 characters, so a long paragraph that merely contains "call" or "order" is
      // not taken for a button.
      add("cta", SlotRole::Cta, "دعوت به اقدام", SlotSource::User);
    } else if (t.text.find('@') != std::string::npos || digits >= 8 || looks_like_watermark(t.text)) {
      // Web addresses in a text match the watermark words, but here they make the text a contact
      // slot rather than remove its layer.
      add("contact", SlotRole::Text, "اطلاعات تماس", SlotSource::User);
    } else {
      plain.push_back(&t);
    }
  }

  // Largest type first; texts with equal scores keep their tree order, so the result does not vary
  // between runs.
  std::stable_sort(plain.begin(), plain.end(),
                   [](const TextCandidate* a, const TextCandidate* b) { return a->score > b->score; });
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const TextCandidate& t = *plain[i];
    if (i == 0) {
      Slot slot = text_slot(taken.take("title"), SlotRole::Title, t, "تیتر", SlotSource::Assistant);
      slot.autofit = SlotAutofit::Shrink;
      out.slots.push_back(std::move(slot));
    } else if (i == 1 && t.score >= 0.6 * plain[0]->score) {
      // Only the second text can become a subtitle, and only at 60% of the title's score or more:
      // beside a title of 100, a text of 60 qualifies and one of 59 goes on to the next tests.
      out.slots.push_back(text_slot(taken.take("subtitle"), SlotRole::Subtitle, t, "زیرتیتر", SlotSource::Assistant));
    } else if (core::scalar_count(valid_text(t.text)) >= 40 || non_blank_lines(t.text) >= 2) {
      // Long or multi-line text, from 40 characters or two non-blank lines.
      out.slots.push_back(
          text_slot(taken.take("description"), SlotRole::Description, t, "توضیح", SlotSource::ProductDescription));
    } else {
      out.slots.push_back(text_slot(taken.take("text"), SlotRole::Text, t, "متن", SlotSource::User));
    }
  }

  using Key = ManifestRecolorItemPaletteKey;
  using Method = ManifestRecolorItemMethod;
  // Solid colour layers are recoloured through their own fill, the rest by an overlay. Binding
  // refuses the Fill method on a layer whose kind is not a fill.
  for (const auto* l : solids) out.recolor.push_back({l->id, Method::Fill, Key::Primary});
  for (const auto* l : fills) out.recolor.push_back({l->id, Method::ColorOverlay, Key::Primary});
  sort_by_area(shapes);
  constexpr std::array kShapeKeys = {Key::Primary, Key::Secondary, Key::Accent};
  // The three largest shapes take primary, secondary and accent in that order; smaller ones keep
  // their colours.
  for (std::size_t i = 0; i < shapes.size() && i < kShapeKeys.size(); ++i)
    out.recolor.push_back({shapes[i]->id, Method::ColorOverlay, kShapeKeys[i]});

  for (const TextCandidate& t : texts) {
    const std::string& font = t.layer->text->font;
    // Keeps the order of first use and drops repeats and empty names.
    if (!font.empty() && std::find(out.families.begin(), out.families.end(), font) == out.families.end())
      out.families.push_back(font);
  }
  return out;
}

// Does not fail on missing evidence: a check that does not hold is recorded as not passed and the
// manifest is marked as needing review.
nlohmann::json build_manifest(std::string_view template_id, std::uint64_t revision, const Proposal& proposal,
                              const Evidence& evidence, const LicenseChoice& license, std::string_view reviewed_by,
                              std::string_view reviewed_at, const std::vector<std::string>& tags) {
  const auto not_blank = [](std::string_view s) { return !core::trim_white_space(valid_text(s)).empty(); };
  using Check = ManifestReadinessChecksItemId;

  // A brand-private licence needs both scopes, since the usability check compares them with the
  // tenant and the brand.
  const bool license_ok = not_blank(license.evidence) &&
                          (license.kind == LicenseChoice::Kind::Cleared ||
                           (!license.brand_scope.empty() && !license.business_scope.empty()));
  // Follows the status rules of `resolved` in the checks, so that a manifest marked ready here is
  // not refused there over a substitute. A document without fonts passes.
  const bool fonts_ok = std::all_of(evidence.fonts.begin(), evidence.fonts.end(), [&](const ManifestFontsItem& f) {
    switch (f.status) {
      case ManifestFontsItemStatus::Bundled:
      case ManifestFontsItemStatus::BrandKit: return true;
      case ManifestFontsItemStatus::Substitute:
        return f.substitute && not_blank(*f.substitute) && f.visual_check == ManifestFontsItemVisualCheck::Passed;
      case ManifestFontsItemStatus::Missing: return false;
    }
    return false;
  });
  // `manifest_unusable_reason` demands exactly six entries. A difference of NaN fails the
  // comparison and so the check.
  const std::array<std::pair<Check, bool>, 6> checks = {{
      {Check::License, license_ok},
      {Check::WatermarkRemoved, evidence.watermark_clear},
      {Check::FontsResolved, fonts_ok},
      {Check::SlotsTested, evidence.slots_tested},
      {Check::FormatsDeclared, !proposal.formats.empty()},
      {Check::ReferenceRender, evidence.diff_vs_composite <= 0.02},
  }};

  Manifest m;
  m.template_id = std::string(template_id);
  m.revision = revision;
  m.title_fa = proposal.title_fa;
  std::vector<std::string> cleaned;
  // Cut before sorting, so tags that become equal once cut to 40 characters are merged. The limit
  // of 30 then keeps the first ones in byte order.
  for (const std::string& tag : tags) cleaned.emplace_back(core::truncate_scalars(valid_text(tag), 40));
  std::sort(cleaned.begin(), cleaned.end());
  cleaned.erase(std::unique(cleaned.begin(), cleaned.end()), cleaned.end());
  if (cleaned.size() > 30) cleaned.resize(30);
  m.tags = std::move(cleaned);
  m.source = {evidence.source_sha256, evidence.source_bytes, evidence.format, evidence.color_mode, evidence.depth,
              proposal.width, proposal.height};
  m.formats = proposal.formats;
  if (license.kind == LicenseChoice::Kind::Cleared) {
    // Scopes given along with a cleared licence are dropped.
    m.license = {ManifestLicenseStatus::Cleared, license.evidence, std::nullopt, std::nullopt};
  } else {
    m.license = {ManifestLicenseStatus::BrandPrivate, license.evidence, license.brand_scope, license.business_scope};
  }
  m.fonts = evidence.fonts;
  m.slots = proposal.slots;
  m.remove_layers = proposal.remove_layers;
  m.recolor = proposal.recolor;
  // Carries the source digest, revision and engine version that the usability check compares. The
  // difference is stored to four decimals, but the readiness check above used the unrounded value:
  // 0.02004 is stored as 0.02 and still fails.
  m.reference_render = ManifestReferenceRender{evidence.reference_sha256, ManifestReferenceRenderEngine::Lumara,
                                               std::string(kRequiredEngineVersion),
                                               std::round(evidence.diff_vs_composite * 10000.0) / 10000.0,
                                               evidence.source_sha256, revision};
  bool all_passed = true;
  for (const auto& [id, passed] : checks) {
    m.readiness.checks.push_back({id, passed, std::nullopt});
    all_passed = all_passed && passed;
  }
  // Passing the checks is not enough; without a named reviewer the manifest stays in review.
  m.readiness.status =
      all_passed && not_blank(reviewed_by) ? ManifestReadinessStatus::Ready : ManifestReadinessStatus::NeedsReview;
  m.readiness.reviewed_by = std::string(reviewed_by);
  m.readiness.reviewed_at = std::string(reviewed_at);
  return pjson::to_value(m);
}

// Builds an id from the name's ASCII letters and digits and the start of the digest. "Summer Sale
// 50%!" with a digest beginning "ab12cd34" gives "summer-sale-50-ab12cd34".
std::string curation_template_id(std::string_view name, std::string_view digest) {
  std::string mapped;
  const std::string text = valid_text(name);
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::next_scalar(text, pos);
    if (c >= U'A' && c <= U'Z') {
      mapped.push_back(static_cast<char>(c - U'A' + U'a'));
    } else if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      mapped.push_back(static_cast<char>(c));
    } else if (mapped.empty() || mapped.back() != '-') {
      // Added only when the last character is not already a hyphen, so a run of other characters
      // becomes one.
      mapped.push_back('-');
    }
  }
  const auto first = mapped.find_first_not_of('-');
  // A name without ASCII letters or digits, such as a purely Persian one, leaves nothing here and
  // falls back to "tpl" below.
  std::string slug = first == std::string::npos ? std::string() : mapped.substr(first, mapped.find_last_not_of('-') - first + 1);
  // The slug is pure ASCII by now, so cutting by bytes cannot split a character.
  if (slug.size() > 80) slug.resize(80);
  const std::string_view head = digest.substr(0, std::min<std::size_t>(8, digest.size()));
  return (slug.empty() ? std::string("tpl") : slug) + "-" + std::string(head);
}

bool warning_leaves_out(std::string_view warning) {
  // A warning that is not recognised counts as leaving nothing out.
  const auto kind = psd::classify_warning(warning);
  return kind && psd::leaves_out(*kind);
}

}  // namespace tmpl
