// What a Linux user is told when Tarnwick refuses, against the built program: Drop Latest
// Screenshot when the newest screenshot's name holds a line break (the toast says so, and
// the older screenshot is not dropped in its place); Copy path on the HUD of a desk whose
// X11 copier, xclip, is not installed; Drop Latest Screenshot when there is no pictures
// folder at all (no HOME, no user-dirs.dirs); and, with the data folder refused (a folder
// on its way every account may write), Drop Latest Screenshot, a retention change either
// way and a setting, each told as not kept with why, and one health entry for that cause;
// and a setting changed after the data folder was removed, told as not kept with why.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, rmSync, symlinkSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';
import { openLauncher, ProgramCommands, WAIT } from './program_rig';
import { UserDesk } from './user_desk';

const PROGRAM = process.env.TARNWICK_PLAYED_BINARY;

// The desk's own bin folder as the whole PATH: the fake maim, and the few programs it and
// the program run by name, linked in; no copier (xclip, wl-copy) among them.
function pathWithoutCopiers(desk: UserDesk): string {
  const bin = join(desk.root, 'bin');
  for (const name of ['tmux', 'cp', 'rm', 'tr', 'tail']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
    if (found === '') throw new Error(`${name} is not installed`);
    symlinkSync(found, join(bin, name));
  }
  return bin;
}

async function start(desk: UserDesk, extra: Record<string, string>): Promise<ShellProcess> {
  if (!PROGRAM) throw new Error('TARNWICK_PLAYED_BINARY names the program to play');
  return startShell(PROGRAM, [], { ...desk.environment(), ...extra });
}

// Every open page of the program times the notice on screen: a page whose clock stands
// still leaves it up while the test looks at it.
async function stopClock(page: Page): Promise<void> {
  await page.clock.install();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
}

// The toast page, once the program has built its window for the first toast, its clock
// standing still.
async function openToastPage(browser: Browser, shell: ShellProcess): Promise<Page> {
  const until = Date.now() + WAIT;
  while (!shell.urls.has('toast')) {
    if (Date.now() > until) throw new Error('the program never built its toast window');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const page = await browser.context.newPage();
  await page.clock.install();
  await page.setViewportSize({ width: 640, height: 200 });
  await page.goto(shell.urls.get('toast')!);
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await page.locator('.toast').waitFor({ timeout: WAIT });
  return page;
}

// The settings window, chosen on the launcher, in a page of its own.
async function openSettingsPage(browser: Browser, launcher: Page, shell: ShellProcess): Promise<Page> {
  await launcher.getByRole('menuitem', { name: 'Settings…' }).click();
  const until = Date.now() + WAIT;
  while (!shell.urls.has('settings')) {
    if (Date.now() > until) throw new Error('the program never built its settings window');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 760, height: 760 });
  await page.goto(shell.urls.get('settings')!);
  await page.locator('#settings-retention').waitFor({ timeout: WAIT });
  return page;
}

async function shownToast(page: Page): Promise<{ message: string | null; userAction: string | null }> {
  return {
    message: await page.locator('#toast-message').textContent(),
    userAction: await page.locator('#toast-user-action').textContent(),
  };
}

describe('a desk with screenshots and without a copier', () => {
  let desk: UserDesk;
  let shell: ShellProcess;
  let browser: Browser;
  let launcher: Page;
  let program: ProgramCommands;
  let older: string;

  beforeAll(async () => {
    desk = new UserDesk();
    desk.startServer(1);
    const now = Date.now() / 1000;
    older = join(desk.pictures, 'Screenshots', 'older.png');
    copyFileSync(join(desk.root, 'area.png'), older);
    utimesSync(older, now - 60, now - 60);
    const newer = join(desk.pictures, 'Screenshots', 'Screenshot from 10-01\n.png');
    copyFileSync(join(desk.root, 'area.png'), newer);
    shell = await start(desk, { PATH: pathWithoutCopiers(desk) });
    browser = await startChromium();
    launcher = await openLauncher(browser, shell);
    await stopClock(launcher);
    program = new ProgramCommands(launcher, shell);
    await program.snapshotWhen(() => true);
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    if (shell) expect(await shell.stop()).toBe(0);
    desk?.remove();
  });

  it('Drop Latest Screenshot refuses a newest screenshot with a line break in its name and drops no older one', async () => {
    await launcher.getByRole('menuitem', { name: 'Drop Latest Screenshot' }).click();
    const snapshot = await program.snapshotWhen((s) => s.toasts.length > 0);
    expect(snapshot.activeDrop).toBeNull();
    const message =
      "The most recent screenshot's name holds a control character, such as a line break, that cannot be typed into a terminal.";
    const userAction = 'Rename the screenshot without it, then try Drop Latest Screenshot again.';
    expect(snapshot.toasts[0]).toMatchObject({ outcome: 'refusal', message, userAction });

    const toastPage = await openToastPage(browser, shell);
    expect(await shownToast(toastPage)).toEqual({ message, userAction });
    await screenshot(toastPage, 'toast', 'newest-screenshot-refused');
    // Nothing began, nothing was copied, nothing was written for the older screenshot.
    expect(shell.errorOutput).toContain(
      'tarnwick: the most recent screenshot was refused; 1 older screenshot(s) of the window were left alone',
    );
    expect(shell.errorOutput.some((line) => / began drop-/.test(line))).toBe(false);
    expect(desk.history()).toEqual([]);
    await toastPage.close();
    for (const toast of snapshot.toasts) await program.call('dismiss_toast', { id: toast.id });
  });

  it('Copy path on the HUD names the copier that is not installed and its package', async () => {
    await launcher.getByRole('menuitem', { name: 'Capture and Drop' }).click();
    const drop = (await program.snapshotWhen((s) => s.activeDrop !== null)).activeDrop;
    const hud = await browser.context.newPage();
    await hud.setViewportSize({ width: 720, height: 900 });
    await hud.goto(shell.urls.get('hud')!);
    await hud.locator('.hud-strip-copy').click({ timeout: WAIT });
    const refusal = hud.locator('.hud-refusal');
    await refusal
      .getByText(
        'Tarnwick could not copy to the clipboard: xclip, which copies to the X11 clipboard, is not installed (package xclip).',
      )
      .waitFor({ timeout: WAIT });
    expect(await refusal.locator('.hud-refusal-action').textContent()).toBe(
      'Install the package xclip, then try the action again.',
    );
    await screenshot(hud, 'hud', 'copy-path-without-copier');
    expect((await program.call('cancel_drop', { expectedDropId: drop.dropId })).ok).toBe(true);
    await program.snapshotWhen((s) => s.activeDrop === null);
    await hud.close();
  });
});

