// The image-fix playbook compiled into the program: per known flaw its titles, a note for the
// person, the remake actions that cure it and those that never do, and prompts that worked per
// model family. Read once, on first use.

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "context/photo/photo_fix.hpp"
#include "json/engine.hpp"

namespace studio {
namespace {

// A raw string, so the JSON keeps its quotes unescaped and ends only at the closing `)playbook"`
// delimiter. Notes for maintainers cannot go inside it, since JSON has no comments. The keys under
// `causes` are spelled as in `kFixCauses`, and the listed actions as in `kFixActions`. No cause
// has an action in both its lists, yet an action may be in neither: `color` is left out of both
// for `product_cutout`. An empty `prompt` means the entry has only its note to give.
constexpr std::string_view kPlaybook = R"playbook({
 "schema": "pelmora.image-fix-playbook/1",
 "version": 1,
 "causes": {
  "product_cutout": {
   "title": "برش محصول",
   "title_en": "the cut-out of the product",
   "note": "ایراد روی خود محصول است: با هوش مصنوعی بازکشیده نمی‌شود. برش دوباره با موتور دیگر، یا چیدمان دوباره.",
   "actions": [
    "recut",
    "recompose"
   ],
   "forbidden_actions": [
    "edit",
    "regenerate"
   ],
   "by_family": {
    "generic": {
     "prompt": "",
     "note": "برش دوباره با همان موتور دیگر؛ اگر موتور دیگری نیست، چیدمان را عوض کن."
    }
   }
  },
  "backdrop_content": {
   "title": "محتوای پس‌زمینه",
   "title_en": "the content of the backdrop",
   "note": "پس‌زمینه چیزی دارد که نباید داشته باشد: آدم، مانکن، لباس دیگر، رگال. با پرامپت صحنهٔ خالی دوباره ساخته می‌شود.",
   "actions": [
    "regenerate",
    "edit"
   ],
   "forbidden_actions": [],
   "by_family": {
    "generic": {
     "prompt": "an empty {place} with nothing in it, no people, no mannequins, no clothes, no racks; a clear stretch of floor in the lower middle",
     "note": "صحنه را خالی توصیف کن، نه اینکه چیزی را نفی کنی."
    }
   }
  },
  "backdrop_light": {
   "title": "نور",
   "title_en": "the light",
   "note": "نور پس‌زمینه با نور عکس هم‌جهت نیست.",
   "actions": [
    "regenerate",
    "edit"
   ],
   "forbidden_actions": [],
   "by_family": {
    "generic": {
     "prompt": "the same {place}, lit with soft daylight from the left at eye level, the light matching the product photograph",
     "note": "جهت و نرمی نور را در پرامپت بیاور."
    }
   }
  },
  "backdrop_colour": {
   "title": "رنگ",
   "title_en": "the colour",
   "note": "رنگ پس‌زمینه با برند یا عکس نمی‌خواند.",
   "actions": [
    "color",
    "regenerate"
   ],
   "forbidden_actions": [
    "edit"
   ],
   "by_family": {
    "generic": {
     "prompt": "",
     "note": "یک رنگ سادهٔ برند بهتر از پرامپت است."
    }
   }
  },
  "placement": {
   "title": "جا و اندازه",
   "title_en": "the place and size of the product",
   "note": "محصول کوچک، بزرگ، آویزان، بی‌سایه یا خارج از کادر است.",
   "actions": [
    "recompose"
   ],
   "forbidden_actions": [
    "edit",
    "regenerate",
    "recut"
   ],
   "by_family": {
    "generic": {
     "prompt": "",
     "note": "چیدمان دوباره: هیچ مدلی پرسیده نمی‌شود."
    }
   }
  },
  "image_fault": {
   "title": "خطای تصویر",
   "title_en": "the picture itself is faulty",
   "note": "عکس کشیده، ناقص یا نویزی است: با دوباره ساختن درست می‌شود.",
   "actions": [
    "regenerate",
    "recut"
   ],
   "forbidden_actions": [
    "edit"
   ],
   "by_family": {
    "generic": {
     "prompt": "",
     "note": "دوباره بساز؛ ویرایش روی تصویر خراب نتیجهٔ خوبی نمی‌دهد."
    }
   }
  }
 }
})playbook";

// Ends the process without unwinding, so callers need no path for a playbook that failed to load.
// `what` names the condition that had to hold.
[[noreturn]] void broken_playbook(const char* what) {
  std::fprintf(stderr, "fatal: %s\n", what);
  std::abort();
}

}  // namespace

// The view points into a literal with static lifetime, so it can be kept. Calling this does not
// parse or check the text.
std::string_view image_fix_playbook_text() { return kPlaybook; }

// The function-local static is initialised once even when several threads arrive together; the
// others wait for the parse. Every caller then shares the same read-only object.
const Playbook& image_fix_playbook() {
  static const Playbook playbook = [] {
    auto read = pjson::from_text<Playbook>(kPlaybook);
    // Must come before the schema check, which already dereferences `read`.
    if (!read) broken_playbook("the fix playbook is valid");
    // The `schema` field in the text and `kPlaybookSchema` have to change together, or the first
    // use aborts. The `version` field is not compared here.
    if (read->schema != kPlaybookSchema) broken_playbook("the fix playbook's schema is pelmora.image-fix-playbook/1");
    // `*read` is a part of the result and not a local of its own, so without the move the whole
    // playbook would be copied.
    return std::move(*read);
  }();
  return playbook;
}

}  // namespace studio
