// The scripts the WebView2 backend installs, in the form it installs them (guarded for the top
// frame), run against small stand-ins for a top-level document and for a sub-frame. WebView2
// runs document-created scripts in every frame; in a frame they must do nothing at all.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { webcrypto } from "node:crypto";
import { test } from "node:test";
import vm from "node:vm";

// The guarding program, and for a Windows build the emulator it runs under ("|"-separated).
const emulator = (process.env.VELKO_GUARD_EMULATOR || "").split("|").filter(Boolean);
const [program, ...prefix] = [...emulator, process.env.VELKO_GUARD_SCRIPT];
const source = (path) => new URL(`../../${path}`, import.meta.url).pathname;
// As the build embeds them: its values in place of @NAME@, the shared lane in place of its line.
const guarded = (path) =>
  execFileSync(program, [...prefix, source(path)], { encoding: "utf8" })
    .replaceAll("@VELKO_WEB_DOMAIN@", "velko.ir")
    // The guarding program under Wine writes its lines with CR LF.
    .replace(/\/\* include bulk_lane\.js \*\/\r?\n/, () => readFileSync(source("src/host/bulk_lane.js"), "utf8"));
const SCRIPTS = ["src/host/webview2/channel.js", "src/host/page_api.js", "src/bridge/bridge.js"].map(guarded);

const settle = () => new Promise((resolve) => setImmediate(resolve));

// Uint8Array.prototype.setFromBase64 as the webview has it, for the one option the channel uses:
// white space is skipped, the last chunk must be padded and its spare bits zero, and nothing but
// white space may follow the padding. Node 20 has none of its own.
function setFromBase64(text, options) {
  if (typeof text !== "string" || !options || options.lastChunkHandling !== "strict") throw new TypeError("unsupported");
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const values = [];
  let padding = 0;
  for (const c of text) {
    if (" \t\n\f\r".includes(c)) continue;
    if (c === "=") {
      padding++;
      continue;
    }
    const value = alphabet.indexOf(c);
    if (value < 0 || padding > 0) throw new SyntaxError("not Base64");
    values.push(value);
  }
  const rest = values.length % 4;
  if (padding > 0 ? rest < 2 || padding !== 4 - rest : rest !== 0) throw new SyntaxError("bad last chunk");
  if ((rest === 2 && values.at(-1) & 15) || (rest === 3 && values.at(-1) & 3)) throw new SyntaxError("spare bits");
  const bytes = [];
  for (let i = 0; i < values.length; i += 4) {
    const group = values.slice(i, i + 4);
    const bits = group.reduce((sum, value) => sum * 64 + value, 0) * 64 ** (4 - group.length);
    for (let k = 0; k < group.length - 1; k++) bytes.push(Math.floor(bits / 256 ** (2 - k)) % 256);
  }
  if (bytes.length > this.length) throw new RangeError("too small for the test");
  this.set(bytes);
  return { read: text.length, written: bytes.length };
}