describe('a desk without a pictures folder', () => {
  let desk: UserDesk;
  let shell: ShellProcess;
  let browser: Browser;

  beforeAll(async () => {
    desk = new UserDesk();
    // Neither HOME nor user-dirs.dirs names a pictures folder.
    rmSync(join(desk.folders.XDG_CONFIG_HOME, 'user-dirs.dirs'));
    shell = await start(desk, { HOME: '' });
    browser = await startChromium();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    if (shell) expect(await shell.stop()).toBe(0);
    desk?.remove();
  });

  it('Drop Latest Screenshot says there is no pictures folder, not that there are no screenshots', async () => {
    const launcher = await openLauncher(browser, shell);
    await stopClock(launcher);
    const program = new ProgramCommands(launcher, shell);
    await program.snapshotWhen(() => true);
    await launcher.getByRole('menuitem', { name: 'Drop Latest Screenshot' }).click();
    const message =
      'Tarnwick cannot look for screenshots because it has no pictures folder: HOME is not set to a folder.';
    const userAction =
      'Start Tarnwick with HOME set, or name the folder as XDG_PICTURES_DIR in user-dirs.dirs, then try Drop Latest Screenshot again.';
    const snapshot = await program.snapshotWhen((s) => s.toasts.length > 0);
    expect(snapshot.toasts[0]).toMatchObject({ outcome: 'refusal', message, userAction });

    const toastPage = await openToastPage(browser, shell);
    expect(await shownToast(toastPage)).toEqual({ message, userAction });
    await screenshot(toastPage, 'toast', 'no-pictures-folder');
  });
});

