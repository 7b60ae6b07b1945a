// The page's one way to the native side: the shell injects
// window.__ZELK_BRIDGE__ before any page script runs. Every failure reaches
// the caller as a plain text, the form the pages show as it stands.

export type CommandArgs = Record<string, unknown>;

export interface ZelkBridge {
  invoke(name: string, args: CommandArgs): Promise<unknown>;
}

declare global {
  interface Window {
    __ZELK_BRIDGE__?: ZelkBridge;
  }
}

export const DESKTOP_REQUIRED =
  'Quorin Zelk School requires the desktop application. ' +
  "All data operations run through the native back end over the shell's command channel.";

function shellBridge(): ZelkBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const bridge = window.__ZELK_BRIDGE__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : undefined;
}

export function hasShellBridge(): boolean {
  return shellBridge() !== undefined;
}

/** The plain text of a failure, whatever form the rejection took. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object') {
    const message = (reason as { message?: unknown }).message;
    if (typeof message === 'string') return message;
    try {
      const text = JSON.stringify(reason);
      if (text !== undefined) return text;
    } catch {
      // fall through to the generic text
    }
  }
  if (reason === undefined || reason === null) return 'Unknown error';
  return String(reason);
}

/**
 * Runs a named command with one argument object. Resolves with the command's
 * answer unchanged; rejects with the failure's plain text.
 */
export async function invoke<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) throw DESKTOP_REQUIRED;
  try {
    return (await bridge.invoke(name, args)) as T;
  } catch (reason) {
    throw errorText(reason);
  }
}
