// The token sheet read as text (jsdom applies no style sheet; the browser tests read it
// back in Chromium).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DWELL_TOKENS, parseCssDuration } from './toast_dwell';

const SHEET = readFileSync(resolve(__dirname, 'tokens.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');

// The custom properties declared in the first rule whose selector is `selector`.
function declarations(selector: string, after = 0): Map<string, string> {
  const start = SHEET.indexOf(`${selector} {`, after);
  expect(start, selector).toBeGreaterThanOrEqual(0);
  const body = SHEET.slice(start + selector.length + 2, SHEET.indexOf('}', start));
  const found = new Map<string, string>();
  for (const match of body.matchAll(/(--[a-z0-9-]+)\s*:\s*([^;]+);/g)) found.set(match[1], match[2].trim());
  return found;
}

describe('the token sheet', () => {
  it('declares its layers first, in cascade order', () => {
    expect(SHEET.trim().split('\n')[0]).toBe(
      '@layer base-tokens, theme-tokens, accessibility-tokens, application;',
    );
  });

  const themeStart = SHEET.indexOf('@layer theme-tokens');
  const dark = declarations(':root', themeStart);
  const light = declarations(':root[data-theme="light"]');
  const systemLight = declarations(':root[data-theme="system"]');

  it('gives every colour a light value, the same for "light" and for "system" in a light system', () => {
    expect([...light.keys()].sort()).toEqual([...dark.keys()].sort());
    expect(systemLight).toEqual(light);
    expect(dark.size).toBe(24);
  });

  it.each([
    ['--color-surface-panel', 'rgba(11, 11, 12, 0.8)', 'rgba(247, 247, 248, 0.8)'],
    ['--color-accent', '#38bdf8', '#0278b5'],
    ['--color-status-waiting', '#f97316', '#be5105'],
    ['--color-on-accent', '#04212e', '#ffffff'],
  ])('%s is %s dark and %s light', (token, darkValue, lightValue) => {
    expect(dark.get(token)).toBe(darkValue);
    expect(light.get(token)).toBe(lightValue);
  });

  const base = declarations(':root');
  it.each([
    ['--motion-toast-dwell-success', 1600],
    ['--motion-toast-dwell-assistive', 6000],
    ['--motion-hud-exit', 80],
    ['--motion-toast-exit', 80],
    ['--motion-hud-enter', 120],
    ['--motion-toast-enter', 100],
  ])('%s reads back as %d ms', (token, ms) => {
    expect(parseCssDuration(base.get(token)!)).toBe(ms);
  });

  it('has a token for each timed dwell class', () => {
    for (const token of Object.values(DWELL_TOKENS)) expect(base.has(token)).toBe(true);
  });
});
