// The shell page's side of the bridge, run in the shell page's top frame only (the host
// registers the message handler on the shell page's own content manager, so service pages
// never see this global).
//
// Calls: each call travels as its command name and its arguments as one JSON text, which the
// host parses once. The result comes back as JSON text, parsed once here: WebKit carries a
// reply value across processes as a dictionary and loses the order of its keys, which the
// configuration keeps.
//
// Events: the host calls the receiver below with an event name and the payload's JSON text as
// plain arguments (never spliced into script source), and the receiver parses the payload
// here, so that text from a service page only ever arrives as a string value.
(() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  if (!channel) return;
  const invoke = async (command, args) => {
    const text = JSON.stringify(args === undefined ? {} : args);
    if (typeof text !== "string") throw new Error("invalid args for command `" + String(command) + "`");
    let reply;
    try {
      reply = await channel.postMessage({ command: String(command), args: text });
    } catch (error) {
      throw error instanceof Error ? error : new Error(String(error));
    }
    try {
      return JSON.parse(reply);
    } catch {
      throw new Error("failed to send the result of '" + String(command) + "': invalid JSON");
    }
  };
  const subscribers = new Map();
  const on = (event, handler) => {
    if (typeof handler !== "function") throw new TypeError("an event handler must be a function");
    const name = String(event);
    if (!subscribers.has(name)) subscribers.set(name, new Set());
    subscribers.get(name).add(handler);
    return () => subscribers.get(name).delete(handler);
  };
  const receive = (event, payloadText) => {
    const handlers = subscribers.get(String(event));
    if (!handlers || handlers.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(String(payloadText));
    } catch {
      return;
    }
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (error) {
        queueMicrotask(() => { throw error; });
      }
    }
  };
  const frozen = (value) => ({ value, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, "__corvane__", frozen(Object.freeze({ invoke, on })));
  Object.defineProperty(window, "__corvane_receive__", frozen(receive));
})();
