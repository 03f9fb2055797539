// The developer accessibility harness against the built program: candidate A with a
// short show delay, the harness page in the browser logging its observations to the
// program's standard output, entering the dialog after its anchor, and Escape closing the
// harness with the program's dismissal lines. The page's own timing runs on Playwright's
// clock.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';
import { HARNESS_TEXTS } from '../src/pages/spike_hud_a11y/texts';

const PROGRAM = process.env.TARNWICK_BINARY;
const WAIT = 30_000;
const HARNESS = 'spike-hud-a11y';

let shell: ShellProcess;
let browser: Browser;

async function until<T>(what: string, find: () => T | undefined): Promise<T> {
  const give_up = Date.now() + WAIT;
  for (;;) {
    const found = find();
    if (found !== undefined) return found;
    if (Date.now() > give_up) throw new Error(`never saw ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The first line matching `pattern` from line `from` on.
const outputLine = (pattern: RegExp, from = 0) =>
  until(`${pattern} on standard output`, () => shell.output.slice(from).find((line) => pattern.test(line)));
const errorLine = (pattern: RegExp) =>
  until(`${pattern} on standard error`, () => shell.errorOutput.find((line) => pattern.test(line)));

// The page's own log lines, as it shows them.
const pageLog = (page: Page) => page.locator('#spike-log li').allTextContents();
const elapsed = (line: string) => Number(/ t\+(\d+)ms /.exec(line)![1]);

beforeAll(async () => {
  if (!PROGRAM) throw new Error('TARNWICK_BINARY names the built program');
  shell = await startShell(PROGRAM, [], {
    TARNWICK_SPIKE_HUD_CANDIDATE: 'a',
    TARNWICK_SPIKE_HUD_SHOW_DELAY_MS: '300',
  });
  browser = await startChromium();
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
});

describe('the accessibility harness', () => {
  it('starts for candidate A, hides the default window and shows its own after the delay', async () => {
    const url = await until('the harness window line', () => shell.urls.get(HARNESS));
    expect(new URL(url).pathname).toBe('/spikes/hud-a11y/index.html');
    expect(new URL(url).search).toBe('?candidate=A');
    await outputLine(/^\[HUD-A11Y\] harness window shown: candidate=A isKeyWindow=true class=TarnwickSpikeHudPanel$/);
    const lines = shell.output.filter((line) => line.startsWith('[HUD-A11Y] '));
    expect(lines).toEqual(
      expect.arrayContaining([
        '[HUD-A11Y] candidate=A (source: TARNWICK_SPIKE_HUD_CANDIDATE) — SPIKE ACTIVE, story 0.5 harness',
        '[HUD-A11Y] harness window will be shown in 300ms — bring ANOTHER app to the front now, the frontmost app at show time is the one Esc must restore',
        "[HUD-A11Y] hid the default 'main' window for the duration of the spike",
        '[HUD-A11Y] building harness window: requested=A resolved=A',
        '[HUD-A11Y] applied shared overlay configuration: level=3 collectionBehavior=CanJoinAllSpaces|FullScreenAuxiliary',
        '[HUD-A11Y] reclassed NSWindow -> TarnwickSpikeHudPanel',
        '[HUD-A11Y] style mask set to 0x8f (NonactivatingPanel=true)',
        '[HUD-A11Y] candidate A: makeKeyWindow only — the application was deliberately NOT activated',
        '[HUD-A11Y] emitted spike-hud-a11y-shown to spike-hud-a11y: the dialog-entry delay is anchored here',
      ]),
    );
    // Linux has no other application in front.
    await errorLine(/^\[HUD-A11Y\] ERROR no frontmost application reported — Esc will have nothing to restore$/);
  });

  it('shows the mock session list in a modal dialog and the key log beside it', async () => {
    const page = await browser.context.newPage();
    await page.goto(shell.urls.get(HARNESS)!);
    await page.locator('#spike-log li').first().waitFor();
    expect(await page.title()).toBe(HARNESS_TEXTS.title);
    const dialog = page.getByRole('dialog', { name: HARNESS_TEXTS.heading });
    expect(await dialog.getAttribute('aria-modal')).toBe('true');
    expect(await page.locator('#spike-hint').textContent()).toBe(HARNESS_TEXTS.hint);
    const listbox = dialog.getByRole('listbox', { name: HARNESS_TEXTS.heading });
    expect(await listbox.getByRole('option').allTextContents()).toEqual([...HARNESS_TEXTS.options]);
    expect(await listbox.getByRole('option', { selected: true }).textContent()).toBe(HARNESS_TEXTS.options[0]);
    expect(await page.getByRole('heading', { name: HARNESS_TEXTS.logHeading }).count()).toBe(1);
    expect(await page.locator('#spike-log').getAttribute('aria-hidden')).toBe('true');
    expect(await page.locator('#spike-meta').textContent()).toBe('candidate=A focus=activedescendant delay=150ms');
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe('dark');
    await page.close();
  });

  it('logs its observations on the program, enters the dialog after its anchor and closes on Escape', async () => {
    const page = await browser.context.newPage();
    const url = shell.urls.get(HARNESS)!;
    const from = shell.output.length;
    const line = (pattern: RegExp) => outputLine(pattern, from);
    await page.goto(url);
    // The window was shown before the page loaded: the first answer anchors the entry.
    const ready = await line(/^\[HUD-A11Y\] #1 t\+\d+ms harness ready /);
    expect(ready).toContain('harness ready candidate=A focusMode=activedescendant delayMs=150 url=' + url + ' ua=');
    // The address carries the window key: it stays on standard output.
    expect(shell.errorOutput.join('\n')).not.toContain('#token=');
    await line(
      /^\[HUD-A11Y\] #2 t\+\d+ms active-option=spike-option-1 label="1\. fx-ui, claude, waiting for input" reason=initial domFocus=/,
    );
    await line(/^\[HUD-A11Y\] #\d+ t\+\d+ms dialog-entry scheduled anchor=native-show-late delayMs=150$/);
    await line(
      /^\[HUD-A11Y\] #\d+ t\+\d+ms dialog-entry anchor=native-show-late focusMode=activedescendant delayMs=150 domFocus=ul#spike-listbox\[role=listbox\] dialogContainsFocus=true$/,
    );
    await screenshot(page, 'hud-a11y', 'dialog-entered');

    await page.keyboard.press('ArrowDown');
    await line(
      /^\[HUD-A11Y-KEY\] #\d+ t\+\d+ms key=ArrowDown code=ArrowDown repeat=false mods=none target=ul#spike-listbox domFocus=ul#spike-listbox\[role=listbox\]$/,
    );
    await line(/ active-option=spike-option-2 label="2\. api-gateway, codex, running" reason=key:ArrowDown /);
    await page.keyboard.press('7');
    await line(/ key 7 has no matching row \(5 rows only\)$/);
    await page.keyboard.press('5');
    await line(/ active-option=spike-option-5 label="5\. db-migrate, codex, done" reason=key:5 /);
    expect(await page.locator('#spike-listbox').getAttribute('aria-activedescendant')).toBe('spike-option-5');
    const checkpoint = await line(/^\[HUD-A11Y\] #\d+ t\+\d+ms log-checkpoint emitted=\d+ acked=\d+ failed=0$/);
    const [, emitted, acked] = /emitted=(\d+) acked=(\d+)/.exec(checkpoint)!.map(Number);
    expect(acked).toBe(emitted);
    // Numbered one after another, as sent one after another.
    const numbers = shell.output.slice(from).filter((line) => line.startsWith('[HUD-A11Y') && / #\d+ t\+/.test(line))
      .map((line) => Number(/ #(\d+) /.exec(line)![1]));
    expect(numbers.slice(0, emitted)).toEqual([...Array(emitted).keys()].map((n) => n + 1));
    await screenshot(page, 'hud-a11y', 'keys-logged');

    await page.keyboard.press('Escape');
    await line(/ escape pressed, invoking spike_hud_a11y_dismiss$/);
    await outputLine(/^\[HUD-A11Y\] restored window class before close: NSWindow \(KVO deregistration hazard mitigation\)$/);
    await outputLine(/^\[HUD-A11Y\] harness window closed$/);
    await errorLine(/^\[HUD-A11Y\] ERROR no previous frontmost app was recorded — nothing to restore$/);
    await page.getByText('This window was closed.').waitFor({ timeout: WAIT });
    await screenshot(page, 'hud-a11y', 'dismissed');
    await page.close();
  });
});

// The dialog-entry delay on the page's clock: at most 5000 ms, 150 ms when the value is not
// a number. The page is served alone (the harness window has gone): only the fallback
// anchor, 8000 ms after load, starts the entry.
describe('the harness page on its own clock', () => {
  const cases = [
    { delay: '9000', expected: 5000 },
    { delay: 'soon', expected: 150 },
    { delay: '-4', expected: 150 },
  ];
  for (const { delay, expected } of cases) {
    it(`enters the dialog ${expected} ms after its anchor with delay=${delay}`, async () => {
      const page = await browser.context.newPage();
      await page.clock.install({ time: new Date('2026-01-01T00:00:00Z') });
      await page.clock.pauseAt(new Date('2026-01-01T00:00:01Z'));
      const address = new URL(shell.urls.get('launcher')!);
      address.pathname = '/spikes/hud-a11y/index.html';
      address.search = `?candidate=B&focus=roving&delay=${delay}`;
      address.hash = '';
      await page.goto(address.toString());
      await page.locator('#spike-log li').first().waitFor();
      expect(await page.locator('#spike-meta').textContent()).toBe(`candidate=B focus=roving delay=${expected}ms`);
      await page.clock.runFor(8000);
      await page.getByText(/dialog-entry scheduled anchor=js-init-fallback/).waitFor();
      await page.clock.runFor(expected - 1);
      expect((await pageLog(page)).some((line) => line.includes(' dialog-entry anchor='))).toBe(false);
      await page.clock.runFor(1);
      await page.getByText(/ dialog-entry anchor=js-init-fallback focusMode=roving/).waitFor();
      const lines = await pageLog(page);
      const scheduled = lines.find((line) => line.includes('dialog-entry scheduled'))!;
      const entered = lines.find((line) => line.includes(' dialog-entry anchor='))!;
      expect(elapsed(entered) - elapsed(scheduled)).toBe(expected);
      // Roving focus: the selected option itself holds the focus.
      expect(entered).toContain(`delayMs=${expected} domFocus=li#spike-option-1[role=option] dialogContainsFocus=true`);
      if (delay === '9000') await screenshot(page, 'hud-a11y', 'roving-entered');
      await page.close();
    });
  }
});
