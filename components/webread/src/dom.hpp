#pragma once
// The parsed document and the few selectors the extraction uses: type, class, [a], [a="v"],
// [a~="v"], compounds of these and comma lists. Attribute values that HTML treats as
// case-insensitive (type, rel, …) compare so; classes too in a quirks-mode document.
#include <gumbo.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace webread::dom {

class Document {
 public:
  explicit Document(std::string_view html);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const GumboNode* root() const { return output_->document; }
  bool quirks() const { return output_->document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS; }

 private:
  std::string html_;
  GumboOutput* output_;
};

class Selector {
 public:
  // Aborts on a selector outside the supported forms: the selectors are fixed texts.
  explicit Selector(std::string_view text);
  bool matches(const GumboNode* element, bool quirks) const;

 private:
  struct Attr {
    std::string name;
    enum class Op { Exists, Equals, Word } op = Op::Exists;
    std::string value;
  };
  struct Compound {
    std::string tag;  // empty: any
    std::vector<std::string> classes;
    std::vector<Attr> attrs;
  };
  std::vector<Compound> list_;
};

// Every element of the subtree below `node` (the node itself too) that the selector matches, in
// document order.
std::vector<const GumboNode*> select(const Document& doc, const Selector& selector);
const GumboNode* first(const Document& doc, const Selector& selector);

// The element's name, lower case (the parser's own for unknown tags).
std::string tag_name(const GumboNode* element);
// The attribute's value, or nullptr when absent.
const char* attr(const GumboNode* element, const char* name);
// The text nodes below the element, concatenated in document order.
std::string text_content(const GumboNode* element);

}  // namespace webread::dom
