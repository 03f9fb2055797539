// Onboarding against the built program with every terminal lane scheduled as on macOS
// (tests/tarnwick_run/all_lanes_tarnwick.cpp): the test holds and releases the stand-in
// scans of iTerm2, Terminal.app and Ghostty (cmux and the detect-only lane answer at
// once) and says what the native permission probes answer. The report lists each scheduled terminal and is never replaced by the
// permission requests that open at start; Retry holds a row at "Checking…" until its
// scan settles, re-fetching every second; a rejected retry and fetch; then the requests
// take over the usage question and the first Drop, and are answered with "Not now",
// "Allow macOS to ask", "Open System Settings for iTerm2" and "Check again".
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';
import { callAs } from './user_desk';
import { HistoryDesk } from './history_desk';
import { BridgeTap } from './bridge_tap';

const PROGRAM = process.env.TARNWICK_ALL_LANES_BINARY;
// Start-up and scans on a busy machine.
const WAIT = 45_000;

// Apple Events statuses the stand-in probes answer.
const NEEDS_CONSENT = -1744;
const DENIED = -1743;
const GRANTED = 0;
// The terminals whose scans the test holds at start. cmux is scanned every second or so,
// and a scan held past twice that the core gives up on: it is answered at once.
const TERMINALS = ['iterm2', 'appleTerminal', 'ghostty'];

let browser: Browser;
let desk: HistoryDesk;
let shell: ShellProcess;
let helper: Page;
let page: Page;
let tap: BridgeTap;
const consoleLines: string[] = [];
const errors: string[] = [];
let control: { hold: string[]; permissions: Record<string, { inspect?: number; request?: number }> };

function writeControl(change: Partial<typeof control>): void {
  control = { ...control, ...change };
  writeFileSync(join(desk.root, 'lanes.json'), JSON.stringify(control));
}

