// What the error screens may show of a failure: a thrown value can be any
// JavaScript value, so only a non-empty message and digest text are kept.
export interface FailureDetails {
  message?: string;
  digest?: string;
}

export function failureDetails(error: unknown): FailureDetails {
  const details: FailureDetails = {};
  let message: unknown;
  let digest: unknown;
  if (typeof error === 'string') {
    message = error;
  } else if (error && typeof error === 'object') {
    message = (error as { message?: unknown }).message;
    digest = (error as { digest?: unknown }).digest;
  }
  if (typeof message === 'string' && message.trim() !== '') details.message = message;
  if (typeof digest === 'string' && digest.trim() !== '') details.digest = digest;
  return details;
}
