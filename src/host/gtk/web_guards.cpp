#include "host/gtk/web_guards.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "host/context_menu.hpp"
#include "host/command_channel.hpp"
#include "host/downloads.hpp"
#include "host/external_schemes.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/test_hooks.hpp"
#include "host/navigation_rules.hpp"
#include "host/recovery_plan.hpp"

namespace velko::host {
extern const std::string_view kFramesScript;
extern const std::string_view kFramesPageScript;
}  // namespace velko::host

namespace velko::host::gtk {
namespace {

// ---- what the top document, and only it, may ask of the user ----

// What a view's top document has done that its downloads are traced to. Reset with every new
// top document.
struct TopDocument {
  // A gesture of the top document (a key, a button, a touch) that has not yet had a download.
  bool gesture = false;
  // data: addresses that the top document followed itself, each good for one download.
  std::deque<std::string> data_links;
  bool printing = false;
};
constexpr const char* kTopDocumentKey = "velko-top-document";
constexpr std::size_t kDataLinksKept = 8;

TopDocument* top_document(WebKitWebView* view) {
  return view ? static_cast<TopDocument*>(g_object_get_data(G_OBJECT(view), kTopDocumentKey)) : nullptr;
}

// The key of the marks, one per run; only the isolated half of the scripts is given it.
const std::string& frames_key() {
  static const std::string key = [] {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device random;
    std::string text;
    for (int i = 0; i < 64; ++i) text.push_back(kHex[random() & 15]);
    return text;
  }();
  return key;
}

std::string origin_of(const char* address) { return address ? document_origin(address) : "null"; }

// The top document's origin; "null" (equal to no mark's) when it has none.
std::string top_origin(WebKitWebView* view) { return origin_of(webkit_web_view_get_uri(view)); }

struct Marked {
  std::string origin;
  std::string rest;
};

// "velko-mark:<hmac of the origin>:<origin>\n<rest>", as the isolated half writes it.
std::optional<Marked> read_mark(std::string_view text) {
  constexpr std::string_view kPrefix = "velko-mark:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  std::size_t colon = text.find(':'), newline = text.find('\n');
  if (colon == std::string_view::npos || newline == std::string_view::npos || colon > newline) return std::nullopt;
  std::string tag(text.substr(0, colon)), origin(text.substr(colon + 1, newline - colon - 1));
  const std::string& key = frames_key();
  GMallocPtr<gchar> expected(g_compute_hmac_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()),
                                                     key.size(), reinterpret_cast<const guchar*>(origin.data()),
                                                     origin.size()));
  if (!expected || tag != expected.get()) return std::nullopt;
  return Marked{std::move(origin), std::string(text.substr(newline + 1))};
}

// What the text says of its sender, if it is the view's top document's origin.
std::optional<std::string> from_top_document(WebKitWebView* view, std::string_view text) {
  auto marked = read_mark(text);
  if (!marked || marked->origin == "null" || marked->origin != top_origin(view)) return std::nullopt;
  return std::move(marked->rest);
}

// Answered as a dialog the user cancelled; a leaving prompt as one never asked, so that a frame
// cannot keep the window where it is.
void refuse_script_dialog(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
    default:
      // An alert needs no answer; a prompt that is given no text answers null.
      break;
  }
}

struct OpenScriptDialog {
  WebKitScriptDialog* dialog;
  GtkWidget* entry = nullptr;
};

