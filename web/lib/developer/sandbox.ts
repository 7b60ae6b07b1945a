// The sandbox an organisation's own code runs in: a frame with an opaque origin
// (sandbox="allow-scripts", no same-origin), which has no way to the command
// channel. What the code may do to the interface crosses by postMessage and is
// checked here: CSS custom properties on the root, log lines, and the result of
// a run. Nothing the frame sends is ever evaluated by the page.

/** The document of one sandbox frame: the QZ programming interface and its message loop. */
export function sandboxDocument(): string {
  return (
    '<!doctype html><html><head><meta charset="utf-8">' +
    // No network, no plug-ins: only the inline interface and the code it compiles.
    `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval'">` +
    '</head><body><script>' +
    SANDBOX_SCRIPT +
    '</script></body></html>'
  );
}

const SANDBOX_SCRIPT = String.raw`(function () {
  "use strict";
  var host = window.parent;
  var ready = [];
  var hooks = [];
  function send(message) { host.postMessage(message, "*"); }
  function text(value) {
    if (typeof value === "string") return value;
    try {
      var json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch (e) {
      return String(value);
    }
  }
  function messageOf(error) {
    return error && error.message ? String(error.message) : String(error);
  }
  function logger(prefix) {
    return function () {
      var args = prefix.slice();
      for (var i = 0; i < arguments.length; i++) args.push(arguments[i]);
      try {
        send({ qz: "log", args: args });
      } catch (e) {
        send({ qz: "log", args: args.map(text) });
      }
    };
  }
  // Custom properties set on this frame's root are asked of the page's root.
  var style = document.documentElement.style;
  var setOwn = style.setProperty.bind(style);
  var removeOwn = style.removeProperty.bind(style);
  style.setProperty = function (name, value, priority) {
    setOwn(name, value, priority);
    name = String(name);
    if (name.indexOf("--") === 0) send({ qz: "css", name: name, value: value == null ? "" : String(value) });
  };
  style.removeProperty = function (name) {
    var old = removeOwn(name);
    name = String(name);
    if (name.indexOf("--") === 0) send({ qz: "css", name: name, value: "" });
    return old;
  };
  function run(script, variables) {
    ready = [];
    hooks = [];
    var log = logger([]);
    var api = {
      variables: variables,
      log: log,
      onReady: function (fn) { ready.push(fn); },
      onModule: function (name, fn) { hooks.push({ moduleName: name, fn: fn }); }
    };
    try {
      new Function("QZ", '"use strict";\n' + script)(api);
      for (var i = 0; i < ready.length; i++) ready[i]({ variables: variables, log: log });
      send({ qz: "result", ok: true });
    } catch (error) {
      var message = messageOf(error);
      send({ qz: "log", args: ["Bootstrap failed:", message] });
      send({ qz: "result", ok: false, error: message });
    }
  }
  function module(name, variables) {
    var context = { variables: variables, log: logger(["[" + name + "]"]) };
    hooks.slice().forEach(function (hook) {
      if (hook.moduleName !== name && hook.moduleName !== "*") return;
      try {
        hook.fn(context);
      } catch (error) {
        send({ qz: "log", args: ["Module hook failed (" + name + "):", messageOf(error)] });
      }
    });
  }
  window.addEventListener("message", function (event) {
    if (event.source !== host) return;
    var data = event.data;
    if (!data || typeof data !== "object") return;
    var variables = data.variables && typeof data.variables === "object" ? data.variables : {};
    if (data.qz === "run") run(String(data.script), variables);
    else if (data.qz === "module") module(String(data.name), variables);
  });
  send({ qz: "ready" });
})();`;

/** What one message of a sandbox frame asks, once checked. */
export type SandboxRequest =
  | { kind: 'ready' }
  | { kind: 'log'; args: unknown[] }
  | { kind: 'css'; name: string; value: string }
  | { kind: 'result'; ok: boolean; error?: string };

const CSS_NAME = /^--[A-Za-z0-9_-]{1,120}$/;
const CSS_VALUE_MAX = 2000;

/** Checks a message of a sandbox frame; anything else is ignored (null). */
export function readSandboxMessage(data: unknown): SandboxRequest | null {
  if (!data || typeof data !== 'object') return null;
  const m = data as Record<string, unknown>;
  switch (m.qz) {
    case 'ready':
      return { kind: 'ready' };
    case 'log':
      return Array.isArray(m.args) ? { kind: 'log', args: m.args.slice(0, 50) } : null;
    case 'css':
      if (typeof m.name !== 'string' || !CSS_NAME.test(m.name)) return null;
      if (typeof m.value !== 'string' || m.value.length > CSS_VALUE_MAX) return null;
      return { kind: 'css', name: m.name, value: m.value };
    case 'result':
      if (typeof m.ok !== 'boolean') return null;
      if (m.ok) return { kind: 'result', ok: true };
      return { kind: 'result', ok: false, error: typeof m.error === 'string' ? m.error : 'Script error' };
    default:
      return null;
  }
}
