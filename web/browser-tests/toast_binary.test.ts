// The toast page against the built program, with the toasts the core itself raises: the
// failure of a Drop whose paste tmux refused, with its recovery actions, one of which no
// file manager of this desk can serve, and its Copy path while the desk has no clipboard
// tool; the notice of copy_capture_path; the refusal of a resend while a Drop is in
// flight; the notice of a Drop to a session whose name carries a right-to-left override. The page runs its dwell timer on its own clock, which the test
// moves on: with the real token sheet a timed toast leaves after its token's duration,
// without the sheet it stays. No HUD page is open, so that no other page times the toasts;
// the Drops are aimed by command.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { existsSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { drawnInWrittenOrder, screenshot, startChromium, type Browser, type ShellProcess } from './fixture';
import { openLauncher, paneKey, ProgramCommands, startProgram, WAIT } from './program_rig';
import { UserDesk } from './user_desk';
import { parseCssDuration, unreadableDwellMessage } from '../src/shared/toast_dwell';

let desk: UserDesk;
let shell: ShellProcess;
let browser: Browser;
let launcher: Page;
let toastPage: Page;
let program: ProgramCommands;
let pane: string;
// The pane of the session named with a right-to-left override.
const OVERRIDDEN = 'RTL-\u202Eoverride';
let overriddenPane: string;
// A capture of this run whose Drop was cancelled: its path can be copied at any time.
let keptCapture: string;
// What the toast page sent over its bridge, in order, and what it wrote on its console.
const sent: Array<{ cmd: string; args: any }> = [];
const consoleLines: string[] = [];

const call = (command: string, args: Record<string, unknown> = {}) => program.call(command, args);
const snapshotWhen = (ok: (snapshot: any) => boolean) => program.snapshotWhen(ok);

// What the page asked of the program since `from`, leaving out its height reports.
const acted = (from: number) => sent.slice(from).filter((m) => m.cmd !== 'resize_toast_to_content');

// The first thing the page asked of the program since `from`, once it asked anything. The
// page sends on one socket in the order it handles keys and its clock's timers: a step
// that must not act is proved by a later one that does, whose command then comes first.
async function firstSent(from: number): Promise<{ cmd: string; args: any }> {
  await expect.poll(() => acted(from).length, { timeout: WAIT }).toBeGreaterThan(0);
  return acted(from)[0];
}

// Reveal in Finder on the shown toast: a command no file manager of this desk serves, so
// the program refuses it and the toast stays, on its timer. A toast already gone takes no
// key, and the reveal is never sent.
async function revealRefused(): Promise<void> {
  await toastPage.evaluate(() => document.querySelector<HTMLElement>('.toast')?.focus());
  await toastPage.keyboard.press('f');
}

// The wait between two looks at the program's output.
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function beginDrop(): Promise<any> {
  const before = (await call('get_snapshot')).value?.activeDrop?.dropId;
  await launcher.getByRole('menuitem', { name: 'Capture and Drop' }).click();
  const snapshot = await snapshotWhen((s) => s.activeDrop !== null && s.activeDrop.dropId !== before);
  return snapshot.activeDrop;
}

async function aim(dropId: string, target = pane): Promise<void> {
  const key = paneKey(await call('get_snapshot').then((r) => r.value), target);
  const reply = await program.callAs('hud', 'select_drop_target', { key, expectedDropId: dropId });
  expect(reply).toMatchObject({ ok: true });
}

// Aims the Drop at the pane while tmux refuses the paste: the Drop parks as failed with
// a failure toast.
async function failedPaste(dropId: string): Promise<any> {
  desk.refusePaste(true);
  const before = (await call('get_snapshot')).value.toasts[0]?.id;
  await aim(dropId);
  const parked = await snapshotWhen(
    (s) => s.activeDrop?.stage === 'failed' && s.toasts[0]?.outcome === 'failure' && s.toasts[0].id !== before,
  );
  desk.refusePaste(false);
  return parked.toasts[0];
}

