// The page bridge run against a small stand-in for a browser window: message listeners,
// postMessage, the page's origin and the host's page API.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const DOMAIN = "velko.ir";
const SCRIPT = readFileSync(new URL("../../src/bridge/bridge.js", import.meta.url), "utf8").replaceAll(
  "@VELKO_WEB_DOMAIN@",
  DOMAIN,
);
const PANEL = "https://panel.velko.ir";

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Lets every pending promise callback run, the script's included (same microtask queue).
const settle = () => new Promise((resolve) => setImmediate(resolve));

// A window with the bridge installed. `api` is what the host put on the window: "available"
// answers the probe with true, "unavailable" with false, a function handles calls itself, and
// null leaves the page API out.
function makePage({ origin = PANEL, api = "available", run = true } = {}) {
  const listeners = [];
  const calls = [];
  const posted = [];
  const win = {
    location: { origin },
    URL,
    addEventListener(type, listener) {
      if (type === "message") listeners.push(listener);
    },
    postMessage(data, targetOrigin) {
      posted.push({ to: "self", data: JSON.parse(JSON.stringify(data)), targetOrigin });
    },
  };
  win.window = win;
  if (api !== null) {
    const answer = typeof api === "function" ? api : (command) =>
      Promise.resolve(command === "tts_available" ? api === "available" : null);
    win.__VELKO_HOST__ = {
      core: {
        invoke(command, args) {
          // Through JSON, as the host sends it, and so objects of the other realm compare.
          calls.push([command, JSON.parse(JSON.stringify(args))]);
          return answer(command, args);
        },
      },
    };
  }
  vm.createContext(win);
  const page = {
    win,
    listeners,
    calls,
    posted,
    run() {
      vm.runInContext(SCRIPT, win);
    },
    send(data, { origin: from = PANEL, source } = {}) {
      const event = { data, origin: from, source };
      for (const listener of listeners) listener(event);
    },
    // A source window that records what is posted to it.
    source(name = "source") {
      return {
        postMessage(data, targetOrigin) {
          posted.push({ to: name, data: JSON.parse(JSON.stringify(data)), targetOrigin });
        },
      };
    },
    commands() {
      return calls.map(([command]) => command);
    },
  };
  if (run) page.run();
  return page;
}