void on_script_dialog_response(GtkDialog* widget, int response, gpointer data) noexcept {
  auto* open = static_cast<OpenScriptDialog*>(data);
  bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(open->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(open->dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (accepted) webkit_script_dialog_prompt_set_text(open->dialog, gtk_entry_get_text(GTK_ENTRY(open->entry)));
      break;
    default: break;
  }
  webkit_script_dialog_close(open->dialog);
  webkit_script_dialog_unref(open->dialog);
  delete open;
  gtk_widget_destroy(GTK_WIDGET(widget));
}

// The webview's own dialogs are titled with the top document's whole address; these name its
// origin, the one thing the user can check.
void show_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, const std::string& origin,
                        const std::string& message) {
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  bool leaving = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  GtkWidget* widget =
      gtk_message_dialog_new(gtk_widget_is_toplevel(window) ? GTK_WINDOW(window) : nullptr,
                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", leaving ? "Leave this page?" : message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), origin.c_str());
  auto* open = new OpenScriptDialog{webkit_script_dialog_ref(dialog)};
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? "_Stay" : "_Cancel", GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(widget), leaving ? "_Leave" : "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    open->entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(open->entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))), open->entry);
    gtk_widget_show(open->entry);
  }
  g_signal_connect(widget, "response", G_CALLBACK(on_script_dialog_response), open);
  gtk_widget_show(widget);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) noexcept {
  try {
    const char* message = webkit_script_dialog_get_message(dialog);
    auto text = from_top_document(view, message ? message : "");
    if (!text) {
      refuse_script_dialog(dialog);
      return TRUE;
    }
    show_script_dialog(view, dialog, top_origin(view), *text);
  } catch (...) {
    refuse_script_dialog(dialog);
  }
  return TRUE;
}

// Any frame's print() comes here, with nothing to tell which; the top document's goes through
// the isolated half instead (on_frames_message).
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) noexcept { return TRUE; }

gboolean print_top_document(gpointer data) noexcept {
  auto* view = static_cast<WebKitWebView*>(data);
  TopDocument* top = top_document(view);
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (top && gtk_widget_is_toplevel(window)) {
    GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view));
    webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(window));
  }
  if (top) top->printing = false;
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

// HTTP authentication for a request of another origin than the top document's: a frame's, or
// one the page sent elsewhere. Its dialog would carry the other server's words in the
// window's name.
gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer) noexcept {
  try {
    if (webkit_authentication_request_is_for_proxy(request)) return FALSE;
    WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
    GMallocPtr<gchar> text(origin ? webkit_security_origin_to_string(origin) : nullptr);
    webkit_security_origin_unref(origin);
    const char* top = webkit_web_view_get_uri(view);
    if (text && top && of_top_document_origin(text.get(), top)) return FALSE;
  } catch (...) {
    // Out of memory: refused.
  }
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean on_frames_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                           gpointer data) noexcept {
  auto* view = static_cast<WebKitWebView*>(data);
  try {
    TopDocument* top = top_document(view);
    if (!top || !jsc_value_is_string(value)) return TRUE;
    GMallocPtr<char> raw(jsc_value_to_string(value));
    auto text = from_top_document(view, raw ? raw.get() : "");
    if (!text) return TRUE;
    std::string_view kind = *text, argument;
    if (std::size_t newline = kind.find('\n'); newline != std::string_view::npos) {
      argument = kind.substr(newline + 1);
      kind = kind.substr(0, newline);
    }
    if (kind == "gesture") {
      top->gesture = true;
    } else if (kind == "claim") {
      if (top->data_links.size() == kDataLinksKept) top->data_links.pop_front();
      top->data_links.emplace_back(argument);
    } else if (kind == "print" && !top->printing) {
      // Not inside the message's own callback: the dialog runs a loop of its own.
      top->printing = true;
      g_idle_add(print_top_document, g_object_ref(view));
    }
  } catch (...) {
    // Out of memory: nothing recorded, which refuses more rather than less.
  }
  // Left unanswered: the page's promise settles with nothing.
  return TRUE;
}

