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

  // Calls sent and not answered yet, by "<token>.<id>": what settles each one's promise. No
  // prototype, so that nothing the page sets on Object.prototype is taken for one.
  var calls = Object.create(null);
  function postCall(id, body) {
    return new Promise(function (resolve) {
      calls[token + "." + id] = resolve;
      post(token + "." + id + "\n" + body);
    });
  }

  // The lane's secret comes through the message port, as the answer to a call of this half's
  // own that never reaches the page API; the port keeps it in order with the calls. The page's
  // scripts can listen to the port as well: the secret keeps frames, other documents and a
  // replaced document's calls out of the lane, not the document it is given to.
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

/* include bulk_lane.js */
  bulkLane({
    doc: doc,
    post: postCall,
    send: send,
    encode: encode,
    fromBase64: fromBase64,
    apply: apply,
    askSecret: askSecret,
    replier: replier,
    failure: failure,
  });

  // A data: link this document follows, clicked by the user or by its script, out of the
  // document or in it: the host asks before saving such a download only when it heard of the
  // link from here.
  function followed(node) {
    if (node && typeof node.href === "string" && node.href.startsWith("data:")) post("d\n" + node.href);
  }
  if (typeof window.addEventListener === "function") {
    window.addEventListener("click", function (event) {
      var path = typeof event.composedPath === "function" ? event.composedPath() : [event.target];
      for (var i = 0; i < path.length; ++i) {
        var name = path[i] && path[i].localName;
        if (name === "a" || name === "area") return followed(path[i]);
      }
    }, true);
  }
  if (typeof HTMLElement === "function") {
    var click = HTMLElement.prototype.click;
    HTMLElement.prototype.click = function () {
      if (!this.isConnected && this.localName === "a") followed(this);
      return apply(click, this, arguments);
    };
  }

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
    var settle = calls[id];
    if (settle === undefined) return;
    delete calls[id];
    settle(data.slice(newline + 1));
  });
})();
