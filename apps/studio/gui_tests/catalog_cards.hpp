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

  // The product card of that name.
  static std::string card(const std::string& name) { return "article[aria-label='" + name + "']"; }

  // Types `to` as the name of the card `from` and saves it; true once the card of the new name is there.
  bool rename_card(const std::string& from, const std::string& to) {
    return page(kType, nlohmann::json::array({card(from) + " input:not([type])", to})) == true &&
           press_in_card(from, "ذخیره") && wait_page("!!document.querySelector(\"" + card(to) + "\")");
  }

  // Types `price` into the card's price and keeps it; true once the button turns off, which it does
  // when the stored price equals the typed one.
  bool price_card(const std::string& name, const std::string& price) {
    return page(kType, nlohmann::json::array({card(name) + " fieldset input:not([type])", price})) == true &&
           press_in_card(name, "ثبت قیمت") &&
           wait_page("[...document.querySelector(\"" + card(name) +
                     "\").querySelectorAll('button')].find((x) => x.textContent === 'ثبت قیمت').disabled");
  }

  // The price the card shows.
  nlohmann::json card_price(const std::string& name) {
    return page("return document.querySelector(arguments[0] + ' fieldset input:not([type])').value;",
                nlohmann::json::array({card(name)}));
  }

 private:
  bool press_in_card(const std::string& name, const std::string& button) {
    return page("const [card, text] = arguments; const b = [...document.querySelector(card).querySelectorAll('button')]"
                ".find((x) => x.textContent === text); if (!b) return false; b.click(); return true;",
                nlohmann::json::array({card(name), button})) == true;
  }
};

}  // namespace road
