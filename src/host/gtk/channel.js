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

  // The lane's secret comes from a handler of this world alone.
  function askSecret(address) {
    return secretHandler.postMessage(address);
  }

  // The bulk lane: a call's head "<id>\n<command>" in one event, its text in the next, sent as
  // the body of a request to the lane's scheme with the secret this document was given, which
  // never leaves this world. A canonical Base64 text goes decoded: turning a string into a
  // request body costs several times what this world's decoder does, and the bytes are a
  // quarter fewer. Everything else goes as it is, for the host's own rules and errors.
  var decodes = typeof fromBase64 === "function";
  // One buffer serves call after call, since a fresh one costs more to zero than to fill. A call
  // takes it and gives it back once its answer is in; calls that overlap get buffers of their own.
  var spare = null;
  // The body and the buffer under it to give back, or null to send the text as it is.
  function decodedBody(head, text) {
    var start = encode(head + "decoded\n");
    var size = start.length + (text.length / 4) * 3;
    var buffer = spare !== null && spare.length >= size ? spare : new Uint8Array(size);
    spare = null;
    buffer.set(start);
    try {
      var done = apply(fromBase64, buffer.subarray(start.length), [text, { lastChunkHandling: "strict" }]);
      // The decoder skips white space, which only this length test notices.
      if (done.read === text.length && Math.ceil(done.written / 3) * 4 === text.length) {
        return { body: buffer.subarray(0, start.length + done.written), buffer: buffer };
      }
    } catch (error) {
      // Not canonical: the host decodes it.
    }
    spare = buffer;
    return null;
  }
  // Kept up to a few chunks' size: one outsized call must not hold its memory for good.
  var kSpareLimit = 4 << 20;
  function giveBack(buffer) {
    if (buffer === null || buffer.length > kSpareLimit) return;
    if (spare === null || spare.length < buffer.length) spare = buffer;
  }
  var bulkSecret = null;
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
      bulkSecret = askSecret(address);
      // A failed request is asked again by the next call rather than kept.
      bulkSecret.catch(function () { bulkSecret = null; });
    }
    var buffer = null;
    bulkSecret
      .then(function (secret) {
        var head = secret + "\n" + address + "\n" + command + "\n";
        var decoded = decodes && command === "velko_update_chunk" && text.length % 4 === 0 ? decodedBody(head, text) : null;
        if (decoded !== null) buffer = decoded.buffer;
        return send("velko-bulk://localhost/call", {
          method: "POST",
          body: decoded !== null ? decoded.body : head + "text\n" + text,
          credentials: "omit",
          cache: "no-store",
        });
      })
      .then(function (response) {
        if (!response.ok) throw new Error("the host refused the call");
        return response.text();
      })
      .then(
        function (reply) {
          giveBack(buffer);
          answer(reply);
        },
        function (error) {
          giveBack(buffer);
          answer(failure(error));
        }
      );
  });

  window.__velkoHostDeliver = function (text) {
    document.dispatchEvent(new CustomEvent("velko-host-event", { detail: text }));
  };
})();
