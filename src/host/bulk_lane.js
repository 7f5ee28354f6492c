  // The command channel's page half, the same in every channel script (the build puts this text
  // into each one's closure). Calls reach the host two ways: as messages, and, for an installer
  // chunk, by the bulk lane, as the body of a request to the lane's scheme that carries the
  // secret this document was given (it stays in the closure) in a header. The two ways are not
  // ordered with each other, so the calls are: a call made after a lane call leaves once that
  // call is answered (the host answers it after its command has run), and a lane call leaves
  // once the host has taken every message sent before it. So every call reaches its command in
  // the order the page made it.
  // A canonical Base64 text goes decoded: turning a string into a request body costs several
  // times what the webview's decoder does, and the bytes are a quarter fewer. Everything else
  // goes as it is, for the host's own rules and errors.
  // `lane` holds what the channel script took before any page script could replace it: doc
  // (this document), post(id, body) (sends a call as a message and gives a promise of its
  // answer's text), send (fetch, or null), encode (TextEncoder's, or null), fromBase64
  // (Uint8Array.prototype.setFromBase64, if any), apply (Reflect.apply), askSecret(address) (a
  // promise of the secret, asked the way messages go, so that its answer also says the host has
  // taken every message sent before it), replier and failure.
  function bulkLane(lane) {
    var decodes = typeof lane.fromBase64 === "function";
    // Without a way to send a body, a chunk goes as a message like any other call.
    var bodies = typeof lane.send === "function" && typeof lane.encode === "function";
    // One buffer serves call after call, since a fresh one costs more to zero than to fill. A
    // call takes it and gives it back once its answer is in.
    var spare = null;
    // Kept up to a few chunks' size: one outsized call must not hold its memory for good.
    var kSpareLimit = 4 << 20;
    var secret = null;
    // Calls waiting for the lane call ahead of them, in order; whether a lane call is on its
    // way; how many messages have left and not been answered yet.
    var waiting = [];
    var laneBusy = false;
    var unanswered = 0;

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

    function sendMessage(id, body) {
      var answer = lane.replier(id);
      unanswered++;
      lane.post(id, body).then(
        function (text) {
          unanswered--;
          answer(text);
        },
        function (error) {
          unanswered--;
          answer(lane.failure(error));
        }
      );
    }

    // Gives a promise that settles once the call is answered.
    function sendLane(id, command, text) {
      var answer = lane.replier(id);
      // The head holds visible ASCII alone.
      if (!/^[\x21-\x7e]+$/.test(command)) {
        answer(lane.failure("malformed channel message"));
        return Promise.resolve();
      }
      var address = location.href;
      var asked = secret;
      if (asked === null || unanswered > 0) {
        asked = lane.askSecret(address);
        secret = asked;
        // A failed request is asked again by the next call rather than kept.
        asked.catch(function () {
          if (secret === asked) secret = null;
        });
      }
      var buffer = null;
      return asked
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

    function start(call) {
      if (!call.lane) return sendMessage(call.id, call.body);
      laneBusy = true;
      sendLane(call.id, call.command, call.text).then(function () {
        laneBusy = false;
        while (!laneBusy && waiting.length > 0) start(waiting.shift());
      });
    }
    function enqueue(call) {
      if (laneBusy || waiting.length > 0) waiting.push(call);
      else start(call);
    }

    // A call "<id>\n<body>".
    lane.doc.addEventListener("velko-host-invoke", function (event) {
      var detail = event.detail;
      if (typeof detail !== "string") return;
      var newline = detail.indexOf("\n");
      if (newline < 0) return;
      enqueue({ lane: false, id: detail.slice(0, newline), body: detail.slice(newline + 1) });
    });

    // A lane call's head "<id>\n<command>" comes in one event, its text in the next.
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
      if (!bodies) {
        enqueue({ lane: false, id: id, body: JSON.stringify({ cmd: command, args: { data: text } }) });
        return;
      }
      enqueue({ lane: true, id: id, command: command, text: text });
    });
  }
