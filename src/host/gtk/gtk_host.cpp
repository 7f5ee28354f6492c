// The WebKitGTK backend of the host.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "build_settings.hpp"
#include "config/assets.hpp"
#include "host/backend.hpp"
#include "host/app_scheme.hpp"
#include "host/command_channel.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/web_guards.hpp"
#include "host/host.hpp"
#include "host/shell_app.hpp"

namespace velko::host {
namespace gtk {
// Defined in another translation unit. A const at namespace scope has internal linkage unless
// declared extern, and the declaration must stay outside the unnamed namespace below to name the
// same object.
extern const std::string_view kChannelScript;
}
}  // namespace velko::host

namespace velko::host::gtk {
namespace {

// Script world with its own globals, apart from the page's. The channel script, both message
// handlers and deliver_event must use the same name, or they no longer see each other.
constexpr const char* kChannelWorld = "velko-channel";
// Serves both as the signal's detail and as the registered handler's name in create_window; the
// two must match for a message to arrive.
constexpr const char* kHandlerName = "velko";
// Hands the bulk lane's secret to the channel's isolated half; registered in that world only.
constexpr const char* kBulkSecretHandlerName = "velkoBulkSecret";

// Declared ahead because each window refers back to its application, while the application's base
// is a template over the window type.
class GtkApp;

// One window's native side. It is handed to GTK and WebKit as raw callback data, so its address
// must not change while those signals are connected.
class GtkWebview final : public ShellWindow {
 public:
  GtkWebview(GtkApp& app, std::string label) : ShellWindow(std::move(label)), app_(app) {}

  // WebKit returns null until an address has been loaded, and a std::string must not be built from
  // null.
  std::string current_url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }
  std::string window_title() const override {
    const char* title = gtk_window_get_title(window_);
    return title ? title : "";
  }
  bool window_is_maximized() const override { return gtk_window_is_maximized(window_); }
  // GTK measures in logical pixels; multiplying by the scale factor gives device pixels. A window
  // of 800 by 600 on a display of scale 2 is reported as 1600 by 1200.
  std::pair<int, int> window_inner_size() const override {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    return {width * scale, height * scale};
  }
  void deliver_event(const std::string& event_json) override {
    // The event is already JSON text. Dumping it once more as a JSON string quotes and escapes it
    // into a script literal: {"a":1} becomes "{\"a\":1}", so the event's content cannot end the
    // call early. The script's function therefore receives a string, not an object.
    std::string script = "__velkoHostDeliver(" + nlohmann::json(event_json).dump() + ")";
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), kChannelWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // The way back from a C callback, which gets just the window as its data, to the command
  // channel.
  GtkApp& app_;
  // Both pointers stay null until create_window has passed its last step that can fail; the
  // getters above must not be called before that.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Joins the platform-neutral shell to GTK's main loop. Windows, web context and channel are used
// on the loop's thread; other threads reach it through HandleBackend, which turns requests into
// idle sources.
class GtkApp final : public ShellApp<GtkWebview> {
 public:
  GtkApp(config::AppConfig config, CommandHandler handler, SetupStep setup, ExitStep before_exit)
      : ShellApp(std::move(config), std::move(handler), std::move(setup), std::move(before_exit)) {
    handle_ = std::make_shared<HandleBackend>(channel_);
  }

  Status init();

  Status create_window(const WindowSettings& settings) override;
  [[noreturn]] void run() override;

  // Must run on the loop's thread while gtk_main is running. The code is stored first, because
  // run() reads it as soon as the loop returns; a later call before then replaces it.
  void quit(int exit_code) {
    exit_code_ = exit_code;
    gtk_main_quit();
  }

