import { describe, expect, it } from 'vitest';
import { retentionChoices, retentionSentence } from './retention';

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
