import { describe, expect, it } from 'vitest';
import { errorEventDetail } from '../../src/fatal';

const event = (fields: Partial<ErrorEvent>) =>
  ({ filename: '', lineno: 0, colno: 0, message: '', ...fields }) as ErrorEvent;

describe('the detail of an unhandled error', () => {
  it('adds the location to the error message and keeps the stack', () => {
    const error = new Error('boom');
    const detail = errorEventDetail(event({ filename: 'velkaro://app/assets/index.js', lineno: 3, colno: 9, error }));
    expect(detail).toBeInstanceOf(Error);
    expect((detail as Error).message).toBe('boom\n\nLocation: velkaro://app/assets/index.js:3:9');
    expect((detail as Error).stack).toBe(error.stack);
  });

  it.each([
    ['no error object', { message: 'Script error.' }, 'Script error.\n\nLocation: a.js:1:2'],
    ['a thrown text', { message: 'Uncaught x', error: 'x' }, 'x\n\nLocation: a.js:1:2'],
  ])('adds the location to the event with %s', (_, fields, text) => {
    expect(errorEventDetail(event({ filename: 'a.js', lineno: 1, colno: 2, ...fields }))).toBe(text);
  });

  it('passes the error on when the event names no file', () => {
    const error = new Error('boom');
    expect(errorEventDetail(event({ error }))).toBe(error);
    expect(errorEventDetail(event({ message: 'plain' }))).toBe('plain');
  });
});
