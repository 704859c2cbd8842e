/*
 * Parses HTML with Gumbo and finds elements in the tree by small CSS selectors. A Document owns
 * both the text and the tree, and the nodes and attribute values handed out here point into that
 * tree, so they must not outlive it. A Selector is parsed once into a list of compounds and can
 * then be used on different documents; select() walks the tree and asks matches() about each
 * element, which reads names and attributes through tag_name() and attr().
 */
#include "dom.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace webread::dom {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The attributes whose values HTML selectors compare without ASCII case.
bool case_insensitive_value(std::string_view name) {
  static constexpr std::array<std::string_view, 47> kNames = {
      "accept",  "accept-charset", "align",    "alink",      "axis",     "bgcolor",   "charset", "checked",
      "clear",   "codetype",       "color",    "compact",    "declare",  "defer",     "dir",     "direction",
      "disabled", "enctype",       "face",     "frame",      "hreflang", "http-equiv", "lang",   "language",
      "link",    "media",          "method",   "multiple",   "nohref",   "noresize",  "noshade", "nowrap",
      "readonly", "rel",           "rev",      "rules",      "scope",    "scrolling", "selected", "shape",
      "target",  "text",           "type",     "valign",     "valuetype", "vlink",    "http-equiv"};
  for (auto n : kNames)
    if (n == name) return true;
  return false;
}

bool value_equals(std::string_view a, std::string_view b, bool fold) { return fold ? iequals(a, b) : a == b; }

// Compares whole words between white space, so "nav" is found in "nav wide" but not in "main-nav".
// An empty word matches nothing, as an empty [a~="v"] value does in CSS.
bool has_word(std::string_view list, std::string_view word, bool fold) {
  if (word.empty()) return false;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_space(list[i])) ++i;
    std::size_t j = i;
    while (j < list.size() && !is_space(list[j])) ++j;
    if (j > i && value_equals(list.substr(i, j - i), word, fold)) return true;
    i = j;
  }
  return false;
}

// The length goes with the text because a string_view need not end in NUL. The parser relies on
// this call not returning: it goes on reading at `p` after its checks.
[[noreturn]] void bad_selector(std::string_view text) {
  std::fprintf(stderr, "unsupported selector: %.*s\n", static_cast<int>(text.size()), text.data());
  std::abort();
}

// Visits a parent before its children, which gives document order. The document node itself is
// passed over, since it has no `v.element` for a visitor to read.
void walk(const GumboNode* node, const std::function<void(const GumboNode*)>& visit) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT)
    return;
  if (node->type != GUMBO_NODE_DOCUMENT) visit(node);
  const GumboVector& children =
      node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) walk(static_cast<const GumboNode*>(children.data[i]), visit);
}

// Takes text from script and style elements as well, which is how the content of JSON-LD scripts
// is read; comments are left out.
void append_text(const GumboNode* node, std::string& out) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
    out += node->v.text.text;
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
  const GumboVector& children = node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) append_text(static_cast<const GumboNode*>(children.data[i]), out);
}

}  // namespace

// The tree keeps pointers into the source text, such as `original_tag`, so the parser gets the
// member copy and not the caller's view. That member is declared before `output_` and is thus
// ready here.
Document::Document(std::string_view html) : html_(html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  output_ = gumbo_parse_with_options(&options, html_.data(), html_.size());
}

// The default options serve for freeing too, because the constructor changed only max_errors and
// left the allocator functions alone.
Document::~Document() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }

