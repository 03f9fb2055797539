// Onboarding against the built program, as a Linux user meets it on a first run: the
// window opening at start, the report with only the tmux row, the usage question closed
// with Esc, a reload starting afresh at the first Drop with the tmux session listed, and
// Done; with consent already decided the question is skipped, with no session the guide
// shows, and tmux turned off in Settings reads so.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';
import { callAs, UserDesk } from './user_desk';
import { expectProgramDisclosure } from './program_disclosure';

const PROGRAM = process.env.TARNWICK_BINARY;
// Start-up and the first scans on a busy machine.
const WAIT = 45_000;

let browser: Browser;
const running: Array<{ shell: ShellProcess; desk: UserDesk }> = [];

beforeAll(async () => {
  if (!PROGRAM) throw new Error('TARNWICK_BINARY names the program');
  browser = await startChromium();
});

afterEach(async () => {
  for (const { shell, desk } of running.splice(0)) {
    await shell.stop();
    desk.remove();
  }
});

afterAll(async () => {
  await browser?.close();
});

async function waitFor<T>(what: string, read: () => T | undefined | Promise<T | undefined>): Promise<T> {
  const until = Date.now() + WAIT;
  for (;;) {
    const value = await read();
    if (value !== undefined) return value;
    if (Date.now() > until) throw new Error(`never: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The program on a fresh desk; `panes` tmux panes running cat (none: no tmux server).
async function firstRun(panes: number, settings?: Record<string, unknown>) {
  const desk = new UserDesk();
  if (panes > 0) desk.startServer(panes);
  if (settings) desk.seedSettings(settings);
  const shell = await startShell(PROGRAM!, [], desk.environment());
  running.push({ shell, desk });
  const url = await waitFor('the onboarding window line', () => shell.urls.get('onboarding'));
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 620, height: 640 });
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url);
  const marker = () => {
    try {
      return JSON.parse(readFileSync(join(desk.folders.XDG_DATA_HOME, 'tarnwick', 'first-run-report.json'), 'utf8')).step;
    } catch {
      return undefined;
    }
  };
  return { desk, shell, page, errors, marker };
}

const view = (page: Page) => page.locator('main').getAttribute('data-view');
const showsView = (page: Page, name: string) => waitFor(`the ${name} view`, async () => ((await view(page)) === name ? true : undefined));
const verdict = (page: Page, transport: string) => page.locator(`[data-transport="${transport}"] .onboarding__verdict`);

describe('onboarding in the built program', () => {
  it('opens at a first run and walks from the report to the first Drop, Esc skipping the usage question', async () => {
    const { shell, page, errors, marker } = await firstRun(1);
    // Listed on the launcher with its title.
    const launcher = await browser.context.newPage();
    await launcher.goto(shell.urls.get('launcher')!);
    await launcher.getByRole('link', { name: 'Tarnwick permissions' }).waitFor({ timeout: WAIT });
    await launcher.close();

    await showsView(page, 'report');
    await waitFor('tmux ready', async () => ((await verdict(page, 'tmux').textContent()) === 'Ready · 1 session' ? true : undefined));
    // Linux scans tmux only: no row for a terminal without a lane.
    expect(await page.locator('.onboarding__row[data-transport]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-transport')))).toEqual(['tmux']);
    await screenshot(page, 'onboarding', 'binary-report');

    await page.getByRole('button', { name: 'Continue' }).click();
    await showsView(page, 'usage');
    // The program's own disclosure.
    await page.locator('#telemetry-disclosure-collected').waitFor({ timeout: WAIT });
    await expectProgramDisclosure(page);
    expect(await page.getByRole('button', { name: 'Share usage data' }).isEnabled()).toBe(true);
    await screenshot(page, 'onboarding', 'binary-usage');
    expect(await waitFor('the report acknowledged', () => (marker() === 'consent' ? true : undefined))).toBe(true);

    // Esc closes the window: it counts as skipping the question; sharing stays off.
    await page.keyboard.press('Escape');
    await waitFor('the step moved on', () => (marker() === 'firstDrop' ? true : undefined));
    const snapshot = await callAs(page, shell.urls.get('onboarding')!, 'get_snapshot');
    expect(snapshot.value.settings.telemetryConsent).toBe('undecided');

    // Loaded again, the page starts afresh and follows the back end: the first Drop.
    await page.reload();
    await showsView(page, 'firstDrop');
    const sessions = page.getByRole('region', { name: 'Sessions' });
    await sessions.waitFor({ timeout: WAIT });
    expect(await sessions.locator('.onboarding__detail').textContent()).toMatch(/^tmux · desk · %\d+/);
    await screenshot(page, 'onboarding', 'binary-first-drop');
    await page.getByRole('button', { name: 'Done' }).click();
    await waitFor('onboarding complete', () => (marker() === 'done' ? true : undefined));
    expect(errors).toEqual([]);
  });

  it('skips the usage question once consent is decided, and guides when there is no session', async () => {
    const { page, errors } = await firstRun(0, { telemetryConsent: 'declined' });
    await showsView(page, 'report');
    await waitFor('tmux settled', async () => ((await verdict(page, 'tmux').textContent()) === 'No sessions found' ? true : undefined));
    expect(await page.locator('.onboarding__guide strong').textContent()).toBe('Copy path');
    await screenshot(page, 'onboarding', 'binary-no-target');
    await page.getByRole('button', { name: 'Continue' }).click();
    await showsView(page, 'firstDrop');
    expect(await page.locator('.onboarding__guide').count()).toBe(1);
    expect(errors).toEqual([]);
  });

  it('stays closed at a later start and at a rescan once onboarding is complete', async () => {
    const desk = new UserDesk();
    desk.startServer(1);
    const data = join(desk.folders.XDG_DATA_HOME, 'tarnwick');
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, 'first-run-report.json'), JSON.stringify({ schemaVersion: 2, acknowledgedAt: '2026-01-01T00:00:00.000Z', step: 'done' }));
    const shell = await startShell(PROGRAM!, [], desk.environment());
    running.push({ shell, desk });
    const launcher = await browser.context.newPage();
    await launcher.goto(shell.urls.get('launcher')!);
    const snapshot = async () => (await callAs(launcher, shell.urls.get('main')!, 'get_snapshot')).value;
    const tmuxSettled = async (): Promise<number> => {
      const report = (await callAs(launcher, shell.urls.get('main')!, 'get_environment_report')).value;
      return report.transports.find((standing: { transport: string }) => standing.transport === 'tmux').settledSeq;
    };
    // The first scan has listed the tmux pane, and a rescan has settled after it.
    await waitFor('the tmux pane listed', async () => ((await snapshot()).sessions.length === 1 ? true : undefined));
    const before = await tmuxSettled();
    expect((await callAs(launcher, shell.urls.get('hud')!, 'rescan_sessions')).ok).toBe(true);
    await waitFor('the rescan settled', async () => ((await tmuxSettled()) > before ? true : undefined));
    // Linux has no permission entry needing the user: nothing wants the window. The
    // program gives no answer once its onboarding driver has looked at a snapshot; that
    // the driver has acted on the last one by the end of a run is shown in the setup's
    // test (SetupSequenceTest.OnlyAFirstStartOpensTheOnboardingWindow). Here the whole run
    // is read once it has ended: the launcher lists no such window, and no line was
    // printed for one.
    expect(await launcher.getByRole('link', { name: 'Tarnwick permissions' }).count()).toBe(0);
    expect(await shell.stop()).toBe(0);
    expect(shell.urls.has('onboarding')).toBe(false);
  });

  it('reads "Turned off in Settings" for tmux turned off', async () => {
    const { page } = await firstRun(1, { tmuxActivation: 'forcedOff' });
    await showsView(page, 'report');
    await waitFor('tmux off', async () => ((await verdict(page, 'tmux').textContent()) === 'Turned off in Settings' ? true : undefined));
    await screenshot(page, 'onboarding', 'binary-tmux-off');
  });
});
