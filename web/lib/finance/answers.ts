// What a page says about an answer that did not succeed.

/** The answer's own error, else the page's text for the action. */
export function failureText(answer: { error?: unknown } | null | undefined, fallback: string): string {
  return typeof answer?.error === 'string' && answer.error !== '' ? answer.error : fallback;
}

/** A thrown error's text, else the page's text for the action. */
export function thrownText(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : typeof e === 'string' && e !== '' ? e : fallback;
}