test("installs one listener and only the two page globals", () => {
  const page = makePage({ run: false });
  const before = Object.keys(page.win);
  page.run();
  page.run();
  assert.equal(page.listeners.length, 1);
  assert.deepEqual(
    Object.keys(page.win).filter((key) => !before.includes(key)).sort(),
    ["__VELKO_DESKTOP_BRIDGE_INSTALLED__", "__VELKO_DESKTOP__"],
  );
  assert.equal(page.win.__VELKO_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(page.win.__VELKO_DESKTOP__, true);
});

test("a window already marked as installed gets nothing", () => {
  const page = makePage({ run: false });
  page.win.__VELKO_DESKTOP_BRIDGE_INSTALLED__ = 1;
  page.run();
  assert.equal(page.listeners.length, 0);
  assert.equal(page.win.__VELKO_DESKTOP__, undefined);
});

test("messages of other protocols never reach the origin check", async () => {
  const cases = [
    null,
    undefined,
    0,
    "",
    "velko.tts.ping",
    {},
    { type: 42 },
    { type: ["velko.tts.ping"] },
    { type: "other.ping" },
    { type: "Velko.tts.ping" },
    { type: "xvelko.tts.ping" },
    { type: "velko.ttsping" },
  ];
  for (const data of cases) {
    const page = makePage();
    let originReads = 0;
    page.win.location = {
      get origin() {
        originReads += 1;
        return PANEL;
      },
    };
    const event = {
      data,
      source: page.source(),
      get origin() {
        originReads += 1;
        return "https://untrusted.example";
      },
    };
    page.listeners[0](event);
    await settle();
    assert.equal(originReads, 0, JSON.stringify(data));
    assert.deepEqual(page.calls, [], JSON.stringify(data));
  }
});

test("trusts the page's own origin, the domain and its subdomains, and loopback", async () => {
  const cases = [
    ["https://velko.ir", true],
    ["https://panel.velko.ir", true],
    ["https://a.b.c.velko.ir", true],
    ["http://velko.ir:8080", true], // scheme and port play no part
    ["wss://x.velko.ir", true],
    ["https://VELKO.IR", true], // the URL parser lowers the host
    ["http://localhost:5173", true],
    ["http://127.0.0.1:3000", true],
    ["https://own.example.org", true], // the page's own origin, below
    ["https://own.example.org:444", false],
    ["https://evilvelko.ir", false],
    ["https://velko.ir.evil.com", false],
    ["https://velko.irx", false],
    ["https://velko-ir.com", false],
    ["https://velkoxir", false],
    ["https://sub.localhost", false],
    ["https://127.0.0.2", false],
    ["https://[::1]", false],
    ["null", false],
    ["", false],
    ["velko.ir", false], // not a URL
  ];
  for (const [origin, trusted] of cases) {
    const page = makePage({ origin: "https://own.example.org" });
    page.send({ type: "velko.tts.ping" }, { origin, source: page.source() });
    await settle();
    assert.deepEqual(page.commands(), trusted ? ["tts_available"] : [], origin);
    assert.equal(page.posted.length, trusted ? 1 : 0, origin);
  }
});

test("answers a ping with a pong to the source, aimed at the sender's origin", async () => {
  const page = makePage();
  page.send({ type: "velko.tts.ping" }, { origin: "https://a.velko.ir", source: page.source() });
  await settle();
  assert.deepEqual(page.calls, [["tts_available", {}]]);
  assert.deepEqual(page.posted, [{ to: "source", data: { type: "velko.tts.pong" }, targetOrigin: "https://a.velko.ir" }]);

  // Without a source the pong goes to the window itself; the probe is not asked again.
  page.send({ type: "velko.tts.ping" });
  await settle();
  assert.deepEqual(page.commands(), ["tts_available"]);
  assert.deepEqual(page.posted[1], { to: "self", data: { type: "velko.tts.pong" }, targetOrigin: PANEL });
});

test("a null origin is trusted only on a page whose own origin is null, and gets target *", async () => {
  const opaque = makePage({ origin: "null" });
  opaque.send({ type: "velko.tts.ping" }, { origin: "null" });
  await settle();
  assert.deepEqual(opaque.posted, [{ to: "self", data: { type: "velko.tts.pong" }, targetOrigin: "*" }]);

  const normal = makePage();
  normal.send({ type: "velko.tts.ping" }, { origin: "null" });
  await settle();
  assert.deepEqual(normal.calls, []);
  assert.deepEqual(normal.posted, []);
});

test("swallows a failing pong", async () => {
  const page = makePage();
  let unhandled = 0;
  const count = () => {
    unhandled += 1;
  };
  process.on("unhandledRejection", count);
  try {
    const gone = {
      postMessage() {
        throw new Error("window gone");
      },
    };
    page.send({ type: "velko.tts.ping" }, { source: gone });
    await settle();
    await settle();
  } finally {
    process.off("unhandledRejection", count);
  }
  assert.equal(unhandled, 0);
  assert.deepEqual(page.commands(), ["tts_available"]);
});

test("cuts the text at 400 UTF-16 units, then trims it", async () => {
  const a = (n) => "a".repeat(n);
  const cases = [
    ["short", "hello", "hello"],
    ["blanks at both ends", "  hello world \n", "hello world"],
    ["500 characters", a(500), a(400)],
    ["leading blanks count towards the 400", " ".repeat(10) + a(500), a(390)],
    ["blanks at the cut", a(398) + "   b", a(398)],
    ["characters outside the BMP are two units", "\u{1F600}".repeat(250), "\u{1F600}".repeat(200)],
  ];
  for (const [name, text, expected] of cases) {
    const page = makePage();
    page.send({ type: "velko.tts.speak", text });
    await settle();
    assert.deepEqual(page.calls, [["tts_available", {}], ["tts_speak", { text: expected, lang: "fa-IR", rate: 1 }]], name);
  }
});

test("text that is blank or not a string calls nothing, not even the probe", async () => {
  const cases = [undefined, null, 5, ["hi"], { text: "hi" }, "", "   ", "\n\t \u00a0\u3000", " ".repeat(400) + "late words"];
  for (const text of cases) {
    const page = makePage();
    page.send({ type: "velko.tts.speak", text });
    await settle();
    assert.deepEqual(page.calls, [], JSON.stringify(text));
  }
});

test("passes a string lang and an acceptable rate, else the defaults", async () => {
  const cases = [
    [{}, "fa-IR", 1],
    [{ lang: "en-US" }, "en-US", 1],
    [{ lang: "" }, "", 1],
    [{ lang: 7 }, "fa-IR", 1],
    [{ lang: null }, "fa-IR", 1],
    [{ lang: ["de"] }, "fa-IR", 1],
    [{ rate: 2 }, "fa-IR", 2],
    [{ rate: 0.5 }, "fa-IR", 0.5],
    [{ rate: 1e-9 }, "fa-IR", 1e-9],
    [{ rate: 0 }, "fa-IR", 1],
    [{ rate: -1 }, "fa-IR", 1],
    [{ rate: 2.5 }, "fa-IR", 1],
    [{ rate: 2.0000001 }, "fa-IR", 1],
    [{ rate: "1.5" }, "fa-IR", 1],
    [{ rate: NaN }, "fa-IR", 1],
    [{ rate: Infinity }, "fa-IR", 1],
    [{ rate: null }, "fa-IR", 1],
  ];
  for (const [fields, lang, rate] of cases) {
    const page = makePage();
    page.send({ type: "velko.tts.speak", text: "x", ...fields });
    await settle();
    assert.deepEqual(page.calls[1], ["tts_speak", { text: "x", lang, rate }], JSON.stringify(fields));
  }
});

test("speaks every accepted message once the probe said yes", async () => {
  const page = makePage();
  page.send({ type: "velko.tts.speak", text: "one" });
  await settle();
  // Each window message is a task of its own, so the speak's callbacks run before the stop.
  page.send({ type: "velko.tts.speak", text: "two" });
  await settle();
  page.send({ type: "velko.tts.stop" });
  await settle();
  assert.deepEqual(page.commands(), ["tts_available", "tts_speak", "tts_speak", "tts_stop"]);
  assert.deepEqual(page.calls[3], ["tts_stop", {}]);
  assert.deepEqual(page.posted, []); // speak and stop get no reply
});

test("while the probe is pending, later speaks, pings and stops are dropped", async () => {
  const probe = deferred();
  const page = makePage({ api: (command) => (command === "tts_available" ? probe.promise : Promise.resolve(null)) });
  page.send({ type: "velko.tts.ping" }, { source: page.source() });
  page.send({ type: "velko.tts.speak", text: "dropped" });
  page.send({ type: "velko.tts.ping" }, { source: page.source("second") });
  page.send({ type: "velko.tts.stop" });
  await settle();
  assert.deepEqual(page.commands(), ["tts_available"]);
  assert.deepEqual(page.posted, []);

  probe.resolve(true);
  await settle();
  assert.deepEqual(page.commands(), ["tts_available"]);
  assert.deepEqual(page.posted, [{ to: "source", data: { type: "velko.tts.pong" }, targetOrigin: PANEL }]);

  page.send({ type: "velko.tts.speak", text: "spoken" });
  await settle();
  assert.deepEqual(page.calls.slice(1), [["tts_speak", { text: "spoken", lang: "fa-IR", rate: 1 }]]);
});

test("a stop before any probe calls nothing", async () => {
  const page = makePage();
  page.send({ type: "velko.tts.stop" });
  page.send({ type: "velko.tts.unknown" });
  page.send({ type: "velko.tts.pong" });
  await settle();
  assert.deepEqual(page.calls, []);
  assert.deepEqual(page.posted, []);
});

test("an unavailable, missing or failing page API means no native speech for the document", async () => {
  const cases = [
    ["probe answers false", { api: "unavailable" }],
    ["probe answers a falsy value", { api: () => Promise.resolve(0) }],
    ["probe rejects", { api: () => Promise.reject(new Error("denied")) }],
    ["invoke throws", { api: () => { throw new Error("boom"); } }],
    ["invoke returns no promise", { api: () => true }],
    ["then throws", { api: () => ({ then() { throw new Error("broken"); } }) }],
    ["no page API", { api: null }],
  ];
  for (const [name, options] of cases) {
    const page = makePage(options);
    page.send({ type: "velko.tts.ping" }, { source: page.source() });
    await settle();
    page.send({ type: "velko.tts.speak", text: "x" });
    page.send({ type: "velko.tts.stop" });
    page.send({ type: "velko.tts.ping" }, { source: page.source() });
    await settle();
    assert.deepEqual(page.posted, [], name);
    assert.ok(page.commands().every((command) => command === "tts_available"), name);
    assert.ok(page.commands().length <= 1, name);
  }
});

test("a page API without its command section or function counts as missing", async () => {
  for (const host of [{}, { core: null }, { core: {} }, { core: { invoke: "no" } }]) {
    const page = makePage({ api: null });
    page.win.__VELKO_HOST__ = host;
    page.send({ type: "velko.tts.ping" }, { source: page.source() });
    await settle();
    assert.deepEqual(page.posted, [], JSON.stringify(host));
    // Installing the API later in the document does not help: the answer is remembered.
    page.win.__VELKO_HOST__ = { core: { invoke: () => Promise.resolve(true) } };
    page.send({ type: "velko.tts.ping" }, { source: page.source() });
    await settle();
    assert.deepEqual(page.posted, [], JSON.stringify(host));
  }
});
