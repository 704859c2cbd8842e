#pragma once
// The post queue's insert for a caller that already holds the connection (inside its own
// transaction).

#include <vector>

#include "workspace/queue.hpp"
#include "workspace/statement.hpp"

namespace workspace::detail {

WsResult<QueuedPost> insert_queued_post_locked(Conn& c, const NewPost& post, const std::vector<ExtraImage>& extra_images);

}  // namespace workspace::detail
