import { describe, expect, it } from 'vitest';
import { failureDetails } from './failure';

describe('failureDetails', () => {
  it.each([
    ['an Error with a message', new Error('boom'), { message: 'boom' }],
    ['an Error without a message', new Error(''), {}],
    ['an Error with a digest', Object.assign(new Error('boom'), { digest: '1234567' }), { message: 'boom', digest: '1234567' }],
    ['a digest without a message', Object.assign(new Error(''), { digest: 'abc' }), { digest: 'abc' }],
    ['a blank message', new Error('   '), {}],
    ['a thrown text', 'plain failure', { message: 'plain failure' }],
    ['a non-text message', { message: 42, digest: 7 }, {}],
    ['nothing', undefined, {}],
    ['null', null, {}],
  ])('keeps what can be shown of %s', (_label, error, details) => {
    expect(failureDetails(error)).toEqual(details);
  });
});
