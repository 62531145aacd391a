// Text from other machines must reach the page as text: no part of the page
// may build markup from strings or run strings as script.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const src = fileURLToPath(new URL('../../src', import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sources(path) : [path];
  });
}

describe('page sources', () => {
  const forbidden = [
    'innerHTML',
    'outerHTML',
    'dangerouslySetInnerHTML',
    'insertAdjacentHTML',
    'document.write',
    'createContextualFragment',
    'eval(',
    'new Function',
  ];

  it.each(forbidden)('never use %s', (word) => {
    const offenders = sources(src).filter((path) => readFileSync(path, 'utf8').includes(word));
    expect(offenders).toEqual([]);
  });
});
