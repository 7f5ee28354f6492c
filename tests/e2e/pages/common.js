// Helpers of the test pages: calls through the page API, and reports to the test server.
window.testCall = async function (command, args) {
  try {
    return { ok: true, value: await window.__VELKO_HOST__.core.invoke(command, args) };
  } catch (error) {
    return { ok: false, error: error };
  }
};
window.testReport = function (name, data) {
  return fetch("/report", {
    method: "POST",
    body: JSON.stringify({ name: name, href: location.href, data: data }),
  }).catch(function () {});
};
// Sends a call with a document address of the page's choosing, straight into the channel's
// event, and waits for any reply to it.
window.testForgedCall = function (forgedUrl, command) {
  return new Promise(function (resolve) {
    var id = "9999";
    document.addEventListener("velko-host-reply", function (event) {
      if (String(event.detail).startsWith(id + "\n")) resolve(JSON.parse(event.detail.slice(id.length + 1)));
    });
    document.dispatchEvent(new CustomEvent("velko-host-invoke", {
      detail: id + "\n" + forgedUrl + "\n" + JSON.stringify({ cmd: command, args: {} }),
    }));
    setTimeout(function () { resolve("no reply"); }, 1000);
  });
};
