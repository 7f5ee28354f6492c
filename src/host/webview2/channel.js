/*
 * The page's half of the command channel on WebView2. The page API hands calls to it as events
 * on this document; it sends each as one string through the webview's message port, and turns
 * the host's answers and events back into events for the page API. Native code reads the
 * sending document's address from the webview itself, so nothing sent here can claim another.
 * This webview has no script world of its own: this half shares the page's, so what it needs
 * later is taken now, before any of the page's scripts can replace it.
 */
(function () {
  "use strict";
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var doc = document;
  var post = webview.postMessage.bind(webview);
  var dispatch = doc.dispatchEvent.bind(doc);
  var Event = CustomEvent;
  var apply = Reflect.apply;
  var send = typeof window.fetch === "function" ? window.fetch.bind(window) : null;
  var encoder = typeof TextEncoder === "function" ? new TextEncoder() : null;
  var encode = encoder !== null ? encoder.encode.bind(encoder) : null;
  var fromBase64 = Uint8Array.prototype.setFromBase64;

  // Answers carry the asking document's token: one meant for an earlier document of this
  // window, still on its way when the navigation came, is not taken for one of ours.
  var words = new Uint32Array(2);
  crypto.getRandomValues(words);
  var token = words[0].toString(36) + words[1].toString(36);

  function replier(id) {
    return function (text) {
      dispatch(new Event("velko-host-reply", { detail: id + "\n" + text }));
    };
  }
  function failure(error) {
    return JSON.stringify([false, String((error && error.message) || error)]);
  }

  doc.addEventListener("velko-host-invoke", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var newline = detail.indexOf("\n");
    if (newline < 0) return;
    post(token + "." + detail);
  });

  // The lane's secret comes through the message port, as the answer to a call of this half's
  // own that never reaches the page API. The page's scripts can listen to the port as well: the
  // secret keeps frames, other documents and a replaced document's calls out of the lane, not
  // the document it is given to.
  var secretCall = null;
  var secretCalls = 0;
  function askSecret() {
    return new Promise(function (resolve, reject) {
      secretCall = { id: token + ".s" + ++secretCalls, resolve: resolve, reject: reject };
      post("s\n" + secretCall.id);
    });
  }
  function settleSecret(text) {
    var call = secretCall;
    secretCall = null;
    var reply;
    try {
      reply = JSON.parse(text);
    } catch (error) {
      reply = [false, "malformed reply from the host"];
    }
    if (reply[0] === true && typeof reply[1] === "string") call.resolve(reply[1]);
    else call.reject(new Error(typeof reply[1] === "string" ? reply[1] : "no secret"));
  }

  // The bulk lane: a call's head "<id>\n<command>" in one event, its text in the next, sent as
  // the body of a request to the lane's scheme with the secret this document was given, which
  // stays in this closure. A canonical Base64 text goes decoded: turning a string into a
  // request body costs several times what the webview's decoder does, and the bytes are a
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
    // Without a way to send a body the call goes as one string like any other.
    if (send === null || encode === null) {
      var call = JSON.stringify({ cmd: head.slice(newline + 1), args: { data: text } });
      post(token + "." + head.slice(0, newline) + "\n" + call);
      return;
    }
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
    if (secretCall !== null && id === secretCall.id) return settleSecret(data.slice(newline + 1));
    dispatch(new Event("velko-host-reply", { detail: id.slice(dot + 1) + data.slice(newline) }));
  });
})();
