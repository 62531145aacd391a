// Texts from other machines in plain-text places: wrapped in a balanced
// first-strong isolate, and told apart when they hold direction controls.
import { describe, expect, it } from 'vitest';
import { hasDirectionControl, isolated, storedOrder } from '../../src/foreignText';

const FSI = '\u2068';
const PDI = '\u2069';

describe('isolated', () => {
  it.each([
    ['a plain name', 'office-pc', `${FSI}office-pc${PDI}`],
    ['an empty text', '', `${FSI}${PDI}`],
    ['an unclosed override, closed by the isolate itself', '\u202Ecp-eciffo', `${FSI}\u202Ecp-eciffo${PDI}`],
    ['a pop that would end the isolate early', `a${PDI}\u202Eb`, `${FSI}${FSI}a${PDI}\u202Eb${PDI}`],
    ['an isolate left open', '\u2067abc', `${FSI}\u2067abc${PDI}${PDI}`],
    ['a balanced isolate inside', `x\u2066y${PDI}z`, `${FSI}x\u2066y${PDI}z${PDI}`],
  ])('wraps %s so that nothing leaks out', (_, text, wrapped) => {
    expect(isolated(text)).toBe(wrapped);
  });
});

describe('direction controls', () => {
  it.each([
    ['\u202A', true],
    ['\u202E', true],
    ['\u2066', true],
    ['\u2069', true],
    ['\u2029', false],
    ['\u200F', false],
    ['\u05D0\u05D1', false],
    ['office-pc', false],
  ])('%j holds a direction control: %s', (text, holds) => {
    expect(hasDirectionControl(`a${text}b`)).toBe(holds);
  });

  it('spells the controls out in stored order and leaves every other character', () => {
    expect(storedOrder('\u202Ecp-eciffo\u202C')).toBe('[RLO]cp-eciffo[PDF]');
    expect(storedOrder(`\u2068\u05D0${PDI}`)).toBe('[FSI]\u05D0[PDI]');
  });
});