// Each round of the loop reads one compound and then needs a comma or the end. Hence "a b" stops
// at b as unsupported, and a trailing comma leads to an empty compound, which is refused as well.
Selector::Selector(std::string_view text) {
  std::size_t p = 0;
  auto skip_space = [&] {
    while (p < text.size() && is_space(text[p])) ++p;
  };
  auto ident = [&] {
    std::size_t start = p;
    while (p < text.size() && (std::isalnum(static_cast<unsigned char>(text[p])) || text[p] == '-' || text[p] == '_' ||
                               text[p] == ':'))
      ++p;
    return std::string(text.substr(start, p - start));
  };
  for (;;) {
    skip_space();
    Compound c;
    if (p < text.size() && text[p] != '.' && text[p] != '[') {
      c.tag = ident();
      for (auto& ch : c.tag) ch = lower(ch);
    }
    while (p < text.size() && (text[p] == '.' || text[p] == '[')) {
      if (text[p] == '.') {
        ++p;
        c.classes.push_back(ident());
        continue;
      }
      ++p;
      Attr a;
      a.name = ident();
      for (auto& ch : a.name) ch = lower(ch);
      if (p < text.size() && text[p] == '~') {
        a.op = Attr::Op::Word;
        ++p;
      } else if (p < text.size() && text[p] == '=') {
        a.op = Attr::Op::Equals;
      }
      if (a.op != Attr::Op::Exists) {
        // For both operators `p` now stands at the equals sign, as the tilde has been stepped
        // over. The value must be in double quotes and runs to the next one; there are no escapes.
        if (p >= text.size() || text[p] != '=' || p + 1 >= text.size() || text[p + 1] != '"') bad_selector(text);
        p += 2;
        const auto close = text.find('"', p);
        if (close == std::string_view::npos) bad_selector(text);
        a.value = std::string(text.substr(p, close - p));
        p = close + 1;
      }
      if (p >= text.size() || text[p] != ']') bad_selector(text);
      ++p;
      c.attrs.push_back(std::move(a));
    }
    if (c.tag.empty() && c.classes.empty() && c.attrs.empty()) bad_selector(text);
    list_.push_back(std::move(c));
    skip_space();
    if (p >= text.size()) break;
    if (text[p] != ',') bad_selector(text);
    ++p;
  }
}

// One matching compound is enough, but within it the tag, the classes and the attributes must all
// agree. Quirks mode loosens classes only; for attribute values the name decides whether case
// counts.
bool Selector::matches(const GumboNode* element, bool quirks) const {
  if (element->type != GUMBO_NODE_ELEMENT && element->type != GUMBO_NODE_TEMPLATE) return false;
  const std::string name = tag_name(element);
  for (const auto& c : list_) {
    if (!c.tag.empty() && c.tag != name) continue;
    bool ok = true;
    for (const auto& cls : c.classes) {
      const char* v = attr(element, "class");
      if (v == nullptr || !has_word(v, cls, quirks)) {
        ok = false;
        break;
      }
    }
    for (std::size_t i = 0; ok && i < c.attrs.size(); ++i) {
      const auto& a = c.attrs[i];
      const char* v = attr(element, a.name.c_str());
      if (v == nullptr) {
        ok = false;
      } else if (a.op == Attr::Op::Equals) {
        ok = value_equals(v, a.value, case_insensitive_value(a.name));
      } else if (a.op == Attr::Op::Word) {
        ok = has_word(v, a.value, case_insensitive_value(a.name));
      }
    }
    if (ok) return true;
  }
  return false;
}

std::vector<const GumboNode*> select(const Document& doc, const Selector& selector) {
  std::vector<const GumboNode*> out;
  const bool quirks = doc.quirks();
  walk(doc.root(), [&](const GumboNode* n) {
    if (selector.matches(n, quirks)) out.push_back(n);
  });
  return out;
}

// Collects the full list of matches before taking its front, so the cost is that of a whole
// select().
const GumboNode* first(const Document& doc, const Selector& selector) {
  auto all = select(doc, selector);
  return all.empty() ? nullptr : all.front();
}

std::string tag_name(const GumboNode* element) {
  const GumboElement& e = element->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  // Gumbo has no name for an unknown tag, so it is cut from the source text: the call trims the
  // piece from the whole tag, brackets and attributes included, to the bare name.
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  std::string out(piece.data, piece.length);
  for (auto& c : out) c = lower(c);
  return out;
}

const char* attr(const GumboNode* element, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&element->v.element.attributes, name);
  return a == nullptr ? nullptr : a->value;
}

std::string text_content(const GumboNode* element) {
  std::string out;
  append_text(element, out);
  return out;
}

}  // namespace webread::dom