 private:
  struct HandleBackend final : LoopHandle {
    using LoopHandle::LoopHandle;
    bool request_exit(int exit_code) override {
      // Carried out by the event loop: GTK is not thread-safe, and the loop's thread must be
      // the one that ends the process.
      auto* code = new int(exit_code);
      // High priority puts the exit ahead of tasks posted at default priority that are still
      // waiting in the loop, so those may never run.
      g_idle_add_full(
          G_PRIORITY_HIGH,
          [](gpointer data) -> gboolean {
            int requested = *static_cast<int*>(data);
            // No destroy function is passed for this source, so the callback frees the number
            // itself, after copying it out.
            delete static_cast<int*>(data);
            instance()->quit(requested);
            return G_SOURCE_REMOVE;
          },
          code, nullptr);
      return true;
    }
    // Returns before the task has run, and the result says just that it was queued. Whatever the
    // task captures must outlive the caller's scope.
    bool post_to_main_thread(std::function<void()> task) override {
      // An idle source of the default context, added from any thread, runs on the loop's thread;
      // default priority keeps answers ahead of redraws.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            // An exception from the task is dropped without a trace; a caller who needs to know of
            // a failure must catch it within the task. The task itself is freed by the destroy
            // function below, whether it threw or not.
            try {
              (*static_cast<std::function<void()>*>(data))();
            } catch (...) {
              // Nothing may escape into the event loop.
            }
            return G_SOURCE_REMOVE;
          },
          new std::function<void()>(std::move(task)),
          [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
      return true;
    }
  };

  // Static and noexcept because WebKit calls them as C callbacks. The data pointer is the GtkApp
  // for the two schemes, but the GtkWebview for the two message handlers; a mix-up would compile
  // and cast to the wrong type.
  static void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) noexcept;
  static void serve_bulk_scheme(WebKitURISchemeRequest* request, gpointer data) noexcept;
  static gboolean on_bulk_secret_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer data) noexcept;
  Status register_bulk_lane(const std::string& cache_folder);
  Status add_bulk_secret_handler(WebKitUserContentManager* content, GtkWebview& webview);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) noexcept;

 public:
  // Lets the exit callback find the application, since its data pointer already carries the exit
  // code. It is null until init() has initialised GTK.
  static GtkApp*& instance() {
    static GtkApp* app = nullptr;
    return app;
  }

  WebKitWebContext* context_ = nullptr;
  // Empty when the rules could not be compiled; create_window then adds no filter and carries on.
  UserContentFilterPtr frame_filter_;
  int exit_code_ = 0;
};

// Prepares everything windows share. The order matters: GTK first, then the web context, then the
// schemes and guards on that context, all before create_window makes a view that uses it.
Status GtkApp::init() {
  // Comes before GTK's initialisation, which derives the window class from the program name.
  g_set_prgname(config_.shell.identifier.c_str());
  // The checking variant returns false without a display, where gtk_init would end the process
  // itself and the caller could not report the error.
  if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialise GTK (is a display available?)");
  instance() = this;

  // The webview keeps cookies, storage and cache per user, in folders named by the identifier.
  GMallocPtr<gchar> data_dir(g_build_filename(g_get_user_data_dir(), config_.shell.identifier.c_str(), nullptr));
  GMallocPtr<gchar> cache_dir(g_build_filename(g_get_user_cache_dir(), config_.shell.identifier.c_str(), nullptr));
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  // The context keeps its own reference to the data manager, so the local handle may release its
  // one when this function returns.
  context_ = webkit_web_context_new_with_website_data_manager(manager.get());
  if (!context_) return fail("failed to create the webview context");
  // Must precede the first web process.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  // WebKit keeps cookies in memory unless given a file; the base data directory alone would not
  // carry a login over to the next start.
  GMallocPtr<gchar> cookie_file(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  webkit_web_context_register_uri_scheme(context_, "app", serve_app_scheme, this, nullptr);
  // Without this, WebKit would treat the application's own pages as an insecure origin and deny
  // them features reserved for secure contexts.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context_), "app");
  // Its documents get the local grant of the access policy: only the host may go there.
  guard_local_scheme(context_, "app");
  guard_downloads(context_);
  if (Status bulk = register_bulk_lane(cache_dir.get()); !bulk) return bulk;

  const config::WindowIcon& icon = config_.default_window_icon;
  // Four bytes per pixel: a 32 by 32 icon needs exactly 4096. The first factor is widened so the
  // product is computed in size_t. An icon that does not fit is skipped without an error, since
  // GdkPixbuf would otherwise read past the buffer.
  if (icon.width > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    // The bytes are not copied. The pixels stay in config_, so its icon must not be changed or
    // replaced while the pixbuf is in use.
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                           static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                           static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf.get());
  }
  return ok();
}