describe('a desk whose data folder is refused', () => {
  let desk: UserDesk;
  let shell: ShellProcess;
  let browser: Browser;
  let launcher: Page;
  let program: ProgramCommands;
  let refusal: string;
  const then = () => `${refusal} Then start Tarnwick again.`;

  beforeAll(async () => {
    desk = new UserDesk();
    copyFileSync(join(desk.root, 'area.png'), join(desk.pictures, 'Screenshots', 'shot.png'));
    // Every account may write the folder the data folder goes in.
    const data = desk.folders.XDG_DATA_HOME;
    chmodSync(data, 0o777);
    refusal =
      `The folder ${data} on the way to ${data}/tarnwick may be written by every account. ` +
      `Take the write permission from the other accounts (chmod go-w ${data}), or keep the data folder elsewhere.`;
    shell = await start(desk, {});
    browser = await startChromium();
    launcher = await openLauncher(browser, shell);
    await stopClock(launcher);
    program = new ProgramCommands(launcher, shell);
    // The start's notice said that nothing is kept, and why.
    const started = await program.snapshotWhen((s) => s.health.length > 0);
    expect(started.health.map((entry: any) => [entry.kind, entry.userAction])).toEqual([
      ['storageUnavailable', `${refusal} Your existing files are untouched; start Tarnwick again then.`],
    ]);
    for (const toast of started.toasts) await program.call('dismiss_toast', { id: toast.id });
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    if (shell) expect(await shell.stop()).toBe(0);
    desk?.remove();
  });

  it('Drop Latest Screenshot says that it keeps no screenshots without its data folder, and why', async () => {
    const message = 'Tarnwick cannot drop screenshots in this run: it does not use its data folder, where it keeps them.';
    for (let press = 0; press < 2; press += 1) {
      await launcher.getByRole('menuitem', { name: 'Drop Latest Screenshot' }).click();
      const snapshot = await program.snapshotWhen((s) => s.toasts.length > 0);
      expect(snapshot.toasts).toHaveLength(1);
      expect(snapshot.toasts[0]).toMatchObject({ outcome: 'failure', message, userAction: then() });
      if (press === 0) {
        const toastPage = await openToastPage(browser, shell);
        expect(await shownToast(toastPage)).toEqual({ message, userAction: then() });
        await screenshot(toastPage, 'toast', 'data-folder-refused-drop');
        await toastPage.close();
      }
      // Each press tells it again; the health list keeps the one entry of the one cause.
      expect(snapshot.health.map((entry: any) => entry.kind)).toEqual(['storageUnavailable']);
      await program.call('dismiss_toast', { id: snapshot.toasts[0].id });
      await program.snapshotWhen((s) => s.toasts.length === 0);
    }
  });

  it('the settings page says that a retention change either way and a setting are not kept, and why', async () => {
    const page = await openSettingsPage(browser, launcher, shell);
    const retention = page.locator('#settings-retention');
    await retention.waitFor({ timeout: WAIT });
    expect(await retention.inputValue()).toBe('7');
    const alert = page.locator('.settings-window > .settings-alert');
    const notChanged =
      'Screenshot retention was not changed: Tarnwick does not use its data folder, so it keeps no screenshots this session.';
    for (const [days, state] of [
      ['14', 'data-folder-refused-retention-longer'],
      ['3', 'data-folder-refused-retention-shorter'],
    ]) {
      await retention.selectOption(days);
      const said = page.locator('.settings-section .settings-alert').filter({ hasText: notChanged });
      await expect.poll(() => said.textContent(), { timeout: WAIT }).toBe(`${notChanged} ${then()}`);
      // Nothing was changed: the page shows the value still in force.
      await expect.poll(() => retention.inputValue()).toBe('7');
      await screenshot(page, 'settings', state);
    }

    const vim = page.locator('#settings-vim-mode');
    await vim.click();
    const notKept = 'Your change is not kept: Tarnwick does not use its data folder, so it saves nothing this session.';
    await expect
      .poll(() => alert.textContent(), { timeout: WAIT })
      .toBe(`${notKept} ${refusal} Then start Tarnwick again; until then, a change lasts only while Tarnwick runs.`);
    await screenshot(page, 'settings', 'data-folder-refused-setting');

    // The health list holds one entry for the refused folder, however many changes met it.
    const snapshot = await program.snapshotWhen(() => true);
    expect(snapshot.health.map((entry: any) => entry.kind)).toEqual(['storageUnavailable']);
    expect(await page.locator('.settings-problems li').count()).toBe(1);
    await page.close();
  });
});

describe('a desk whose data folder is removed while the program runs', () => {
  let desk: UserDesk;
  let shell: ShellProcess;
  let browser: Browser;

  beforeAll(async () => {
    desk = new UserDesk();
    shell = await start(desk, {});
    browser = await startChromium();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    if (shell) expect(await shell.stop()).toBe(0);
    desk?.remove();
  });

  it('the settings page says that a setting is not kept, and why, from the first change on', async () => {
    const launcher = await openLauncher(browser, shell);
    await stopClock(launcher);
    const program = new ProgramCommands(launcher, shell);
    await program.snapshotWhen(() => true);
    const page = await openSettingsPage(browser, launcher, shell);
    rmSync(join(desk.folders.XDG_DATA_HOME, 'tarnwick'), { recursive: true, force: true });

    const alert = page.locator('.settings-window > .settings-alert');
    const vim = page.locator('#settings-vim-mode');
    const notKept =
      'Your change is not kept: Tarnwick does not use its data folder, so it saves nothing this session. ' +
      'The data folder was removed while Tarnwick was running, and Tarnwick makes it anew only when it starts. ' +
      'Then start Tarnwick again; until then, a change lasts only while Tarnwick runs.';
    await vim.click();
    await expect.poll(() => alert.textContent(), { timeout: WAIT }).toBe(notKept);
    await screenshot(page, 'settings', 'data-folder-removed-setting');
    // Once the save has found it gone, so is every later change; those saves are one
    // problem, listed once.
    const failed = await program.snapshotWhen((s) => s.health.length > 0);
    const settings = { ...failed.settings, vimMode: !failed.settings.vimMode };
    const reply = await program.call('update_settings', { settings, changedKeys: ['vimMode'] });
    expect(reply.ok).toBe(false);
    expect(`${reply.error.message} ${reply.error.userAction}`).toBe(notKept);
    expect((await program.snapshotWhen(() => true)).health).toHaveLength(1);
    await page.close();
  });
});