async function clearToasts(): Promise<void> {
  for (const toast of (await call('get_snapshot')).value.toasts) await call('dismiss_toast', { id: toast.id });
  await snapshotWhen((s) => s.toasts.length === 0);
  await toastPage.locator('.toast').waitFor({ state: 'detached', timeout: WAIT });
}

const shownLines = () => shell.output.filter((line) => line.startsWith('[toast-window] '));

const renderedActions = () => toastPage.locator('.toast__action').allTextContents();
const focusedOnToast = () => toastPage.evaluate(() => document.activeElement?.classList.contains('toast') === true);
const launcherSays = (label: string) =>
  launcher.locator(`li[data-label="${label}"] .launcher-window-state`).textContent();

beforeAll(async () => {
  desk = new UserDesk();
  desk.useClipboard();
  desk.useRefusableTmux();
  desk.useNoFileManager();
  [pane] = desk.startServer(1);
  overriddenPane = desk.addSession(OVERRIDDEN);
  shell = await startProgram(desk);
  browser = await startChromium();
  // Every page of the browser runs on a clock of the test's; it flows until a test stops it.
  await browser.context.clock.install();
  launcher = await openLauncher(browser, shell);
  program = new ProgramCommands(launcher, shell);
  await snapshotWhen((s) => paneKey(s, pane) !== undefined && paneKey(s, overriddenPane) !== undefined);

  // The toast window is built at the first toast: here the path of a capture whose Drop
  // was cancelled.
  const drop = await beginDrop();
  keptCapture = drop.contextBundle.items[0].captureId;
  expect((await call('cancel_drop', { expectedDropId: drop.dropId })).ok).toBe(true);
  await snapshotWhen((s) => s.activeDrop === null);
  expect(await call('copy_capture_path', { captureId: keptCapture })).toEqual({ ok: true, value: null });
  const until = Date.now() + WAIT;
  while (!shell.urls.has('toast')) {
    if (Date.now() > until) throw new Error('the program never built its toast window');
    await pause(100);
  }

  toastPage = await browser.context.newPage();
  await toastPage.setViewportSize({ width: 640, height: 160 });
  toastPage.on('console', (message) => consoleLines.push(message.text()));
  toastPage.on('websocket', (socket) => {
    socket.on('framesent', (frame) => {
      const message = JSON.parse(String(frame.payload));
      if (message.type === 'invoke') sent.push({ cmd: message.cmd, args: message.args });
    });
  });
  await toastPage.goto(shell.urls.get('toast')!);
  await toastPage.locator('.toast').waitFor({ timeout: WAIT });
  await clearToasts();
  // From here the page's time moves only when a test runs it on.
  await toastPage.clock.pauseAt((await toastPage.evaluate(() => Date.now())) + 1000);
}, 180_000);

// A test that failed half-way leaves no Drop and no toast to the next one.
afterEach(async () => {
  desk.refusePaste(false);
  desk.hideClipboardTool(false);
  const drop = (await call('get_snapshot')).value?.activeDrop;
  if (drop) {
    await call('cancel_drop', { expectedDropId: drop.dropId });
    await snapshotWhen((s) => s.activeDrop === null);
  }
  await clearToasts();
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
  desk?.remove();
});

