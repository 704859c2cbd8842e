#include "lib/codec.hpp"

#include "ipc/ipc_error_json.hpp"

namespace studio::codec {

// The rejection of a command: the error's code and its fields by name, in the sorted tree form.
nlohmann::json write_error(const CommandError& e) { return ipc::ipc_error_to_value(e); }

}  // namespace studio::codec
