/*
 * Builds the block of instruction lines that goes into a prompt. render_brand_instructions picks
 * the sections for the purpose, and each section passes finished lines to one shared Block, which
 * counts characters and shuts at the first line that is too long. The order of the calls is
 * therefore the order of priority: what comes late is lost first when the budget is small. Free
 * text from the book mostly passes through tidy_prompt_text and guillemets, so that it stays on
 * one line and is visibly quoted.
 */
#include "brand/instructions.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "chars.hpp"
#include "core/text.hpp"

namespace brand {
namespace {

constexpr std::string_view kOpen = "\xC2\xAB";       // «
constexpr std::string_view kClose = "\xC2\xBB";      // »
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …
constexpr std::size_t kTidyLimit = 600;

std::string guillemets(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  out.append(kOpen).append(text).append(kClose);
  return out;
}

// "label: «a»; «b»" over the entries that are not empty once tidied; nothing when none is left.
template <class Range>
std::string list_line(std::string_view label, const Range& entries) {
  std::string items;
  for (const auto& entry : entries) {
    // Tidying comes before the emptiness test, so an entry of nothing but white space is dropped
    // instead of showing up as «».
    const std::string tidy = tidy_prompt_text(entry);
    if (tidy.empty()) continue;
    if (!items.empty()) items += "; ";
    items += guillemets(tidy);
  }
  if (items.empty()) return {};
  return std::string(label) + ": " + items;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out.append(separator);
    out += p;
  }
  return out;
}

// Guards the labelled single-value lines: Block::add ignores only a wholly empty line, so a label
// followed by «» would otherwise get through.
bool blank(std::string_view text) {
  detail::Scalars t(text);
  return core::trim_white_space(t.view()).empty();
}

// Lines appended while they fit the budget; the first that does not fit closes the block.
class Block {
 public:
  explicit Block(std::size_t budget) : budget_(budget) {}

  void add(std::string line) {
    // Empty lines are ignored without closing the block, which lets callers pass the result of
    // list_line unchecked.
    if (closed_ || line.empty()) return;
    const std::size_t n = core::scalar_count(line);
    // The 1 is the line feed, charged to the last line too although finish removes it. With a
    // budget of 10, a first line of 9 characters fits and one of 10 is refused. Once closed, the
    // block also turns away shorter lines, so the output is an unbroken run from the start of the
    // order.
    if (chars_ + n + 1 > budget_) {
      closed_ = true;
      return;
    }
    text_ += line;
    text_ += '\n';
    chars_ += n + 1;
  }

  // Whether a line was refused: nothing more will be added.
  bool closed() const { return closed_; }

  // Moves the text out, hence callable only on an rvalue; the block should not be used afterwards.
  std::string finish() && {
    const std::size_t keep = core::trim_end_white_space(text_).size();
    text_.resize(keep);
    return std::move(text_);
  }

 private:
  std::size_t budget_;
  std::size_t chars_ = 0;
  bool closed_ = false;
  std::string text_;
};

// Matches a rule's scope with the purpose. Story rules reach captions, posts and pictures when the
// format is "story", whereas carousel rules reach only captions and posts of a carousel. A "title"
// rule is used for the assistant's plan alone, and a scope not listed here never applies.
bool rule_applies(std::string_view scope, PromptPurpose purpose, std::string_view format) {
  if (scope == "all") return true;
  switch (purpose) {
    case PromptPurpose::Caption: case PromptPurpose::Post:
      return scope == "caption" || (format == "story" && scope == "story") ||
             (format == "carousel" && scope == "carousel");
    case PromptPurpose::Article:
      return scope == "article";
    case PromptPurpose::Image: case PromptPurpose::PhotoFix:
      return scope == "image" || (format == "story" && scope == "story");
    case PromptPurpose::AssistantPlan:
      for (std::string_view s : {"caption", "title", "image", "story", "carousel", "article"})
        if (scope == s) return true;
      return false;
  }
  return false;
}

void voice_lines(const Voice& v, Block& block) {
  if (!blank(v.persona)) block.add("who the brand is: " + guillemets(tidy_prompt_text(v.persona)));
  block.add(list_line("always", v.do_));
  block.add(list_line("never", v.dont));
  // All preferred terms share one line, so they fit the budget together or not at all.
  if (!v.preferred_terms.empty()) block.add("preferred words: " + joined(preferred_term_lines(v.preferred_terms), "; "));
  if (v.emoji) {
    // Indexed by the enumerator's numeric value: the order and size of this array, and of the one
    // for length, must follow their enums, or the wrong word is written or the read runs past the
    // end.
    static constexpr std::array<std::string_view, 3> kEmoji = {"none", "a few", "many"};
    block.add("emoji: " + std::string(kEmoji[static_cast<std::size_t>(*v.emoji)]));
  }
  if (v.length) {
    static constexpr std::array<std::string_view, 3> kLength = {"short", "medium", "long"};
    block.add("length: " + std::string(kLength[static_cast<std::size_t>(*v.length)]));
  }
  if (v.address_form) {
    block.add(*v.address_form == Address::Formal ? "address the reader: formally"
                                                 : "address the reader: in a friendly way");
  }
}

void commerce_lines(const BrandBook& book, Block& block) {
  const Commerce& c = book.commerce;
  block.add(list_line("call to action phrases to choose from", book.voice.cta_phrases));
  // The legal lines themselves are not quoted; the model is only told to leave them out.
  if (!c.legal_lines.empty()) block.add("legal lines are added by the studio unchanged; do not write them");
  std::vector<std::string> reach(c.contact_lines.begin(), c.contact_lines.end());
  reach.insert(reach.end(), c.contact.phones.begin(), c.contact.phones.end());
  reach.insert(reach.end(), c.contact.emails.begin(), c.contact.emails.end());
  // Unset strings may go in as they are, because list_line drops the blank ones.
  for (const std::string* s : {&c.contact.address, &c.contact.website, &c.contact.hours}) reach.push_back(*s);
  for (const SocialHandle& h : c.contact.socials) reach.push_back(h.handle);
  block.add(list_line(
      "how customers reach the brand (quote only these, exactly as written; never invent a number or a handle)",
      reach));
  // Any other setting adds no line about prices.
  if (c.show_prices == ShowPrices::WhenGiven) block.add("write a price only when the facts give one, exactly as given");
  if (c.show_prices == ShowPrices::Never) block.add("never write a price");
}

void visual_lines(const Visual& v, bool pictures, Block& block) {
  if (!v.palette.empty()) {
    std::string colours;
    for (const PaletteColor& p : v.palette) {
      if (!colours.empty()) colours += ", ";
      colours += p.role + " " + p.hex;
    }
    block.add("brand colours: " + colours);
  }
  // The assistant's plan gets the colours only; backdrops, lighting and composition are for
  // picture prompts.
  if (!pictures) return;
  int liked = 0;
  for (const BackdropStyle& s : v.backdrop_styles) {
    // Takes the first three liked styles in book order; disliked ones are passed over without
    // using up a place.
    if (!s.liked || liked == 3) continue;
    ++liked;
    block.add("liked backdrop style " + guillemets(tidy_prompt_text(s.title_fa)) + ": " + tidy_prompt_text(s.prompt_en));
  }
  block.add(list_line("backdrops the brand dislikes", v.disliked));
  if (!blank(v.lighting)) block.add("lighting: " + guillemets(tidy_prompt_text(v.lighting)));
  if (!blank(v.composition)) block.add("composition: " + guillemets(tidy_prompt_text(v.composition)));
}

void plan_lines(const BrandBook& book, Block& block) {
  const Schedule& s = book.schedule;
  if (!s.feed_times.empty() || !s.story_times.empty())
    block.add("posting times: feed " + joined(s.feed_times, ", ") + "; story " + joined(s.story_times, ", "));
  if (!book.campaigns.empty()) block.add("campaigns: " + joined(campaign_lines(book.campaigns), "; "));
}

}  // namespace

