#pragma once
// The queue's and the send's commands over the post queue.

#include "context/posts/post_queue.hpp"

namespace studio {

class CommandTable;

void register_post_commands(CommandTable& t);

}  // namespace studio
