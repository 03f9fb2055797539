import { describe, expect, it } from 'vitest';
import { parseCssDuration, unreadableDwellMessage } from './toast_dwell';

describe('parseCssDuration', () => {
  it.each([
    ['1.6s', 1600],
    ['80ms', 80],
    // Computed custom properties keep the white space written after the colon.
    ['  6s ', 6000],
    ['.12s', 120],
    ['0ms', 0],
    ['2S', 2000],
    ['15Ms', 15],
    ['-1s', -1000],
    ['3.s', 3000],
    ['', null],
    ['1.6', null],
    ['s', null],
    ['1.6 s', null],
    ['1e3ms', null],
    ['calc(1s)', null],
    ['+1s', null],
  ])('%j → %s', (text, ms) => {
    expect(parseCssDuration(text)).toBe(ms);
  });

  it('names the token and the value it read in its message', () => {
    expect(unreadableDwellMessage('--motion-toast-dwell-success', '')).toBe(
      'tarnwick/toastDwell: --motion-toast-dwell-success did not read back as a duration (got ""), ' +
        'so this toast will not be dismissed on a timer. The token sheet is probably missing from this window',
    );
  });
});