std::string tidy_prompt_text(std::string_view text) {
  detail::Scalars t(text);
  std::string out;
  std::size_t chars = 0;
  for (std::string_view word : core::split_white_space(t.view())) {
    // `chars` counts the separating spaces as well as the words. After a first word of 599
    // characters the space makes 600 and the loop stops there; a first word of 700 is cut to 600.
    if (chars >= kTidyLimit) break;
    if (!out.empty()) {
      out.push_back(' ');
      if (++chars >= kTidyLimit) break;
    }
    // The cut falls between characters, not bytes, so Persian text stays valid UTF-8.
    const std::string_view part = core::truncate_scalars(word, kTidyLimit - chars);
    out.append(part);
    chars += core::scalar_count(part);
  }
  return out;
}

std::vector<std::string> quote_items(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const std::string& item : items) out.push_back(guillemets(tidy_prompt_text(item)));
  return out;
}

std::vector<std::string> preferred_term_lines(const std::vector<Preferred>& terms) {
  std::vector<std::string> out;
  out.reserve(terms.size());
  for (const Preferred& p : terms)
    out.push_back("say " + guillemets(tidy_prompt_text(p.use)) + " instead of " + guillemets(tidy_prompt_text(p.instead_of)));
  return out;
}

std::vector<std::string> campaign_lines(const std::vector<Campaign>& campaigns) {
  std::vector<std::string> out;
  out.reserve(campaigns.size());
  for (const Campaign& c : campaigns) {
    std::string line = guillemets(tidy_prompt_text(c.title));
    // The dates are appended without tidying, unlike the title.
    line.append(" ").append(c.from).append(kEllipsis).append(c.to);
    out.push_back(std::move(line));
  }
  return out;
}

std::string render_brand_instructions(const BrandBook& book, PromptPurpose purpose, std::string_view format,
                                      std::size_t budget) {
  using P = PromptPurpose;
  const bool pictures = purpose == P::Image || purpose == P::PhotoFix;
  const bool writing = purpose == P::Caption || purpose == P::Post || purpose == P::Article;
  Block block(budget);
  // Picture prompts get no voice, commerce or audience lines; the plan gets voice and audience but
  // skips commerce.
  if (!pictures) {
    voice_lines(book.voice, block);
    if (purpose != P::AssistantPlan) commerce_lines(book, block);
    if (!blank(book.audience.summary)) block.add("audience: " + guillemets(tidy_prompt_text(book.audience.summary)));
  }
  if (!writing) visual_lines(book.visual, pictures, block);
  if (purpose == P::AssistantPlan) plan_lines(book, block);
  for (const Rule& r : book.rules) {
    // Only saves work: a closed block would ignore the remaining rules anyway.
    if (block.closed()) break;
    if (r.enabled && rule_applies(r.scope, purpose, format)) block.add("rule: " + guillemets(tidy_prompt_text(r.text)));
  }
  // Sample captions come last, so they are the first thing a tight budget gives up. At most the
  // first two are shown.
  if (writing && !block.closed()) {
    const std::size_t n = std::min<std::size_t>(book.voice.sample_captions.size(), 2);
    for (std::size_t i = 0; i < n; ++i)
      block.add("a caption the brand liked: " + guillemets(tidy_prompt_text(book.voice.sample_captions[i].text)));
  }
  return std::move(block).finish();
}

}  // namespace brand