// Uses up what the top document did for one download: its gesture, and for a data: address
// the link it followed. Nothing is used up when the download is refused anyway.
bool traced_to_top_document(WebKitWebView* view, DownloadStart start) {
  TopDocument* top = top_document(view);
  if (!top || !top->gesture) return false;
  auto link = top->data_links.end();
  if (start.url.starts_with("data:")) {
    link = std::find(top->data_links.begin(), top->data_links.end(), start.url);
    start.data_link_of_top_document = link != top->data_links.end();
  }
  if (judge_download(start) == DownloadVerdict::kRefuse) return false;
  top->gesture = false;
  if (link != top->data_links.end()) top->data_links.erase(link);
  return true;
}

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
  GtkWidget* notice =
      gtk_message_dialog_new(GTK_WINDOW(chooser), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "“%s” is already there.", name.get());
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
    std::string name = free_file_name(download_file_name(suggested ? suggested : ""),
                                      [&](const std::string& n) { return path_taken(folder + G_DIR_SEPARATOR_S + n); });
    if (name.empty()) {
      webkit_download_cancel(download);
      return TRUE;
    }

    GtkWidget* dialog =
        gtk_file_chooser_dialog_new("Save download", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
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
    DownloadStart start{
        .url = address ? address : "", .top_document_url = page ? page : "", .fetch_dest = dest, .fetch_site = site};
    if (!view || !address || !traced_to_top_document(view, start)) {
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
  RecoveryPlan plan;
  bool closing = false;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  auto* state = static_cast<CrashRecovery*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  state->plan.document_changed();
  const char* uri = webkit_web_view_get_uri(view);
  try {
    if (uri && !state->plan.gave_up()) state->last_url = uri;
  } catch (...) {
    // Out of memory: the previous address stays the one to load again.
  }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) noexcept {
  auto* state = static_cast<CrashRecovery*>(data);
  // An end the program asked for is not a crash.
  if (state->closing || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // The view's one web process holds the page: a crash and a process ended for its memory both
  // lose it.
  Recovery recovery = Recovery::kGiveUp;
  try {
    recovery = state->plan.after(ProcessFailure::kRenderExited, RestartBudget::Clock::now());
  } catch (...) {
    // Out of memory: no restart, the message below.
  }
  if (recovery == Recovery::kLoadAgain) {
    webkit_web_view_load_uri(view, state->last_url.c_str());
  } else if (recovery == Recovery::kGiveUp) {
    // No base address: the message is on no origin and can call nothing.
    try {
      webkit_web_view_load_html(view, gave_up_page().c_str(), nullptr);
    } catch (...) {
      // Out of memory: the view stays as the dead process left it.
    }
  }
}

// ---- what a test build sets (test_hooks.hpp) ----

bool& stand_in_capture_devices() {
  static bool on = false;
  return on;
}

ContextMenuObserver& menu_observer() {
  static ContextMenuObserver observer;
  return observer;
}

// ---- context menus ----

std::string describe_menu(WebKitContextMenu* menu) {
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  std::string text;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (!text.empty()) text += ',';
    if (webkit_context_menu_item_is_separator(item)) {
      text += '-';
      continue;
    }
    GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
    text += value ? value->value_nick : "?";
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) {
      text += '[' + describe_menu(submenu) + ']';
    }
  }
  g_type_class_unref(actions);
  return text;
}

// Editing and copying; everything else, and whatever a later WebKit adds, goes.
MenuItemRole role_of(WebKitContextMenuItem* item, DeveloperTools tools) {
  if (webkit_context_menu_item_is_separator(item)) return MenuItemRole::kSeparator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return MenuItemRole::kKeep;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return tools == DeveloperTools::kOn ? MenuItemRole::kKeep : MenuItemRole::kDrop;
    default: return MenuItemRole::kDrop;
  }
}

