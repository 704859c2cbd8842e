/*
 * Shows file choosers and message boxes for operations called with JSON arguments, and answers
 * with JSON text. A file request is parsed, turned into a plan free of GTK types, shown as a
 * native chooser and answered by file_dialog_answer. A message request is parsed and shown as a
 * message box. Neither path waits for the user: the Reply moves to the heap while the dialog is
 * open, and the "response" handler takes it back, answers and lets the dialog go.
 */
#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "core/log.hpp"
#include "core/text.hpp"
#include "desktop_windows.hpp"
#include "json/describe.hpp"
#include "json/engine.hpp"

namespace platform {
namespace {

// The options sit one level down in the arguments, as in {"options": {"multiple": true}}.
struct FileDialogArgs {
  FileDialogOptions options;
};

// An absent kind differs from "info": only without a kind does a box with two buttons become a
// question.
struct MessageArgs {
  std::string message;
  std::optional<std::string> title;
  std::optional<std::string> kind;
};

}  // namespace
}  // namespace platform

// These specializations belong to pjson, so they stand outside namespace platform, and they must
// come before the from_text calls that use them.
template <>
struct pjson::Describe<platform::FileDialogFilter> {
  static constexpr auto desc = pjson::record<platform::FileDialogFilter>(
      "DialogFilter", pjson::Unknown::Skip, pjson::fld<&platform::FileDialogFilter::name>("name", pjson::defaulted),
      pjson::fld<&platform::FileDialogFilter::extensions>("extensions", pjson::defaulted));
};

template <>
struct pjson::Describe<platform::FileDialogOptions> {
  static constexpr auto desc = pjson::record<platform::FileDialogOptions>(
      "DialogOptions", pjson::Unknown::Skip,
      pjson::fld<&platform::FileDialogOptions::directory>("directory", pjson::defaulted),
      pjson::fld<&platform::FileDialogOptions::multiple>("multiple", pjson::defaulted),
      pjson::fld<&platform::FileDialogOptions::title>("title", pjson::optional_default),
      pjson::fld<&platform::FileDialogOptions::filters>("filters", pjson::defaulted),
      pjson::fld<&platform::FileDialogOptions::default_path>("defaultPath", pjson::optional_default));
};

template <>
struct pjson::Describe<platform::FileDialogArgs> {
  static constexpr auto desc = pjson::record<platform::FileDialogArgs>(
      "DialogArgs", pjson::Unknown::Skip, pjson::fld<&platform::FileDialogArgs::options>("options", pjson::defaulted));
};

template <>
struct pjson::Describe<platform::MessageArgs> {
  static constexpr auto desc = pjson::record<platform::MessageArgs>(
      "MessageArgs", pjson::Unknown::Skip, pjson::fld<&platform::MessageArgs::message>("message"),
      pjson::fld<&platform::MessageArgs::title>("title", pjson::optional_default),
      pjson::fld<&platform::MessageArgs::kind>("kind", pjson::optional_default));
};

