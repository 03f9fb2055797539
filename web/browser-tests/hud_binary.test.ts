// The whole Drop loop by hand against the program, as a Linux user plays it: the
// launcher's "Capture and Drop" (a fake maim first on PATH), the HUD tab listing the tmux
// panes that run cat, keys on the HUD, and what lands in the pane, in the captures folder
// and in "history.json".
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { copyFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, type Browser, type ShellProcess } from './fixture';
import { describeDrop, openLauncher, paneKey, ProgramCommands, startProgram, WAIT } from './program_rig';
import { callAs, UserDesk } from './user_desk';
import { HUD_TEXTS } from '../src/pages/hud/texts';
import { REFUSAL_TEXTS } from '../src/shared/session_display';

let desk: UserDesk;
let shell: ShellProcess;
let browser: Browser;
let launcher: Page;
let hud: Page;
let program: ProgramCommands;
let panes: string[];
// What the HUD page sent over its bridge connection, in order.
const sent: Array<{ cmd: string; args: any }> = [];
const replies = new Map<number, { ok: boolean; error?: unknown }>();
const sentIds = new Map<number, string>();

const call = (command: string, args: Record<string, unknown> = {}) => program.call(command, args);
const snapshotWhen = (ok: (snapshot: any) => boolean) => program.snapshotWhen(ok);

async function captureAndDrop(): Promise<string> {
  await launcher.bringToFront();
  await launcher.getByRole('menuitem', { name: 'Capture and Drop' }).click();
  const snapshot = await snapshotWhen((s) => s.activeDrop !== null);
  // The user switches to the HUD tab.
  await hud.bringToFront();
  await hud.locator('.hud-panel').waitFor({ timeout: WAIT });
  return snapshot.activeDrop.dropId;
}

