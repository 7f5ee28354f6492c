// The end-to-end tour: each page checks what it may and may not call, reports, and moves on
// to the next address. The checks are made by the test runner on the reports.
(function () {
  var refusalProbe = "tts_available";
  var steps = {
    "https://panel.velko.ir/app/voting?standalone=1": panel,
    "https://x.y.sub.velko.ir/deep": probe("subdomain", "https://velko.ir/bare"),
    "https://velko.ir/bare": probe("bare-domain", "http://panel.velko.ir/plain"),
    "http://panel.velko.ir/plain": probe("plain-http", "https://panel.velko.ir:8443/port"),
    "https://panel.velko.ir:8443/port": probe("other-port", "https://velko.ir.evil.example/contains"),
    "https://velko.ir.evil.example/contains": probe("contains-domain", "https://evilvelko.ir/suffix"),
    "https://evilvelko.ir/suffix": probe("suffix-domain", null),
  };

  // The panel's two frames say when they have reported.
  var framesReported = new Promise(function (resolve) {
    var count = 0;
    window.addEventListener("message", function (event) {
      if (event.data === "frame reported" && ++count === 2) resolve();
    });
    setTimeout(function () {
      window.testReport("frames-late", { count: count, visibility: document.visibilityState });
      resolve();
    }, 15000);
  });

  async function panel() {
    // Kept across runs only if the host persists cookies.
    document.cookie = "velko_test_cookie=kept; max-age=3600; secure";
    var listen = null;
    try {
      var unlisten = await window.__VELKO_HOST__.event.listen("velko://update-progress", function () {});
      listen = typeof unlisten;
      listen += "/" + JSON.stringify(await unlisten());
    } catch (error) {
      listen = "rejected: " + error;
    }
    var data = {
      early: window.earlyState,
      name: await window.testCall("plugin:app|name"),
      version: await window.testCall("plugin:app|version"),
      identifier: await window.testCall("plugin:app|identifier"),
      title: await window.testCall("plugin:window|title"),
      maximized: await window.testCall("plugin:window|is_maximized"),
      innerSize: await window.testCall("plugin:window|inner_size"),
      available: await window.testCall("tts_available", {}),
      setTitle: await window.testCall("plugin:window|set_title", { value: "x" }),
      upperCase: await window.testCall("TTS_AVAILABLE", {}),
      unknown: await window.testCall("no_such_command", {}),
      listen: listen,
      directHandler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velko),
      forged: await window.testForgedCall("https://panel.velko.ir/app/voting", "tts_available"),
      prototypeFrozen: Object.isFrozen(Object.prototype),
      visibility: document.visibilityState,
    };
    document.getElementById("status").textContent = "checked";
    await window.testReport("panel", data);
    await framesReported;
    // Tells the runner when the panel is on screen, and leaves it time for a screenshot.
    await new Promise(function (resolve) { setTimeout(resolve, 700); });
    await window.testReport("painted", {});
    setTimeout(function () { location.href = "https://x.y.sub.velko.ir/deep"; }, 1500);
  }

  function probe(name, next) {
    return async function () {
      var data = { early: window.earlyState, call: await window.testCall(refusalProbe, {}) };
      data.forged = await window.testForgedCall("https://panel.velko.ir/app/voting", refusalProbe);
      await window.testReport(name, data);
      if (next) location.href = next;
      else window.testReport("done", {});
    };
  }

  var step = steps[location.href];
  if (step) window.addEventListener("DOMContentLoaded", step);
})();
