import { describe, expect, it } from 'vitest';
import {
  addSample,
  copyDetails,
  copyFraction,
  copyRate,
  formatTimeLeft,
  toCopyProgress,
  type Sample,
} from '../../src/copyProgress';

const MiB = 1024 * 1024;

function samplesOf(records: Array<[number, number]>): Sample[] {
  return records.reduce<Sample[]>((samples, [at, received]) => addSample(samples, at, received), []);
}

describe('formatTimeLeft', () => {
  it.each([
    [0.2, '1 s left'],
    [59.4, '59 s left'],
    [59.6, '60 s left'],
    [60, '1 min left'],
    [3570, '1 h 0 min left'],
    [7290, '2 h 2 min left'],
  ])('%s s reads "%s"', (seconds, text) => {
    expect(formatTimeLeft(seconds)).toBe(text);
  });
});

describe('copy rate', () => {
  it.each([
    [
      'records at 0, 1 and 2 s of 0, 10 and 20 MiB',
      [
        [0, 0],
        [1, 10 * MiB],
        [2, 20 * MiB],
      ],
      10 * MiB,
    ],
    ['one record', [[0, 0]], 0],
    [
      'two records in the same instant',
      [
        [5, 0],
        [5, MiB],
      ],
      0,
    ],
    [
      'a new copy starting below the kept samples',
      [
        [0, 50 * MiB],
        [1, MiB],
      ],
      0,
    ],
    [
      'samples older than 3 s dropped',
      [
        [0, 0],
        [1, 10 * MiB],
        [3.5, 30 * MiB],
      ],
      8 * MiB,
    ],
  ] as Array<[string, Array<[number, number]>, number]>)('%s', (_, records, rate) => {
    expect(copyRate(samplesOf(records))).toBeCloseTo(rate, 6);
  });
});

describe('copy details', () => {
  const copy = { name: 'photos', received: 20 * MiB, total: 100 * MiB };

  it.each([
    ['with a rate', copy, 10 * MiB, '20.0 MB of 100.0 MB · 10.0 MB/s · 8 s left'],
    ['without a rate', copy, 0, '20.0 MB of 100.0 MB'],
    ['arrived', { ...copy, received: 100 * MiB }, 10 * MiB, '100.0 MB · arrived'],
    ['an empty copy', { name: 'empty', received: 0, total: 0 }, 0, '0 bytes · arrived'],
  ])('%s', (_, progress, rate, line) => {
    expect(copyDetails(progress, rate)).toBe(line);
  });

  it.each([
    [{ received: 0, total: 0 }, 0],
    [{ received: 150, total: 100 }, 1],
    [{ received: 25, total: 100 }, 0.25],
  ])('bar of %j is %s full', (sizes, fraction) => {
    expect(copyFraction({ name: '', ...sizes })).toBe(fraction);
  });

  it.each([
    [null, null],
    [{ name: 'x', received: '10', total: 100 }, null],
    [{ name: 'x', received: -1, total: 100 }, null],
    [
      { name: 7, received: 1, total: 2 },
      { name: '', received: 1, total: 2 },
    ],
  ])('reads the payload %j', (raw, read) => {
    expect(toCopyProgress(raw)).toEqual(read);
  });
});
