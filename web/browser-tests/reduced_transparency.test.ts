// The desktop's reduce-transparency option reaching the open pages of the built program:
// a test build of the program whose option the test switches (through a file it polls),
// the HUD page swapping its translucent panel surface for the opaque one of the token
// sheet, and every open page (the HUD, main and settings pages) gaining and losing the
// root attribute.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';

const PROGRAM = process.env.TARNWICK_DISPLAY_OPTIONS_BINARY;
const WAIT = 15_000;

let folder: string;
let options: string;
let shell: ShellProcess;
let browser: Browser;

const rootAttribute = (page: Page) =>
  page.evaluate(() => document.documentElement.getAttribute('data-reduced-transparency'));
const surface = (page: Page) =>
  page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return {
      panel: style.getPropertyValue('--color-surface-panel').trim(),
      opaque: style.getPropertyValue('--color-panel-opaque').trim(),
      backdrop: style.getPropertyValue('--panel-backdrop').trim(),
    };
  });

async function attributeBecomes(page: Page, value: string | null): Promise<void> {
  await page.waitForFunction(
    (expected) => document.documentElement.getAttribute('data-reduced-transparency') === expected,
    value,
    { timeout: WAIT },
  );
}

beforeAll(async () => {
  if (!PROGRAM) throw new Error('TARNWICK_DISPLAY_OPTIONS_BINARY names the test build of the program');
  folder = mkdtempSync(join(tmpdir(), 'tarnwick-display-options-'));
  options = join(folder, 'options');
  writeFileSync(options, 'reduce-transparency off\n');
  shell = await startShell(PROGRAM, [], { TARNWICK_TEST_DISPLAY_OPTIONS: options });
  browser = await startChromium();
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
  rmSync(folder, { recursive: true, force: true });
});

// The settings window, built as the menu's "Settings…" row builds it, in a tab of its own.
async function openSettingsWindow(): Promise<Page> {
  const launcher = await browser.context.newPage();
  await launcher.goto(shell.urls.get('launcher')!);
  await launcher.getByRole('menuitem', { name: 'Settings…' }).click();
  const until = Date.now() + WAIT;
  while (!shell.urls.has('settings')) {
    if (Date.now() > until) throw new Error('no window line for settings');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await launcher.close();
  const settings = await browser.context.newPage();
  await settings.goto(shell.urls.get('settings')!);
  return settings;
}

describe('the reduced-transparency projection', () => {
  it('follows the option in every open page, and a page opened later takes its current value', async () => {
    const hud = await browser.context.newPage();
    const main = await browser.context.newPage();
    await hud.goto(shell.urls.get('hud')!);
    await main.goto(shell.urls.get('main')!);
    const settings = await openSettingsWindow();
    const pages = [hud, main, settings];
    for (const page of pages) await page.waitForLoadState('load');
    // Off at start: no page carries it.
    for (const page of pages) expect(await rootAttribute(page)).toBeNull();
    const translucent = await surface(hud);
    expect(translucent.panel).not.toBe(translucent.opaque);
    expect(translucent.backdrop).not.toBe('none');

    writeFileSync(options, 'reduce-transparency on\n');
    for (const page of pages) await attributeBecomes(page, 'reduce');
    const opaque = await surface(hud);
    expect(opaque.panel).toBe(opaque.opaque);
    expect(opaque.backdrop).toBe('none');
    await screenshot(hud, 'reduced-transparency', 'hud-reduce');

    // A page loaded while the option is on has it from its first connection.
    const later = await browser.context.newPage();
    await later.goto(shell.urls.get('launcher')!);
    await attributeBecomes(later, 'reduce');
    await later.reload();
    await attributeBecomes(later, 'reduce');
    await later.close();

    await screenshot(settings, 'reduced-transparency', 'settings-reduce');
    writeFileSync(options, 'reduce-transparency off\n');
    for (const page of pages) await attributeBecomes(page, null);
    expect(await surface(hud)).toEqual(translucent);
    await screenshot(hud, 'reduced-transparency', 'hud-translucent');
    for (const page of pages) await page.close();
  });
});
