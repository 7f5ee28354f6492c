/*
 * The isolated half of the command channel. It runs in a script world of its own, where the
 * native message handler is visible and the page's scripts are not: the page reaches native
 * code only through the event below, and the document address sent along is read here, out of
 * the page's reach.
 */
(function () {
  "use strict";
  var handler = window.webkit.messageHandlers.velko;
  document.addEventListener("velko-host-invoke", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var newline = detail.indexOf("\n");
    if (newline < 0) return;
    var id = detail.slice(0, newline);
    function answer(text) {
      document.dispatchEvent(new CustomEvent("velko-host-reply", { detail: id + "\n" + text }));
    }
    handler.postMessage(location.href + "\n" + detail.slice(newline + 1)).then(answer, function (error) {
      answer(JSON.stringify([false, String((error && error.message) || error)]));
    });
  });
  window.__velkoHostDeliver = function (text) {
    document.dispatchEvent(new CustomEvent("velko-host-event", { detail: text }));
  };
})();
