// The settings page's remote hosts in the built program whose SSH runners read the private
// test sshd's configuration: a host that connects shows "Connected" with the values ssh
// resolved, and a host whose key is missing shows the core's failure and its command.
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, type Browser, type ShellProcess } from './fixture';
import { describeUnlessRefused } from './unless_refused';
import { callAs, UserDesk } from './user_desk';
import { openWindow } from './history_desk';
import { SETTINGS_TEXTS as T } from '../src/pages/settings/texts';

const PROGRAM = process.env.TARNWICK_SSHD_BINARY;
// ssh connecting and the remote check, on a busy machine.
const WAIT = 60_000;
// The test sshd adds system accounts, which only root may do: elsewhere every test here is
// skipped.
const AS_ROOT = process.getuid?.() === 0;

let browser: Browser;
let desk: UserDesk;
let shell: ShellProcess;
let page: Page;

beforeAll(async () => {
  if (!AS_ROOT) return;
  if (!PROGRAM) throw new Error('TARNWICK_SSHD_BINARY names the test build of the program');
  browser = await startChromium();
  desk = new UserDesk();
  ({ shell, page } = await openWindow(desk, browser, PROGRAM, 'Settings…', 'settings'));
  await page.setViewportSize({ width: 760, height: 760 });
  await page.locator('#settings-appearance').waitFor({ timeout: WAIT });
});

afterAll(async () => {
  if (shell) expect(await shell.stop()).toBe(0);
  desk?.remove();
  await browser?.close();
});

// The account the test sshd made for this run, as the program's wrapper names it.
const hostAccount = () =>
  shell.errorOutput.map((line) => /^tarnwick-sshd: host account (\S+)$/.exec(line)?.[1]).find(Boolean);

const checkOf = async (alias: string) =>
  (await callAs(page, shell.urls.get('main')!, 'get_snapshot')).value.remoteHostChecks.find((check: any) => check.alias === alias)
    ?.state;

async function addHost(alias: string, label: string): Promise<void> {
  await page.getByLabel(T.hostAlias).fill(alias);
  await page.getByLabel(T.hostLabel).fill(label);
  await page.getByRole('button', { name: T.add, exact: true }).click();
  await page.locator(`li.settings-host[data-alias="${alias}"]`).waitFor({ timeout: WAIT });
}

describeUnlessRefused(AS_ROOT ? null : 'the test sshd adds system accounts, which needs root', 'remote hosts on the test sshd', () => {
  it('shows a connected host with the values ssh resolved', async () => {
    await addHost('tw-ok', 'Test host');
    await page.getByRole('button', { name: 'Check connection to Test host' }).click();
    const host = page.locator('li.settings-host[data-alias="tw-ok"]');
    await host.getByText(T.connected, { exact: true }).waitFor({ timeout: WAIT });
    const state = await checkOf('tw-ok');
    expect(state.state).toBe('connected');
    const text = await host.innerText();
    for (const value of [`${T.hostName}\n${state.hostname}`, `${T.user}\n${state.user}`, `${T.port}\n${state.port}`]) {
      expect(text).toContain(value);
    }
    expect(state.hostname).toBe('127.0.0.1');
    expect(state.user).toBe(hostAccount());
    expect(text).toContain(`${T.connectionSharing}\n${state.multiplex === 'shared' ? T.sharingAvailable : T.sharingUnavailable}`);
    expect(await host.getByRole('button', { name: 'Check connection to Test host' }).isDisabled()).toBe(false);
    await screenshot(page, 'settings', 'sshd-connected');
  });

  it('shows a failed host with its message, what to do and the command to try', async () => {
    await addHost('tw-nokey', '');
    await page.getByRole('button', { name: 'Check connection to tw-nokey' }).click();
    const host = page.locator('li.settings-host[data-alias="tw-nokey"]');
    await host.locator('code').waitFor({ timeout: WAIT });
    const state = await checkOf('tw-nokey');
    expect(state.state).toBe('failed');
    expect(await host.locator('code').textContent()).toBe(state.command);
    const text = await host.innerText();
    expect(text).toContain(state.message);
    expect(text).toContain(state.userAction);
    await screenshot(page, 'settings', 'sshd-failed');
  });
});
