#pragma once
// What follows every change of the brand book, wherever it was made: the page is told and the
// background sync with the cloud service's copy is started.

#include "lib/app_handle.hpp"

namespace studio {

// "brand-book-changed", then the background sync (nothing without the program's BackgroundSyncs).
void announce_brand_book_change(AppHandle& app);

}  // namespace studio
