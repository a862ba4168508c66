// Runs at the start of the top frame of every page of the program, before any page script.
// @TOKEN@, @LABEL@, @ORIGIN@ and @PREFIX@ are JSON literals filled in by the native side.
(function () {
  "use strict";
  const token = @TOKEN@, label = @LABEL@, origin = @ORIGIN@, localFilePrefix = @PREFIX@;
  // The injection pattern cannot name a port: a page of another loopback server gets nothing,
  // and a local file, though served at our origin, is never a page.
  if (window.__PINORA__ || location.origin !== origin || location.pathname.startsWith("/local-file/")) return;
  const channel = window.webkit.messageHandlers.pinora;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify, parse = JSON.parse, toText = String;
  const handlers = new Map();
  let nextId = 1;

  // The envelope is written as text around the page's values: the token never sits in an object
  // that the page's own code (a toJSON on Object.prototype, say) could look at. The token comes
  // first, so that the native side can check it before it reads the rest.
  function envelope(cmd, key, value) {
    const body = stringify(value);
    return '{"token":"' + token + '","cmd":' + stringify(toText(cmd)) + ',"' + key + '":' +
      (body === undefined ? "null" : body) + "}";
  }

  function call(cmd, args) {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message = envelope(cmd, "bytes", Array.from(bytes));
    } else {
      message = envelope(cmd, "args", args === undefined ? {} : args);
    }
    return post(message).then((reply) => {
      const answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function listen(event, handler) {
    const id = nextId++;
    handlers.set(id, { event, handler });
    return id;
  }

  function unlisten(id) {
    handlers.delete(id);
  }

  // Runs the handlers of one event; what each returned.
  function run(message) {
    const results = [];
    for (const { event, handler } of Array.from(handlers.values())) {
      if (event !== message.event) continue;
      try {
        results.push(handler(message.event, message.payload));
      } catch (e) {
        results.push(undefined);
        console.error(e);
      }
    }
    return results;
  }

  // Called by the native side with one event; tells whether a handler took it.
  function deliver(message) {
    return run(message).length > 0;
  }

  // The same, once the promises that the handlers returned have settled.
  async function deliverAndWait(message) {
    const results = run(message);
    await Promise.allSettled(results);
    return results.length > 0;
  }

  Object.defineProperty(window, "__PINORA__", {
    value: Object.freeze({ label, origin, localFilePrefix, call, listen, unlisten, deliver, deliverAndWait }),
    writable: false,
    configurable: false,
  });
})();
