import { afterEach, describe, expect, it, vi } from 'vitest';
import { CLOSE_FAILED, installWindowEsc } from './window_esc';

let remove: (() => void) | null = null;
afterEach(() => {
  remove?.();
  remove = null;
  vi.restoreAllMocks();
});

function press(init: KeyboardEventInit, handledBefore = false): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  if (handledBefore) event.preventDefault();
  document.body.dispatchEvent(event);
  return event;
}

describe('installWindowEsc', () => {
  it.each([
    // The one press that closes.
    ['bare Esc', { key: 'Escape' }, false, true],
    ['⌘Esc is a chord of its own', { key: 'Escape', metaKey: true }, false, false],
    ['Ctrl+Esc', { key: 'Escape', ctrlKey: true }, false, false],
    ['Option+Esc', { key: 'Escape', altKey: true }, false, false],
    ['Shift+Esc', { key: 'Escape', shiftKey: true }, false, false],
    ['an input method owns a composing Esc', { key: 'Escape', isComposing: true }, false, false],
    ['a held Esc closes nothing more', { key: 'Escape', repeat: true }, false, false],
    ['a control already used this Esc', { key: 'Escape' }, true, false],
    ['another key', { key: 'Enter' }, false, false],
  ])('%s', (_why, init, handledBefore, closes) => {
    const close = vi.fn(() => Promise.resolve());
    remove = installWindowEsc(document, close);
    const event = press(init, handledBefore);
    expect(close).toHaveBeenCalledTimes(closes ? 1 : 0);
    if (closes) expect(event.defaultPrevented).toBe(true);
  });

  it('says so when the window does not close, and stops once removed', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const close = vi.fn(() => Promise.reject('Tarnwick is not connected.'));
    remove = installWindowEsc(document, close);
    press({ key: 'Escape' });
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith(CLOSE_FAILED, 'Tarnwick is not connected.'));
    remove();
    press({ key: 'Escape' });
    expect(close).toHaveBeenCalledTimes(1);
  });
});
