// The page foundation in Chromium, on a page whose bridge the test plays: the real token
// sheet read back through the computed style, the toast dwell on the page's clock, the
// theme lock against the emulated system appearance, and the preview helpers of the
// image strip.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FIXTURE_ORIGIN, screenshot, servePages, startChromium, type Browser } from './fixture';
import { unreadableDwellMessage } from '../src/shared/toast_dwell';

let browser: Browser;

beforeAll(async () => {
  browser = await startChromium();
  await servePages(browser.context, inject('fixturePages'));
});

afterAll(async () => {
  await browser?.close();
});

interface Opened {
  page: Page;
  console: string[];
}

async function openFoundation(): Promise<Opened> {
  const page = await browser.context.newPage();
  const console: string[] = [];
  page.on('console', (message) => console.push(message.text()));
  await page.clock.install({ time: 0 });
  await page.goto(`${FIXTURE_ORIGIN}/foundation.html`);
  await page.waitForFunction(() => (window as any).fixture !== undefined);
  // From here the page's time moves only when the test runs it on.
  await page.clock.pauseAt(60_000);
  return { page, console };
}

function snapshot(revision: number, extra: Record<string, unknown> = {}) {
  return { revision, settings: { appearance: 'system' }, activeDrop: null, activeBrowse: null, toasts: [], ...extra };
}

function toast(id: number, dwell: string, message: string) {
  return { id, outcome: 'success', message, userAction: '', actions: [], dwell };
}

const dismissals = (page: Page) =>
  page.evaluate(() =>
    (window as any).fixture.invocations.filter((i: any) => i.command === 'dismiss_toast').map((i: any) => i.args),
  );

// First: the clock the later tests install belongs to the whole browser context.
describe('the preview helpers of the image strip', () => {
  const state = (page: Page) =>
    page.evaluate(() => {
      const f = (window as any).fixture;
      return { requests: [...f.requests], pending: f.pending(), stored: [...f.stored] };
    });
  // Answers the oldest request; for the drop the strip shows, waits until the strip shows
  // the preview stored.
  const answer = async (page: Page, stored = true) => {
    const id: string = await page.evaluate(() => (window as any).fixture.pending()[0]);
    await page.evaluate(() => (window as any).fixture.answer());
    if (stored) await page.locator(`.strip button.loaded[data-capture-id="${id}"]`).waitFor();
  };

  it('asks for the first three visible captures one at a time, the focused one first, then for the newly visible ones', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${FIXTURE_ORIGIN}/previews.html?focus=c2`);
    await page.waitForFunction(() => (window as any).fixture?.pending().length === 1);
    expect(await state(page)).toEqual({ requests: ['c2'], pending: ['c2'], stored: [] });
    await answer(page);
    expect((await state(page)).pending).toEqual(['c1']);
    await answer(page);
    await answer(page);
    expect(await state(page)).toEqual({ requests: ['c2', 'c1', 'c3'], pending: [], stored: ['c1', 'c2', 'c3'] });
    await screenshot(page, 'foundation', 'previews-first-three');

    await page.locator('.strip').evaluate((strip) => (strip.scrollLeft = 440));
    await page.waitForFunction(() => (window as any).fixture.pending().length === 1);
    expect((await state(page)).pending).toEqual(['c5']);
    await answer(page);
    await answer(page);
    await answer(page);
    expect(await state(page)).toEqual({
      requests: ['c2', 'c1', 'c3', 'c5', 'c6', 'c7'],
      pending: [],
      stored: ['c5', 'c6', 'c7'],
    });
    await screenshot(page, 'foundation', 'previews-after-scroll');
    await page.close();
  });

  it('stores nothing for a drop id that changed while its preview was on the way', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${FIXTURE_ORIGIN}/previews.html`);
    await page.waitForFunction(() => (window as any).fixture?.pending().length === 1);
    await answer(page);
    expect((await state(page)).pending).toEqual(['c2']);
    await page.evaluate(() => (window as any).fixture.setDrop('drop-2'));
    await page.getByText('drop-2').waitFor();
    await answer(page, false); // c2, asked for drop-1
    // The new drop's previews are asked for afresh.
    await page.waitForFunction(() => (window as any).fixture.pending()[0] === 'c1');
    await answer(page);
    // Had c2's late answer been kept, the strip would show it beside c1, and the loader
    // would ask for c3 next.
    expect(await state(page)).toEqual({ requests: ['c1', 'c2', 'c1', 'c2'], pending: ['c2'], stored: ['c1'] });
    await screenshot(page, 'foundation', 'previews-drop-changed');
    await page.close();
  });
});

