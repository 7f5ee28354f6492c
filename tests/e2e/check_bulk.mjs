// Checks the reports of the bulk-lane pages. Usage: node check_bulk.mjs <report file> <installer>
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";

const [reportFile, installer] = process.argv.slice(2);
const reports = new Map();
for (const line of fs.readFileSync(reportFile, "utf8").split("\n").filter(Boolean)) {
  const report = JSON.parse(line);
  reports.set(report.name, report.data);
}
const panel = reports.get("panel");
assert.ok(panel && !panel.error, "panel report: " + JSON.stringify(panel));

const folder = installer.slice(0, installer.lastIndexOf("/") + 1);
const sha256Of = (file) => crypto.createHash("sha256").update(fs.readFileSync(folder + file)).digest("hex");

// Calls sent without waiting for each other keep their order, lane or not.
assert.deepEqual(panel.orderBegin, { ok: true, value: folder + "first.AppImage" });
assert.deepEqual(panel.order, [
  { ok: true, value: 3000 },
  { ok: true, value: folder + "second.AppImage" },
  { ok: true, value: 5000 },
  { ok: false, error: "installer signature could not be verified" },
], "calls in the order they were made");
assert.deepEqual([sha256Of("first.AppImage"), sha256Of("second.AppImage")], panel.orderSha256, "each chunk in its own file");

// Through the lane, with the usual answers and one event per chunk.
assert.deepEqual(panel.begin, { ok: true, value: folder + "bulk.AppImage" });
const sizes = [1 << 20, 100 * 1024 + 1, 3, 2, 0];
const expected = sizes.map((_, i) => sizes.slice(0, i + 1).reduce((a, b) => a + b, 0));
assert.deepEqual(panel.answers, expected, "answers are the bytes received");
assert.deepEqual(panel.lanes, { bulk: 5, invoke: 0 }, "chunks went by the bulk lane");
assert.equal(panel.decodes, true, "the webview's decoder, without which no chunk goes decoded");
assert.deepEqual(panel.together, Array(6).fill(panel.total), "calls sent together");
assert.deepEqual(panel.replies, [], "every call got exactly one reply");
assert.deepEqual(panel.events.slice(0, 2), [
  { received: 3000, total: 3000, percent: 100 },
  { received: 5000, total: 5000, percent: 100 },
], "the ordered chunks' events");
const events = panel.events.slice(2);
assert.equal(events.length, 5 + 6, "one progress event per chunk");
events.slice(0, 5).forEach((event, i) => {
  assert.deepEqual(event, { received: expected[i], total: panel.total, percent: Math.min(100, Math.round((expected[i] / panel.total) * 100)) });
});

const invalid = (key, reason) => ({ ok: false, error: "invalid args `" + key + "` for command `velko_update_chunk`: " + reason });
assert.deepEqual(panel.errors, {
  badBase64: { ok: false, error: "bad base64" },
  nonAscii: { ok: false, error: "bad base64" },
  formFeed: { ok: false, error: "bad base64" },
  number: invalid("data", "expected a string"),
  missing: { ok: false, error: "missing required key `data` for command `velko_update_chunk`" },
});
assert.deepEqual(panel.forgedCommand, [false, "command tts_available takes no bulk argument"]);

// Without the secret, nothing to read, from anywhere, whatever the body; the shell lives. The
// panel's own page and its worker reach the host, which refuses them before it reads a body;
// a frame's requests never leave its web process.
const kinds = ["text", "blob", "formData", "laneBlob"];
const refused = Object.fromEntries(kinds.map((kind) => [kind, { cors: "failed", noCors: 'opaque 0 ""' }]));
const blocked = Object.fromEntries(kinds.map((kind) => [kind, { cors: "failed", noCors: "failed" }]));
assert.deepEqual(panel.page, refused, "page script");
assert.deepEqual(panel.worker, refused, "worker");
for (const name of ["crossFrame", "sameFrame"]) {
  assert.deepEqual(panel[name], { hostApi: "undefined", forged: "no reply", scheme: blocked }, name);
}
assert.deepEqual(panel.version, { ok: true, value: "1.0.0" }, "a call after them");
assert.deepEqual(panel.after, { ok: true, value: panel.total }, "nothing else reached the file");

// The document that was replaced while it sent: whole chunks only, and the file holds exactly
// what was counted.
const next = reports.get("next");
assert.ok(next && next.answer.ok, "next document: " + JSON.stringify(next));
const received = next.answer.value;
assert.equal((received - 3 - panel.total) % 65536, 0, "whole chunks of the old document: " + received);
const bytes = fs.readFileSync(installer);
assert.equal(bytes.length, received, "file size");
assert.equal(crypto.createHash("sha256").update(bytes.subarray(0, panel.total)).digest("hex"), panel.sha256);

const other = reports.get("other");
assert.deepEqual(other && other.answer, { ok: false, error: "Command velko_update_chunk not allowed by ACL" }, "another page");
console.log("bulk lane checks passed (" + (received - 3 - panel.total) / 65536 + " chunks of the replaced document landed)");