void GtkApp::serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) noexcept {
  // A callback of WebKit's: what it allocates may throw, and nothing may leave it unanswered.
  try {
    auto* app = static_cast<GtkApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    AppSchemeResponse answer = app_scheme_response(app->config_.assets, uri ? uri : "");
    // Anything but 200 ends as a load error with the status as its code, not as a page with a
    // body.
    if (answer.status != 200) {
      GErrorPtr error(
          g_error_new_literal(g_quark_from_static_string("velko-asset"), answer.status, answer.reason.c_str()));
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    // The body moves to the heap because WebKit reads the stream after this callback has returned.
    // The GBytes owns the string and deletes it when the last reference, the stream's, goes.
    auto* text = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (...) {
    GErrorPtr error(
        g_error_new_literal(g_quark_from_static_string("velko-asset"), 500, "the page could not be served"));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

// The bulk lane. Remote pages must be able to fetch it (a secure, CORS-enabled scheme); the
// channel decides whether a request is the document's own. The lane is the top document's alone,
// and WebKit sends a request's whole body along with it, refused or not, and asks no preflight
// of a custom scheme: so frames' requests end in the web process.
Status GtkApp::register_bulk_lane(const std::string& cache_folder) {
  const std::string scheme(kBulkScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), serve_bulk_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  GMallocPtr<gchar> folder(g_build_filename(cache_folder.c_str(), "content-filters", nullptr));
  // Compiled rules are kept in this folder under the cache, apart from the webview's own files
  // there.
  auto filter = make_frame_filter(folder.get(), kBulkScheme);
  // Without the rules (no cache folder to compile them into) the lane still refuses frames'
  // requests unread; only their bodies cost memory. That is no reason to refuse to start.
  if (!filter) {
    std::fprintf(stderr, "%s\n", filter.error().c_str());
    return ok();
  }
  frame_filter_ = std::move(*filter);
  return ok();
}

Status GtkApp::add_bulk_secret_handler(WebKitUserContentManager* content, GtkWebview& webview) {
  // Connected before the handler is registered, so no message can arrive while nobody listens. The
  // detail after "::" limits the callback to this one handler's messages.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBulkSecretHandlerName).c_str(),
                   G_CALLBACK(on_bulk_secret_message), &webview);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kBulkSecretHandlerName,
                                                                              kChannelWorld)) {
    return fail("failed to register the command channel");
  }
  return ok();
}

gboolean GtkApp::on_bulk_secret_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer data) noexcept {
  auto* webview = static_cast<GtkWebview*>(data);
  try {
    // Asked for per window, so the answer belongs to the window whose content manager received the
    // message. The reply is sent before returning, which is why it needs no extra reference here,
    // unlike in on_script_message.
    const std::string secret = webview->app_.channel_.bulk_secret(*webview);
    GObjectPtr<JSCValue> result(jsc_value_new_string(jsc_value_get_context(value), secret.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
  } catch (...) {
    webkit_script_message_reply_return_error_message(reply, "no secret");
  }
  // TRUE tells WebKit that the reply is taken care of, on the error path too.
  return TRUE;
}

// Finds the window the request came from, lets the channel judge and answer it, and turns the
// result into a WebKit response. It all happens within this call, on the loop's thread.
void GtkApp::serve_bulk_scheme(WebKitURISchemeRequest* request, gpointer data) noexcept {
  auto* app = static_cast<GtkApp*>(data);
  try {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    GtkWebview* webview = nullptr;
    // The scheme is registered once for the whole context, so the request's view is the means to
    // tell windows apart. If no window matches, the channel is not asked and the default answer
    // goes out.
    for (GtkWebview& candidate : app->windows_) {
      if (candidate.view_ == view) webview = &candidate;
    }
    BulkResponse answer;
    if (webview) {
      const char* method = webkit_uri_scheme_request_get_http_method(request);
      SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
      // The returned view points into libsoup's header storage, so it is valid just as long as the
      // request. An absent header and an empty one look the same to the channel.
      auto header = [headers](std::string_view name) -> std::string_view {
        const char* value = headers ? soup_message_headers_get_one(headers, std::string(name).c_str()) : nullptr;
        return value ? value : "";
      };
      // The body is opened only when the channel reads it, after every check: WebKit's getter
      // crashes on a Blob or FormData body, which only a request the lane did not send has.
      GObjectPtr<GInputStream> body;
      bool opened = false;
      // The two callbacks capture locals by reference, so the channel must not keep this object
      // beyond handle_bulk.
      BulkRequest bulk{
          .method = method ? method : "",
          .origin = header("Origin"),
          .content_type = header("Content-Type"),
          .head = header(kBulkHeader),
          .preflight_method = header("Access-Control-Request-Method"),
          .preflight_headers = header("Access-Control-Request-Headers"),
          .read_body = [&body, &opened, request](std::span<char> into) -> Result<std::size_t> {
            if (!opened) {
              body.reset(webkit_uri_scheme_request_get_http_body(request));
              opened = true;
            }
            // Zero means the end of the body, so a request without one reads as empty rather than
            // failing.
            if (!body) return std::size_t{0};
            GError* raw_error = nullptr;
            const gssize got = g_input_stream_read(body.get(), into.data(), into.size(), nullptr, &raw_error);
            GErrorPtr error(raw_error);
            // A negative count is the sole sign of failure; it has to be caught before the cast,
            // which would turn -1 into a huge size.
            if (got < 0) return fail(error ? error->message : "the request body could not be read");
            return static_cast<std::size_t>(got);
          },
          // Each stream reads the request's own copy of the body afresh; nothing is copied whole.
          // The old one goes first, so that two are never open together.
          .rewind_body = [&body, &opened, request]() -> Status {
            body.reset();
            body.reset(webkit_uri_scheme_request_get_http_body(request));
            // Keeps the next read from opening the body again, also when the getter returned null.
            opened = true;
            return ok();
          },
      };
      answer = app->channel_.handle_bulk(*webview, *app, bulk);
    }
    auto* text = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          std::string(bulk_status_reason(answer.status)).c_str());
    // Not released here: webkit_uri_scheme_response_set_http_headers takes ownership.
    SoupMessageHeaders* response_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : bulk_response_headers(answer)) {
      soup_message_headers_append(response_headers, std::string(name).c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), response_headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (...) {
    GErrorPtr error(g_error_new_literal(g_quark_from_static_string("velko-bulk"), 500, "bulk call failed"));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

gboolean GtkApp::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) noexcept {
  auto* webview = static_cast<GtkWebview*>(data);
  // The answer may come after this callback has returned, so the reply and the script context are
  // held until then. The lambda below gives both references back and must therefore run exactly
  // once.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  auto answer = [reply, context](bool ok, const std::string& json_or_error) {
    const std::string text = answer_text(ok, json_or_error);
    // Success and failure both travel as an ordinary return value; the script tells them apart by
    // the text that answer_text builds.
    GObjectPtr<JSCValue> result(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  try {
    Responder responder(answer);
    // Converting first would turn any object or number into some string, and the channel would
    // then parse that instead of rejecting it.
    if (!jsc_value_is_string(value)) {
      responder.reject("malformed channel message");
      return TRUE;
    }
    GMallocPtr<char> text(jsc_value_to_string(value));
    if (!text) {
      responder.reject("malformed channel message");
      return TRUE;
    }
    webview->app_.channel_.handle(*webview, webview->app_, text.get(), responder);
  } catch (...) {
    // The responder's destructor has answered already; nothing may escape into WebKit.
  }
  return TRUE;
}

// Builds the window in three stages: scripts and handlers on a content manager, then the view,
// then the toplevel window. Each failure on the way must call forget_window, or an entry without a
// view would stay in the list.
Status GtkApp::create_window(const WindowSettings& settings) {
  GtkWebview& webview = add_window(*this, settings.label);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto add_script = [&](std::string_view source, bool top_frame_only, const char* world) {
    // A string_view need not end in a zero byte, which the C function expects; the copy supplies
    // it.
    std::string text(source);
    auto frames = top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 world, nullptr, nullptr)
              : webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    // The content manager has taken its own reference, so the one from creation is given back.
    webkit_user_script_unref(script);
  };
  if (frame_filter_) webkit_user_content_manager_add_filter(content.get(), frame_filter_.get());
  // What frames may ask of the user comes right after the channel's half, before any script of
  // the page's, in every frame.
  const FrameScripts frames = frame_scripts();
  // Scripts are added in the order they shall run. The frame scripts follow whichever entry
  // belongs to the channel's world; a second such entry would add them again.
  for (const PageScript& script : page_scripts(config_, kChannelScript, settings.init_scripts)) {
    add_script(script.source, script.top_frame_only, script.channel_world ? kChannelWorld : nullptr);
    if (script.channel_world) {
      add_script(frames.isolated, false, kFramesWorld);
      add_script(frames.page, false, nullptr);
    }
  }

  g_signal_connect(content.get(), (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_script_message), &webview);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kHandlerName,
                                                                              kChannelWorld)) {
    forget_window(webview);
    return fail("failed to register the command channel");
  }
  if (Status bulk = add_bulk_secret_handler(content.get(), webview); !bulk) {
    forget_window(webview);
    return bulk;
  }

  // Built by property because context and content manager can be set only at construction, and
  // both are needed at once.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content.get(), nullptr));
  if (!view) {
    forget_window(webview);
    return fail("failed to create the webview");
  }
  if (!guard_frames(view, content.get())) {
    gtk_widget_destroy(GTK_WIDGET(g_object_ref_sink(view)));
    forget_window(webview);
    return fail("failed to register the command channel");
  }
  // Created after the last step that can fail, so no error path above has a toplevel window to
  // take down.
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  webview.window_ = window;
  webview.view_ = view;
  open_window(webview);

  gtk_window_set_title(window, settings.title.c_str());
  // Logical pixels, unlike what window_inner_size reports: a width of 800 comes back as 1600 at
  // scale 2.
  gtk_window_set_default_size(window, settings.inner_width, settings.inner_height);
  // One positive bound is enough to set the hint. With 400 and 0, just the width is limited.
  if (settings.min_inner_width > 0 || settings.min_inner_height > 0) {
    GdkGeometry hints{};
    hints.min_width = settings.min_inner_width;
    hints.min_height = settings.min_inner_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (settings.maximized) gtk_window_maximize(window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Everything from here to the signals is attached before the load at the end, so the very first
  // page already runs under these settings and guards.
  recover_from_crashes(view, settings.url);
  const DeveloperTools tools = velko::settings::kDeveloperTools ? DeveloperTools::kOn : DeveloperTools::kOff;
  restrict_settings(view, tools);
  guard_context_menus(view, tools);
  guard_permissions(view);
  guard_external_schemes(view);

  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* webview = static_cast<GtkWebview*>(data);
                     // Committed is the moment the new document replaces the old one. Reacting to
                     // the start of a load would be too early, as it may still fail or be
                     // redirected while the old page lives on.
                     if (event == WEBKIT_LOAD_COMMITTED) webview->app_.channel_.document_changed(webview);
                   }),
                   &webview);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* webview = static_cast<GtkWebview*>(data);
                     // Taken before forget_window, after which the webview may no longer exist.
                     // When that call returns true, closing this window also ends the program,
                     // with code 0.
                     GtkApp& app = webview->app_;
                     if (app.forget_window(*webview)) app.quit(0);
                   }),
                   &webview);

  gtk_widget_show_all(GTK_WIDGET(window));
  webkit_web_view_load_uri(view, settings.url.c_str());
  return ok();
}

