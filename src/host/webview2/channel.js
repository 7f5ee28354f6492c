/*
 * The page's half of the command channel on WebView2. The page API hands calls to it as events
 * on this document; it sends each as one string through the webview's message port, and turns
 * the host's answers and events back into events for the page API. Native code reads the
 * sending document's address from the webview itself, so nothing sent here can claim another.
 */
(function () {
  "use strict";
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var doc = document;
  var post = webview.postMessage.bind(webview);
  var dispatch = doc.dispatchEvent.bind(doc);
  var Event = CustomEvent;

  // Answers carry the asking document's token: one meant for an earlier document of this
  // window, still on its way when the navigation came, is not taken for one of ours.
  var words = new Uint32Array(2);
  crypto.getRandomValues(words);
  var token = words[0].toString(36) + words[1].toString(36);

  doc.addEventListener("velko-host-invoke", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var newline = detail.indexOf("\n");
    if (newline < 0) return;
    post(token + "." + detail);
  });

  // The page API offers installer chunks to a bulk lane first. This webview has none, so such a
  // call goes as one string like any other; without this its promise would never settle.
  var bulkHead = null;
  doc.addEventListener("velko-host-bulk", function (event) {
    bulkHead = typeof event.detail === "string" ? event.detail : null;
  });
  doc.addEventListener("velko-host-bulk-text", function (event) {
    var head = bulkHead;
    var text = event.detail;
    bulkHead = null;
    if (head === null || typeof text !== "string") return;
    var newline = head.indexOf("\n");
    if (newline < 0) return;
    var body = JSON.stringify({ cmd: head.slice(newline + 1), args: { data: text } });
    post(token + "." + head.slice(0, newline) + "\n" + body);
  });

  webview.addEventListener("message", function (event) {
    var data = event.data;
    if (typeof data !== "string") return;
    if (data.startsWith("e\n")) {
      dispatch(new Event("velko-host-event", { detail: data.slice(2) }));
      return;
    }
    if (!data.startsWith("r\n")) return;
    var newline = data.indexOf("\n", 2);
    var id = data.slice(2, newline);
    var dot = id.indexOf(".");
    if (newline < 0 || dot < 0 || id.slice(0, dot) !== token) return;
    dispatch(new Event("velko-host-reply", { detail: id.slice(dot + 1) + data.slice(newline) }));
  });
})();
