import { describe, expect, it } from 'vitest';
import { dropTime } from './drop_time';

describe('dropTime', () => {
  const format = new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium', timeStyle: 'short', timeZone: 'UTC' });
  it.each([
    ['a stored time', '2026-03-04T10:11:12.345+01:00', '4 Mar 2026, 09:11'],
    // Old records may hold any text: shown as it came.
    ['a text that is not a date', 'yesterday', 'yesterday'],
    ['an empty text', '', ''],
  ])('%s', (_why, at, shown) => {
    expect(dropTime(at, format)).toBe(shown);
  });
});
