// Runs at the start of the top frame of every page of the program, in a script world of its own:
// no script of a page, and none of a frame of another origin, can reach what this world holds,
// the native channel and this view's token among them. The page asks it through events on its
// document, which carry texts only; @TOKEN@ and @ORIGIN@ are JSON literals filled in natively.
(function () {
  "use strict";
  const token = @TOKEN@, origin = @ORIGIN@;
  // The injection pattern cannot name a port: a page of another loopback server gets nothing,
  // and a local file, though served at our origin, is never a page.
  if (location.origin !== origin || location.pathname.startsWith("/local-file/")) return;
  const channel = window.webkit.messageHandlers.pinora;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify, CustomEventOf = CustomEvent;
  const doc = document;
  const dispatch = doc.dispatchEvent.bind(doc);

  function answer(id, reply) {
    dispatch(new CustomEventOf("pinora:answer", { detail: id + "\n" + reply }));
  }

  // A call: "<id>\n<args or bytes>\n<command name as JSON>\n<the value as JSON>". JSON text holds
  // no line break of its own; the value, last, is never searched (it may be megabytes).
  doc.addEventListener("pinora:call", (e) => {
    const detail = e.detail;
    if (typeof detail !== "string") return;
    const a = detail.indexOf("\n"), b = detail.indexOf("\n", a + 1), c = detail.indexOf("\n", b + 1);
    if (a < 0 || b < 0 || c < 0) return;
    const id = detail.slice(0, a), key = detail.slice(a + 1, b);
    if (!/^[0-9]{1,16}$/.test(id) || (key !== "args" && key !== "bytes")) return;
    // The token comes first, so that the native side can check it before it reads the rest.
    const message = '{"token":"' + token + '","cmd":' + detail.slice(b + 1, c) + ',"' + key + '":' +
      detail.slice(c + 1) + "}";
    e.preventDefault(); // taken: the page waits for the answer
    post(message).then((reply) => answer(id, String(reply)),
      (error) => answer(id, stringify({ ok: false, error: String(error) })));
  });
})();
