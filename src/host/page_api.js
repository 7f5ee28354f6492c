/*
 * The host's page API, window.__VELKO_HOST__, installed in the top frame of every document
 * before the page's own scripts. Calls leave as one JSON string in an event on this document;
 * the channel's isolated half adds the document's address, which page script cannot forge,
 * and hands them to native code. Replies and native events come back the same way.
 */
(function () {
  "use strict";
  var doc = document;
  var pending = new Map();
  var handlers = new Map();
  var nextId = 1;

  function toBase64(view) {
    var bytes = new Uint8Array(view.buffer || view, view.byteOffset || 0, view.byteLength);
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  doc.addEventListener("velko-host-reply", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var newline = detail.indexOf("\n");
    var id = Number(detail.slice(0, newline));
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    var reply;
    try {
      reply = JSON.parse(detail.slice(newline + 1));
    } catch (error) {
      call.reject("malformed reply from the host");
      return;
    }
    if (reply[0] === true) call.resolve(reply[1]);
    else call.reject(reply[1]);
  });

  doc.addEventListener("velko-host-event", function (event) {
    var message;
    try {
      message = JSON.parse(event.detail);
    } catch (error) {
      return;
    }
    handlers.forEach(function (entry, id) {
      if (entry.event !== message.event) return;
      try {
        entry.handler({ event: message.event, id: id, payload: message.payload });
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    });
  });

  // The one command whose large string argument goes by the channel's bulk lane. It takes a
  // call only when JSON would have sent exactly that text: a plain object whose `data` is a
  // string. Anything else goes the usual way, with its usual errors.
  function bulkText(command, args) {
    if (command !== "velko_update_chunk") return null;
    if (args === null || typeof args !== "object" || Array.isArray(args)) return null;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args) || typeof args.toJSON === "function") return null;
    var text = args.data;
    return typeof text === "string" ? text : null;
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try {
        text = bulkText(command, args);
      } catch (error) {
        reject(String(error));
        return;
      }
      if (text !== null) {
        var bulkId = nextId++;
        pending.set(bulkId, { resolve: resolve, reject: reject });
        // The text goes on its own, as it is: joined to the head it would be copied whole.
        doc.dispatchEvent(new CustomEvent("velko-host-bulk", { detail: bulkId + "\n" + command }));
        doc.dispatchEvent(new CustomEvent("velko-host-bulk-text", { detail: text }));
        return;
      }
      var body;
      try {
        if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
          body = JSON.stringify({ cmd: command, raw: toBase64(args) });
        } else {
          body = JSON.stringify({ cmd: command, args: args === undefined ? {} : args });
        }
      } catch (error) {
        reject(String(error));
        return;
      }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      doc.dispatchEvent(new CustomEvent("velko-host-invoke", { detail: id + "\n" + body }));
    });
  }

  function listen(event, handler) {
    return invoke("plugin:event|listen", { event: event, handler: 0 }).then(function (id) {
      handlers.set(id, { event: event, handler: handler });
      return function unlisten() {
        handlers.delete(id);
        return invoke("plugin:event|unlisten", { event: event, eventId: id });
      };
    });
  }

  Object.defineProperty(window, "__VELKO_HOST__", {
    value: Object.freeze({
      core: Object.freeze({ invoke: invoke }),
      event: Object.freeze({ listen: listen }),
    }),
    enumerable: true,
  });
})();
