// The harness page's markup holds its fixed texts, and the page stops, naming the
// element, when its markup lacks one of the four elements it runs on.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { HARNESS_TEXTS, MARKUP_IDS } from './texts';

const MARKUP = readFileSync(resolve(__dirname, '../../../spikes/hud-a11y/index.html'), 'utf8');

function load(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

describe('the harness markup', () => {
  it('holds the fixed texts', () => {
    const page = load(MARKUP);
    expect(page.title).toBe(HARNESS_TEXTS.title);
    expect(page.getElementById('spike-heading')?.textContent).toBe(HARNESS_TEXTS.heading);
    expect(page.getElementById('spike-hint')?.textContent).toBe(HARNESS_TEXTS.hint);
    expect(page.getElementById('spike-log-heading')?.textContent).toBe(HARNESS_TEXTS.logHeading);
    const dialog = page.getElementById('spike-dialog')!;
    expect(dialog.getAttribute('role')).toBe('dialog');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.getAttribute('aria-describedby')).toBe('spike-hint');
    expect(page.getElementById('spike-log')?.getAttribute('aria-hidden')).toBe('true');
    expect(page.querySelector('meta[name="color-scheme"]')?.getAttribute('content')).toBe('dark');
    for (const id of MARKUP_IDS) expect(page.getElementById(id), id).not.toBeNull();
  });

  it.each(MARKUP_IDS.map((id) => [id]))('stops without #%s', async (id) => {
    const page = load(MARKUP);
    page.getElementById(id)!.remove();
    document.body.innerHTML = page.body.innerHTML;
    vi.resetModules();
    await expect(import('./harness')).rejects.toThrow(`Harness markup is missing #${id}`);
  });
});
