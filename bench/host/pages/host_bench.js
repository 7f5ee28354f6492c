/*
 * The bench page, the same in the shell and in the baseline program: it reports the moment of
 * DOMContentLoaded, then times a tiny command round trip through whichever channel the program
 * offers and reports the per-call median. It times tts_available the same way, once its first call
 * has made the probe, in batches that take turns with the tiny command's (the baseline's bare
 * handler answers it like any other message). performance.now() is
 * coarsened to 1 ms in pages, so calls are timed in batches and divided.
 */
(function () {
  "use strict";

  var WARM_UP_CALLS = 500;
  var BATCHES = 10;
  var CALLS_PER_BATCH = 500;
  var COMMAND = "plugin:app|version";

  function report(name, data) {
    return fetch("/report", {
      method: "POST",
      body: JSON.stringify({ name: name, href: location.href, data: data }),
    }).catch(function () {});
  }

  // The shell's page API, or the baseline's bare handler in the page's own world.
  function channel() {
    var host = window.__VELKO_HOST__;
    if (host && host.core && typeof host.core.invoke === "function") {
      return {
        program: "shell",
        call: function () { return host.core.invoke(COMMAND); },
        probe: function () { return host.core.invoke("tts_available", {}); },
      };
    }
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.bench) {
      // The bare handler answers the second command like the first: it is called as often as the
      // shell's, so both programs' idle memory follows the same number of round trips.
      return {
        program: "baseline",
        call: function () { return handlers.bench.postMessage(JSON.stringify({ cmd: COMMAND, args: {} })); },
        probe: function () { return handlers.bench.postMessage(JSON.stringify({ cmd: "tts_available", args: {} })); },
      };
    }
    return null;
  }

  function median(values) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    var middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }

  // Sequential awaited calls; a refusal is still a full round trip, so it is counted, and the
  // first answer is reported so a run against a policy that refuses is plain to see.
  async function calls(count, call, outcome) {
    for (var i = 0; i < count; i++) {
      try {
        var value = await call();
        if (!outcome.seen) Object.assign(outcome, { seen: true, ok: true, value: value });
      } catch (error) {
        if (!outcome.seen) Object.assign(outcome, { seen: true, ok: false, error: String(error) });
      }
    }
  }

  // Times each command of `timed` in batches, the commands' batches taking turns so that a
  // machine that slows down or speeds up meanwhile moves all of them alike. Gives each command's
  // per-call times, one per batch.
  async function batches(timed) {
    var perCall = timed.map(function () { return []; });
    for (var batch = 0; batch < BATCHES; batch++) {
      for (var i = 0; i < timed.length; i++) {
        var start = performance.now();
        await calls(CALLS_PER_BATCH, timed[i].call, timed[i].outcome);
        perCall[i].push((performance.now() - start) / CALLS_PER_BATCH);
      }
    }
    return perCall;
  }

  async function measure() {
    var status = document.getElementById("status");
    var api = channel();
    if (!api) {
      status.textContent = "no channel";
      return report("rtt", { error: "no channel to call in this page" });
    }
    status.textContent = "measuring (" + api.program + ")";
    var timed = [{ call: api.call, outcome: { seen: false } }];
    await calls(WARM_UP_CALLS, api.call, timed[0].outcome);
    var firstProbeMs = null;
    if (api.probe) {
      // The first call makes the probe (it starts a process); only the calls after it are timed.
      timed.push({ call: api.probe, outcome: { seen: false } });
      var firstStart = performance.now();
      await calls(1, api.probe, timed[1].outcome);
      firstProbeMs = performance.now() - firstStart;
      await calls(WARM_UP_CALLS, api.probe, timed[1].outcome);
    }
    var perCall = await batches(timed);
    status.textContent = "done";
    return report("rtt", {
      program: api.program,
      perCallMs: median(perCall[0]),
      batchesMs: perCall[0],
      callsPerBatch: CALLS_PER_BATCH,
      first: timed[0].outcome,
      ttsAvailable: api.probe
        ? { perCallMs: median(perCall[1]), batchesMs: perCall[1], firstCallMs: firstProbeMs, first: timed[1].outcome }
        : null,
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    var at = performance.timeOrigin + performance.now();
    report("dcl", { at: at, timeOrigin: performance.timeOrigin, dateNow: Date.now() }).then(measure);
  });
})();
