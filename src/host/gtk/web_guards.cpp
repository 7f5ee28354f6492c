#include "host/gtk/web_guards.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "host/downloads.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/restart_budget.hpp"

namespace velko::host::gtk {
namespace {

// ---- downloads ----

// Set on a view while its save dialog is open.
constexpr const char* kOpenDialogKey = "velko-download-dialog";

std::string header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? value : "";
}

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (folder && g_file_test(folder, G_FILE_TEST_IS_DIR)) return folder;
  return g_get_home_dir();
}

// Anything at the path counts, a dangling symbolic link included: the download must not be
// written through it.
bool path_taken(const std::string& path) {
  GStatBuf info;
  return g_lstat(path.c_str(), &info) == 0;
}

struct PendingDownload {
  WebKitDownload* download;
  WebKitWebView* view;
  bool decided = false;
};

void show_exists_notice(GtkWidget* chooser, const char* path) {
  GMallocPtr<char> name(g_path_get_basename(path));
  GtkWidget* notice = gtk_message_dialog_new(GTK_WINDOW(chooser),
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "“%s” is already there.",
                                             name.get());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(notice),
                                           "Choose another name. The file that is there is kept as it is.");
  gtk_window_set_title(GTK_WINDOW(notice), "File exists");
  g_signal_connect(notice, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(notice);
}

void on_dialog_response(GtkDialog* dialog, int response, gpointer data) noexcept {
  auto* pending = static_cast<PendingDownload*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GMallocPtr<char> path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (!path) return;
    // The dialog stays open: the user picks another name or cancels.
    if (path_taken(path.get())) return show_exists_notice(GTK_WIDGET(dialog), path.get());
    webkit_download_set_destination(pending->download, path.get());
    pending->decided = true;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_dialog_destroyed(GtkWidget*, gpointer data) noexcept {
  auto* pending = static_cast<PendingDownload*>(data);
  // Closed in any other way than by saving, with the window too: nothing is written.
  if (!pending->decided) webkit_download_cancel(pending->download);
  g_object_set_data(G_OBJECT(pending->view), kOpenDialogKey, nullptr);
  g_object_unref(pending->download);
  g_object_unref(pending->view);
  delete pending;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) noexcept {
  try {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* window = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    // One question at a time: a page that starts downloads in a burst gets one dialog.
    if (!window || !gtk_widget_is_toplevel(window) || g_object_get_data(G_OBJECT(view), kOpenDialogKey)) {
      webkit_download_cancel(download);
      return TRUE;
    }
    std::string folder = download_folder();
    std::string name = free_file_name(download_file_name(suggested ? suggested : ""), [&](const std::string& n) {
      return path_taken(folder + G_DIR_SEPARATOR_S + n);
    });
    if (name.empty()) {
      webkit_download_cancel(download);
      return TRUE;
    }

    GtkWidget* dialog = gtk_file_chooser_dialog_new("Save download", GTK_WINDOW(window),
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Replacing is never offered; an existing name gets a notice instead (see the response).
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());

    auto* pending = new PendingDownload{WEBKIT_DOWNLOAD(g_object_ref(download)), WEBKIT_WEB_VIEW(g_object_ref(view))};
    g_object_set_data(G_OBJECT(view), kOpenDialogKey, dialog);
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), pending);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroyed), pending);
    gtk_widget_show(dialog);
  } catch (...) {
    webkit_download_cancel(download);
  }
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
  try {
    WebKitWebView* view = webkit_download_get_web_view(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
    std::string dest = header(headers, "Sec-Fetch-Dest"), site = header(headers, "Sec-Fetch-Site");
    DownloadStart start{.url = address ? address : "", .top_document_url = page ? page : "",
                        .fetch_dest = dest, .fetch_site = site};
    if (!view || !address || judge_download(start) == DownloadVerdict::kRefuse) {
      webkit_download_cancel(download);
      return;
    }
    // A file that appears at the chosen place after the dialog makes the download fail.
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  } catch (...) {
    webkit_download_cancel(download);
  }
}

// ---- dead web processes ----

struct CrashRecovery {
  std::string last_url;
  RestartBudget budget;
  bool closing = false;
  bool gave_up = false;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  auto* state = static_cast<CrashRecovery*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  try {
    if (event == WEBKIT_LOAD_COMMITTED && uri && !state->gave_up) state->last_url = uri;
  } catch (...) {
    // Out of memory: the previous address stays the one to load again.
  }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) noexcept {
  auto* state = static_cast<CrashRecovery*>(data);
  // An end the program asked for is not a crash.
  if (state->closing || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  bool restart = false;
  try {
    restart = state->budget.allow(RestartBudget::Clock::now());
  } catch (...) {
    // Out of memory: no restart, the message below.
  }
  if (restart) {
    webkit_web_view_load_uri(view, state->last_url.c_str());
  } else if (!state->gave_up) {
    state->gave_up = true;
    // No base address: the message is on no origin and can call nothing.
    try {
      webkit_web_view_load_html(view, gave_up_page().c_str(), nullptr);
    } catch (...) {
      // Out of memory: the view stays as the dead process left it.
    }
  }
}

}  // namespace

void guard_local_scheme(WebKitWebContext* context, const char* scheme) {
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context), scheme);
}

void guard_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

Result<UserContentFilterPtr> make_frame_filter(const std::string& folder, std::string_view scheme) {
  // A child frame's loads of any kind (fetch, XMLHttpRequest, its workers', a form it submits,
  // the frames inside it); and a navigation of any frame, the top one included.
  const std::string filter = "\"url-filter\":\"^" + std::string(scheme) + ":\"";
  const std::string rules = "[{\"trigger\":{" + filter + ",\"load-context\":[\"child-frame\"]},"
                            "\"action\":{\"type\":\"block\"}},"
                            "{\"trigger\":{" + filter + ",\"resource-type\":[\"document\"]},"
                            "\"action\":{\"type\":\"block\"}}]";
  GObjectPtr<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(folder.c_str()));
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  struct Saving {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
    GError* error = nullptr;
  } saving;
  webkit_user_content_filter_store_save(
      store.get(), "frames", source, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<Saving*>(data);
        state->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result,
                                                                     &state->error);
        state->done = true;
      },
      &saving);
  g_bytes_unref(source);
  // Before the first window nothing else waits on the loop.
  while (!saving.done) g_main_context_iteration(nullptr, TRUE);
  GErrorPtr error(saving.error);
  if (!saving.filter) {
    return fail("failed to compile the frame rules: " + std::string(error ? error->message : "no reason given"));
  }
  return UserContentFilterPtr(saving.filter);
}

void recover_from_crashes(WebKitWebView* view, const std::string& first_url) {
  auto* state = new CrashRecovery();
  state->last_url = first_url;
  g_object_set_data_full(G_OBJECT(view), "velko-crash-recovery", state,
                         [](gpointer p) { delete static_cast<CrashRecovery*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<CrashRecovery*>(data)->closing = true;
                   }),
                   state);
}

}  // namespace velko::host::gtk