// A document with the webview's message port. `frame` makes it a sub-frame: its top window is
// another one. Requests to the bulk lane's scheme are kept in `fetches`, answered by the test;
// `fetch: false` gives a document without fetch, `base64` the webview's Base64 decoder.
function makeDocument({ frame = false, fetch = true, base64 = false } = {}) {
  const documentListeners = new Map();
  const portListeners = [];
  const posted = [];
  const windowListeners = [];
  const fetches = [];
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
    TextEncoder,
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
  if (fetch) {
    win.fetch = (url, init) =>
      new Promise((resolve, reject) => {
        const body = typeof init.body === "string" ? Buffer.from(init.body) : Buffer.from(init.body);
        fetches.push({
          url,
          init,
          body,
          view: init.body,
          answer: (status, text) => resolve({ ok: status === 200, status, text: async () => text }),
          fail: (error) => reject(error),
        });
      });
  }
  win.window = win;
  win.self = win;
  win.top = frame ? { frame: "top" } : win;
  win.parent = win.top;
  const context = vm.createContext(win);
  if (base64) vm.runInContext("Uint8Array.prototype", context).setFromBase64 = setFromBase64;
  for (const script of SCRIPTS) vm.runInContext(script, context);
  const fromHost = (text) => {
    for (const [type, listener] of portListeners) if (type === "message") listener({ data: text });
  };
  return { win, posted, portListeners, windowListeners, documentListeners, fromHost, fetches };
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

// The guard on a script that a careless wrapping would break: its last line a comment, its own
// variables, `this`. In the top-level document it runs once, as a script of its own; in a frame
// not at all.
test("a guarded script runs once in the top-level document and never in a frame", () => {
  const dir = mkdtempSync(join(tmpdir(), "velko-guard-"));
  try {
    const file = join(dir, "probe.js");
    const script = [
      "var own = 1;",
      "window.runs = (window.runs || 0) + 1;",
      "window.on_window = this === window; // the last line",
    ];
    writeFileSync(file, script.join("\n"));
    const text = execFileSync(program, [...prefix, file], { encoding: "utf8" });
    for (const frame of [false, true]) {
      const win = {};
      win.window = win;
      win.self = win;
      win.top = frame ? { frame: "top" } : win;
      vm.runInContext(text, vm.createContext(win));
      assert.equal(win.runs, frame ? undefined : 1, frame ? "ran in a frame" : "runs in the top document");
      assert.equal(win.on_window, frame ? undefined : true, "`this` is the window");
      assert.equal(win.own, undefined, "the script's variables stay its own");
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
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

test("without fetch an installer chunk goes as one string and is answered", async () => {
  const doc = makeDocument({ fetch: false });
  const answer = doc.win.__VELKO_HOST__.core.invoke("velko_update_chunk", { data: "aGVsbG8=" });
  assert.equal(doc.posted.length, 1);
  const [id, body] = doc.posted[0].split("\n");
  assert.match(id, /^[0-9a-z]+\.1$/);
  assert.deepEqual(JSON.parse(body), { cmd: "velko_update_chunk", args: { data: "aGVsbG8=" } });
  doc.fromHost(`r\n${id}\n[true,null]`);
  assert.equal(await answer, null);
});

// --- The bulk lane ---

const SECRET = "0123456789abcdef0123456789abcdef";
const PANEL = "https://panel.velko.ir/app/voting";

// The secret requests the channel script has posted, by call id.
const secretRequests = (doc) => doc.posted.filter((text) => text.startsWith("s\n")).map((text) => text.slice(2));
function giveSecret(doc, answer = `[true,"${SECRET}"]`) {
  const ids = secretRequests(doc);
  doc.fromHost(`r\n${ids.at(-1)}\n${answer}`);
}
// What went through the port besides the secret requests: "<command>" of each call.
const postedCalls = (doc) =>
  doc.posted.filter((text) => !text.startsWith("s\n")).map((text) => JSON.parse(text.slice(text.indexOf("\n") + 1)).cmd);
// Answers the posted call of `command` (the last one of that name).
function answerCall(doc, command, answer) {
  const text = doc.posted.findLast((t) => !t.startsWith("s\n") && JSON.parse(t.slice(t.indexOf("\n") + 1)).cmd === command);
  doc.fromHost(`r\n${text.slice(0, text.indexOf("\n"))}\n${answer}`);
}
// The replies the page API was handed, as "<id>\n<answer>".
function recordReplies(doc) {
  const replies = [];
  doc.win.document.addEventListener("velko-host-reply", (event) => replies.push(event.detail));
  return replies;
}
const chunk = (doc, data) => doc.win.__VELKO_HOST__.core.invoke("velko_update_chunk", { data });
const invoke = (doc, command, args = {}) => doc.win.__VELKO_HOST__.core.invoke(command, args);
// A call's outcome, taken as it comes: its value, or its error under `error`.
const outcome = (call) => call.then((value) => value, (error) => ({ error }));
async function untilFetches(doc, count) {
  for (let i = 0; i < 20 && doc.fetches.length < count; i++) await settle();
  assert.equal(doc.fetches.length, count);
}
// The lane's head of a request, as the host reads it.
const head = (request) => request.init.headers["Velko-Bulk"];
const laneHead = (form, length, command = "velko_update_chunk") => `${SECRET} ${form} ${length} ${command} ${PANEL}`;

test("the secret is asked for through the port, kept, and asked again after a failure", async () => {
  const doc = makeDocument();
  const first = outcome(chunk(doc, "AAAA"));
  const second = outcome(chunk(doc, "AAAA"));
  assert.equal(secretRequests(doc).length, 1);
  assert.match(secretRequests(doc)[0], /^[0-9a-z]+\.s1$/);
  giveSecret(doc, '[false,"no secret"]');
  assert.deepEqual(await first, { error: "no secret" });
  await settle();
  assert.equal(secretRequests(doc).length, 2);
  giveSecret(doc, '[false,"no secret"]');
  assert.deepEqual(await second, { error: "no secret" });

  const third = chunk(doc, "AAAA");
  assert.equal(secretRequests(doc).length, 3);
  giveSecret(doc);
  await untilFetches(doc, 1);
  doc.fetches[0].answer(200, "[true,3]");
  assert.equal(await third, 3);
  const fourth = chunk(doc, "AAAA");
  await untilFetches(doc, 2);
  assert.equal(secretRequests(doc).length, 3);
  doc.fetches[1].answer(200, "[true,3]");
  assert.equal(await fourth, 3);
  for (const request of doc.fetches) {
    assert.equal(request.url, "velko-bulk://localhost/call");
    assert.equal(request.init.method, "POST");
    assert.equal(request.init.credentials, "omit");
    // A custom header: a request a page of another origin cannot send without a preflight.
    assert.deepEqual({ ...request.init.headers }, {
      "Velko-Bulk": laneHead("text", 4),
      "Content-Type": "application/octet-stream",
    });
    assert.deepEqual(request.body, Buffer.from("AAAA"));
  }
});

test("the secret's answer goes to no listener of the page API", async () => {
  const doc = makeDocument();
  const replies = recordReplies(doc);
  chunk(doc, "AAAA");
  giveSecret(doc);
  await untilFetches(doc, 1);
  assert.deepEqual(replies, []);
});

// Which form each text goes in, with the webview's decoder and without it.
const FORMS = [
  { text: "aGVsbG8=", decoded: "hello" },
  { text: "aGVsbG8h", decoded: "hello!" },
  { text: "aGVsbA==", decoded: "hell" },
  { text: "", decoded: "" },
  { text: "AAAA    AAAA", decoded: null },  // white space the decoder skips: length says so
  { text: "AAAA\f\f\f\fAAAA", decoded: null },  // a form feed is white space to it too
  { text: "aGVs bG8=", decoded: null },
  { text: "aGVsbG8", decoded: null },  // no padding
  { text: "aGVsbA", decoded: null },
  { text: "aGVsbA==AAAA", decoded: null },  // characters after the padding
  { text: "aGVsbG9=", decoded: null },  // spare bits set
  { text: "aGVs*G8=", decoded: null },
  { text: "aGVs\u00e9bG8=", decoded: null },  // the text's own bytes, in UTF-8, counted
];

for (const base64 of [true, false]) {
  test(`texts go decoded only when canonical and the decoder is there (decoder: ${base64})`, async () => {
    const doc = makeDocument({ base64 });
    const answers = FORMS.map(({ text }) => chunk(doc, text));
    giveSecret(doc);
    for (const [i, { text, decoded }] of FORMS.entries()) {
      await untilFetches(doc, i + 1);
      const request = doc.fetches[i];
      const goesDecoded = base64 && decoded !== null;
      const expected = goesDecoded ? Buffer.from(decoded, "latin1") : Buffer.from(text);
      assert.deepEqual(request.body, expected, JSON.stringify(text));
      assert.equal(head(request), laneHead(goesDecoded ? "decoded" : "text", expected.length), JSON.stringify(text));
      request.answer(200, `[true,${i}]`);
    }
    assert.deepEqual(await Promise.all(answers), FORMS.map((_, i) => i));
  });
}

test("a large chunk goes decoded with every byte", async () => {
  const doc = makeDocument({ base64: true });
  const bytes = webcrypto.getRandomValues(new Uint8Array(48 * 1024));
  const answer = chunk(doc, Buffer.from(bytes).toString("base64"));
  giveSecret(doc);
  await untilFetches(doc, 1);
  assert.deepEqual(doc.fetches[0].body, Buffer.from(bytes));
  assert.equal(head(doc.fetches[0]), laneHead("decoded", 49152));
  doc.fetches[0].answer(200, "[true,49152]");
  assert.equal(await answer, 49152);
});

test("each answer reaches the page API once; a refused or failed request is an error", async () => {
  const doc = makeDocument();
  const replies = recordReplies(doc);
  const calls = [chunk(doc, "AAAA"), chunk(doc, "AAAA"), chunk(doc, "AAAA"), chunk(doc, "AAAA")].map(outcome);
  giveSecret(doc);
  const ends = [
    (request) => request.answer(200, "[true,3]"),
    (request) => request.answer(200, '[false,"no download in progress"]'),
    (request) => request.answer(403, ""),
    (request) => request.fail(new TypeError("Failed to fetch")),
  ];
  for (const [i, end] of ends.entries()) {
    await untilFetches(doc, i + 1);
    end(doc.fetches[i]);
  }
  assert.deepEqual(await Promise.all(calls), [
    3,
    { error: "no download in progress" },
    { error: "the host refused the call" },
    { error: "Failed to fetch" },
  ]);
  assert.equal(replies.length, 4);
  assert.deepEqual(replies.map((reply) => reply.split("\n")[0]), ["1", "2", "3", "4"]);
  // Nothing of the lane's calls went through the port but the secret's request.
  assert.deepEqual(postedCalls(doc), []);
});

test("a finished call's buffer serves the next", async () => {
  const doc = makeDocument({ base64: true });
  const first = chunk(doc, "AAAA");
  giveSecret(doc);
  await untilFetches(doc, 1);
  const [a] = doc.fetches;
  a.answer(200, "[true,3]");
  await first;

  const second = chunk(doc, "////");
  await untilFetches(doc, 2);
  const [, b] = doc.fetches;
  assert.equal(b.view.buffer, a.view.buffer);
  assert.deepEqual(Buffer.from(b.view), Buffer.from([255, 255, 255]));
  b.answer(200, "[true,3]");
  await second;
});

test("what the page replaces after the scripts ran is not what the lane uses", async () => {
  const doc = makeDocument({ base64: true });
  const proto = vm.runInContext("Uint8Array.prototype", doc.win);
  doc.win.fetch = () => assert.fail("the page's fetch was used");
  proto.setFromBase64 = () => assert.fail("the page's decoder was used");
  const answer = chunk(doc, "aGVsbG8=");
  giveSecret(doc);
  await untilFetches(doc, 1);
  assert.equal(doc.fetches[0].body.toString("latin1"), "hello");
  doc.fetches[0].answer(200, "[true,5]");
  assert.equal(await answer, 5);
});

test("the top-level document's clicks on data: links are reported to the host, nothing else", () => {
  const doc = makeDocument();
  const click = doc.windowListeners.find(([type]) => type === "click")[1];
  const node = (localName, href) => ({ localName, href });
  const rows = [
    // The path from the clicked node upwards, and what the host is told.
    [[node("a", "data:text/plain,notes")], ["d\ndata:text/plain,notes"]],
    [[node("span"), node("a", "data:,x"), node("div")], ["d\ndata:,x"]],
    [[node("area", "data:,map")], ["d\ndata:,map"]],
    [[node("a", "https://panel.velko.ir/export.csv")], []],
    [[node("a", "blob:https://panel.velko.ir/1"), node("a", "data:,outer")], []], // the nearest link counts
    [[node("button"), node("div")], []],
  ];
  for (const [path, expected] of rows) {
    doc.posted.length = 0;
    click({ composedPath: () => path });
    assert.deepEqual(doc.posted, expected, JSON.stringify(path));
  }
});

// --- The order of calls, lane or not ---

test("calls made after a lane call leave once it is answered, in the order they were made", async () => {
  const doc = makeDocument();
  const sent = [
    chunk(doc, "AAAA"),
    invoke(doc, "velko_update_begin", { filename: "b.deb" }),
    chunk(doc, "BBBB"),
    invoke(doc, "velko_update_install"),
  ].map(outcome);
  giveSecret(doc);
  await untilFetches(doc, 1);
  for (let i = 0; i < 5; i++) await settle();
  assert.deepEqual(postedCalls(doc), [], "nothing overtakes the chunk");
  doc.fetches[0].answer(200, "[true,3]");
  await untilFetches(doc, 1);
  for (let i = 0; i < 5; i++) await settle();
  assert.deepEqual(postedCalls(doc), ["velko_update_begin"], "the begin leaves; the next chunk waits for its answer");
  assert.equal(doc.fetches.length, 1);

  // The begin is still out: the host is asked for the secret first, and answers that after it
  // has taken the begin.
  assert.equal(secretRequests(doc).length, 2);
  assert.ok(doc.posted.indexOf("s\n" + secretRequests(doc)[1]) > doc.posted.findIndex((t) => t.includes("velko_update_begin")));
  giveSecret(doc);
  await untilFetches(doc, 2);
  assert.deepEqual(postedCalls(doc), ["velko_update_begin"]);
  doc.fetches[1].answer(200, '[false,"no download in progress"]');
  await untilFetches(doc, 2);
  for (let i = 0; i < 5; i++) await settle();
  assert.deepEqual(postedCalls(doc), ["velko_update_begin", "velko_update_install"]);

  answerCall(doc, "velko_update_begin", '[true,"/tmp/b.deb"]');
  answerCall(doc, "velko_update_install", '[false,"incomplete download"]');
  assert.deepEqual(await Promise.all(sent), [
    3,
    "/tmp/b.deb",
    { error: "no download in progress" },
    { error: "incomplete download" },
  ]);
});

test("a lane call with no message out goes at once; one that fails lets the calls behind it go", async () => {
  const doc = makeDocument();
  const first = chunk(doc, "AAAA");
  giveSecret(doc);
  await untilFetches(doc, 1);
  doc.fetches[0].answer(200, "[true,3]");
  await first;

  // An answered message leaves nothing to wait for.
  const version = invoke(doc, "plugin:app|version");
  answerCall(doc, "plugin:app|version", '[true,"1.0.0"]');
  assert.equal(await version, "1.0.0");
  const failed = outcome(chunk(doc, "AAAA"));
  const after = invoke(doc, "velko_update_install");
  await untilFetches(doc, 2);
  assert.equal(secretRequests(doc).length, 1);
  doc.fetches[1].fail(new TypeError("Load failed"));
  assert.deepEqual(await failed, { error: "Load failed" });
  await settle();
  assert.deepEqual(postedCalls(doc), ["plugin:app|version", "velko_update_install"]);

  // A head the lane could not write is refused here, and the calls behind it still go.
  const replies = recordReplies(doc);
  doc.win.document.dispatchEvent(new doc.win.CustomEvent("velko-host-bulk", { detail: "77\nvelko_update chunk" }));
  doc.win.document.dispatchEvent(new doc.win.CustomEvent("velko-host-bulk-text", { detail: "AAAA" }));
  const last = invoke(doc, "tts_stop");
  await settle();
  assert.deepEqual(replies, ['77\n[false,"malformed channel message"]']);
  assert.deepEqual(postedCalls(doc), ["plugin:app|version", "velko_update_install", "tts_stop"]);
  answerCall(doc, "velko_update_install", "[true,null]");
  answerCall(doc, "tts_stop", "[true,null]");
  assert.equal(await after, null);
  assert.equal(await last, null);
  assert.equal(doc.fetches.length, 2);
});
