/*
 * The yardstick for the shell's start-up, memory and call cost: the least a WebKitGTK program
 * needs to show one page and answer its messages. One window with one webview, maximised like
 * the shell's so both draw the same area, and one message handler with reply in the page's own
 * world, which answers every message with a short string at once. For the installer benchmark
 * it also takes request bodies: a POST to bench-body://localhost/ is read to its end in blocks
 * and answered with the number of bytes, which any page may read.
 *
 * Usage: velko_host_baseline <address>
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager *manager, JSCValue *message, WebKitScriptMessageReply *reply,
                           gpointer data) {
  (void)manager;
  (void)data;
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(message), "[true,\"1.0.0\"]");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void on_body(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  static char block[64 * 1024];
  gsize total = 0;
  GInputStream *body = webkit_uri_scheme_request_get_http_body(request);
  if (body) {
    gssize got;
    while ((got = g_input_stream_read(body, block, sizeof block, NULL, NULL)) > 0) total += (gsize)got;
    g_object_unref(body);
  }
  gchar *text = g_strdup_printf("[true,%" G_GSIZE_FORMAT "]", total);
  GInputStream *stream = g_memory_input_stream_new_from_data(text, -1, g_free);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, -1);
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    g_printerr("usage: %s <address>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);

  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench-body", on_body, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench-body");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench-body");

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
