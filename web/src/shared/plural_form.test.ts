import { describe, expect, it } from 'vitest';
import { byteSize, pluralForm } from './plural_form';
import { retentionChoices, retentionSentence } from './retention';
import { folderDisplay } from './folder_display';
import { dropTime } from './drop_time';

describe('pluralForm', () => {
  it.each([
    // One is the only singular: zero takes the plural as in "0 Drops".
    [0, 'Drop', '0 Drops'],
    [1, 'Drop', '1 Drop'],
    [2, 'Drop', '2 Drops'],
    [1, 'day', '1 day'],
    [365, 'day', '365 days'],
  ])('%d %s → %s', (count, word, text) => {
    expect(pluralForm(count, word)).toBe(text);
  });
});

describe('byteSize', () => {
  it.each([
    ['one byte is singular', 1, '1 byte'],
    ['below 1024 stays in bytes', 1023, '1023 bytes'],
    ['1024 is the first kilobyte', 1024, '1.0 KB'],
    ['one decimal, rounded', 1536, '1.5 KB'],
    ['just below a megabyte stays in KB', 1024 * 1024 - 1, '1024.0 KB'],
    ['megabytes', 1.5 * 1024 * 1024, '1.5 MB'],
    ['gigabytes', 3 * 1024 ** 3, '3.0 GB'],
    // GB is the last unit: no TB.
    ['beyond GB stays in GB', 2048 * 1024 ** 3, '2048.0 GB'],
  ])('%s', (_why, bytes, text) => {
    expect(byteSize(bytes)).toBe(text);
  });
});

describe('retention', () => {
  it.each([
    [1, 'Screenshots are kept for 1 day.'],
    [7, 'Screenshots are kept for 7 days.'],
  ])('the sentence for %d', (days, sentence) => {
    expect(retentionSentence(days)).toBe(sentence);
  });

  it.each([
    ['a preset adds nothing', 7, [1, 3, 7, 14, 30, 90, 365]],
    // An odd value set elsewhere is offered in its place, so the select can show it.
    ['an odd value is sorted in', 5, [1, 3, 5, 7, 14, 30, 90, 365]],
    ['an odd value past the last preset comes last', 400, [1, 3, 7, 14, 30, 90, 365, 400]],
  ])('choices: %s', (_why, current, choices) => {
    expect(retentionChoices(current)).toEqual(choices);
  });
});

describe('folderDisplay', () => {
  it.each([
    ['a macOS home folder', '/Users/ana/Library/Caches/tarnwick/captures', '~/Library/Caches/tarnwick/captures'],
    ['a Linux home folder', '/home/ana/.cache/tarnwick/captures', '~/.cache/tarnwick/captures'],
    ['the home folder itself', '/home/ana', '~'],
    // Only the account's own folder is shortened, never a longer name that begins alike.
    ['only at the start', '/srv/home/ana/captures', '/srv/home/ana/captures'],
    ['the accounts folder alone', '/home/', '/home/'],
    ['elsewhere', '/var/cache/tarnwick', '/var/cache/tarnwick'],
  ])('%s', (_why, path, shown) => {
    expect(folderDisplay(path)).toBe(shown);
  });
});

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
