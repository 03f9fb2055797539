// What the run command gives a user: the built program prints its windows' addresses,
// and the launcher's address opens the application's own built page in the browser,
// under the shell's content-security policy, connected with its window key. The page
// stands for the menu-bar item: it lists the menu, and choosing a row acts as a click.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';
import { LAUNCHER_TEXTS } from '../src/pages/launcher/texts';
import { CONNECTION_TEXTS } from '../src/shared/bridge';
import { callAs } from './user_desk';

const PROGRAM = process.env.TARNWICK_BINARY;

let shell: ShellProcess;
let browser: Browser;

beforeAll(async () => {
  if (!PROGRAM) throw new Error('TARNWICK_BINARY names the built program');
  shell = await startShell(PROGRAM, []);
  browser = await startChromium();
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
});

describe('the launcher page', () => {
  it('is served by the running program and says that Tarnwick is running', async () => {
    // A first run opens the onboarding window as well, once the setup has started its driver.
    await expect.poll(() => shell.urls.has('onboarding'), { timeout: 30_000 }).toBe(true);
    expect([...shell.urls.keys()].sort()).toEqual(['hud', 'launcher', 'main', 'onboarding']);
    const page = await browser.context.newPage();
    const violations: string[] = [];
    page.on('console', (message) => {
      if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
    });
    await page.goto(shell.urls.get('launcher')!);
    await page.getByText(LAUNCHER_TEXTS.connected).waitFor();
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe(LAUNCHER_TEXTS.title);
    expect(violations).toEqual([]);
    await screenshot(page, 'launcher', 'running');
    await page.close();
  });

  it('says why it is not let in when opened without its window key', async () => {
    const page = await browser.context.newPage();
    const address = new URL(shell.urls.get('launcher')!);
    address.hash = '';
    await page.goto(address.toString());
    await page.getByText(CONNECTION_TEXTS['no-token']).waitFor();
    expect(await page.getByText(LAUNCHER_TEXTS.connected).count()).toBe(0);
    await screenshot(page, 'launcher', 'no-token');
    await page.close();
  });

  it('lists the menu of the menu-bar item, with its icon', async () => {
    const page = await browser.context.newPage();
    await page.goto(shell.urls.get('launcher')!);
    const menu = page.getByRole('menu');
    await menu.getByRole('menuitem').first().waitFor();
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual([
      'Capture and Drop',
      'Drop Latest Screenshot',
      'Recent Drops…',
      'Settings…',
      'About Tarnwick',
      'Quit TarnwickCtrl+Q',
    ]);
    expect(await menu.getByRole('separator').count()).toBe(3);
    expect(await page.getByText(LAUNCHER_TEXTS.iconCaption('idle')).count()).toBe(1);
    const icon = page.locator('.launcher-icon img');
    // The icon loads after the menu shows: wait until it is decoded, or has failed to be.
    await icon.evaluate((image: HTMLImageElement) => image.decode().catch(() => undefined));
    const iconLoaded = await icon.evaluate((image: HTMLImageElement) => image.complete && image.naturalWidth === 36);
    expect(iconLoaded).toBe(true);
    await screenshot(page, 'launcher', 'menu');
    await page.close();
  });

  it('builds the settings window when Settings… is chosen, and shows the same one again', async () => {
    const page = await browser.context.newPage();
    await page.goto(shell.urls.get('launcher')!);
    await page.getByRole('menuitem', { name: 'Settings…' }).click();
    const row = page.locator('.launcher-windows li[data-label="settings"]');
    await row.waitFor();
    const link = row.getByRole('link', { name: 'Tarnwick settings' });
    const address = await link.getAttribute('href');
    expect(address).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/settings\.html#token=[0-9a-f]{32}$/);
    // The program printed the new window's line, with the same address.
    await expect.poll(() => shell.urls.get('settings')).toBe(address);
    // Built hidden, then shown: the row may show the first state before the second.
    await expect.poll(() => row.textContent()).toContain(LAUNCHER_TEXTS.shown);
    await screenshot(page, 'launcher', 'settings-built');

    await page.getByRole('menuitem', { name: 'Settings…' }).click();
    await page.getByRole('menuitem', { name: 'Recent Drops…' }).click();
    await page.locator('.launcher-windows li[data-label="history"]').waitFor();
    expect(await page.locator('.launcher-windows li[data-label="settings"]').count()).toBe(1);
    expect(await link.getAttribute('href')).toBe(address);
    await page.close();
  });
});

describe('the launcher\'s grants', () => {
  it('lets the launcher call only the shell commands it uses; any other is refused and does not run', async () => {
    const page = await browser.context.newPage();
    const address = shell.urls.get('launcher')!;
    await page.goto(address);
    await page.getByText(LAUNCHER_TEXTS.connected).waitFor();
    for (const command of ['plugin:window|close', 'plugin:window|title', 'plugin:tray|set_icon']) {
      expect(await callAs(page, address, command), command).toEqual({
        ok: false,
        error: `Command ${command} not allowed by ACL`,
      });
    }
    // Its own commands still run, and the refused close left its window open.
    expect(await callAs(page, address, 'plugin:launcher|state')).toMatchObject({ ok: true });
    expect(await callAs(page, address, 'plugin:event|listen', { event: 'launcher-changed' })).toMatchObject({ ok: true });
    await page.reload();
    await page.getByRole('menu').getByRole('menuitem').first().waitFor();
    expect(await page.getByText(CONNECTION_TEXTS.closed).count()).toBe(0);
    await screenshot(page, 'launcher', 'after-refused-commands');
    await page.close();
  });
});

describe('the icon preview at start', () => {
  it('shows the variant TARNWICK_TRAY_PREVIEW names', async () => {
    const previewing = await startShell(PROGRAM!, [], { TARNWICK_TRAY_PREVIEW: 'inflight-badge' });
    const page = await browser.context.newPage();
    await page.goto(previewing.urls.get('launcher')!);
    await page.getByText(LAUNCHER_TEXTS.iconCaption('inflight-badge')).waitFor();
    await screenshot(page, 'launcher', 'preview-inflight-badge');
    await page.close();
    expect(await previewing.stop()).toBe(0);
  });
});

describe('Quit Tarnwick on the launcher page', () => {
  it('ends the program with status 0', async () => {
    const quitting = await startShell(PROGRAM!, []);
    const page = await browser.context.newPage();
    await page.goto(quitting.urls.get('launcher')!);
    await page.getByRole('menuitem', { name: 'Quit Tarnwick' }).click();
    expect(await quitting.exited).toBe(0);
    await page.getByText(CONNECTION_TEXTS.disconnected).waitFor();
    // Nothing can be chosen while Tarnwick is not there.
    expect(await page.getByRole('menuitem', { name: 'Settings…' }).isDisabled()).toBe(true);
    await screenshot(page, 'launcher', 'after-quit');
    await page.close();
  });
});
