import { describe, expect, it } from 'vitest';
import { errorLine } from './recent_drops_source';

describe('errorLine', () => {
  it.each([
    // A command's two sentences, as they are.
    [{ category: 'storage', message: 'Tarnwick did not save the template.', userAction: 'Try again.' }, 'Tarnwick did not save the template. Try again.'],
    // A name the command took into its sentence shows its override as a mark, so the
    // words after it keep their order.
    [
      { category: 'capture', message: 'Template “Bug \u202Ereport” is already in ⌃2.', userAction: 'Choose another slot.' },
      'Template “Bug <U+202E>report” is already in ⌃2. Choose another slot.',
    ],
  ] as const)('%j', (error, line) => {
    expect(errorLine(error)).toBe(line);
  });
});
