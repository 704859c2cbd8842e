#pragma once
// The one way the money, support and plan commands reach the cloud service: open the selected
// brand's session (its failure first, before any argument is looked at), run one call on it (which
// checks its arguments before sending and reads the answer), turn the call's failure into its
// IpcError, and announce a change to the page only after a successful answer.

#include <string_view>
#include <type_traits>
#include <utility>

#include "context/common/access.hpp"
#include "core/try.hpp"
#include "lib/app_handle.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/native_events.hpp"

namespace studio {

template <class F>
using CloudValue = typename std::invoke_result_t<F&, const pelmora::CloudClient&>::value_type;

template <class F>
core::Result<CloudValue<F>, CommandError> on_cloud(const workspace::Workspace& ws, const Secrets& secrets, F&& call) {
  auto client = PELMORA_TRY(cloud_call(ws, secrets));
  auto done = call(client);
  if (!done) return core::unexpected(cloud_error_to_ipc(done.error()));
  if constexpr (std::is_void_v<CloudValue<F>>) {
    return {};
  } else {
    return std::move(*done);
  }
}

// The same, then `event` (null payload) once the answer was read.
template <class F>
core::Result<CloudValue<F>, CommandError> on_cloud_announce(AppHandle& app, events::Event<events::Changed> event,
                                                            const workspace::Workspace& ws, const Secrets& secrets,
                                                            F&& call) {
  auto done = on_cloud(ws, secrets, std::forward<F>(call));
  if (done) emit_event(app, event);
  return done;
}

}  // namespace studio
