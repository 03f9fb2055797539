// The commands as a page in Chromium calls them, against the loopback shell with the
// application's dispatcher and a running core: a shortcut outside ⌘1 to ⌘9 is the
// routing AppError object; a value that is no byte is the shell's argument error text;
// a consent prompt is answered only from the window "onboarding".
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

describe('answer_permission_prompt from a page', () => {
  const open = async (label: string) => {
    const page = await browser.context.newPage();
    await page.goto(shell.urls.get(label)!);
    await page.waitForFunction(() => (window as any).fixture !== undefined);
    return page;
  };
  type Page = Awaited<ReturnType<typeof open>>;
  const ghostty = (page: Page) =>
    page.evaluate(async () => {
      const snapshot = await (window as any).fixture.invoke('get_snapshot', {});
      return snapshot.permissions.ghosttyAutomation;
    });
  const decline = (page: Page, promptId: string) =>
    page.evaluate(
      (promptId) =>
        (window as any).fixture.invoke('answer_permission_prompt', { promptId, allow: false }),
      promptId,
    );

  it('leaves the prompt open from "settings" and answers it from "onboarding"', async () => {
    const settings = await open('settings');
    const before = await ghostty(settings);
    expect(before.state).toBe('awaitingConsent');
    expect(before.prompt.id).toMatch(/^permission-prompt-\d+$/);
    expect(await decline(settings, before.prompt.id)).toBeNull();
    expect(await ghostty(settings)).toEqual(before);
    await settings.close();

    const onboarding = await open('onboarding');
    expect(await decline(onboarding, before.prompt.id)).toBeNull();
    const after = await ghostty(onboarding);
    expect(after.state).toBe('userDeclined');
    expect(after.prompt).toBeNull();
    await onboarding.close();
  });
});
