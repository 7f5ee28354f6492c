// Checks the update page's reports: begin, one progress event per chunk with the right
// numbers, the chunk answers, the install answer (the path of the private copy that was
// started), and that every update command was refused after it.
// Usage: node check_update.mjs appimage|deb <report file> <installer folder>
import assert from "node:assert/strict";
import fs from "node:fs";

const [mode, reportFile, folder] = process.argv.slice(2);
const installs = fs.readFileSync(reportFile, "utf8").split("\n").filter(Boolean).map(JSON.parse)
  .filter((r) => r.name === "installer").map((r) => r.data);

function checkTransfer(result) {
  const path = folder + "/" + result.name;
  assert.deepEqual(result.begin, { ok: true, value: path }, result.name + " begin");
  assert.ok(result.answers.length >= 1, "no chunks");
  assert.equal(result.events.length, result.answers.length, result.name + ": one event per chunk");
  result.events.forEach((event, i) => {
    const received = result.answers[i];
    const percent = Math.min(100, Math.round((received / result.size) * 100));
    assert.deepEqual(Object.keys(event), ["received", "total", "percent"]);
    assert.deepEqual(event, { received: received, total: result.size, percent: percent }, "event " + i);
  });
  assert.equal(result.answers[result.answers.length - 1], result.size);
  return path;
}

// The started copy: a file of the same name in a new folder inside the installer folder.
function checkStarted(install, path) {
  assert.equal(install.ok, true, JSON.stringify(install));
  const name = path.slice(path.lastIndexOf("/") + 1);
  const prefix = folder + "/started-";
  assert.ok(install.value.startsWith(prefix) && install.value.endsWith("/" + name), install.value);
  assert.ok(!install.value.slice(prefix.length, -name.length - 1).includes("/"), install.value);
}
function checkSealed(result) {
  const refused = { ok: false, error: "installer already started" };
  assert.deepEqual(result.attack, { begin: refused, chunk: refused, install: refused },
                   result.name + " after the start");
}

if (mode === "appimage") {
  assert.equal(installs.length, 1);
  const path = checkTransfer(installs[0]);
  assert.ok(installs[0].answers.length > 1, "the AppImage should take several chunks");
  checkStarted(installs[0].install, path);
} else {
  // Every refused package first, then the one that is handed on.
  assert.ok(installs.length >= 2);
  const refused = installs.slice(0, -1);
  for (const install of refused) {
    checkTransfer(install);
    assert.deepEqual(install.install, { ok: false, error: "installer signature could not be verified" }, install.name);
  }
  const last = installs[installs.length - 1];
  const path = checkTransfer(last);
  checkStarted(last.install, path);
  checkSealed(last);
}
console.log(mode + " update checks passed");
