// Runs at the start of the top frame of every page of the program, before any page script.
// @LABEL@, @ORIGIN@ and @PREFIX@ are JSON literals filled in by the native side. Calls go to the
// bridge's own script world (bridge_channel.js) as events on the document: this world never
// holds the native channel nor the view's token.
(function () {
  "use strict";
  const label = @LABEL@, origin = @ORIGIN@, localFilePrefix = @PREFIX@;
  if (window.__PINORA__ || location.origin !== origin || location.pathname.startsWith("/local-file/")) return;
  const stringify = JSON.stringify, parse = JSON.parse, toText = String, CustomEventOf = CustomEvent;
  const doc = document;
  const dispatch = doc.dispatchEvent.bind(doc);
  const pending = new Map();
  const handlers = new Map();
  let nextCall = 1;
  let nextId = 1;

  doc.addEventListener("pinora:answer", (e) => {
    const detail = e.detail;
    if (typeof detail !== "string") return;
    const cut = detail.indexOf("\n");
    const id = Number(detail.slice(0, cut));
    const call = pending.get(id);
    if (cut < 0 || !call) return;
    pending.delete(id);
    let answer;
    try {
      answer = parse(detail.slice(cut + 1));
    } catch (error) {
      return call.reject(toText(error));
    }
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  });

  function call(cmd, args) {
    let key, body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      key = "bytes";
      body = stringify(Array.from(bytes));
    } else {
      key = "args";
      body = stringify(args === undefined ? {} : args);
    }
    const id = nextCall++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      const text = id + "\n" + key + "\n" + stringify(toText(cmd)) + "\n" + (body === undefined ? "null" : body);
      // The bridge's world cancels the calls it takes.
      if (dispatch(new CustomEventOf("pinora:call", { detail: text, cancelable: true }))) {
        pending.delete(id);
        reject("native bridge unavailable");
      }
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
        results.push(handler(message.event, message.payload, message.sender));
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
