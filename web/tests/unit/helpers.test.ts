import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  displayName,
  formatBytes,
  formatCheckedAt,
  hostPart,
  reasonText,
  withServiceTimeLimit,
  withTimeLimit,
} from '../../src/helpers';

describe('formatBytes', () => {
  it.each([
    [0, '0 bytes'],
    [1023, '1023 bytes'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [104857600, '100.0 MB'],
    [1.5 * 1024 ** 3, '1.5 GB'],
    [3 * 1024 ** 5, '3072.0 TB'],
    [Number.POSITIVE_INFINITY, '0 bytes'],
  ])('%s bytes read "%s"', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('hostPart', () => {
  it.each([
    ['[fe80::1]:24900', 'fe80::1'],
    ['[fe80::1]', 'fe80::1'],
    ['192.168.1.5:24900', '192.168.1.5'],
    ['fe80::1', 'fe80::1'],
    ['studio.local', 'studio.local'],
    ['[]:24900', '[]'],
    ['[fe80::1]:port', '[fe80::1]:port'],
  ])('%s gives %s', (address, host) => {
    expect(hostPart(address)).toBe(host);
  });
});

describe('displayName', () => {
  const machine = { id: 'laptop', name: 'laptop-7' };
  it.each([
    [{ laptop: 'Kitchen' }, 'Kitchen'],
    [{ laptop: '' }, 'laptop-7'],
    [{}, 'laptop-7'],
  ])('names %j give %s', (names, shown) => {
    expect(displayName(machine, names)).toBe(shown);
  });

  it('does not take a name from the map prototype', () => {
    expect(displayName({ id: 'toString', name: 'odd' }, {})).toBe('odd');
  });
});

describe('time limits', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('fails with the label once the time passes and drops the late answer', async () => {
    vi.useFakeTimers();
    let answer!: (value: string) => void;
    const command = new Promise<string>((resolve) => (answer = resolve));
    const limited = withTimeLimit(command, 1500, 'Daemon status poll');
    const outcome = limited.then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    await vi.advanceTimersByTimeAsync(1499);
    answer('late');
    await vi.advanceTimersByTimeAsync(0);
    expect(await outcome).toEqual({ value: 'late' });

    const never = withTimeLimit(new Promise(() => {}), 1500, 'Daemon status poll');
    const failed = never.catch((error: unknown) => reasonText(error));
    await vi.advanceTimersByTimeAsync(1500);
    expect(await failed).toBe('Error: Daemon status poll timed out');
  });

  it('passes a failure of the command on unchanged', async () => {
    await expect(withTimeLimit(Promise.reject('Machine not found'), 1500, 'x')).rejects.toBe('Machine not found');
  });

  it('names the background service when it does not answer', async () => {
    vi.useFakeTimers();
    const failed = withServiceTimeLimit(new Promise(() => {}), 3000).catch((error: unknown) => reasonText(error));
    await vi.advanceTimersByTimeAsync(3000);
    expect(await failed).toBe("Error: The background service didn't answer.");
  });
});

describe('formatCheckedAt', () => {
  const at = (day: number, hour: number, minute: number) => new Date(2026, 0, day, hour, minute).getTime() / 1000;
  const evening = new Date(2026, 0, 15, 18, 0);

  it('gives only the time for a check of today', () => {
    expect(formatCheckedAt(at(15, 10, 5), evening)).toMatch(/^at 10:05/);
  });

  it('gives the date before the time for a check of another day', () => {
    const text = formatCheckedAt(at(14, 10, 5), evening);
    expect(text).toMatch(/^\S.* at 10:05/);
    expect(text.startsWith('at ')).toBe(false);
  });
});
