import { describe, expect, it } from 'vitest';
import { copiedText } from '../../src/DiagnosticsPanel';
import { addEntry, daemonEntry, formatLogLine, logLimit, pageEntry, type PageLogEntry } from '../../src/log';

const entry = (id: string, level = 'info', message = `message ${id}`): PageLogEntry => ({
  id,
  timestamp: '10:00:00',
  level,
  source: 'Daemon',
  message,
});

describe('the page log', () => {
  it('keeps the newest 250 entries, newest first', () => {
    let logs: PageLogEntry[] = [];
    for (let i = 1; i <= 300; i++) logs = addEntry(logs, entry(`e${i}`));
    expect(logs).toHaveLength(logLimit);
    expect(logs[0].id).toBe('e300');
    expect(logs[logs.length - 1].id).toBe('e51');
  });

  it('moves an entry given again to the front instead of listing it twice', () => {
    let logs = [entry('c'), entry('b'), entry('a')];
    logs = addEntry(logs, entry('a', 'warn', 'again'));
    expect(logs.map((e) => [e.id, e.message])).toEqual([
      ['a', 'again'],
      ['c', 'message c'],
      ['b', 'message b'],
    ]);
  });

  it('gives the page its own unique ids', () => {
    const at = new Date(1_700_000_000_000);
    const ids = new Set(Array.from({ length: 50 }, () => pageEntry('info', 'UI', 'x', at).id));
    expect(ids.size).toBe(50);
  });

  it.each([
    ['no record', 'text', null],
    ['no id', { level: 'info', message: 'x' }, null],
    ['a numeric id', { id: 7, level: 'warn', source: 'Net', message: 'm', timestampMs: 0 }, { id: '7', level: 'warn' }],
    ['a message that is not text', { id: 'x', message: { html: '<b>' } }, { id: 'x', level: 'info', message: '' }],
  ])('reads a daemon entry with %s', (_, raw, expected) => {
    const read = daemonEntry(raw);
    if (expected === null) expect(read).toBeNull();
    else expect(read).toMatchObject(expected);
  });
});

describe('formatLogLine', () => {
  it.each([
    ['info', '10:00:00  info   Daemon  started'],
    ['warn', '10:00:00  warn   Daemon  started'],
    ['error', '10:00:00  error  Daemon  started'],
    ['critical', '10:00:00  critical  Daemon  started'],
  ])('pads the level %s to five characters', (level, line) => {
    expect(formatLogLine(entry('x', level, 'started'))).toBe(line);
  });

  it('copies the shown entries oldest first, one line each', () => {
    const shown = [entry('3', 'error', 'third'), entry('2', 'warn', 'second'), entry('1', 'info', 'first')];
    expect(copiedText(shown)).toBe(
      ['10:00:00  info   Daemon  first', '10:00:00  warn   Daemon  second', '10:00:00  error  Daemon  third'].join(
        '\n',
      ),
    );
  });
});
