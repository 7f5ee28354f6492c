// Helpers of the bulk-lane pages.
function toBase64(bytes) {
  var text = "";
  for (var i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
function fillRandom(bytes) {
  for (var i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
  return bytes;
}
async function sha256(bytes) {
  var digest = await crypto.subtle.digest("SHA-256", bytes);
  return Array.from(new Uint8Array(digest), function (b) { return b.toString(16).padStart(2, "0"); }).join("");
}
function sleep(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }

// Requests to the lane's scheme with a guessed secret, as any script could make them, with each
// kind of body a script can send: what could the caller read? A Blob or FormData body must never
// be read by the host (WebKitGTK's body getter crashes on them), nor a body the host refuses.
var kGuessedSecret = "0123456789abcdef0123456789abcdef";
async function tryScheme(address) {
  var url = "velko-bulk://localhost/call";
  var bodies = {
    text: function () { return kGuessedSecret + "\n" + address + "\nvelko_update_chunk\ntext\nAAAA"; },
    blob: function () { return new Blob(["AAAA"]); },
    formData: function () {
      var form = new FormData();
      form.append("data", new Blob(["AAAA"]), "chunk");
      return form;
    },
    // The lane's own header, with a guessed secret, in front of a Blob.
    laneBlob: function () { return new Blob(["AAAA"]); },
  };
  var result = {};
  for (var kind in bodies) {
    var headers = kind === "laneBlob"
      ? { "Velko-Bulk": kGuessedSecret + " text 4 velko_update_chunk " + address, "Content-Type": "application/octet-stream" }
      : {};
    var outcome = {};
    try {
      var response = await fetch(url, { method: "POST", body: bodies[kind](), headers: headers });
      outcome.cors = "read " + response.status + " " + (await response.text());
    } catch (error) {
      outcome.cors = "failed";
    }
    try {
      var opaque = await fetch(url, { method: "POST", body: bodies[kind](), headers: headers, mode: "no-cors" });
      outcome.noCors = opaque.type + " " + opaque.status + " " + JSON.stringify(await opaque.text());
    } catch (error) {
      outcome.noCors = "failed";
    }
    result[kind] = outcome;
  }
  return result;
}

// A bulk call put straight into the channel's event, and the reply it gets, if any.
function forgedBulk(command, text) {
  return new Promise(function (resolve) {
    var id = "8888";
    document.addEventListener("velko-host-reply", function (event) {
      if (String(event.detail).startsWith(id + "\n")) resolve(JSON.parse(event.detail.slice(id.length + 1)));
    });
    document.dispatchEvent(new CustomEvent("velko-host-bulk", { detail: id + "\n" + command }));
    document.dispatchEvent(new CustomEvent("velko-host-bulk-text", { detail: text }));
    setTimeout(function () { resolve("no reply"); }, 1500);
  });
}
