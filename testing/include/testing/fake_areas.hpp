#pragma once
// Canned answers of the fake cloud for the per-area reads and writes: collaboration, team,
// calendar, brain, knowledge, research, account, care, usage, audit, phone hub, org chart, brand
// profile and scenarios. Each route answers one fixed, plausible JSON body written by hand (the
// service's shapes as its documentation gives them, not what the studio's own writers produce).
// Tests replace any of them with `FakeCloud::answer`, which wins over these routes. The shared
// documents and the template store are stateful fakes of their own (fake_documents.hpp,
// fake_template_store.hpp).

#include "testing/fake_cloud.hpp"

namespace testing_support {

void install_area_answers(FakeCloud& cloud);
// Only the research area's routes (the overview, the account figures, the two writes), for a test
// whose other routes come from elsewhere.
void install_research_answers(FakeCloud& cloud);

}  // namespace testing_support
