/*
 * Emits the change event at once, before handing the slower sync to the background.
 */
#include "context/brand/brand_book_change.hpp"

#include "context/brand/brand_book_sync.hpp"
#include "lib/native_events.hpp"

namespace studio {

void announce_brand_book_change(AppHandle& app) {
  emit_event(app, events::brand_book_changed);
  schedule_brand_book_sync(app);
}

}  // namespace studio
