// The toast page in Chromium, on a bridge the test plays: what a toast renders, its keys
// and buttons, its height reports and its announcements, at the panel's own size.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FIXTURE_ORIGIN, screenshot, servePages, startChromium, type Browser } from './fixture';

let browser: Browser;

beforeAll(async () => {
  browser = await startChromium();
  await servePages(browser.context, inject('fixturePages'));
  // The pages' clock runs as the real one; a test runs it on to have a page's timers fire.
  await browser.context.clock.install();
});

afterAll(async () => {
  await browser?.close();
});

interface Opened {
  page: Page;
  errors: string[];
  console: string[];
}

async function openToast(): Promise<Opened> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 640, height: 160 });
  const errors: string[] = [];
  const console: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => console.push(message.text()));
  await page.goto(`${FIXTURE_ORIGIN}/toast.html`);
  await page.waitForFunction(() => (window as any).fixture !== undefined);
  return { page, errors, console };
}

const action = {
  retarget: { key: 'R', label: 'Retarget', kind: 'chooseAnotherSession', dropId: 'drop-4' },
  copyPath: { key: 'C', label: 'Copy path', kind: 'copyCapturePath', captureId: 'cap-9' },
  reveal: { key: 'F', label: 'Reveal in Finder', kind: 'revealCaptureInFinder', captureId: 'cap-9' },
  dismiss: { key: 'Esc', label: 'Dismiss', kind: 'dismissToast' },
  install: { key: 'Enter', label: 'Install and Restart', kind: 'installUpdate', offerId: 5 },
  later: { key: 'Esc', label: 'Later', kind: 'laterUpdate', offerId: 5 },
};

function toast(id: number, outcome: string, message: string, actions: unknown[] = [], userAction = 'Press Esc.') {
  return { id, outcome, message, userAction, actions, dwell: 'persistent' };
}

let revision = 0;
async function deliver(page: Page, toasts: unknown[]) {
  revision += 1;
  const snapshot = { revision, settings: { appearance: 'dark' }, activeDrop: null, activeBrowse: null, toasts };
  await page.evaluate((s) => (window as any).fixture.deliver(s), snapshot);
}

const calls = (page: Page, command: string) => page.evaluate((c) => (window as any).fixture.calls(c), command);

interface Invocation {
  command: string;
  args: unknown;
}
// What the page invoked, in order, leaving out its pull of the snapshot and its height reports.
const acted = (page: Page): Promise<Invocation[]> =>
  page.evaluate(() =>
    (window as any).fixture.invocations.filter(
      (call: Invocation) => call.command !== 'get_snapshot' && call.command !== 'resize_toast_to_content',
    ),
  );
const invocation = (expected: Invocation) => (call: Invocation) => JSON.stringify(call) === JSON.stringify(expected);
const pressed = (page: Page, key: string) => () => page.keyboard.press(key);

// Runs the page's clock on by a minute (the toasts here are persistent), so that whatever
// an earlier step set off on a timer is done; then takes `step`, which adds an entry the
// `marker` matches to `log`, and gives back `log` before that entry. The page handles
// keys and deliveries in order, so whatever the earlier steps added is there.
async function loggedBefore<T>(
  page: Page,
  log: () => Promise<T[]>,
  step: () => Promise<unknown>,
  marker: (entry: T) => boolean,
): Promise<T[]> {
  await page.clock.runFor(60_000);
  const seen = (await log()).filter(marker).length;
  await step();
  await expect.poll(log).toSatisfy((entries) => (entries as T[]).filter(marker).length > seen);
  const entries = await log();
  const index = entries.findIndex((entry, at) => marker(entry) && entries.slice(0, at).filter(marker).length === seen);
  return entries.slice(0, index);
}

