// The harness page's address parameters and the descriptions its log lines carry.
import { describe, expect, it } from 'vitest';
import { describeFocus, describeTarget, harnessParams, logLine, modifiers, reasonText } from './harness_model';

describe('harnessParams', () => {
  const cases: Array<[string, string, string, number, string]> = [
    // [search, candidate, focus, delayMs, why]
    ['', 'unspecified', 'activedescendant', 150, 'nothing given'],
    ['?candidate=A&focus=roving&delay=400', 'A', 'roving', 400, 'all three'],
    ['?focus=Roving', 'unspecified', 'activedescendant', 150, 'only "roving" itself selects roving focus'],
    ['?delay=9000', 'unspecified', 'activedescendant', 5000, 'at most 5000'],
    ['?delay=5000', 'unspecified', 'activedescendant', 5000, 'the bound itself'],
    ['?delay=0', 'unspecified', 'activedescendant', 0, 'no delay'],
    ['?delay=soon', 'unspecified', 'activedescendant', 150, 'not a number'],
    ['?delay=-4', 'unspecified', 'activedescendant', 150, 'negative'],
    ['?delay=12.5', 'unspecified', 'activedescendant', 150, 'not an integer'],
    ['?delay=', 'unspecified', 'activedescendant', 150, 'empty'],
  ];
  it.each(cases)('%s gives %s %s %i (%s)', (search, candidate, focus, delayMs) => {
    expect(harnessParams(search)).toEqual({ candidate, focus, delayMs });
  });
});

describe('the log line pieces', () => {
  it('numbers the line and rounds the elapsed time', () => {
    expect(logLine('[HUD-A11Y]', 3, 1234.5, 'window focus')).toBe('[HUD-A11Y] #3 t+1235ms window focus');
    expect(logLine('[HUD-A11Y-KEY]', 1, 0.4, 'key=a')).toBe('[HUD-A11Y-KEY] #1 t+0ms key=a');
  });

  it('describes the focused element and a key target', () => {
    const listbox = document.createElement('ul');
    listbox.id = 'spike-listbox';
    listbox.setAttribute('role', 'listbox');
    const plain = document.createElement('div');
    expect(describeFocus(listbox)).toBe('ul#spike-listbox[role=listbox]');
    expect(describeFocus(plain)).toBe('div(no id)[role=(no role)]');
    expect(describeFocus(null)).toBe('none');
    expect(describeTarget(listbox)).toBe('ul#spike-listbox');
    expect(describeTarget(plain)).toBe('div');
    expect(describeTarget(window)).toBe('non-element');
    expect(describeTarget(null)).toBe('non-element');
  });

  it('names the held modifiers in a fixed order', () => {
    const none = { metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
    expect(modifiers(none)).toBe('none');
    expect(modifiers({ ...none, shiftKey: true, metaKey: true })).toBe('meta+shift');
    expect(modifiers({ metaKey: true, ctrlKey: true, altKey: true, shiftKey: true })).toBe('meta+ctrl+alt+shift');
  });

  it('shows a refusal as its text and anything else as JSON', () => {
    expect(reasonText('spike_hud_a11y_dismiss is unavailable')).toBe('spike_hud_a11y_dismiss is unavailable');
    expect(reasonText({ category: 'storage' })).toBe('{"category":"storage"}');
    expect(reasonText(new Error('lost'))).toBe('lost');
  });
});
