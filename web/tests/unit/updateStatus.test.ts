import { describe, expect, it } from 'vitest';
import { noticeShows } from '../../src/update/UpdateNotice';
import { hasNewerMajor, majorVersion, toUpdateStatus } from '../../src/update/updateStatus';

describe('update status', () => {
  it('reads odd members as absent instead of failing', () => {
    expect(
      toUpdateStatus({
        currentVersion: 7,
        enabled: 'yes',
        available: ['2.0.0'],
        lastChecked: -1,
        error: { text: 'x' },
        support: 2,
        downloadUrl: null,
      }),
    ).toEqual({
      currentVersion: '',
      enabled: false,
      betaAvailable: false,
      checking: false,
      installing: false,
      available: null,
      lastChecked: null,
      error: null,
      support: 'supported',
      downloadUrl: null,
    });
    expect(toUpdateStatus({ available: ['2.0.0', 5] })?.available).toEqual(['2.0.0', null]);
    expect(toUpdateStatus([])).toBeNull();
  });

  it.each([
    ['0.9.6', 0],
    ['12.1.0', 12],
    ['v1.0.0', null],
    ['', null],
  ])('the major number of %j is %s', (version, major) => {
    expect(majorVersion(version)).toBe(major);
  });

  const base = toUpdateStatus({ currentVersion: '1.4.0', enabled: true })!;
  const offered = (version: string) => ({ ...base, available: [version, null] as [string, null] });

  it.each([
    ['2.0.0 offered to 1.4.0', offered('2.0.0'), true],
    ['1.5.0 offered to 1.4.0', offered('1.5.0'), false],
    ['10.0.0 offered to 9.0.0 compares numbers', { ...offered('10.0.0'), currentVersion: '9.0.0' }, true],
    ['an update required without an error', { ...base, support: 'updateRequired' as const }, false],
    ['an update required that failed', { ...base, support: 'updateRequired' as const, error: 'no network' }, true],
    ['withdrawn, nothing offered', { ...base, support: 'withdrawn' as const }, true],
  ])('%s: notice %s', (_, status, shows) => {
    expect(noticeShows(status)).toBe(shows);
  });

  it('sees no newer major without an offer', () => {
    expect(hasNewerMajor(base)).toBe(false);
  });
});
