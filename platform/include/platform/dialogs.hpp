#pragma once
// Native dialogs of the page: file open and save (GtkFileChooserNative, so that desktop portals
// serve them), message boxes, and the page's own alert and confirm, all right-to-left.
//
// Shell operations (arguments as JSON, answers as JSON):
//   "plugin:dialog|open"     {"options": {directory, multiple, title, filters, defaultPath}}
//                            -> null when cancelled, a path, or a list of paths when `multiple`
//   "plugin:dialog|save"     {"options": {title, filters, defaultPath}} -> null or a path
//   "plugin:dialog|message"  {"message", "title"?, "kind"?: "info" | "warning" | "error"} -> null
//   "plugin:dialog|ask"      the same -> true for Yes, false for No
//   "plugin:dialog|confirm"  the same -> true for OK, false for Cancel
// `filters` is a list of {name, extensions}: extensions without the dot, matched in any ASCII case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/shell.hpp"

namespace platform {

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::vector<FileDialogFilter> filters;
  std::optional<std::string> default_path;
};

enum class FileDialogAction { Open, OpenFolder, Save };

// What a file dialog is set up with.
struct FileDialogPlan {
  struct Filter {
    std::string name;
    std::vector<std::string> patterns;  // glob patterns ("*.[pP][nN][gG]")
  };
  FileDialogAction action = FileDialogAction::Open;
  bool select_multiple = false;
  std::optional<std::string> title;
  std::vector<Filter> filters;
  std::optional<std::string> folder;     // the folder it opens in
  std::optional<std::string> file_name;  // the name proposed (save)
};

// Reads the arguments of "plugin:dialog|open" or "plugin:dialog|save".
core::Result<FileDialogOptions, std::string> read_file_dialog_options(std::string_view args_json);

// The dialog for `options`; `save` for the save dialog (which ignores `directory` and `multiple`).
FileDialogPlan plan_file_dialog(const FileDialogOptions& options, bool save);

// The answer: "null" when nothing was chosen, one path, or a list of paths when `multiple`.
core::Result<std::string, std::string> file_dialog_answer(const std::vector<std::string>& paths, bool multiple);

// Registers the five dialog operations on the shell.
void register_dialog_operations(Shell& shell);

}  // namespace platform