// Takes out of `menu` what role_of drops; a submenu of an item that is not kept as a whole
// (input methods and Unicode characters are) is pruned the same way and goes when nothing is
// left of it.
void prune_menu(WebKitContextMenu* menu, DeveloperTools tools) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<MenuItemRole> roles;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    MenuItemRole role = role_of(item, tools);
    WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (submenu && action != WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS && action != WEBKIT_CONTEXT_MENU_ACTION_UNICODE &&
        (role == MenuItemRole::kKeep || action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION)) {
      prune_menu(submenu, tools);
      role = webkit_context_menu_get_n_items(submenu) > 0 ? MenuItemRole::kKeep : MenuItemRole::kDrop;
    }
    items.push_back(item);
    roles.push_back(role);
  }
  std::vector<bool> keep(items.size(), false);
  for (std::size_t position : kept_menu_items(roles)) keep[position] = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!keep[i]) webkit_context_menu_remove(menu, items[i]);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) noexcept {
  try {
    prune_menu(menu, static_cast<DeveloperTools>(GPOINTER_TO_INT(data)));
    if (menu_observer()) menu_observer()(describe_menu(menu));
    // Nothing left: no menu at all rather than an empty one.
    return webkit_context_menu_get_n_items(menu) == 0;
  } catch (...) {
    // Out of memory, half pruned: no menu.
    return TRUE;
  }
}

// ---- permissions and other programs ----

// Asked or queried, every permission reads as refused: no prompt, nothing kept for next time,
// whatever the kind (location, media, notifications, clipboard, devices, pointer lock, a
// frame's storage, media keys, and kinds a later WebKit adds).
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) noexcept {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) noexcept {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

// A navigation to an address only another program opens is ignored, at the top, in a frame or
// for a new window. Left to WebKit, such a navigation replaces the panel with an error page.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  try {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && shown_by_webview(uri)) return FALSE;
  } catch (...) {
    // Out of memory: ignored, as an address that cannot be read.
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void observe_context_menus(ContextMenuObserver observer) { menu_observer() = std::move(observer); }

void use_stand_in_capture_devices() { stand_in_capture_devices() = true; }

void restrict_settings(WebKitWebView* view, DeveloperTools tools) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, tools == DeveloperTools::kOn);
  // Off by default; a swipe would leave the panel as Back does.
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (stand_in_capture_devices()) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

void guard_context_menus(WebKitWebView* view, DeveloperTools tools) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), GINT_TO_POINTER(static_cast<int>(tools)));
}

void guard_permissions(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), nullptr);
}

void guard_external_schemes(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void guard_local_scheme(WebKitWebContext* context, const char* scheme) {
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context), scheme);
}

FrameScripts frame_scripts() {
  return {.isolated = std::string(kFramesScript) + "(\"" + frames_key() + "\");",
          .page = std::string(kFramesPageScript)};
}

bool guard_frames(WebKitWebView* view, WebKitUserContentManager* content) {
  g_object_set_data_full(G_OBJECT(view), kTopDocumentKey, new TopDocument(),
                         [](gpointer p) { delete static_cast<TopDocument*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                     TopDocument* top = top_document(view);
                     if (event == WEBKIT_LOAD_COMMITTED && top) {
                       top->gesture = false;
                       top->data_links.clear();
                     }
                   }),
                   nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
  g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velkoFrames", G_CALLBACK(on_frames_message), view);
  return webkit_user_content_manager_register_script_message_handler_with_reply(content, "velkoFrames", kFramesWorld);
}

void guard_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

Result<UserContentFilterPtr> make_frame_filter(const std::string& folder, std::string_view scheme) {
  // A child frame's loads of any kind (fetch, XMLHttpRequest, its workers', a form it submits,
  // the frames inside it); and a navigation of any frame, the top one included.
  const std::string filter = "\"url-filter\":\"^" + std::string(scheme) + ":\"";
  const std::string rules = "[{\"trigger\":{" + filter +
                            ",\"load-context\":[\"child-frame\"]},"
                            "\"action\":{\"type\":\"block\"}},"
                            "{\"trigger\":{" +
                            filter +
                            ",\"resource-type\":[\"document\"]},"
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
  g_signal_connect(view, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<CrashRecovery*>(data)->closing = true; }),
                   state);
}

}  // namespace velko::host::gtk
