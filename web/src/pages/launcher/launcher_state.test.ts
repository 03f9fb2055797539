import { describe, expect, it } from 'vitest';
import { acceleratorText, iconSource, windowName } from './launcher_state';

describe('the launcher state helpers', () => {
  it.each([
    // The menu model's own form, written for this keyboard.
    ['CmdOrCtrl+Q', 'Ctrl+Q'],
    ['CommandOrControl+Shift+D', 'Ctrl+Shift+D'],
    ['Alt+F4', 'Alt+F4'],
  ])('writes the shortcut %s as %s', (accelerator, text) => {
    expect(acceleratorText(accelerator)).toBe(text);
  });

  it('has no text for a row without a shortcut', () => {
    expect(acceleratorText(null)).toBeNull();
  });

  it('shows the icon from its own bytes', () => {
    expect(iconSource('iVBORw0KGgo=')).toBe('data:image/png;base64,iVBORw0KGgo=');
  });

  it.each([
    [{ label: 'settings', title: 'Tarnwick settings', url: '', visible: true }, 'Tarnwick settings'],
    // A window without a title is listed under its label.
    [{ label: 'main', title: '  ', url: '', visible: false }, 'main'],
  ])('lists %o as %s', (window, name) => {
    expect(windowName(window)).toBe(name);
  });
});
