#pragma once
// The user script that defines `window.__pelmora` in the main window's top frame, at document
// start, on the app's own origin only. `@TOKEN@` is replaced by a random value per run: the native
// side answers only messages that carry it, so frames without the script (other origins) cannot
// call commands even though the message handler exists in every frame.

namespace platform::detail {

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.top !== window || location.protocol !== 'pelmora-app:' || location.host !== 'localhost') return;
  if (Object.prototype.hasOwnProperty.call(window, '__pelmora')) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pelmora;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const token = '@TOKEN@';
  const listeners = new Map();
  let nextId = 1;
  const api = {
    invoke(command, args) {
      const message = { t: token, command: String(command), args: args === undefined ? {} : args };
      // The native side answers the JSON text of {ok: value} or {err: value}.
      return post(message).then((text) => {
        const answer = JSON.parse(text);
        if (answer && Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
        throw answer ? answer.err : null;
      });
    },
    listen(event, handler) {
      const id = nextId++;
      let forEvent = listeners.get(event);
      if (!forEvent) listeners.set(event, (forEvent = new Map()));
      forEvent.set(id, handler);
      return id;
    },
    unlisten(event, id) {
      const forEvent = listeners.get(event);
      if (forEvent) forEvent.delete(id);
    },
  };
  Object.defineProperty(api, '__emit', {
    value(event, payloadText) {
      const forEvent = listeners.get(event);
      if (!forEvent || forEvent.size === 0) return;
      const payload = JSON.parse(payloadText);
      for (const handler of Array.from(forEvent.values())) {
        try { handler({ event, payload }); } catch (e) { console.error(e); }
      }
    },
  });
  Object.freeze(api);
  Object.defineProperty(window, '__pelmora', { value: api, writable: false, configurable: false, enumerable: false });
})();)JS";

}  // namespace platform::detail
