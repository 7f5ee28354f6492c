// The scripts the WebView2 backend installs, in the form it installs them (guarded for the top
// frame), run against small stand-ins for a top-level document and for a sub-frame. WebView2
// runs document-created scripts in every frame; in a frame they must do nothing at all.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { webcrypto } from "node:crypto";
import { test } from "node:test";
import vm from "node:vm";

// The guarding program, and for a Windows build the emulator it runs under ("|"-separated).
const emulator = (process.env.VELKO_GUARD_EMULATOR || "").split("|").filter(Boolean);
const [program, ...prefix] = [...emulator, process.env.VELKO_GUARD_SCRIPT];
const source = (path) => new URL(`../../${path}`, import.meta.url).pathname;
const guarded = (path) =>
  execFileSync(program, [...prefix, source(path)], { encoding: "utf8" }).replaceAll("@VELKO_WEB_DOMAIN@", "velko.ir");
const SCRIPTS = ["src/host/webview2/channel.js", "src/host/page_api.js", "src/bridge/bridge.js"].map(guarded);

const settle = () => new Promise((resolve) => setImmediate(resolve));

// A document with the webview's message port. `frame` makes it a sub-frame: its top window is
// another one.
function makeDocument({ frame = false } = {}) {
  const documentListeners = new Map();
  const portListeners = [];
  const posted = [];
  const windowListeners = [];
  const win = {
    location: { origin: "https://panel.velko.ir", href: "https://panel.velko.ir/app/voting" },
    crypto: webcrypto,
    URL,
    Uint32Array,
    CustomEvent: class CustomEvent {
      constructor(type, init) {
        this.type = type;
        this.detail = init && init.detail;
      }
    },
    setTimeout,
    addEventListener: (type, listener) => windowListeners.push([type, listener]),
    postMessage: () => {},
    chrome: {
      webview: {
        postMessage: (text) => posted.push(text),
        addEventListener: (type, listener) => portListeners.push([type, listener]),
      },
    },
  };
  win.document = {
    addEventListener(type, listener) {
      if (!documentListeners.has(type)) documentListeners.set(type, []);
      documentListeners.get(type).push(listener);
    },
    dispatchEvent(event) {
      for (const listener of documentListeners.get(event.type) || []) listener(event);
      return true;
    },
  };
  win.window = win;
  win.self = win;
  win.top = frame ? { frame: "top" } : win;
  win.parent = win.top;
  const context = vm.createContext(win);
  for (const script of SCRIPTS) vm.runInContext(script, context);
  const fromHost = (text) => {
    for (const [type, listener] of portListeners) if (type === "message") listener({ data: text });
  };
  return { win, posted, portListeners, windowListeners, documentListeners, fromHost };
}

test("in a sub-frame the scripts install nothing and listen to nothing", () => {
  const doc = makeDocument({ frame: true });
  assert.equal(doc.win.__VELKO_HOST__, undefined);
  assert.equal(doc.win.__VELKO_DESKTOP__, undefined);
  assert.equal(doc.win.__VELKO_DESKTOP_BRIDGE_INSTALLED__, undefined);
  assert.equal(doc.portListeners.length, 0);
  assert.equal(doc.windowListeners.length, 0);
  assert.equal(doc.documentListeners.size, 0);
  assert.deepEqual(doc.posted, []);
});

test("in the top-level document a call goes out as one string and its answer comes back", async () => {
  const doc = makeDocument();
  assert.equal(typeof doc.win.__VELKO_HOST__.core.invoke, "function");
  assert.equal(doc.win.__VELKO_DESKTOP__, true);

  const answer = doc.win.__VELKO_HOST__.core.invoke("tts_available", {});
  assert.equal(doc.posted.length, 1);
  const [id, body] = doc.posted[0].split("\n");
  assert.match(id, /^[0-9a-z]+\.1$/);
  assert.deepEqual(JSON.parse(body), { cmd: "tts_available", args: {} });

  doc.fromHost(`r\n${id}\n[true,true]`);
  assert.equal(await answer, true);
});

test("an answer under another document's token is not taken", async () => {
  const doc = makeDocument();
  let settled = false;
  const answer = doc.win.__VELKO_HOST__.core.invoke("plugin:app|name", {}).then(
    (value) => ((settled = true), value),
    (error) => ((settled = true), Promise.reject(error)),
  );
  const [id] = doc.posted[0].split("\n");
  const counter = id.slice(id.indexOf("."));
  doc.fromHost(`r\nother${counter}\n[true,"forged"]`);
  doc.fromHost(`r\n${counter.slice(1)}\n[true,"no token"]`);
  doc.fromHost("r\nbroken");
  doc.fromHost({ not: "a string" });
  await settle();
  assert.equal(settled, false);
  doc.fromHost(`r\n${id}\n[false,"refused"]`);
  await assert.rejects(answer, (error) => error === "refused");
});

test("events from the host reach the page's listeners", async () => {
  const doc = makeDocument();
  const seen = [];
  const listening = doc.win.__VELKO_HOST__.event.listen("velko://update-progress", (event) => seen.push(event.payload));
  const [id] = doc.posted[0].split("\n");
  doc.fromHost(`r\n${id}\n[true,7]`);
  await listening;
  doc.fromHost('e\n{"event":"velko://update-progress","payload":{"received":3}}');
  doc.fromHost('e\n{"event":"other","payload":1}');
  assert.equal(JSON.stringify(seen), JSON.stringify([{ received: 3 }]));
});

test("an installer chunk offered to the bulk lane goes as one string and is answered", async () => {
  const doc = makeDocument();
  const answer = doc.win.__VELKO_HOST__.core.invoke("velko_update_chunk", { data: "aGVsbG8=" });
  assert.equal(doc.posted.length, 1);
  const [id, body] = doc.posted[0].split("\n");
  assert.match(id, /^[0-9a-z]+\.1$/);
  assert.deepEqual(JSON.parse(body), { cmd: "velko_update_chunk", args: { data: "aGVsbG8=" } });
  doc.fromHost(`r\n${id}\n[true,null]`);
  assert.equal(await answer, null);
});
