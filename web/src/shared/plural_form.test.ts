import { describe, expect, it } from 'vitest';
import { byteSize, pluralForm } from './plural_form';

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