async function settled(dropId: string): Promise<any> {
  await snapshotWhen((s) => s.activeDrop === null);
  await hud.locator('.hud-panel').waitFor({ state: 'detached', timeout: WAIT });
  const until = Date.now() + WAIT;
  for (;;) {
    const record = desk.history().find((r: any) => r.dropId === dropId);
    if (record) return record;
    if (Date.now() > until) throw new Error(`${dropId} never reached history.json`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function waitForScreen(pane: string, ok: (screen: string) => boolean): Promise<string> {
  const until = Date.now() + WAIT;
  for (;;) {
    const text = desk.screen(pane);
    if (ok(text)) return text;
    if (Date.now() > until) {
      const snapshot = (await call('get_snapshot')).value;
      throw new Error(`the pane never showed it: ${JSON.stringify(text)}; ${describeDrop(snapshot)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Files dropped on the HUD tab as a file manager's drop with file: URIs does it.
const dropFiles = (paths: string[]) =>
  hud.evaluate((uris) => {
    const data = new DataTransfer();
    data.setData('text/uri-list', uris);
    for (const type of ['dragenter', 'dragover', 'drop']) {
      document.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    }
  }, paths.map((path) => `file://${path.split('/').map(encodeURIComponent).join('/')}`).join('\r\n'));

// How often the HUD panel was shown so far.
const hudShows = () => shell.output.filter((line) => line.startsWith('[hud-window] shown: ')).length;

const PROMPT = 'Analyze this screenshot and help me address the issue: ';

beforeAll(async () => {
  desk = new UserDesk();
  panes = desk.startServer(1);
  desk.seedSettings({
    promptLibrary: { templates: [{ id: 1, name: 'Bug report', body: 'Bug report for {image_path}' }], slots: [{ slot: 3, template: 1 }], nextId: 2 },
  });
  shell = await startProgram(desk);
  browser = await startChromium();
  // The HUD tab first, before the setup has managed the core: the page's pull is
  // refused and the pushed snapshots carry it through.
  hud = await browser.context.newPage();
  await hud.setViewportSize({ width: 720, height: 900 });
  hud.on('websocket', (socket) => {
    socket.on('framesent', (frame) => {
      const message = JSON.parse(String(frame.payload));
      if (message.type !== 'invoke') return;
      sent.push({ cmd: message.cmd, args: message.args });
      sentIds.set(message.id, message.cmd);
    });
    socket.on('framereceived', (frame) => {
      const message = JSON.parse(String(frame.payload));
      if (message.type === 'reply') replies.set(message.id, { ok: message.ok, error: message.error });
    });
  });
  await hud.goto(shell.urls.get('hud')!);
  launcher = await openLauncher(browser, shell);
  program = new ProgramCommands(launcher, shell);
  await snapshotWhen((s) => paneKey(s, panes[0]) !== undefined);
}, 120_000);

// A test that failed half-way leaves no Drop and no copy mode to the next one.
afterEach(async () => {
  const drop = (await call('get_snapshot')).value?.activeDrop;
  if (drop) {
    await call('cancel_drop', { expectedDropId: drop.dropId });
    await snapshotWhen((s) => s.activeDrop === null);
  }
  for (const pane of panes) desk.tmux(desk.inner, ['send-keys', '-t', pane, '-X', 'cancel']);
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
  desk?.remove();
});

describe('the HUD tab against the built program', () => {
  it('listens for snapshots and pulls one, and is blank between Drops', async () => {
    await expect.poll(() => hud.locator('.hud-idle').textContent(), { timeout: WAIT }).toMatch(/^revision \d+ · no drop$/);
    expect(await hud.locator('.hud-idle').isHidden()).toBe(true);
    expect(sent.filter((m) => m.cmd === 'plugin:event|listen').map((m) => m.args)).toEqual([{ event: 'state-snapshot' }]);
    expect(sent.filter((m) => m.cmd === 'get_snapshot')).toHaveLength(1);
  });

  it('Capture and Drop, then 1 and Enter: the path is typed into the pane as one line and the Drop is recorded', async () => {
    const dropId = await captureAndDrop();
    const row = hud.locator('#hud-option-0');
    await row.waitFor();
    // The sole attachable row is selected at once.
    expect(await hud.locator('.hud-list').getAttribute('aria-activedescendant')).toBe('hud-option-0');
    expect(await hud.locator('.hud-strip-count').textContent()).toBe(HUD_TEXTS.imageCount(1));
    await hud.locator('.hud-thumb').waitFor({ timeout: WAIT });
    await screenshot(hud, 'hud', 'candidates');

    // The header is the drag handle; the page reports its height.
    await hud.locator('.hud-header').dispatchEvent('mousedown', { button: 0 });
    await expect.poll(() => sent.some((m) => m.cmd === 'start_hud_drag')).toBe(true);
    const resizes = [...sentIds].filter(([, cmd]) => cmd === 'resize_hud_to_content').map(([id]) => id);
    expect(resizes.length).toBeGreaterThan(0);
    await expect.poll(() => resizes.every((id) => replies.get(id)?.ok === true)).toBe(true);
    const heights = sent.filter((m) => m.cmd === 'resize_hud_to_content').map((m) => m.args.height);
    for (let i = 1; i < heights.length; i += 1) expect(heights[i]).not.toBe(heights[i - 1]);

    // The HUD panel is shown for the Drop.
    await expect.poll(() => hudShows(), { timeout: WAIT }).toBe(1);

    await hud.keyboard.press('1');
    await hud.keyboard.press('Enter');
    const screen = await waitForScreen(panes[0], (text) => text.includes(PROMPT));
    const line = screen.split('\n').find((l) => l.includes(PROMPT))!;
    const path = line.slice(line.indexOf(PROMPT) + PROMPT.length).trim();
    expect(path.startsWith(desk.capturesFolder() + '/')).toBe(true);
    expect(path.endsWith('.png')).toBe(true);
    expect(readdirSync(desk.capturesFolder())).toContain(path.slice(desk.capturesFolder().length + 1));
    const record = await settled(dropId);
    expect(record).toMatchObject({ dropId, action: 'attachOnly', result: 'done' });
  });

  it('a pane in copy mode parks the Drop with its blocked band; after copy mode Enter retargets and delivers', async () => {
    desk.clearPane(panes[0]);
    const dropId = await captureAndDrop();
    desk.tmux(desk.inner, ['copy-mode', '-t', panes[0]]);
    await hud.keyboard.press('Enter');
    const blocked = hud.locator('.hud-blocked');
    await blocked.getByText('Nothing was sent.').waitFor({ timeout: WAIT });
    await blocked.getByText(/^That pane is in copy mode/).waitFor();
    await screenshot(hud, 'hud', 'blocked-drop');
    // The band carries the refusal: a blocked Drop raises no failure toast.
    const parked = await snapshotWhen((s) => s.activeDrop?.stage === 'failed');
    expect(parked.activeDrop.dropId).toBe(dropId);
    expect(parked.toasts.filter((t: any) => t.outcome === 'failure')).toEqual([]);
    // What a failed wait would say of it: the Drop, its stage and why it is blocked.
    expect(describeDrop(parked)).toMatch(new RegExp(`^the active Drop ${dropId}: stage "failed", failure \\{.*band "Nothing was sent\\. That pane is in copy mode`));

    desk.tmux(desk.inner, ['send-keys', '-t', panes[0], '-X', 'cancel']);
    const before = sent.length;
    await hud.keyboard.press('Enter');
    await waitForScreen(panes[0], (text) => text.includes(PROMPT));
    expect(await settled(dropId)).toMatchObject({ dropId, result: 'done' });
    expect(sent.slice(before).map((m) => m.cmd).filter((c) => c === 'retarget_drop' || c === 'select_drop_target')).toEqual([
      'retarget_drop',
      'select_drop_target',
    ]);
  });

  it('Drop Latest Screenshot types the path of the newest file of the Screenshots folder', async () => {
    desk.clearPane(panes[0]);
    const shot = join(desk.pictures, 'Screenshots', 'Screenshot from 2026-12-14 10-00-00.png');
    copyFileSync(join(desk.root, 'area.png'), shot);
    await launcher.bringToFront();
    await launcher.getByRole('menuitem', { name: 'Drop Latest Screenshot' }).click();
    const dropId = (await snapshotWhen((s) => s.activeDrop !== null)).activeDrop.dropId;
    await hud.bringToFront();
    await hud.locator('#hud-option-0').waitFor({ timeout: WAIT });
    await hud.keyboard.press('Enter');
    await waitForScreen(panes[0], (text) => text.includes(PROMPT + shot));
    await settled(dropId);
  });

  it('Attach & Send, turned on from the page, pauses on cat with the Unknown reason; ⌘Enter sends', async () => {
    const settings = (await call('get_snapshot')).value.settings;
    expect((await call('update_settings', { settings: { ...settings, attachAndSendEnabled: true }, changedKeys: ['attachAndSendEnabled'] })).ok).toBe(true);
    await snapshotWhen((s) => s.settings.attachAndSendEnabled === true);
    desk.clearPane(panes[0]);
    const dropId = await captureAndDrop();
    await hud.keyboard.press('Shift+Enter');
    const band = hud.locator('.hud-confirm');
    await band.getByText(/^When Tarnwick paused, it could not tell what the agent in .* was doing\.$/).waitFor({ timeout: WAIT });
    await band.getByText('send anyway').waitFor();
    await band.getByText('cancel').waitFor();
    await screenshot(hud, 'hud', 'confirmation');
    const paused = await snapshotWhen((s) => s.activeDrop?.confirmation !== null);
    expect(describeDrop(paused)).toContain(`band "${paused.activeDrop.confirmation.status} When Tarnwick paused, it could not tell`);
    // A Drop waiting for its confirmation is already sending: a file dropped now imports
    // nothing. The page sends in the order of the user's acts: once ⌘Enter's confirmation
    // is seen, an import the drop had asked for would have been seen before it.
    const before = sent.length;
    await dropFiles([join(desk.root, 'area.png')]);
    await hud.keyboard.press('Meta+Enter');
    await expect.poll(() => sent.slice(before).some((m) => m.cmd === 'confirm_drop'), { timeout: WAIT }).toBe(true);
    expect(sent.slice(before).map((m) => m.cmd)).not.toContain('import_image_files');
    // Typed, then echoed by cat once Enter was pressed.
    await waitForScreen(panes[0], (text) => text.split(PROMPT).length === 3);
    expect(await settled(dropId)).toMatchObject({ dropId, action: 'attachAndSend', result: 'done' });
  });
});

describe('two panes on the HUD against the built program', () => {
  it('starts on row 0; a letter filters the rows away and Enter refuses; Shift+Enter with Attach & Send off refuses', async () => {
    desk.addPane();
    panes = desk.panes();
    expect(panes).toHaveLength(2);
    await snapshotWhen((s) => panes.every((pane) => paneKey(s, pane) !== undefined));
    const settings = (await call('get_snapshot')).value.settings;
    if (settings.attachAndSendEnabled) {
      await call('update_settings', { settings: { ...settings, attachAndSendEnabled: false }, changedKeys: ['attachAndSendEnabled'] });
      await snapshotWhen((s) => s.settings.attachAndSendEnabled === false);
    }
    const dropId = await captureAndDrop();
    await hud.locator('#hud-option-1').waitFor();
    expect(await hud.locator('.hud-list').getAttribute('aria-activedescendant')).toBe('hud-option-0');
    const before = sent.length;

    await hud.keyboard.press('Shift+Enter');
    await hud.locator('.hud-refusal').getByText(REFUSAL_TEXTS.attachAndSendOff.message).waitFor();
    await screenshot(hud, 'hud', 'refusal');
    await hud.keyboard.press('q');
    await hud.getByText(HUD_TEXTS.emptyFiltered[0]).waitFor();
    await hud.keyboard.press('Enter');
    await hud.locator('.hud-refusal').getByText(REFUSAL_TEXTS.noSelection.message).waitFor();
    await screenshot(hud, 'hud', 'filtered-empty-state');
    // Only the page's own traffic: its height, previews, and the store's toast dwell.
    const quiet = ['resize_hud_to_content', 'get_capture_preview', 'dismiss_toast'];
    const acted = sent.slice(before).filter((m) => !quiet.includes(m.cmd));
    expect(acted).toEqual([]);

    await hud.keyboard.press('Escape'); // clears the filter
    await hud.keyboard.press('Escape'); // to the list
    await hud.keyboard.press('Escape'); // cancels the Drop
    await snapshotWhen((s) => s.activeDrop === null);
    expect(sent.filter((m) => m.cmd === 'cancel_drop').at(-1)?.args).toEqual({ expectedDropId: dropId });
  });
});

describe('more of the HUD on two panes against the built program', () => {
  it('⌃3 twice goes back to the default template; chosen again, it shapes what is typed', async () => {
    desk.clearPane(panes[0]);
    const dropId = await captureAndDrop();
    await hud.locator('#hud-option-1').waitFor();
    await hud.keyboard.press('Control+Digit3');
    await hud.getByText(HUD_TEXTS.templateNamed('Bug report', 3)).waitFor();
    await hud.keyboard.press('Control+Digit3');
    await hud.getByText(HUD_TEXTS.templateDefault).waitFor();
    await hud.getByText(HUD_TEXTS.templateDefaultUsed).waitFor({ state: 'attached' });
    await hud.keyboard.press('Control+Digit3');
    await hud.keyboard.press('Enter');
    await waitForScreen(panes[0], (text) => text.includes(`Bug report for ${desk.capturesFolder()}/`));
    await settled(dropId);
  });

  it('moving the selection declines a standing confirmation', async () => {
    const settings = (await call('get_snapshot')).value.settings;
    await call('update_settings', { settings: { ...settings, attachAndSendEnabled: true }, changedKeys: ['attachAndSendEnabled'] });
    await snapshotWhen((s) => s.settings.attachAndSendEnabled === true);
    const dropId = await captureAndDrop();
    await hud.keyboard.press('Shift+Enter');
    await hud.locator('.hud-confirm').waitFor({ timeout: WAIT });
    await hud.keyboard.press('ArrowDown');
    await snapshotWhen((s) => s.activeDrop?.dropId === dropId && s.activeDrop.stage !== 'awaitingConfirm');
    expect(sent.filter((m) => m.cmd === 'decline_drop')).toHaveLength(1);
    await hud.locator('.hud-confirm').waitFor({ state: 'detached' });
    expect(await hud.locator('.hud-list').getAttribute('aria-activedescendant')).toBe('hud-option-1');
    await hud.keyboard.press('Escape');
    await snapshotWhen((s) => s.activeDrop === null);
  });

  it('⇧⌘2 puts the second row in shortcut 2, and ⌘2 from the first row drops into its pane', async () => {
    // Attach only: with Attach & Send on (as the test before leaves it), cat would pause
    // the Drop for a confirmation.
    const settings = (await call('get_snapshot')).value.settings;
    if (settings.attachAndSendEnabled) {
      await call('update_settings', { settings: { ...settings, attachAndSendEnabled: false }, changedKeys: ['attachAndSendEnabled'] });
      await snapshotWhen((s) => s.settings.attachAndSendEnabled === false);
    }
    for (const pane of panes) desk.clearPane(pane);
    const dropId = await captureAndDrop();
    await hud.locator('#hud-option-1').waitFor();
    await hud.keyboard.press('ArrowDown');
    await hud.keyboard.press('Shift+Meta+Digit2');
    await hud.locator('#hud-option-1 .hud-badge').getByText('⌘2').waitFor({ timeout: WAIT });
    const held = (await snapshotWhen((s) => s.sessionSlots?.some((slot: any) => slot.slot === 2))).sessionSlots.find(
      (slot: any) => slot.slot === 2,
    );
    // The rows follow the core's order, not the windows': the slot names the pane.
    const target = panes.find((pane) => held.resolution.key.id.endsWith(`:${pane}`))!;
    const other = panes.find((pane) => pane !== target)!;
    expect(target).toBeDefined();
    await hud.keyboard.press('ArrowUp');
    expect(await hud.locator('.hud-list').getAttribute('aria-activedescendant')).toBe('hud-option-0');
    await hud.keyboard.press('Meta+Digit2');
    await waitForScreen(target, (text) => text.includes(PROMPT));
    expect(await settled(dropId)).toMatchObject({ dropId, action: 'attachOnly', result: 'done' });
    expect(desk.screen(other)).not.toContain(PROMPT);
  });

  it('two PNG files dropped as file: URIs join the Drop; the strip moves and removes them', async () => {
    const files = ['first.png', 'second.png'].map((name) => join(desk.root, name));
    for (const file of files) copyFileSync(join(desk.root, 'area.png'), file);
    await captureAndDrop();
    await dropFiles(files);
    await hud.getByText('2 images added.').waitFor({ timeout: WAIT });
    expect(await hud.locator('.hud-strip-count').textContent()).toBe(HUD_TEXTS.imageCount(3));
    await screenshot(hud, 'hud', 'two-images-dropped');
    await hud.locator('[data-position="0"]').getByRole('button', { name: HUD_TEXTS.moveLater }).click();
    await hud.getByText('Image moved to position 2 of 3.').waitFor({ state: 'attached', timeout: WAIT });
    await hud.locator('[data-position="2"]').getByRole('button', { name: HUD_TEXTS.remove }).click();
    await hud.getByText('Image removed. 2 images remain.').waitFor({ state: 'attached', timeout: WAIT });
    await hud.locator('.hud-list').focus();
    await hud.keyboard.press('Escape');
    await snapshotWhen((s) => s.activeDrop === null);
  });
});

describe('start_hud_drag from another window', () => {
  it('answers null and leaves the HUD as it was', async () => {
    const shows = hudShows();
    await launcher.getByRole('menuitem', { name: 'Settings…' }).click();
    await expect.poll(() => shell.urls.get('settings'), { timeout: WAIT }).toBeDefined();
    expect(await callAs(launcher, shell.urls.get('settings')!, 'start_hud_drag')).toEqual({ ok: true, value: null });
    // An announcement from the HUD is posted on the main thread after whatever that call
    // left there, and says so on standard output after any showing of the HUD.
    const posted = () => shell.output.filter((line) => line === '[hud-window] posted HUD accessibility announcement').length;
    const before = posted();
    expect(await callAs(launcher, shell.urls.get('hud')!, 'announce_hud_accessibility', { message: 'after the drag' })).toEqual({
      ok: true,
      value: null,
    });
    await expect.poll(() => posted(), { timeout: WAIT }).toBe(before + 1);
    expect(hudShows()).toBe(shows);
  });
});
