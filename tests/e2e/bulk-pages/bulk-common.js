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

// Requests to the lane's scheme with a guessed secret, as any script could make them: what
// could the caller read?
async function tryScheme(address) {
  var body = "0123456789abcdef0123456789abcdef\n" + address + "\nvelko_update_chunk\nAAAA";
  var url = "velko-bulk://localhost/call";
  var result = {};
  try {
    var response = await fetch(url, { method: "POST", body: body });
    result.cors = "read " + response.status + " " + (await response.text());
  } catch (error) {
    result.cors = "failed";
  }
  try {
    var opaque = await fetch(url, { method: "POST", body: body, mode: "no-cors" });
    result.noCors = opaque.type + " " + opaque.status + " " + JSON.stringify(await opaque.text());
  } catch (error) {
    result.noCors = "failed";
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
