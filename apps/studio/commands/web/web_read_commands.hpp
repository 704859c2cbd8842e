#pragma once
// The web reading area's brand book command: `brand_contact_apply` writes the facts the person
// ticked from a reading of the brand's own site into the book, and keeps the site's logo and
// colours as the brand identity's. The site readings themselves belong to web reading: it hands
// this command its kept readings, the fact writer and the page reader through `SiteReads`, managed
// state that the program registers once web reading is there (without it no reading is kept).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// What writing the chosen facts did.
struct AppliedSiteFacts {
  std::vector<std::string> kinds;       // the kinds of facts written
  std::optional<std::string> logo_url;  // the site's logo, when it was chosen
  std::vector<std::string> colors;      // the site's colours, when they were chosen
};

struct FetchedPage {
  std::string bytes;
  std::string content_type;
};

class SiteReads {
 public:
  virtual ~SiteReads() = default;
  // Whether a reading is kept under `token` for this brand scope.
  virtual bool has_reading(std::string_view token, std::string_view scope_key) = 0;
  // Writes the chosen facts of the reading into the scope's book and commits it.
  virtual core::Result<AppliedSiteFacts, CommandError> apply_site_facts(const workspace::Workspace& ws,
                                                                         std::string_view scope_key,
                                                                         std::string_view token,
                                                                         const std::vector<std::string>& selection) = 0;
  // The page reader: 20-second time-out, at most 1,500,000 bytes; a failure is its "web.*" code.
  virtual core::Result<FetchedPage, CommandError> fetch_page(const std::string& url) = 0;
};

class FactsStore;
class WebServices;

// The site readings of the brand-facts command: its facts store, the review rows rebuilt from the
// current book, and the logo read with the picture reader.
std::shared_ptr<SiteReads> make_site_reads(std::shared_ptr<FactsStore> store, std::shared_ptr<WebServices> web);

void register_web_read_commands(CommandTable& t);

}  // namespace studio