void GtkApp::run() {
  // Setup runs as the loop's first work rather than before it, because gtk_main_quit needs a
  // running loop: a quit during setup would otherwise have nothing to end.
  g_idle_add(
      [](gpointer data) -> gboolean {
        static_cast<GtkApp*>(data)->run_setup();
        return G_SOURCE_REMOVE;
      },
      this);
  gtk_main();
  // Runs on the same thread once the loop has ended, so tasks still queued are not carried out any
  // more.
  run_before_exit();
  // Exit at once: nothing is saved at exit, and tearing WebKit down is slow and unneeded.
  std::_Exit(exit_code_);
}

}  // namespace

}  // namespace velko::host::gtk

namespace velko::host {

Result<std::unique_ptr<Application>> make_backend_application(config::AppConfig config, CommandHandler handler,
                                                              SetupStep setup, ExitStep before_exit) {
  // On the heap from the start, because init() hands the object's address to WebKit and to
  // instance(). Moving the unique_ptr below leaves that address unchanged.
  auto app =
      std::make_unique<gtk::GtkApp>(std::move(config), std::move(handler), std::move(setup), std::move(before_exit));
  if (Status status = app->init(); !status) return fail(status.error());
  return std::unique_ptr<Application>(std::move(app));
}

}  // namespace velko::host
