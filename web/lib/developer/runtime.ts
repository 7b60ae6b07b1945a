// The developer runtime: runs an organisation's bootstrap script and its module
// hooks in a sandbox frame (see sandbox.ts). One run is current for the whole
// interface; a new run replaces the frame, and with it every ready function and
// hook the last run registered.
import { readSandboxMessage, sandboxDocument } from './sandbox';

export const LOG_PREFIX = '[QZ Dev]';

export type Variables = Record<string, unknown>;

export interface RunOutcome {
  ok: boolean;
  error?: string;
}

interface Run {
  frame: HTMLIFrameElement;
  loaded: Promise<void>;
  markLoaded: () => void;
  settle: ((outcome: RunOutcome) => void) | null;
}

let current: Run | null = null;
let listening = false;

function onMessage(event: MessageEvent) {
  const run = current;
  if (!run || event.source !== run.frame.contentWindow) return;
  const request = readSandboxMessage(event.data);
  if (!request) return;
  switch (request.kind) {
    case 'ready':
      run.markLoaded();
      break;
    case 'log':
      console.log(LOG_PREFIX, ...request.args);
      break;
    case 'css':
      if (request.value === '') document.documentElement.style.removeProperty(request.name);
      else document.documentElement.style.setProperty(request.name, request.value);
      break;
    case 'result': {
      const settle = run.settle;
      run.settle = null;
      settle?.(request.ok ? { ok: true } : { ok: false, error: request.error });
      break;
    }
  }
}

// Plain data only: what the frame receives is a copy, never the page's objects.
function plainCopy(variables: Variables | null | undefined): Variables {
  try {
    const copy: unknown = JSON.parse(JSON.stringify(variables ?? {}));
    return copy && typeof copy === 'object' && !Array.isArray(copy) ? (copy as Variables) : {};
  } catch {
    return {};
  }
}

function newFrame(): Run {
  if (!listening) {
    window.addEventListener('message', onMessage);
    listening = true;
  }
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.setAttribute('aria-hidden', 'true');
  frame.setAttribute('tabindex', '-1');
  frame.title = 'Developer sandbox';
  frame.dataset.qzSandbox = '';
  frame.style.cssText = 'position:absolute;width:0;height:0;border:0;visibility:hidden;';
  let markLoaded = () => {};
  const loaded = new Promise<void>((resolve) => {
    markLoaded = resolve;
  });
  frame.srcdoc = sandboxDocument();
  document.body.appendChild(frame);
  return { frame, loaded, markLoaded, settle: null };
}

/** Ends the current run: its frame, ready functions and hooks are gone. */
export function stopDeveloperRuntime(): void {
  const run = current;
  current = null;
  if (!run) return;
  run.settle?.({ ok: false, error: 'Bootstrap superseded' });
  run.settle = null;
  run.frame.remove();
}

/** Runs a bootstrap script with its variables in a new sandbox frame. */
export function runBootstrapScript(script: string, variables: Variables | null | undefined): Promise<RunOutcome> {
  if (typeof window === 'undefined') return Promise.resolve({ ok: false, error: 'No window' });
  stopDeveloperRuntime();
  const run = newFrame();
  current = run;
  const vars = plainCopy(variables);
  return new Promise<RunOutcome>((resolve) => {
    run.settle = resolve;
    void run.loaded.then(() => {
      if (current === run) run.frame.contentWindow?.postMessage({ qz: 'run', script: String(script), variables: vars }, '*');
    });
  });
}

/** Calls the hooks of the current run registered for `moduleName` or "*". */
export function runModuleHooks(moduleName: string, variables: Variables | null | undefined): void {
  const run = current;
  if (!run) return;
  const vars = plainCopy(variables);
  void run.loaded.then(() => {
    if (current === run) run.frame.contentWindow?.postMessage({ qz: 'module', name: String(moduleName), variables: vars }, '*');
  });
}
