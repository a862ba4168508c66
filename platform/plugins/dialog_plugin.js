// The page's alert and confirm shown as native dialogs: alert returns at once, confirm answers
// with a promise (true for OK, false otherwise) instead of blocking the page.
(function () {
  "use strict";
  const bridge = window.__PINORA__;
  if (!bridge) return;
  const text = (message) => (message === undefined ? "" : String(message));
  window.alert = function (message) {
    bridge.call("dialog|message", { message: text(message) }).catch(() => {});
  };
  window.confirm = function (message) {
    return bridge
      .call("dialog|message", { message: text(message), buttons: { ok: "OK", cancel: "Cancel" } })
      .then((answer) => answer === true, () => false);
  };
})();