namespace platform {
namespace {

constexpr std::string_view kTarget = "platform::dialogs";

// Quotes and escapes the text as a JSON string, the form in which paths and errors go to the
// Reply.
std::string json_text(std::string_view text) {
  return pjson::to_text(std::string(text));
}

// "png" -> "*.[pP][nN][gG]"; glob characters of the extension match themselves.
std::string extension_pattern(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  // Reached also by "." or "..", whose dots are gone by now; the pattern then matches every file.
  if (extension.empty() || extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // ASCII cases differ in bit 0x20: 'G' is 0x47, setting the bit gives 0x67 'g', clearing it
      // gives 0x47 again.
      const char lower = static_cast<char>(c | 0x20);
      const char upper = static_cast<char>(lower & ~0x20);
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      // Digits, inner dots and the bytes of non-ASCII letters go in unchanged, so "tar.gz" becomes
      // "*.[tT][aA][rR].[gG][zZ]".
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace

core::Result<FileDialogOptions, std::string> read_file_dialog_options(std::string_view args_json) {
  auto args = pjson::from_text<FileDialogArgs>(args_json);
  if (!args) return core::unexpected(std::string("invalid dialog options: ") + std::string(args.error().message()));
  return std::move(args->options);
}

FileDialogPlan plan_file_dialog(const FileDialogOptions& options, bool save) {
  FileDialogPlan plan;
  // Saving outranks directory, and the next line drops multiple for it, so a save asks for a
  // single path.
  plan.action = save ? FileDialogAction::Save : options.directory ? FileDialogAction::OpenFolder : FileDialogAction::Open;
  plan.select_multiple = !save && options.multiple;
  plan.title = options.title;
  if (plan.action != FileDialogAction::OpenFolder) {
    for (const auto& f : options.filters) {
      FileDialogPlan::Filter filter;
      for (const auto& e : f.extensions) filter.patterns.push_back(extension_pattern(e));
      // A filter without extensions would match no file, so it is left out.
      if (filter.patterns.empty()) continue;
      filter.name = f.name;
      plan.filters.push_back(std::move(filter));
    }
  }
  if (options.default_path && !options.default_path->empty()) {
    const std::filesystem::path path(*options.default_path);
    std::error_code ec;
    // A trailing slash marks a folder even if it does not exist yet; otherwise the disk decides,
    // and a failed lookup counts as not a folder.
    const bool is_folder = options.default_path->back() == '/' || std::filesystem::is_directory(path, ec);
    if (is_folder) {
      plan.folder = path.string();
    } else {
      if (path.has_parent_path()) plan.folder = path.parent_path().string();
      // For "/tmp/x.png", when that is not a folder, both modes start in "/tmp", and only a save
      // proposes "x.png".
      if (save) plan.file_name = path.filename().string();
    }
  }
  return plan;
}

// An empty list, as after a cancelled dialog, gives null. With multiple set, even one path comes
// back as an array.
core::Result<std::string, std::string> file_dialog_answer(const std::vector<std::string>& paths, bool multiple) {
  for (const auto& p : paths) {
    // JSON text must be UTF-8 while a file name may hold other bytes, so one bad path refuses the
    // whole answer.
    if (!core::is_valid_utf8(p)) return core::unexpected(std::string("the chosen path is not valid text"));
  }
  if (multiple) return paths.empty() ? std::string("null") : pjson::to_text(paths);
  return paths.empty() ? std::string("null") : json_text(paths.front());
}

namespace {

// Made when the dialog is shown and freed by its response handler; holds the reference to the
// dialog that the handler releases.
struct PendingFileDialog {
  GtkFileChooserNative* dialog = nullptr;
  Reply reply;
  bool multiple = false;
};

void on_file_dialog_response(GtkNativeDialog*, gint response, gpointer data) {
  // Takes ownership, so the record is freed at return and the handler must not run twice for it.
  std::unique_ptr<PendingFileDialog> pending(static_cast<PendingFileDialog*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(pending->dialog));
    for (GSList* f = files; f != nullptr; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      // The caller owns both the names and the list, so each name is freed here and the list cells
      // after the loop.
      g_free(f->data);
    }
    g_slist_free(files);
  }
  auto answer = file_dialog_answer(paths, pending->multiple);
  if (answer) pending->reply.ok(std::move(*answer));
  else pending->reply.err(json_text(answer.error()));
  // Drops the reference from gtk_file_chooser_native_new; without this the native dialog would
  // stay alive after the answer.
  g_object_unref(pending->dialog);
}

void show_file_dialog(std::string args_json, Reply reply, bool save) {
  auto options = read_file_dialog_options(args_json);
  if (!options) {
    reply.err(json_text(options.error()));
    return;
  }
  const FileDialogPlan plan = plan_file_dialog(*options, save);
  const GtkFileChooserAction action = plan.action == FileDialogAction::Save         ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : plan.action == FileDialogAction::OpenFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The dialog draws its title itself, in a header bar: a window manager may show a dialog attached
  // to its window without a title bar of its own, or there may be no window manager. (A desktop
  // portal, when one serves the dialog, draws its own.)
  GtkSettings* settings = gtk_settings_get_default();
  if (settings != nullptr) g_object_set(settings, "gtk-dialogs-use-header", TRUE, nullptr);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(plan.title ? plan.title->c_str() : nullptr,
                                                             detail::main_window(), action, nullptr, nullptr);
  // The setting applies to the whole process, so it is put back as soon as the chooser exists.
  if (settings != nullptr) gtk_settings_reset_property(settings, "gtk-dialogs-use-header");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, plan.select_multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : plan.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = f.name;
    // A nameless filter is listed by its patterns, joined with commas.
    if (name.empty()) {
      for (const auto& p : f.patterns) name += (name.empty() ? "" : ", ") + p;
    }
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  if (plan.folder) gtk_file_chooser_set_current_folder(chooser, plan.folder->c_str());
  if (plan.file_name) gtk_file_chooser_set_current_name(chooser, plan.file_name->c_str());
  // The reply is moved away here, so from this point on only the handler can answer.
  auto* pending = new PendingFileDialog{dialog, std::move(reply), plan.select_multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_dialog_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

enum class Buttons { Ok, YesNo, OkCancel };

void show_message(std::string args_json, Reply reply, Buttons buttons) {
  auto args = pjson::from_text<MessageArgs>(args_json);
  if (!args) {
    reply.err(json_text(std::string("invalid message arguments: ") + std::string(args.error().message())));
    return;
  }
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (args->kind == "warning") type = GTK_MESSAGE_WARNING;
  if (args->kind == "error") type = GTK_MESSAGE_ERROR;
  // Last, so that a given kind keeps its icon: ask with "warning" shows a warning, ask without a
  // kind a question.
  if (buttons != Buttons::Ok && !args->kind) type = GTK_MESSAGE_QUESTION;
  GtkWidget* dialog = detail::new_message_box(type, buttons == Buttons::Ok ? GTK_BUTTONS_OK
                                                    : buttons == Buttons::YesNo ? GTK_BUTTONS_YES_NO
                                                                                : GTK_BUTTONS_OK_CANCEL,
                                              args->title.value_or(""), args->message);
  auto* pending = new Reply(std::move(reply));
  // The handler's one data pointer carries the Reply, so the button set travels on the dialog
  // itself.
  g_object_set_data(G_OBJECT(dialog), "pelmora-buttons", GINT_TO_POINTER(static_cast<int>(buttons)));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Reply> r(static_cast<Reply*>(data));
                     const auto kind = static_cast<Buttons>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "pelmora-buttons")));
                     // A single-button box answers null however it ends. With two buttons, closing
                     // the window gives false, like No or Cancel.
                     if (kind == Buttons::Ok) r->ok("null");
                     else r->ok(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK ? "true" : "false");
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   pending);
  gtk_widget_show_all(dialog);
}

}  // namespace

// Open and save share one path and differ in the flag; the three message operations differ in the
// buttons, which also decide the form of the answer.
void register_dialog_operations(Shell& shell) {
  shell.register_operation("plugin:dialog|open", [](std::string args, Reply reply) {
    show_file_dialog(std::move(args), std::move(reply), false);
  });
  shell.register_operation("plugin:dialog|save", [](std::string args, Reply reply) {
    show_file_dialog(std::move(args), std::move(reply), true);
  });
  shell.register_operation("plugin:dialog|message", [](std::string args, Reply reply) {
    show_message(std::move(args), std::move(reply), Buttons::Ok);
  });
  shell.register_operation("plugin:dialog|ask", [](std::string args, Reply reply) {
    show_message(std::move(args), std::move(reply), Buttons::YesNo);
  });
  shell.register_operation("plugin:dialog|confirm", [](std::string args, Reply reply) {
    show_message(std::move(args), std::move(reply), Buttons::OkCancel);
  });
  core::log::debug(kTarget, "dialog operations registered");
}

}  // namespace platform
