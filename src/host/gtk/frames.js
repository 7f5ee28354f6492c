/*
 * The isolated half of what a document may ask of the user. It runs in every frame, in a script
 * world of its own, where the page's scripts cannot reach. The host shows a script dialog only
 * when its text begins with the mark of the asking document's origin, and only when that origin
 * is the top document's; the mark is an HMAC of the origin under a key that only this world
 * holds, so a frame of another origin cannot make the top document's, whichever realm its
 * alert() comes from. The page's own wrappers (frames_page.js) ask this world to make the call.
 * In the top frame it also tells the host of the user's gestures and of the data: links the
 * document itself follows, the two things a download must be traced to.
 *
 * The file is one function expression: the host calls it with the key of the run.
 */
(function (key) {
  "use strict";
  var handler = window.webkit.messageHandlers.velkoFrames;
  var encoder = new TextEncoder();
  var topFrame = window === window.top;

  // SHA-256 and HMAC over bytes, small and synchronous: a dialog must be marked while its call
  // waits.
  var K = [
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
  ];
  function sha256(bytes) {
    var length = bytes.length, padded = new Uint8Array(((length + 9 + 63) >> 6) << 6);
    padded.set(bytes);
    padded[length] = 0x80;
    var view = new DataView(padded.buffer);
    view.setUint32(padded.length - 8, Math.floor(length / 0x20000000));
    view.setUint32(padded.length - 4, (length << 3) >>> 0);
    var h = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19];
    var w = new Array(64);
    function rotate(x, n) { return (x >>> n) | (x << (32 - n)); }
    for (var block = 0; block < padded.length; block += 64) {
      for (var i = 0; i < 16; ++i) w[i] = view.getUint32(block + i * 4);
      for (i = 16; i < 64; ++i) {
        var s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >>> 3);
        var s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >>> 10);
        w[i] = (w[i - 16] + s0 + w[i - 7] + s1) | 0;
      }
      var a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
      for (i = 0; i < 64; ++i) {
        var t1 = (k + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i]) | 0;
        var t2 = ((rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) | 0;
        k = g; g = f; f = e; e = (d + t1) | 0; d = c; c = b; b = a; a = (t1 + t2) | 0;
      }
      h = [h[0] + a, h[1] + b, h[2] + c, h[3] + d, h[4] + e, h[5] + f, h[6] + g, h[7] + k].map(function (x) {
        return x | 0;
      });
    }
    var out = new Uint8Array(32), outView = new DataView(out.buffer);
    for (i = 0; i < 8; ++i) outView.setUint32(i * 4, h[i] >>> 0);
    return out;
  }
  function hmac(keyBytes, message) {
    if (keyBytes.length > 64) keyBytes = sha256(keyBytes);
    var inner = new Uint8Array(64 + message.length), outer = new Uint8Array(64 + 32);
    for (var i = 0; i < 64; ++i) {
      var byte = i < keyBytes.length ? keyBytes[i] : 0;
      inner[i] = byte ^ 0x36;
      outer[i] = byte ^ 0x5c;
    }
    inner.set(message, 64);
    outer.set(sha256(inner), 64);
    return sha256(outer);
  }
  var keyBytes = encoder.encode(key);
  function hex(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; ++i) text += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
    return text;
  }

  // "velko-mark:<hmac>:<origin>\n": the document's own origin, as this world reads it (a
  // sandboxed or data: document's is "null", which the host never takes for the top's).
  function mark() {
    var origin = self.origin;
    return "velko-mark:" + hex(hmac(keyBytes, encoder.encode(origin))) + ":" + origin + "\n";
  }
  function tell(kind, text) {
    handler.postMessage(mark() + kind + (text === undefined ? "" : "\n" + text));
  }

  // beforeunload: the page asks by its listeners' answers, so this world looks last, after
  // every listener the page registered (the page's half says when one was added), and marks
  // the text the prompt will show. A listener added past the page's half looks after this
  // one: its request goes unmarked and is refused.
  function markLeaving(event) {
    if (!event.defaultPrevented && !event.returnValue) return;
    var text = String(event.returnValue || "");
    if (text.indexOf("velko-mark:") !== 0) event.returnValue = mark() + text;
  }
  function lookLast() {
    window.removeEventListener("beforeunload", markLeaving);
    window.addEventListener("beforeunload", markLeaving);
  }
  lookLast();
  // Handler attributes of the markup (<body onbeforeunload>) are set while it is parsed.
  document.addEventListener("DOMContentLoaded", lookLast);
  window.addEventListener("load", lookLast);

  document.addEventListener("velko-dialog", function (event) {
    var request = event.detail, answer = null;
    try {
      request = JSON.parse(String(request));
    } catch (error) {
      return;
    }
    if (!Array.isArray(request)) return;
    var message = String(request[1] === undefined ? "" : request[1]);
    switch (request[0]) {
      case "alert":
        alert(mark() + message);
        break;
      case "confirm":
        answer = confirm(mark() + message);
        break;
      case "prompt":
        answer = prompt(mark() + message, String(request[2] === undefined ? "" : request[2]));
        break;
      case "print":
        // The host prints the top document itself; a frame's own print() is refused there.
        if (topFrame) tell("print");
        break;
      case "beforeunload-listener":
        lookLast();
        break;
      case "download-link":
        if (topFrame && message.indexOf("data:") === 0) tell("claim", message);
        break;
    }
    document.dispatchEvent(new CustomEvent("velko-dialog-answer", { detail: JSON.stringify(answer) }));
  });

  if (topFrame) {
    // A gesture of this document: a frame's own input never reaches these listeners.
    ["keydown", "mousedown", "touchend"].forEach(function (type) {
      window.addEventListener(type, function (event) {
        if (event.isTrusted) tell("gesture");
      }, true);
    });
    // A data: link this document follows, clicked by the user or by its script.
    window.addEventListener("click", function (event) {
      var path = event.composedPath();
      for (var i = 0; i < path.length; ++i) {
        var node = path[i];
        if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) {
          if (node.protocol === "data:") tell("claim", node.href);
          return;
        }
      }
    }, true);
  }
})