describe('the toast page', () => {
  it('renders only the first toast, as text, with its buttons; idle without one', async () => {
    const { page } = await openToast();
    await deliver(page, []);
    await expect.poll(() => page.locator('.toast-window__idle').textContent()).toBe(`revision ${revision} · no toast`);

    const failure = toast(
      7,
      'failure',
      'Tarnwick did not paste into <b>work</b>: the pane is in copy mode.',
      [action.copyPath, action.reveal, action.retarget, action.dismiss],
      'Press q in the pane to leave copy mode, then press R.',
    );
    await deliver(page, [failure, toast(8, 'success', 'The second toast')]);
    const card = page.locator('.toast');
    await expect.poll(() => card.count()).toBe(1);
    expect(await page.locator('#toast-message').textContent()).toBe(failure.message);
    expect(await page.locator('#toast-user-action').textContent()).toBe(failure.userAction);
    expect(await page.locator('.toast__action').allTextContents()).toEqual([
      'C Copy path',
      'F Reveal in Finder',
      'R Retarget',
      'Esc Dismiss',
    ]);
    expect(await card.getAttribute('data-outcome')).toBe('failure');
    expect(await card.getAttribute('aria-modal')).toBe('true');
    expect(await page.locator('b').count()).toBe(0);
    // A failure waits for the user: focused as it renders.
    expect(await page.evaluate(() => document.activeElement?.classList.contains('toast'))).toBe(true);
    // The message of a failure is in the danger colour; the card sits inside the panel.
    const box = (await card.boundingBox())!;
    expect(box.y).toBe(12);
    expect(box.y + box.height).toBeLessThanOrEqual(160);
    await screenshot(page, 'toast', 'failure-with-actions');
    await page.close();
  });

  it('takes its keys from the action list and leaves chords with Control or Option alone', async () => {
    const { page, console } = await openToast();
    await deliver(page, [toast(3, 'failure', 'Tarnwick could not reach the pane.', [action.retarget, action.copyPath, action.dismiss])]);
    await expect.poll(() => page.locator('.toast').count()).toBe(1);
    await page.evaluate(() => ((window as any).fixture.answers.retarget_drop = false));

    await page.keyboard.press('r');
    await page.keyboard.press('Shift+R');
    await expect.poll(() => calls(page, 'retarget_drop')).toEqual([{ expectedDropId: 'drop-4' }, { expectedDropId: 'drop-4' }]);
    await expect.poll(() => console.filter((line) => line.includes('retarget_drop was declined'))).toHaveLength(2);

    await page.keyboard.press('Control+C');
    await page.keyboard.press('Alt+C');
    await page.keyboard.press('Shift+Escape');
    // ⌘C copies: before its copy, the page had invoked nothing but the two retargets.
    const retarget = { command: 'retarget_drop', args: { expectedDropId: 'drop-4' } };
    const copy = { command: 'copy_capture_path', args: { captureId: 'cap-9' } };
    const dismiss = { command: 'dismiss_toast', args: { id: 3 } };
    expect(await loggedBefore(page, () => acted(page), pressed(page, 'Meta+C'), invocation(copy))).toEqual([retarget, retarget]);
    await expect.poll(() => calls(page, 'dismiss_toast')).toEqual([{ id: 3 }]);
    expect(await calls(page, 'copy_capture_path')).toEqual([{ captureId: 'cap-9' }]);

    await page.keyboard.press('Escape');
    await expect.poll(() => calls(page, 'dismiss_toast')).toEqual([{ id: 3 }, { id: 3 }]);
    // r once more: ⌘C and Escape had each dismissed once, and invoked nothing else.
    expect(await loggedBefore(page, () => acted(page), pressed(page, 'r'), invocation(retarget))).toEqual([
      retarget,
      retarget,
      copy,
      dismiss,
      dismiss,
    ]);
    await page.close();
  });

  it('keeps a toast whose command is refused, and logs it', async () => {
    const { page, console } = await openToast();
    await page.evaluate(() => ((window as any).fixture.refused = ['copy_capture_path', 'dismiss_toast']));
    await deliver(page, [toast(4, 'failure', 'Tarnwick could not reach the pane.', [action.copyPath])]);
    await expect.poll(() => page.locator('.toast').count()).toBe(1);
    await page.locator('.toast__action').click();
    await page.keyboard.press('Escape');
    await expect.poll(() => calls(page, 'dismiss_toast')).toEqual([{ id: 4 }]);
    await expect
      .poll(() => console)
      .toContainEqual(expect.stringContaining('tarnwick/ToastWindow: copy_capture_path was refused; keeping the toast visible'));
    await expect.poll(() => console).toContainEqual(expect.stringContaining('tarnwick/ToastWindow: dismiss_toast(4) failed'));
    // c copies again: the refused copy before it had dismissed nothing, Escape once.
    const copy = { command: 'copy_capture_path', args: { captureId: 'cap-9' } };
    expect(await loggedBefore(page, () => acted(page), pressed(page, 'c'), invocation(copy))).toEqual([
      copy,
      { command: 'dismiss_toast', args: { id: 4 } },
    ]);
    await page.close();
  });

  it('does not focus a success toast, and leaves an update toast to the updater', async () => {
    const { page } = await openToast();
    await deliver(page, [toast(5, 'success', 'Dropped into work.', [])]);
    await expect.poll(() => page.locator('.toast').count()).toBe(1);
    expect(await page.locator('.toast').getAttribute('aria-modal')).toBeNull();
    expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
    await screenshot(page, 'toast', 'success');

    await page.evaluate(() => ((window as any).fixture.refused = ['update_action']));
    await deliver(page, [toast(6, 'updateAvailable', 'Tarnwick 2.0 is ready to install.', [action.install, action.later], 'Press Enter to install.')]);
    await expect.poll(() => page.locator('.toast').getAttribute('data-outcome')).toBe('updateAvailable');
    await screenshot(page, 'toast', 'update-available');
    await page.getByRole('button', { name: 'Esc Later' }).click();
    await page.locator('.toast').focus();
    await page.keyboard.press('Escape');
    await expect.poll(() => calls(page, 'dismiss_toast')).toEqual([{ id: 6 }]);
    // Enter installs: before it, the page had sent Later once, from its button, and Escape
    // had only dismissed.
    const install = { command: 'update_action', args: { offerId: 5, install: true } };
    expect(await loggedBefore(page, () => acted(page), pressed(page, 'Enter'), invocation(install))).toEqual([
      { command: 'update_action', args: { offerId: 5, install: false } },
      { command: 'dismiss_toast', args: { id: 6 } },
    ]);
    expect(await page.locator('.toast').count()).toBe(1);
    await page.close();
  });

  it('activates a focused button on Enter or Space, whatever key its action names', async () => {
    const { page } = await openToast();
    await deliver(page, [toast(14, 'updateAvailable', 'Tarnwick 2.0 is ready to install.', [action.install, action.later], 'Press Enter to install.')]);
    await expect.poll(() => page.locator('.toast').count()).toBe(1);
    const later = page.getByRole('button', { name: 'Esc Later' });
    const install = page.getByRole('button', { name: 'Enter Install and Restart' });
    // Tabbed to "Later": Enter is Later's own, though Install's key is Enter.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await later.evaluate((button) => button === document.activeElement)).toBe(true);
    await screenshot(page, 'toast', 'update-later-focused');
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'update_action')).toEqual([{ offerId: 5, install: false }]);
    await page.keyboard.press('Space');
    await expect.poll(() => calls(page, 'update_action')).toEqual([
      { offerId: 5, install: false },
      { offerId: 5, install: false },
    ]);
    // On Install, Enter installs once (its own activation, not the table as well).
    await install.focus();
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await calls(page, 'update_action')).slice(2)).toEqual([{ offerId: 5, install: true }]);
    // Other keys on a focused button still follow the table, and Enter on the toast itself.
    await deliver(page, [toast(15, 'failure', 'Tarnwick could not reach the pane.', [action.copyPath, action.retarget])]);
    await page.getByRole('button', { name: 'C Copy path' }).focus();
    await page.keyboard.press('r');
    await expect.poll(() => calls(page, 'retarget_drop')).toEqual([{ expectedDropId: 'drop-4' }]);
    // c copies, from the same focused button: before it, each key had acted once, and r
    // had not copied.
    const laterSent = { command: 'update_action', args: { offerId: 5, install: false } };
    const copy = { command: 'copy_capture_path', args: { captureId: 'cap-9' } };
    expect(await loggedBefore(page, () => acted(page), pressed(page, 'c'), invocation(copy))).toEqual([
      laterSent,
      laterSent,
      { command: 'update_action', args: { offerId: 5, install: true } },
      { command: 'retarget_drop', args: { expectedDropId: 'drop-4' } },
    ]);
    await page.close();
  });

  it('throws its own error for an action kind it does not know', async () => {
    const { page, errors } = await openToast();
    await deliver(page, [toast(9, 'refusal', 'Odd.', [{ key: 'Z', label: 'Zap', kind: 'zap' }])]);
    await page.locator('.toast__action').click();
    await expect.poll(() => errors).toContain('tarnwick/ToastWindow: unhandled toast action kind: zap');
    await page.close();
  });

  it('reports one new height when the text wraps onto a second line, and nothing for the same bottom', async () => {
    const { page } = await openToast();
    await deliver(page, [toast(10, 'refusal', 'Short.', [])]);
    await expect.poll(() => calls(page, 'resize_toast_to_content')).toHaveLength(1);
    const [first] = await calls(page, 'resize_toast_to_content');
    const box = (await page.locator('.toast').boundingBox())!;
    expect(first.height).toBe(Math.ceil(box.y + box.height));

    // The same bottom: nothing sent before the report of the wrapped text.
    const reports = (): Promise<Array<{ height: number }>> => calls(page, 'resize_toast_to_content');
    const deliverText = (message: string) => () => deliver(page, [toast(10, 'refusal', message, [])]);
    await deliver(page, [toast(10, 'refusal', 'Short!', [])]);
    const wrapped = deliverText('A much longer sentence that cannot fit on one line of the toast card, so it wraps.');
    const taller = (report: { height: number }) => report.height > first.height;
    expect(await loggedBefore(page, reports, wrapped, taller)).toHaveLength(1);
    await expect.poll(reports).toHaveLength(2);
    const [, second] = await reports();
    expect(second.height).toBeGreaterThan(first.height);
    await screenshot(page, 'toast', 'wrapped');
    // Nothing more for the wrapped text: the next report is that of the short text again.
    const asShort = (report: { height: number }) => report.height === first.height;
    expect(await loggedBefore(page, reports, deliverText('Short.'), asShort)).toHaveLength(2);
    await page.close();
  });

  it('announces two toasts with equal sentences, each once', async () => {
    const { page } = await openToast();
    await deliver(page, [toast(11, 'refusal', 'A Drop is already in flight.', [], 'Wait for it.')]);
    await expect.poll(() => page.locator('[role="alert"]').textContent()).toBe('A Drop is already in flight. Wait for it.');
    await deliver(page, [toast(11, 'refusal', 'A Drop is already in flight.', [], 'Wait for it.')]);
    await deliver(page, [toast(12, 'refusal', 'A Drop is already in flight.', [], 'Wait for it.')]);
    // What the live region said before the region emptied for no toast.
    const spoken = (): Promise<string[]> => page.evaluate(() => (window as any).fixture.spoken);
    expect(await loggedBefore(page, spoken, () => deliver(page, []), (text) => text === '')).toEqual([
      'A Drop is already in flight. Wait for it.',
      '',
      'A Drop is already in flight. Wait for it.',
    ]);
    await expect.poll(() => page.locator('[role="alert"]').textContent()).toBe('');
    await page.close();
  });
});
