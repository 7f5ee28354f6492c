  // The bulk lane, the same in every channel script (the build puts this text into each one's
  // closure): a call goes as the body of a request to the lane's scheme, with the secret this
  // document was given, which stays in the closure, in a header of the lane's own. A canonical
  // Base64 text goes decoded: turning a string into a request body costs several times what the
  // webview's decoder does, and the bytes are a quarter fewer. Everything else goes as it is,
  // for the host's own rules and errors.
  // `lane` holds what the channel script took before any page script could replace it: doc
  // (this document), send (fetch), encode (TextEncoder's), fromBase64
  // (Uint8Array.prototype.setFromBase64, if any), apply (Reflect.apply), askSecret(address) (a
  // promise of the secret), replier and failure; and, where a call may have to go another way,
  // divert(id, command, text), which gives true when it took the call.
  function bulkLane(lane) {
    var decodes = typeof lane.fromBase64 === "function";
    // One buffer serves call after call, since a fresh one costs more to zero than to fill. A
    // call takes it and gives it back once its answer is in; calls that overlap get their own.
    var spare = null;
    // Kept up to a few chunks' size: one outsized call must not hold its memory for good.
    var kSpareLimit = 4 << 20;
    var secret = null;

    // The bytes and the buffer under them to give back, or null to send the text as it is.
    function decodedBody(text) {
      var size = (text.length / 4) * 3;
      var buffer = spare !== null && spare.length >= size ? spare : new Uint8Array(size);
      spare = null;
      try {
        var done = lane.apply(lane.fromBase64, buffer, [text, { lastChunkHandling: "strict" }]);
        // The decoder skips white space, which only this length test notices.
        if (done.read === text.length && Math.ceil(done.written / 3) * 4 === text.length) {
          return { body: buffer.subarray(0, done.written), buffer: buffer };
        }
      } catch (error) {
        // Not canonical: the host decodes it.
      }
      spare = buffer;
      return null;
    }
    function giveBack(buffer) {
      if (buffer === null || buffer.length > kSpareLimit) return;
      if (spare === null || spare.length < buffer.length) spare = buffer;
    }

    function send(id, command, text) {
      var answer = lane.replier(id);
      // The head holds visible ASCII alone.
      if (!/^[\x21-\x7e]+$/.test(command)) return answer(lane.failure("malformed channel message"));
      var address = location.href;
      if (!secret) {
        secret = lane.askSecret(address);
        // A failed request is asked again by the next call rather than kept.
        secret.catch(function () { secret = null; });
      }
      var buffer = null;
      secret
        .then(function (given) {
          var decoded = decodes && command === "velko_update_chunk" && text.length % 4 === 0 ? decodedBody(text) : null;
          var body = decoded !== null ? decoded.body : lane.encode(text);
          if (decoded !== null) buffer = decoded.buffer;
          var form = decoded !== null ? "decoded" : "text";
          return lane.send("velko-bulk://localhost/call", {
            method: "POST",
            headers: {
              "Velko-Bulk": given + " " + form + " " + body.length + " " + command + " " + address,
              "Content-Type": "application/octet-stream",
            },
            body: body,
            credentials: "omit",
            cache: "no-store",
          });
        })
        .then(function (response) {
          if (!response.ok) throw new Error("the host refused the call");
          return response.text();
        })
        .then(
          function (reply) {
            giveBack(buffer);
            answer(reply);
          },
          function (error) {
            giveBack(buffer);
            answer(lane.failure(error));
          }
        );
    }

    // A call's head "<id>\n<command>" comes in one event, its text in the next.
    var head = null;
    lane.doc.addEventListener("velko-host-bulk", function (event) {
      head = typeof event.detail === "string" ? event.detail : null;
    });
    lane.doc.addEventListener("velko-host-bulk-text", function (event) {
      var given = head;
      var text = event.detail;
      head = null;
      if (given === null || typeof text !== "string") return;
      var newline = given.indexOf("\n");
      if (newline < 0) return;
      var id = given.slice(0, newline);
      var command = given.slice(newline + 1);
      if (lane.divert && lane.divert(id, command, text)) return;
      send(id, command, text);
    });
  }
