// The marks the Linux backend's isolated frame script puts on what a document asks of the user:
// an HMAC-SHA-256 of the document's origin under the run's key, which the host checks with
// GLib's. The script's own SHA-256 must agree with a reference for every length.
import assert from "node:assert/strict";
import { createHmac } from "node:crypto";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const source = readFileSync(new URL("../../src/host/gtk/frames.js", import.meta.url), "utf8");

// Runs the script as the top frame of a document of `origin`; gives what it tells the host
// on a gesture.
function markOf(key, origin) {
  const posted = [];
  const listeners = {};
  const window = {
    webkit: { messageHandlers: { velkoFrames: { postMessage: (text) => posted.push(text) } } },
    addEventListener: (type, listener) => (listeners[type] = listener),
    removeEventListener: () => {},
  };
  window.top = window;
  const context = vm.createContext({
    window,
    self: { origin },
    document: { addEventListener: () => {}, dispatchEvent: () => {} },
    TextEncoder,
    Uint8Array,
    DataView,
    Array,
    Math,
    JSON,
    String,
  });
  vm.runInContext(`(${source.trim()})(${JSON.stringify(key)})`, context);
  listeners.keydown({ isTrusted: true });
  listeners.keydown({ isTrusted: false });
  assert.equal(posted.length, 1, "only a trusted key is a gesture");
  return posted[0];
}

test("each mark is the HMAC of the document's origin", () => {
  const key = "0123456789abcdef".repeat(4);
  const origins = [
    "https://panel.velko.ir",
    "null",
    "https://xn--mgba3a4f16a.ir:8443",
    // Past one and two blocks of the hash, and the lengths at a block's padding edge.
    "https://" + "a".repeat(47),
    "https://" + "b".repeat(48),
    "https://" + "c".repeat(120),
    "https://" + "d".repeat(300),
  ];
  for (const origin of origins) {
    const expected = createHmac("sha256", key).update(origin).digest("hex");
    assert.equal(markOf(key, origin), `velko-mark:${expected}:${origin}\ngesture`, origin);
  }
});

test("a key longer than a block is hashed first, as HMAC says", () => {
  const key = "k".repeat(100);
  const expected = createHmac("sha256", key).update("https://panel.velko.ir").digest("hex");
  assert.equal(markOf(key, "https://panel.velko.ir"), `velko-mark:${expected}:https://panel.velko.ir\ngesture`);
});
