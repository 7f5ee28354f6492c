/*
 * Page bridge of the desktop shell. The voting panel posts its "velko.tts.*" messages to its
 * parent frame; in the shell the panel is the top-level page, so they arrive at this very window.
 * This listener answers them with the shell's native speech commands, so the panel needs no
 * change. Runs in every top-level document before the document's own scripts.
 */
(function () {
  "use strict";

  if (window.__VELKO_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__VELKO_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__VELKO_DESKTOP__ = true;

  var PREFIX = "velko.tts.";
  var TRUSTED_DOMAIN = "@VELKO_WEB_DOMAIN@";
  var MAX_TEXT = 400; // UTF-16 code units, counted before trimming
  var DEFAULT_LANG = "fa-IR";
  var DEFAULT_RATE = 1.0;

  // Per document: a reload or navigation runs this script again and probes afresh.
  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  function isTrustedOrigin(origin) {
    if (origin === window.location.origin) return true;
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    return (
      host === TRUSTED_DOMAIN ||
      host.slice(-(TRUSTED_DOMAIN.length + 1)) === "." + TRUSTED_DOMAIN ||
      host === "localhost" ||
      host === "127.0.0.1"
    );
  }

  // Calls a native command through the host's page API; null when there is no API to call.
  function invoke(command, args) {
    try {
      var host = window.__VELKO_HOST__;
      if (!host || !host.core || typeof host.core.invoke !== "function") return null;
      return host.core.invoke(command, args);
    } catch (e) {
      return null;
    }
  }

  // Resolves with whether native speech is available; never rejects. While the first answer is
  // outstanding, later callers get the old value (false), so the probe runs once per document.
  function probeNativeTts() {
    if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var answer = invoke("tts_available", {});
    if (!answer || typeof answer.then !== "function") {
      nativeTtsAvailable = false;
      return Promise.resolve(false);
    }
    return new Promise(function (resolve) {
      function unavailable() {
        nativeTtsAvailable = false;
        resolve(false);
      }
      try {
        answer.then(function (available) {
          nativeTtsAvailable = !!available;
          resolve(nativeTtsAvailable);
        }, unavailable);
      } catch (e) {
        unavailable();
      }
    });
  }

  function speak(data) {
    var text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : DEFAULT_RATE;
    probeNativeTts().then(function (available) {
      if (available) invoke("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function stop() {
    if (nativeTtsAvailable) invoke("tts_stop", {});
  }

  function ping(event) {
    var origin = event.origin;
    var target = event.source || window;
    probeNativeTts().then(function (available) {
      if (!available) return;
      try {
        target.postMessage({ type: PREFIX + "pong" }, origin === "null" ? "*" : origin);
      } catch (e) {
        // The asking window may have gone away; the panel then keeps its own speech.
      }
    });
  }

  window.addEventListener("message", function (event) {
    var data = event.data;
    // Other protocols share this window's messages; they never reach the origin check.
    if (!data || typeof data.type !== "string" || data.type.indexOf(PREFIX) !== 0) return;
    if (!isTrustedOrigin(event.origin)) return;
    switch (data.type) {
      case PREFIX + "speak":
        speak(data);
        break;
      case PREFIX + "stop":
        stop();
        break;
      case PREFIX + "ping":
        ping(event);
        break;
      default:
        break;
    }
  });
})();
