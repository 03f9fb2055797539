// What the run command gives a user: the built program prints its windows' addresses,
// and the launcher's address opens the application's own built page in the browser,
// under the shell's content-security policy, connected with its window key.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';
import { LAUNCHER_TEXTS } from '../src/pages/launcher/texts';
import { CONNECTION_TEXTS } from '../src/shared/bridge';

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
    expect([...shell.urls.keys()].sort()).toEqual(['launcher', 'main']);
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
});
