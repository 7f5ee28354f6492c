// Checks the reports of the end-to-end tour against what the access policy and the page API
// promise. Usage: node check_reports.mjs <report file> <identifier>
import assert from "node:assert/strict";
import fs from "node:fs";

const [reportFile, identifier] = process.argv.slice(2);
const reports = new Map();
for (const line of fs.readFileSync(reportFile, "utf8").split("\n").filter(Boolean)) {
  const report = JSON.parse(line);
  const key = report.name === "frame" ? "frame " + new URL(report.href).host : report.name;
  reports.set(key, report.data);
}
const refused = (key) => ({ ok: false, error: "Command " + key + " not allowed by ACL" });
let checks = 0;
function expect(name, actual, wanted) {
  assert.deepEqual(actual, wanted, name);
  checks++;
}

const panel = reports.get("panel");
assert.ok(panel, "no report from the panel");
expect("page API before the first script", panel.early, { hostApi: "object", invoke: "function", bridgeInstalled: true, desktop: true });
expect("app name", panel.name, { ok: true, value: "Velko-voting" });
expect("app version", panel.version, { ok: true, value: "1.0.0" });
expect("app identifier", panel.identifier, { ok: true, value: identifier });
expect("window title", panel.title, { ok: true, value: "\u0631\u0623\u06cc\u200c\u06af\u06cc\u0631\u06cc" });
expect("window maximised", panel.maximized, { ok: true, value: true });
assert.ok(panel.innerSize.ok && panel.innerSize.value.width >= 1280, "inner size " + JSON.stringify(panel.innerSize));
expect("tts_available admitted", typeof panel.available.value, "boolean");
expect("set_title refused", panel.setTitle, refused("plugin:window|set_title"));
expect("key case matters", panel.upperCase, refused("TTS_AVAILABLE"));
expect("unknown bare name", panel.unknown, refused("no_such_command"));
expect("event listen and unlisten", panel.listen, "function/null");
expect("native handler hidden from page script", panel.directHandler, "undefined");
expect("forged document address", panel.forged, [false, "malformed channel message"]);
expect("prototype not frozen", panel.prototypeFrozen, false);

for (const host of ["evil.example", "deep.sub.velko.ir"]) {
  const frame = reports.get("frame " + host);
  assert.ok(frame, "no report from the frame on " + host);
  expect("frame " + host, frame, { hostApi: "undefined", handler: "undefined", parentApi: "blocked: SecurityError", forged: "no reply" });
}

const sub = reports.get("subdomain");
assert.ok(sub, "no report from the subdomain");
expect("page API after navigation", sub.early, { hostApi: "object" });
expect("subdomain admitted", typeof sub.call.value, "boolean");
for (const name of ["bare-domain", "plain-http", "other-port", "contains-domain", "suffix-domain"]) {
  const report = reports.get(name);
  assert.ok(report, "no report from " + name);
  expect(name + " refused", report.call, refused("tts_available"));
  expect(name + " forged address", report.forged, [false, "malformed channel message"]);
}
assert.ok(reports.has("done"), "the tour did not finish");
console.log(`end-to-end policy checks passed: ${checks}`);
