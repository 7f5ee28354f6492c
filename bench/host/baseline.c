/*
 * The yardstick for the shell's start-up, memory and call cost: the least a WebKitGTK program
 * needs to show one page and answer its messages. One window with one webview, maximised like
 * the shell's so both draw the same area, and one message handler with reply in the page's own
 * world, which answers every message with a short string at once.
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

int main(int argc, char **argv) {
  if (argc != 2) {
    g_printerr("usage: %s <address>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);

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
