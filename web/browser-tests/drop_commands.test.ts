// The drop commands as a page in Chromium calls them, against the loopback shell with
// the application's dispatcher and a running core: a shortcut outside ⌘1 to ⌘9 is the
// routing AppError object; a value that is no byte is the shell's argument error text.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { startChromium, startShell, type Browser, type ShellProcess } from './fixture';

const SERVER = process.env.TARNWICK_DROP_COMMANDS_SERVER;

let shell: ShellProcess;
let browser: Browser;

beforeAll(async () => {
  if (!SERVER) throw new Error('TARNWICK_DROP_COMMANDS_SERVER names the drop commands server');
  shell = await startShell(SERVER, [inject('fixturePages')]);
  browser = await startChromium();
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
});

describe('select_session_slot_target from a page', () => {
  it('rejects shortcut 0 with the routing AppError and 256 with the argument error', async () => {
    const page = await browser.context.newPage();
    await page.goto(shell.urls.get('hud')!);
    await page.waitForFunction(() => (window as any).fixture !== undefined);
    const call = (shortcut: number) =>
      page.evaluate(async (shortcut) => {
        try {
          const value = await (window as any).fixture.invoke('select_session_slot_target', {
            expectedDropId: 'drop-1',
            shortcut,
            expectedKey: null,
          });
          return { ok: true, value };
        } catch (error) {
          return { ok: false, error };
        }
      }, shortcut);

    expect(await call(0)).toEqual({
      ok: false,
      error: {
        category: 'routing',
        message: 'Tarnwick has no session shortcut 0.',
        userAction: 'Use ⌘1 to ⌘9.',
      },
    });
    const outside = await call(256);
    expect(outside.ok).toBe(false);
    expect(outside.error).toMatch(
      /^invalid args `shortcut` for command `select_session_slot_target`: /,
    );
    await page.close();
  });
});