async function waitFor<T>(what: string, read: () => T | undefined | Promise<T | undefined>): Promise<T> {
  const until = Date.now() + WAIT;
  for (;;) {
    const value = await read();
    if (value !== undefined) return value;
    if (Date.now() > until) throw new Error(`never: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const logged = (message: string) => consoleLines.some((line) => line.startsWith(message));
const view = () => page.locator('main').getAttribute('data-view');
const showsView = (name: string) => waitFor(`the ${name} view`, async () => ((await view()) === name ? true : undefined));
const verdict = (transport: string) => page.locator(`[data-transport="${transport}"] .onboarding__verdict`);
const verdicts = () =>
  page.locator('.onboarding__row[data-transport]').evaluateAll((rows) =>
    Object.fromEntries(rows.map((row) => [row.getAttribute('data-transport'), row.querySelector('.onboarding__verdict')?.textContent])),
  );
const snapshot = async () => (await callAs(helper, shell.urls.get('main')!, 'get_snapshot')).value;
const permissionState = async (requirement: string) =>
  (Object.values((await snapshot()).permissions) as any[]).find((entry) => entry.requirement === requirement).state;
const openPrompts = async () =>
  Object.values((await snapshot()).permissions as Record<string, any>)
    .filter((entry) => entry.prompt !== null)
    .map((entry) => entry.requirement);
// Waits until the page has asked for the report twice more: it keeps polling. The pause
// between its fetches is timed where no answer of a program on a busy machine adds to it:
// on the played page (onboarding_page.test.ts) and on a fake clock (onboarding_app.test.tsx).
const twoMoreFetches = async () => {
  const before = tap.calls('get_environment_report').length;
  await expect.poll(() => tap.calls('get_environment_report').length - before, { timeout: WAIT }).toBeGreaterThanOrEqual(2);
};

beforeAll(async () => {
  if (!PROGRAM) throw new Error('TARNWICK_ALL_LANES_BINARY names the program with every lane scheduled');
  browser = await startChromium();
  desk = new HistoryDesk();
  desk.startServer(1);
  // The three terminals' scans wait, and their consent is not known yet.
  control = { hold: [], permissions: {} };
  writeControl({
    hold: [...TERMINALS],
    permissions: { 0: { inspect: NEEDS_CONSENT, request: DENIED }, 1: { inspect: NEEDS_CONSENT }, 2: { inspect: NEEDS_CONSENT } },
  });
  shell = await startShell(PROGRAM, [], { ...desk.environment(), TARNWICK_TEST_LANES: join(desk.root, 'lanes.json') });
  const url = await waitFor('the onboarding window line', () => shell.urls.get('onboarding'));
  helper = await browser.context.newPage();
  await helper.goto(shell.urls.get('launcher')!);
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 620, height: 640 });
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => consoleLines.push(message.text()));
  tap = await BridgeTap.install(page);
  await page.goto(url);
});

afterAll(async () => {
  if (shell) expect(await shell.stop()).toBe(0);
  desk?.remove();
  await browser?.close();
});

describe('onboarding with every terminal lane scheduled', () => {
  it('lists each scheduled terminal, "Checking…" while its scan is out, and keeps the report over the open requests', async () => {
    await showsView('report');
    await waitFor('tmux ready', async () => ((await verdict('tmux').textContent()) === 'Ready · 1 session' ? true : undefined));
    // The detect-only lane is scheduled too, but it is no row of the report.
    expect(Object.keys(await verdicts())).toEqual(['tmux', 'iterm2', 'appleTerminal', 'ghostty', 'cmux']);
    for (const transport of TERMINALS) expect(await verdict(transport).textContent()).toBe('Checking…');
    await waitFor('cmux settled', async () => ((await verdict('cmux').textContent()) === 'No sessions found' ? true : undefined));
    // The start-up asked each terminal's permission: three requests are open, and the
    // report stays.
    await waitFor('three open requests', async () => ((await openPrompts()).length === 3 ? true : undefined));
    expect(await openPrompts()).toEqual(['iTerm2Automation', 'terminalAutomation', 'ghosttyAutomation']);
    await twoMoreFetches();
    expect(await view()).toBe('report');
    await screenshot(page, 'onboarding', 'all-lanes-report-checking');

    writeControl({ hold: [] });
    await waitFor('every row settled', async () => (Object.values(await verdicts()).includes('Checking…') ? undefined : true));
    expect(await verdicts()).toEqual({
      tmux: 'Ready · 1 session',
      iterm2: 'Needs permission',
      appleTerminal: 'Needs permission',
      ghostty: 'Needs permission',
      cmux: 'No sessions found',
    });
    expect(await page.locator('[data-transport="iterm2"]').innerText()).toContain('Set up in the next step.');
    expect(await view()).toBe('report');
    await screenshot(page, 'onboarding', 'all-lanes-report-settled');
  });

  it('holds a row at "Checking…" after Retry until its scan settles, re-fetching every second', async () => {
    // As the page last read it (a call as the onboarding window would take the window
    // over from the page).
    const seq = async (transport: string) =>
      (tap.lastAnswer('get_environment_report').transports as any[]).find((standing) => standing.transport === transport).settledSeq;
    const iterm2Before = await seq('iterm2');
    const tmuxBefore = await seq('tmux');
    writeControl({ hold: ['iterm2'] });
    await page.getByRole('button', { name: 'Retry scan' }).click();
    // Every row at once.
    expect(Object.values(await verdicts())).toEqual(Array(5).fill('Checking…'));
    // The others settle with their new scans; iTerm2's scan is held.
    await waitFor('tmux settled again', async () => ((await verdict('tmux').textContent()) === 'Ready · 1 session' ? true : undefined));
    await waitFor('cmux settled again', async () => ((await verdict('cmux').textContent()) === 'No sessions found' ? true : undefined));
    expect(await seq('tmux')).toBeGreaterThan(tmuxBefore);
    await twoMoreFetches();
    expect(await verdict('iterm2').textContent()).toBe('Checking…');
    expect(await seq('iterm2')).toBe(iterm2Before);
    await screenshot(page, 'onboarding', 'all-lanes-retry-holding');

    writeControl({ hold: [] });
    await waitFor('iTerm2 settled', async () => ((await verdict('iterm2').textContent()) === 'Needs permission' ? true : undefined));
    expect(await seq('iterm2')).toBeGreaterThan(iterm2Before);
  });

  it('shows the current verdicts again when a retry is rejected, and keeps the report and polling when a fetch is', async () => {
    // A retry that reaches the program, whose iTerm2 scan is held.
    writeControl({ hold: ['iterm2'] });
    await page.getByRole('button', { name: 'Retry scan' }).click();
    await waitFor('tmux settled again', async () => ((await verdict('tmux').textContent()) === 'Ready · 1 session' ? true : undefined));
    expect(await verdict('iterm2').textContent()).toBe('Checking…');

    // Fetches rejected: the report shown stays, and the page keeps asking.
    const failure = { category: 'storage', message: 'Tarnwick could not read the report.', userAction: 'Try again.' };
    tap.reject('get_environment_report', failure);
    await twoMoreFetches();
    expect(Object.keys(await verdicts())).toHaveLength(5);
    expect(await verdict('iterm2').textContent()).toBe('Checking…');
    await expect.poll(() => logged('tarnwick/useEnvironmentReport: get_environment_report was rejected')).toBe(true);
    tap.passThrough('get_environment_report');

    // A rejected retry clears the floor: iTerm2 reads its current verdict at once,
    // though its scan is still held.
    tap.reject('retry_environment_scan', failure);
    await page.getByRole('button', { name: 'Retry scan' }).click();
    await waitFor('the current verdicts', async () => (Object.values(await verdicts()).includes('Checking…') ? undefined : true));
    expect(await verdict('iterm2').textContent()).toBe('Needs permission');
    expect(logged('tarnwick/useEnvironmentReport: retry_environment_scan was rejected')).toBe(true);
    tap.passThrough('retry_environment_scan');
    writeControl({ hold: [] });
    await screenshot(page, 'onboarding', 'all-lanes-retry-rejected');
  });

  it('lets the open requests replace the usage question, answered with Not now and Allow macOS to ask', async () => {
    await page.getByRole('button', { name: 'Continue' }).click();
    await showsView('permissions');
    for (const name of ['iTerm2', 'Terminal.app', 'Ghostty']) {
      await page.getByRole('group', { name: `Respond to the ${name} permission request` }).waitFor({ timeout: WAIT });
    }
    await screenshot(page, 'onboarding', 'all-lanes-requests-over-usage');

    const respond = (name: string) => page.getByRole('group', { name: `Respond to the ${name} permission request` });
    await respond('Terminal.app').getByRole('button', { name: 'Not now' }).click();
    await respond('Terminal.app').waitFor({ state: 'detached', timeout: WAIT });
    await respond('Ghostty').getByRole('button', { name: 'Not now' }).click();
    await respond('Ghostty').waitFor({ state: 'detached', timeout: WAIT });
    // macOS is asked and denies.
    await respond('iTerm2').getByRole('button', { name: 'Allow macOS to ask' }).click();
    const fix = page.getByRole('group', { name: 'Fix the iTerm2 permission' });
    await fix.waitFor({ timeout: WAIT });
    const card = page.getByRole('article', { name: 'iTerm2' });
    expect(await card.innerText()).toContain('macOS denied this permission. You can change it in System Settings.');
    expect(await card.locator('dd').nth(1).textContent()).toBe('denied');
    expect(await page.locator('article').count()).toBe(1);
    expect(await permissionState('terminalAutomation')).toBe('userDeclined');
    expect(await permissionState('iTerm2Automation')).toBe('denied');
    await screenshot(page, 'onboarding', 'all-lanes-denied');

    await fix.getByRole('button', { name: 'Open System Settings for iTerm2' }).click();
    await waitFor('System Settings asked for', () =>
      desk.openedAddresses().includes('x-apple.systempreferences:com.apple.preference.security?Privacy_Automation') ? true : undefined,
    );
    // The user allows it in System Settings; Check again reads it.
    writeControl({ permissions: { ...control.permissions, 0: { inspect: GRANTED } } });
    await fix.getByRole('button', { name: 'Check again' }).click();
    // Nothing needs attention: the usage question is back.
    await showsView('usage');
    expect(await permissionState('iTerm2Automation')).toBe('granted');
    await screenshot(page, 'onboarding', 'all-lanes-usage-after-requests');
  });

  it('lets a new request replace the first Drop until it is answered', async () => {
    await page.getByRole('button', { name: 'Skip for now' }).click();
    await showsView('firstDrop');
    // A rescan asks again for the two terminals the user put off; iTerm2 is granted.
    expect((await callAs(helper, shell.urls.get('hud')!, 'rescan_sessions')).ok).toBe(true);
    await showsView('permissions');
    const respond = (name: string) => page.getByRole('group', { name: `Respond to the ${name} permission request` });
    await respond('Terminal.app').waitFor({ timeout: WAIT });
    await respond('Ghostty').waitFor({ timeout: WAIT });
    expect(await page.locator('article').count()).toBe(2);
    await screenshot(page, 'onboarding', 'all-lanes-requests-over-first-drop');
    await respond('Terminal.app').getByRole('button', { name: 'Not now' }).click();
    await respond('Terminal.app').waitFor({ state: 'detached', timeout: WAIT });
    // One request still open: the first Drop waits.
    expect(await view()).toBe('permissions');
    await respond('Ghostty').getByRole('button', { name: 'Not now' }).click();
    await showsView('firstDrop');
    await page.getByRole('button', { name: 'Done' }).click();
    await showsView('permissions');
    await page.getByText('No permission action is needed.').waitFor();
    expect(errors).toEqual([]);
  });
});