describe('the snapshot store in Chromium', () => {
  it('pulls get_snapshot once and dismisses a success toast after the sheet’s 1.6 s', async () => {
    const { page } = await openFoundation();
    await page.evaluate((first) => (window as any).fixture.start(first), snapshot(3));
    await page.getByText('Revision 3').waitFor();
    await page.evaluate(
      (next) => (window as any).fixture.deliver(next),
      snapshot(4, { toasts: [toast(21, 'success', 'Copied the capture path.')] }),
    );
    await page.getByText('Copied the capture path.').waitFor();
    await screenshot(page, 'foundation', 'success-toast');
    await page.clock.runFor(1599);
    expect(await dismissals(page)).toEqual([]);
    await page.clock.runFor(1);
    expect(await dismissals(page)).toEqual([{ id: 21 }]);
    const commands = await page.evaluate(() => (window as any).fixture.invocations.map((i: any) => i.command));
    expect(commands).toEqual(['get_snapshot', 'dismiss_toast']);
    await page.close();
  });

  it('never dismisses a persistent toast', async () => {
    const { page } = await openFoundation();
    await page.evaluate(
      (first) => (window as any).fixture.start(first),
      snapshot(1, { toasts: [toast(2, 'persistent', 'The pane is in copy mode, so Tarnwick did not type there.')] }),
    );
    await page.getByText('copy mode').waitFor();
    await page.clock.runFor(60_000);
    // Saved before the checks, so that a failing run keeps the state it failed in.
    await screenshot(page, 'foundation', 'persistent-toast');
    expect(await dismissals(page)).toEqual([]);
    await page.close();
  });

  it('without the token sheet says the dwell is unreadable and keeps the toast', async () => {
    const { page, console } = await openFoundation();
    await page.evaluate(() => document.querySelectorAll('link[rel="stylesheet"]').forEach((link) => link.remove()));
    await page.evaluate(
      (first) => (window as any).fixture.start(first),
      snapshot(1, { toasts: [toast(5, 'success', 'Copied the capture path.')] }),
    );
    await page.getByText('Copied the capture path.').waitFor();
    await page.clock.runFor(60_000);
    await screenshot(page, 'foundation', 'no-token-sheet');
    expect(await dismissals(page)).toEqual([]);
    expect(console).toContain(unreadableDwellMessage('--motion-toast-dwell-success', ''));
    await page.close();
  });
});

describe('the token sheet in Chromium', () => {
  it.each([
    ['dark', 'dark', '#0b0b0c'],
    ['light', 'dark', '#f7f7f8'],
    ['system', 'light', '#f7f7f8'],
    ['system', 'dark', '#0b0b0c'],
  ] as const)('the setting %s in a %s system paints the surface %s', async (appearance, system, surface) => {
    const { page } = await openFoundation();
    await page.emulateMedia({ colorScheme: system });
    await page.evaluate((first) => (window as any).fixture.start(first), snapshot(1, { settings: { appearance } }));
    await page.getByText('Revision 1').waitFor();
    await screenshot(page, 'foundation', `theme-${appearance}-in-${system}`);
    expect(await page.evaluate(() => (window as any).fixture.token('--color-surface-base'))).toBe(surface);
    const scheme = await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
    expect(scheme).toBe({ dark: 'dark', light: 'light', system: 'light dark' }[appearance]);
    await page.close();
  });

  it('keeps a Drop’s theme while the system turns light, and follows the system after it', async () => {
    const { page } = await openFoundation();
    await page.emulateMedia({ colorScheme: 'dark' });
    const drop = { dropId: 'drop-1', candidates: [], contextBundle: { items: [] } };
    await page.evaluate((first) => (window as any).fixture.start(first), snapshot(1, { activeDrop: drop }));
    await page.getByText('theme dark').waitFor();
    await page.emulateMedia({ colorScheme: 'light' });
    await page.evaluate((next) => (window as any).fixture.deliver(next), snapshot(2, { activeDrop: drop }));
    await page.getByText('Revision 2').waitFor();
    expect(await page.evaluate(() => (window as any).fixture.token('--color-surface-base'))).toBe('#0b0b0c');
    await screenshot(page, 'foundation', 'drop-theme-locked');
    await page.evaluate((next) => (window as any).fixture.deliver(next), snapshot(3));
    await page.getByText('theme system').waitFor();
    expect(await page.evaluate(() => (window as any).fixture.token('--color-surface-base'))).toBe('#f7f7f8');
    await page.close();
  });

  it('answers the reduced-transparency attribute, increased contrast and reduced motion', async () => {
    const { page } = await openFoundation();
    const token = (name: string) => page.evaluate((n) => (window as any).fixture.token(n), name);
    expect(await token('--panel-backdrop')).toBe('blur(40px) saturate(160%)');
    await page.evaluate(() => document.documentElement.setAttribute('data-reduced-transparency', 'reduce'));
    expect(await token('--panel-backdrop')).toBe('none');
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.foundation-panel')!).backgroundColor)).toBe(
      'rgb(11, 11, 12)',
    );
    await page.emulateMedia({ contrast: 'more', reducedMotion: 'reduce' });
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.foundation-panel')!).borderTopColor)).toBe(
      'rgb(110, 110, 120)',
    );
    expect(await token('--motion-hud-exit')).toBe('0ms');
    expect(await token('--motion-toast-dwell-success')).toBe('1.6s');
    await screenshot(page, 'foundation', 'reduced-transparency-more-contrast');
    await page.close();
  });
});
