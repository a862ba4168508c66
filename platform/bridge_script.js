// Runs at the start of the top frame of every page of the program, before any page script.
// @TOKEN@, @LABEL@, @ORIGIN@ and @PREFIX@ are JSON literals filled in by the native side.
(function () {
  "use strict";
  if (window.__PINORA__) return;
  const token = @TOKEN@, label = @LABEL@, origin = @ORIGIN@, localFilePrefix = @PREFIX@;
  const channel = window.webkit.messageHandlers.pinora;
  const handlers = new Map();
  let nextId = 1;

  function call(cmd, args) {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message = { token, cmd, bytes: Array.from(view) };
    } else {
      message = { token, cmd, args: args === undefined ? {} : args };
    }
    return channel.postMessage(JSON.stringify(message)).then((reply) => {
      const answer = JSON.parse(reply);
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

  // Called by the native side with one event.
  function deliver(message) {
    let seen = false;
    for (const { event, handler } of Array.from(handlers.values())) {
      if (event !== message.event) continue;
      seen = true;
      try {
        handler(message.event, message.payload);
      } catch (e) {
        console.error(e);
      }
    }
    // A page that does not listen for its close request lets the window go.
    if (!seen && message.event === "window:close-requested") call("window|destroy", { label });
  }

  Object.defineProperty(window, "__PINORA__", {
    value: Object.freeze({ label, origin, localFilePrefix, call, listen, unlisten, deliver }),
    writable: false,
    configurable: false,
  });
})();
