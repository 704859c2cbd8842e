#pragma once
// The catalogue roads' hands on the page's product cards: a card renamed with its "ذخیره", and its
// price typed and kept with "ثبت قیمت", each waiting for what the page shows after it.
#include <string>

#include "json/value.hpp"
#include "road.hpp"

namespace road {

class CatalogCardRoad : public Road {
 protected:
  using Road::Road;

  // Ticks the consent to a cloud fallback where the folder's scan asks for it (shown with the scan).
  static constexpr const char* kConsent =
      "const box = [...document.querySelectorAll('label')].find((l) => l.textContent.includes('می‌پذیرم'))?.querySelector('input');"
      "if (box && !box.checked) box.click(); return true;";

  // The product card of that name.
  static std::string card(const std::string& name) { return "article[aria-label='" + name + "']"; }

  // Types `to` as the name of the card `from` and saves it; true once the card of the new name is there.
  bool rename_card(const std::string& from, const std::string& to) {
    return fill_and_press({{card(from) + " input:not([type])", to}}, kPressInCard, nlohmann::json::array({card(from), "ذخیره"})) &&
           wait_page("!!document.querySelector(\"" + card(to) + "\")");
  }

  // Types `price` into the card's price and keeps it; true once the button turns off, which it does
  // when the stored price equals the typed one.
  bool price_card(const std::string& name, const std::string& price) {
    return fill_and_press({{card(name) + " fieldset input:not([type])", price}}, kPressInCard,
                          nlohmann::json::array({card(name), "ثبت قیمت"})) &&
           wait_page("[...document.querySelector(\"" + card(name) +
                     "\").querySelectorAll('button')].find((x) => x.textContent === 'ثبت قیمت')?.disabled === true");
  }

  // The price the card shows, once it shows `want` (what it shows otherwise).
  nlohmann::json card_price(const std::string& name, const std::string& want) {
    return until("return document.querySelector(arguments[0] + ' fieldset input:not([type])')?.value ?? null;", want,
                 nlohmann::json::array({card(name)}));
  }

 private:
  // Presses the enabled button of that text in the card.
  static constexpr const char* kPressInCard =
      "const [card, text] = arguments; const b = [...(document.querySelector(card)?.querySelectorAll('button') ?? [])]"
      ".find((x) => x.textContent === text && !x.disabled); if (!b) return false; b.click(); return true;";
};

}  // namespace road
