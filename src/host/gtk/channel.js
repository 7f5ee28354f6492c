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
  var apply = Reflect.apply;
  var send = window.fetch.bind(window);
  var encode = TextEncoder.prototype.encode.bind(new TextEncoder());
  var fromBase64 = Uint8Array.prototype.setFromBase64;

  function replier(id) {
    return function (text) {
      document.dispatchEvent(new CustomEvent("velko-host-reply", { detail: id + "\n" + text }));
    };
  }
  function failure(error) {
    return JSON.stringify([false, String((error && error.message) || error)]);
  }

/* include bulk_lane.js */
  bulkLane({
    doc: document,
    post: function (id, body) {
      return handler.postMessage(location.href + "\n" + body);
    },
    send: send,
    encode: encode,
    fromBase64: fromBase64,
    apply: apply,
    // The lane's secret comes from a handler of this world alone. Its messages and the calls'
    // travel one connection, and the host takes them in the order they were sent.
    askSecret: function (address) {
      return secretHandler.postMessage(address);
    },
    replier: replier,
    failure: failure,
  });

  window.__velkoHostDeliver = function (text) {
    document.dispatchEvent(new CustomEvent("velko-host-event", { detail: text }));
  };
})();