describe('the toast page against the built program', () => {
  it('a Drop tmux would not paste into: a persistent failure toast with its recovery actions, focused, on its keys', async () => {
    desk.clearPane(pane);
    const drop = await beginDrop();
    const capture = drop.contextBundle.items[0].captureId;
    await toastPage.bringToFront();
    const failure = await failedPaste(drop.dropId);
    expect(failure).toMatchObject({
      outcome: 'failure',
      dwell: 'persistent',
      userAction: 'Retarget to try again, or use Copy path or Reveal in Finder to access the capture.',
    });
    expect(failure.message).toMatch(/^Tarnwick could not attach to .+\.$/);

    await toastPage.locator('#toast-message').getByText(failure.message).waitFor({ timeout: WAIT });
    expect(await toastPage.locator('#toast-user-action').textContent()).toBe(failure.userAction);
    expect(await renderedActions()).toEqual(['C Copy path', 'F Reveal in Finder', 'R Retarget', 'Esc Dismiss']);
    expect(await toastPage.locator('.toast').getAttribute('aria-modal')).toBe('true');
    expect(await focusedOnToast()).toBe(true);
    // The panel took key without activating the program.
    await expect.poll(() => shownLines(), { timeout: WAIT }).toEqual(
      expect.arrayContaining([
        '[toast-window] modal toast: makeKeyWindow only — the application was deliberately NOT activated',
        '[toast-window] shown: class=TarnwickToastPanel NonactivatingPanel=true isKeyWindow=true outcome=Failure',
      ]),
    );
    await screenshot(toastPage, 'toast', 'program-failure');

    // Chords with Control or Option, and Escape with Shift, are not the toast's, and a
    // failure waits for the user: a minute on the page's clock dismisses nothing.
    const start = sent.length;
    for (const chord of ['Control+C', 'Alt+C', 'Control+R', 'Shift+Escape']) await toastPage.keyboard.press(chord);
    await toastPage.clock.runFor(60_000);
    await screenshot(toastPage, 'foundation', 'program-persistent-failure');
    expect((await call('get_snapshot')).value.toasts.map((t: any) => t.id)).toEqual([failure.id]);

    // r: Retarget, which the core takes while the Drop is parked; then the toast goes.
    // Neither the chords nor the minute before it had the page send anything.
    await toastPage.keyboard.press('r');
    expect(await firstSent(start)).toEqual({ cmd: 'retarget_drop', args: { expectedDropId: drop.dropId } });
    await snapshotWhen((s) => s.toasts.length === 0 && s.activeDrop?.stage !== 'failed');
    expect(acted(start)).toEqual([
      { cmd: 'retarget_drop', args: { expectedDropId: drop.dropId } },
      { cmd: 'dismiss_toast', args: { id: failure.id } },
    ]);
    await toastPage.locator('.toast').waitFor({ state: 'detached', timeout: WAIT });

    // Refused again: ⌘C copies the capture's path to the desktop's clipboard.
    const again = await failedPaste(drop.dropId);
    await toastPage.locator('#toast-message').getByText(again.message).waitFor({ timeout: WAIT });
    expect(await focusedOnToast()).toBe(true);
    const beforeCopy = sent.length;
    await toastPage.keyboard.press('Meta+C');
    await snapshotWhen((s) => !s.toasts.some((t: any) => t.id === again.id));
    expect(acted(beforeCopy)).toEqual([
      { cmd: 'copy_capture_path', args: { captureId: capture } },
      { cmd: 'dismiss_toast', args: { id: again.id } },
    ]);
    const copied = desk.clipboard()!;
    expect(copied.startsWith(desk.capturesFolder() + '/')).toBe(true);
    expect(existsSync(copied)).toBe(true);

    // And once more: Escape dismisses it; the Drop stays parked for another try.
    expect((await call('retarget_drop', { expectedDropId: drop.dropId })).value).toBe(true);
    const third = await failedPaste(drop.dropId);
    await toastPage.locator('#toast-message').getByText(third.message).waitFor({ timeout: WAIT });
    const beforeEscape = sent.length;
    await toastPage.keyboard.press('Escape');
    const after = await snapshotWhen((s) => s.toasts.length === 0);
    expect(acted(beforeEscape)).toEqual([{ cmd: 'dismiss_toast', args: { id: third.id } }]);
    expect(after.activeDrop).toMatchObject({ dropId: drop.dropId, stage: 'failed' });
  });

  it('a reveal no file manager can serve: its own two sentences under the buttons, and the toast stays', async () => {
    desk.clearPane(pane);
    const drop = await beginDrop();
    const capture = drop.contextBundle.items[0].captureId;
    await toastPage.bringToFront();
    const failure = await failedPaste(drop.dropId);
    await toastPage.locator('#toast-message').getByText(failure.message).waitFor({ timeout: WAIT });
    const start = sent.length;
    await toastPage.keyboard.press('f');

    // What the program answers such a reveal: where the file is, and what to do.
    const answered = await call('reveal_capture_in_finder', { captureId: capture });
    expect(answered.ok).toBe(false);
    const { message, userAction } = answered.error;
    const folder = desk.capturesFolder().replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    expect(message).toMatch(new RegExp(`^No file manager could show the folder that holds ${folder}/[^/]+\\.png\\.$`));
    expect(userAction).toBe('Open that folder yourself to find the file.');

    const refusal = toastPage.locator('.toast .toast__refusal');
    await refusal.waitFor({ timeout: WAIT });
    expect(await refusal.getAttribute('role')).toBe('alert');
    expect(await refusal.textContent()).toBe(`${message} ${userAction}`);
    expect(acted(start)).toEqual([{ cmd: 'reveal_capture_in_finder', args: { captureId: capture } }]);
    // The toast stays, with its buttons, for another action or Esc.
    expect((await call('get_snapshot')).value.toasts.map((t: any) => t.id)).toEqual([failure.id]);
    expect(await renderedActions()).toEqual(['C Copy path', 'F Reveal in Finder', 'R Retarget', 'Esc Dismiss']);
    // The panel is asked to grow to the toast's new bottom edge.
    const bottom = await toastPage.locator('.toast').evaluate((e) => Math.ceil(e.getBoundingClientRect().bottom));
    await expect
      .poll(() => sent.filter((m) => m.cmd === 'resize_toast_to_content').at(-1)?.args.height, { timeout: WAIT })
      .toBe(bottom);
    await toastPage.setViewportSize({ width: 640, height: Math.max(160, bottom + 12) });
    await screenshot(toastPage, 'toast', 'program-reveal-refused');
    await toastPage.setViewportSize({ width: 640, height: 160 });
  });

  it('Copy path without a clipboard tool: the failure toast keeps its buttons and says the tool under them; the next outcome replaces it', async () => {
    desk.clearPane(pane);
    const drop = await beginDrop();
    const capture = drop.contextBundle.items[0].captureId;
    await toastPage.bringToFront();
    const failure = await failedPaste(drop.dropId);
    await toastPage.locator('#toast-message').getByText(failure.message).waitFor({ timeout: WAIT });
    desk.hideClipboardTool(true);
    const start = sent.length;
    await toastPage.keyboard.press('c');

    const refusal = toastPage.locator('.toast .toast__refusal');
    await refusal.waitFor({ timeout: WAIT });
    expect(await refusal.textContent()).toBe(
      'Tarnwick could not copy to the clipboard: xclip, which copies to the X11 clipboard, is not installed ' +
        '(package xclip). Install the package xclip, then try the action again.',
    );
    expect(acted(start)).toEqual([{ cmd: 'copy_capture_path', args: { captureId: capture } }]);
    // The Drop's own notice stays, with its Retarget.
    expect((await call('get_snapshot')).value.toasts.map((t: any) => t.id)).toEqual([failure.id]);
    expect(await toastPage.locator('#toast-message').textContent()).toBe(failure.message);
    expect(await renderedActions()).toEqual(['C Copy path', 'F Reveal in Finder', 'R Retarget', 'Esc Dismiss']);
    const bottom = await toastPage.locator('.toast').evaluate((e) => Math.ceil(e.getBoundingClientRect().bottom));
    await toastPage.setViewportSize({ width: 640, height: Math.max(160, bottom + 12) });
    await screenshot(toastPage, 'toast', 'program-copy-path-without-clipboard-tool');
    await toastPage.setViewportSize({ width: 640, height: 160 });

    // Retargeted and delivered, the Drop's outcome takes the failure's place.
    await toastPage.keyboard.press('r');
    await snapshotWhen((s) => s.toasts.length === 0 && s.activeDrop?.stage !== 'failed');
    await aim(drop.dropId);
    const delivered = await snapshotWhen((s) => s.activeDrop === null && s.toasts[0]?.outcome === 'success');
    expect(delivered.toasts[0].message).toMatch(/^Attached to /);
    await toastPage.locator('#toast-message').getByText(delivered.toasts[0].message).waitFor({ timeout: WAIT });
    expect(await refusal.count()).toBe(0);
  });

  it('a Drop to a session named with a right-to-left override: the name shows its override, the sentence keeps its order', async () => {
    desk.clearPane(overriddenPane);
    const drop = await beginDrop();
    await aim(drop.dropId, overriddenPane);
    const delivered = await snapshotWhen((s) => s.activeDrop === null && s.toasts[0]?.outcome === 'success');
    const toast = delivered.toasts[0];
    // The core's own text keeps the name as tmux has it.
    expect(toast.message).toMatch(/^Attached to RTL-\u202Eoverride — /);
    const drawn = (text: string) => text.replaceAll('\u202E', '<U+202E>');

    const message = toastPage.locator('#toast-message');
    await message.getByText(drawn(toast.message)).waitFor({ timeout: WAIT });
    expect(await message.textContent()).toBe(drawn(toast.message));
    expect(await toastPage.locator('#toast-user-action').textContent()).toBe(drawn(toast.userAction));
    const words = (text: string) => text.split(' ').filter((word) => word !== '');
    const lastWord = words(toast.message).at(-1)!;
    expect(await drawnInWrittenOrder(toastPage, '#toast-message', ['Attached', 'RTL-', 'override', '—', lastWord])).toBe(true);
    const action = words(toast.userAction);
    expect(await drawnInWrittenOrder(toastPage, '#toast-user-action', [action[0], action.at(-1)!])).toBe(true);
    await toastPage.clock.runFor(1);
    expect(await toastPage.locator('.toast-window__live').textContent()).toBe(drawn(`${toast.message} ${toast.userAction}`));
    await screenshot(toastPage, 'toast', 'program-overridden-name');
  });

  it('a resend while a Drop is in flight: a refusal toast, neither modal nor focused, announced', async () => {
    desk.clearPane(pane);
    const delivered = await beginDrop();
    await aim(delivered.dropId);
    await snapshotWhen((s) => s.activeDrop === null);
    let record: any;
    await expect
      .poll(() => (record = desk.history().find((r: any) => r.dropId === delivered.dropId)), { timeout: WAIT })
      .toBeDefined();
    await clearToasts();

    const inFlight = await beginDrop();
    expect(await call('resend_recent_drop', { captureIds: record.captureIds })).toEqual({ ok: true, value: null });
    const refused = await snapshotWhen((s) => s.toasts[0]?.outcome === 'refusal');
    expect(refused.toasts[0]).toMatchObject({
      message: 'Tarnwick did not resend: another drop is already under way.',
      userAction: 'Finish or cancel that drop, then try again.',
      actions: [],
      dwell: 'extended',
    });
    // The Drop in flight is left as it was, on the HUD the launcher lists as shown.
    expect(refused.activeDrop.dropId).toBe(inFlight.dropId);
    await expect.poll(() => launcherSays('hud'), { timeout: WAIT }).toBe('shown');

    await toastPage.locator('.toast[data-outcome="refusal"]').waitFor({ timeout: WAIT });
    expect(await toastPage.locator('.toast').getAttribute('aria-modal')).toBeNull();
    expect(await focusedOnToast()).toBe(false);
    expect(await renderedActions()).toEqual([]);
    // The live region is filled a task after it was emptied.
    await toastPage.clock.runFor(1);
    expect(await toastPage.locator('[role="alert"]').textContent()).toBe(
      'Tarnwick did not resend: another drop is already under way. Finish or cancel that drop, then try again.',
    );
    await expect.poll(() => shownLines(), { timeout: WAIT }).toEqual(
      expect.arrayContaining([
        '[toast-window] success or refusal toast: no focus acquisition at all',
        '[toast-window] shown: class=TarnwickToastPanel NonactivatingPanel=true isKeyWindow=false outcome=Refusal',
      ]),
    );
    await screenshot(toastPage, 'toast', 'program-refusal');
  });

  it('the path-copy toast: a success the page dismisses after its token’s duration, and the launcher follows the panel', async () => {
    const start = sent.length;
    expect(await call('copy_capture_path', { captureId: keptCapture })).toEqual({ ok: true, value: null });
    const shown = await snapshotWhen((s) => s.toasts[0]?.message === 'Capture path copied.');
    const toast = shown.toasts[0];
    expect(toast).toMatchObject({ outcome: 'success', dwell: 'extended' });
    expect(desk.clipboard()!.startsWith(desk.capturesFolder() + '/')).toBe(true);

    await toastPage.locator('#toast-message').getByText('Capture path copied.').waitFor({ timeout: WAIT });
    expect(await renderedActions()).toEqual(['C Copy path', 'F Reveal in Finder']);
    expect(await toastPage.locator('.toast').getAttribute('aria-modal')).toBeNull();
    expect(await focusedOnToast()).toBe(false);
    await expect.poll(() => launcherSays('toast'), { timeout: WAIT }).toBe('shown');

    // A success with buttons stays for the assistive dwell, as the sheet gives it.
    const token = await toastPage.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue('--motion-toast-dwell-assistive'),
    );
    const dwell = parseCssDuration(token);
    expect(dwell).toBe(6000);
    await toastPage.clock.runFor(dwell! - 1);
    await screenshot(toastPage, 'toast', 'program-path-copied');
    await screenshot(toastPage, 'foundation', 'program-timed-toast');
    // One millisecond short of the dwell, the page sent nothing before the refused reveal;
    // one more dismisses the toast.
    await revealRefused();
    const reveal = { cmd: 'reveal_capture_in_finder', args: { captureId: keptCapture } };
    expect(await firstSent(start)).toEqual(reveal);
    await toastPage.clock.runFor(1);
    await snapshotWhen((s) => s.toasts.length === 0);
    expect(acted(start)).toEqual([reveal, { cmd: 'dismiss_toast', args: { id: toast.id } }]);
    await toastPage.locator('.toast-window__idle').waitFor({ state: 'attached', timeout: WAIT });
    await expect.poll(() => launcherSays('toast'), { timeout: WAIT }).toBe('hidden');
  });

  it('without the token sheet the page says the dwell is unreadable and keeps the toast', async () => {
    const removed = await toastPage.evaluate(() => {
      const links = [...document.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')].filter((link) =>
        new URL(link.href).pathname.startsWith('/assets/tokens-'),
      );
      links.forEach((link) => link.remove());
      (window as any).removedSheets = links;
      return links.length;
    });
    expect(removed).toBe(1);
    try {
      const start = sent.length;
      expect(await call('copy_capture_path', { captureId: keptCapture })).toEqual({ ok: true, value: null });
      const toast = (await snapshotWhen((s) => s.toasts[0]?.message === 'Capture path copied.')).toasts[0];
      await toastPage.locator('#toast-message').getByText('Capture path copied.').waitFor({ timeout: WAIT });
      expect(consoleLines).toContain(unreadableDwellMessage('--motion-toast-dwell-assistive', ''));
      await toastPage.clock.runFor(60_000);
      await screenshot(toastPage, 'foundation', 'program-no-token-sheet');
      // The minute had the page send nothing before the refused reveal.
      await revealRefused();
      expect(await firstSent(start)).toEqual({ cmd: 'reveal_capture_in_finder', args: { captureId: keptCapture } });
      expect((await call('get_snapshot')).value.toasts.map((t: any) => t.id)).toEqual([toast.id]);
    } finally {
      await toastPage.evaluate(() => document.head.append(...(window as any).removedSheets));
    }
  });
});
