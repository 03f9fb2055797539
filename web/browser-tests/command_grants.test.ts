// The command grants through the loopback shell, in Chromium, with the program's own
// permission authority: which window may call which shell command is decided by the
// label its token carries; a refused call fails with the shell's refusal and runs
// nothing; application commands run from every window.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';

const SERVER = process.env.TARNWICK_PAGE_TEST_SERVER;
const WINDOWS = ['hud', 'settings', 'main', 'toast', 'spike-hud-a11y', 'elsewhere'];
const GRANTED = WINDOWS.filter((label) => label !== 'elsewhere');

let shell: ShellProcess;
let browser: Browser;
const pages = new Map<string, Page>();
const consoleLines = new Map<string, string[]>();

beforeAll(async () => {
  if (!SERVER) throw new Error('TARNWICK_PAGE_TEST_SERVER names the page test server');
  shell = await startShell(SERVER, [inject('fixturePages')]);
  browser = await startChromium();
  for (const label of WINDOWS) {
    const page = await browser.context.newPage();
    const lines: string[] = [];
    page.on('console', (message) => lines.push(message.text()));
    await page.goto(shell.urls.get(label)!);
    await page.waitForFunction(() => (window as any).fixture?.connectionState() === 'connected');
    pages.set(label, page);
    consoleLines.set(label, lines);
  }
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
});

function call(label: string, command: string, args: Record<string, unknown> = {}) {
  return pages.get(label)!.evaluate(
    async ([command, args]) => {
      try {
        return { ok: true, value: await (window as any).fixture.invoke(command, args) };
      } catch (error) {
        return { ok: false, error };
      }
    },
    [command, args] as const,
  );
}

const refusal = (command: string) => ({ ok: false, error: `Command ${command} not allowed by ACL` });

describe('the command grants', () => {
  it('lets every window of the program listen to events, and no other', async () => {
    for (const label of GRANTED) {
      const listened = await call(label, 'plugin:event|listen', { event: 'state-snapshot' });
      expect(listened, label).toMatchObject({ ok: true });
      expect(typeof listened.value, label).toBe('number');
      const unlistened = await call(label, 'plugin:event|unlisten', { event: 'state-snapshot', eventId: listened.value });
      expect(unlistened, label).toEqual({ ok: true, value: null });
    }
    expect(await call('elsewhere', 'plugin:event|listen', { event: 'state-snapshot' })).toEqual(
      refusal('plugin:event|listen'),
    );
  });

  it('refuses names that differ from a key in any byte, and the one denied command everywhere', async () => {
    const refused = ['plugin:event|listen ', 'plugin:event|Listen', 'plugin:window|internal_toggle_maximize'];
    for (const label of WINDOWS) {
      for (const command of refused) {
        expect(await call(label, command, { event: 'state-snapshot' }), `${command} from ${label}`).toEqual(
          refusal(command),
        );
      }
      // Without the exact "plugin:" it is no shell command, and no command of the program.
      expect(await call(label, 'Plugin:event|listen', { event: 'state-snapshot' }), label).toEqual({
        ok: false,
        error: 'command Plugin:event|listen not found',
      });
    }
  });

  it('runs a granted command the shell does not have into its own error', async () => {
    expect(await call('hud', 'plugin:window|title')).toEqual({ ok: false, error: 'command plugin:window|title not found' });
  });

  it('runs application commands from every window, the one no grant names included', async () => {
    for (const label of WINDOWS) {
      expect(await call(label, 'get_snapshot', { echo: label }), label).toEqual({
        ok: true,
        value: { window: label, echo: label },
      });
    }
  });

  it('keeps a window open whose page may not close it, and says so on its console', async () => {
    const hud = pages.get('hud')!;
    await hud.keyboard.press('Escape');
    const line = 'tarnwick/windowEsc: window close failed Command plugin:window|close not allowed by ACL';
    await expect.poll(() => consoleLines.get('hud')).toContain(line);
    expect(await hud.evaluate(() => (window as any).fixture.connectionState())).toBe('connected');
    expect(await call('hud', 'plugin:window|close')).toEqual(refusal('plugin:window|close'));
    expect(await call('hud', 'get_snapshot', { echo: 'still here' })).toMatchObject({ ok: true });
    await screenshot(hud, 'command_grants', 'hud-after-escape');
  });

  it('closes the settings window on Escape', async () => {
    const settings = pages.get('settings')!;
    await settings.keyboard.press('Escape');
    await settings.waitForFunction(() => (window as any).fixture.connectionState() === 'closed');
    expect(consoleLines.get('settings')!.filter((line) => line.startsWith('tarnwick/windowEsc:'))).toEqual([]);
    await screenshot(settings, 'command_grants', 'settings-closed');
  });
});
