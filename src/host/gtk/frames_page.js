/*
 * The page's half of what a document may ask of the user, in every frame, before the page's
 * first script. The dialogs go through the isolated half (frames.js), which marks them with the
 * document's origin; this half only hands the calls over, so a page that finds a way around
 * it gets no dialog at all, never one in another origin's name.
 */
(function () {
  "use strict";
  var doc = document;
  var target = EventTarget.prototype;
  var listen = target.addEventListener, unlisten = target.removeEventListener, dispatch = target.dispatchEvent;
  var Custom = CustomEvent, stringify = JSON.stringify, parse = JSON.parse, text = String;
  var click = HTMLElement.prototype.click;
  var Anchor = HTMLAnchorElement;

  function ask(request) {
    var answer = "null";
    function take(event) {
      answer = event.detail;
    }
    listen.call(doc, "velko-dialog-answer", take);
    try {
      dispatch.call(doc, new Custom("velko-dialog", { detail: stringify(request) }));
    } finally {
      unlisten.call(doc, "velko-dialog-answer", take);
    }
    try {
      return parse(answer);
    } catch (error) {
      return null;
    }
  }
  // An argument left out, or undefined, is the empty text, as for the webview's own.
  function argument(value) {
    return value === undefined ? "" : text(value);
  }

  window.alert = function alert(message) {
    ask(["alert", argument(message)]);
  };
  window.confirm = function confirm(message) {
    return ask(["confirm", argument(message)]) === true;
  };
  window.prompt = function prompt(message, value) {
    var answer = ask(["prompt", argument(message), argument(value)]);
    return typeof answer === "string" ? answer : null;
  };
  window.print = function print() {
    ask(["print"]);
  };

  // The isolated half must look at a leaving prompt after every listener of the page.
  target.addEventListener = function addEventListener(type) {
    var result = listen.apply(this, arguments);
    if (this === window && text(type) === "beforeunload") ask(["beforeunload-listener"]);
    return result;
  };
  for (var owner = window; owner; owner = Object.getPrototypeOf(owner)) {
    var attribute = Object.getOwnPropertyDescriptor(owner, "onbeforeunload");
    if (!attribute || !attribute.set) continue;
    Object.defineProperty(owner, "onbeforeunload", {
      configurable: true,
      enumerable: attribute.enumerable,
      get: attribute.get,
      set: (function (set) {
        return function (handler) {
          set.call(this, handler);
          ask(["beforeunload-listener"]);
        };
      })(attribute.set),
    });
    break;
  }

  // A data: link followed by the document's script, in the document or not.
  HTMLElement.prototype.click = function () {
    if (this instanceof Anchor) ask(["download-link", text(this.href)]);
    return click.apply(this, arguments);
  };
})();
