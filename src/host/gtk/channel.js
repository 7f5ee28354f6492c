/*
 * The isolated half of the command channel. It runs in a script world of its own, where the
 * native message handler is visible and the page's scripts are not: the page reaches native
 * code only through the events below, and the document address sent along is read here, out
 * of the page's reach.
 */
(function () {
  "use strict";
  var handlers = window.webkit.messageHandlers;
  var handler = handlers.velko;
  var secretHandler = handlers.velkoBulkSecret;
  // This world's own, which page script cannot replace.
  var send = window.fetch.bind(window);
  var bulkSecret = null;

  function replier(id) {
    return function (text) {
      document.dispatchEvent(new CustomEvent("velko-host-reply", { detail: id + "\n" + text }));
    };
  }
  function failure(error) {
    return JSON.stringify([false, String((error && error.message) || error)]);
  }

  document.addEventListener("velko-host-invoke", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var newline = detail.indexOf("\n");
    if (newline < 0) return;
    var answer = replier(detail.slice(0, newline));
    handler.postMessage(location.href + "\n" + detail.slice(newline + 1)).then(answer, function (error) {
      answer(failure(error));
    });
  });

  // The bulk lane: a call's head "<id>\n<command>" in one event, its text in the next, sent as
  // the body of a request to the lane's scheme with the secret this document was given, which
  // never leaves this world.
  var bulkHead = null;
  document.addEventListener("velko-host-bulk", function (event) {
    bulkHead = typeof event.detail === "string" ? event.detail : null;
  });
  document.addEventListener("velko-host-bulk-text", function (event) {
    var head = bulkHead;
    var text = event.detail;
    bulkHead = null;
    if (head === null || typeof text !== "string") return;
    var newline = head.indexOf("\n");
    if (newline < 0) return;
    var answer = replier(head.slice(0, newline));
    var command = head.slice(newline + 1);
    if (command.indexOf("\n") >= 0) return answer(failure("malformed channel message"));
    var address = location.href;
    if (!bulkSecret) {
      bulkSecret = secretHandler.postMessage(address);
      // A failed request is asked again by the next call rather than kept.
      bulkSecret.catch(function () { bulkSecret = null; });
    }
    bulkSecret
      .then(function (secret) {
        return send("velko-bulk://localhost/call", {
          method: "POST",
          body: secret + "\n" + address + "\n" + command + "\n" + text,
          credentials: "omit",
          cache: "no-store",
        });
      })
      .then(function (response) {
        if (!response.ok) throw new Error("the host refused the call");
        return response.text();
      })
      .then(answer, function (error) {
        answer(failure(error));
      });
  });

  window.__velkoHostDeliver = function (text) {
    document.dispatchEvent(new CustomEvent("velko-host-event", { detail: text }));
  };
})();
