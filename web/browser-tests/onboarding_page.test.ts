// The onboarding page in Chromium, on a bridge the test plays: every view with its texts,
// the moves between them, polling and Retry, the permission cards and their commands,
// the usage-sharing disclosure loaded, loading and failed, and the console lines of
// rejected commands. Screenshots of each state go to test-artifacts/onboarding/.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FIXTURE_ORIGIN, screenshot, servePages, startChromium, type Browser } from './fixture';
import { POLL_MS } from '../src/pages/onboarding/onboarding_app';
import { CAUSE_SENTENCES } from '../src/pages/onboarding/texts';

let browser: Browser;

beforeAll(async () => {
  browser = await startChromium();
  await servePages(browser.context, inject('fixturePages'));
});

afterAll(async () => {
  await browser?.close();
});

interface Opened {
  page: Page;
  errors: string[];
  console: string[];
}

// The page at the window's built size. Its first report and the disclosure wait until the
// test has said what they answer; `extra` adds commands that reject or wait.
async function openOnboarding(extra = ''): Promise<Opened> {
  const query = `?hold=get_environment_report&hold=get_telemetry_disclosure${extra}`;
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 620, height: 640 });
  const errors: string[] = [];
  const console: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => console.push(message.text()));
  await page.goto(`${FIXTURE_ORIGIN}/onboarding.html${query}`);
  await page.waitForFunction(() => (window as any).fixture !== undefined);
  return { page, errors, console };
}

const DISCLOSURE = {
  notice: 'Tarnwick sends a few coarse counts to usage.example, run by the Tarnwick project.',
  collected: [
    { id: 'captureStarted', label: 'Captures started', detail: 'How often a capture begins.', fields: ['kind'] },
    { id: 'hudShown', label: 'HUD shown', detail: 'How often the HUD opens.', fields: [] },
  ],
  neverCollected: [{ id: 'imagePath', label: 'Image paths', detail: 'Where your captures are saved.', fields: [] }],
};

type Standing = { transport: string; scan: { state: string; cause?: string }; permission: string; settledSeq: number };
const standing = (transport: string, state: string, extra: Partial<Standing> & { cause?: string } = {}): Standing => ({
  transport,
  scan: extra.cause ? { state, cause: extra.cause } : { state },
  permission: extra.permission ?? 'notRequired',
  settledSeq: extra.settledSeq ?? 1,
});
const report = (flags: Record<string, boolean>, transports: Standing[]) => ({
  reportPending: false,
  firstDropPending: false,
  consentPending: false,
  ...flags,
  transports,
});
const AT_REPORT = { reportPending: true, consentPending: true, firstDropPending: true };

const entry = (requirement: string, targetApp: string, state: string, reason: string | null, prompt: string | null) => ({
  requirement,
  service: 'appleEvents',
  state,
  purpose: `Read ${targetApp}'s tabs and type into them.`,
  targetApp,
  denialResult: `${targetApp} sessions are listed but cannot be driven.`,
  reason,
  systemSettingsPath: 'System Settings › Privacy & Security › Automation › Tarnwick › a-very-long-unbroken-path-segment',
  prompt: prompt === null ? null : { id: prompt },
});

const session = (transport: string, id: string, title: string, agent = 'claudeCode', attachability = 'attachable') => ({
  key: { transport, id, generation: 1 },
  title,
  windowName: 'agents',
  container: 'default',
  currentCommand: 'claude',
  cwd: '/home/ada/work',
  agent,
  status: 'ready',
  attachability,
  unavailableReason: null,
  locality: 'local',
  auxiliaryTransports: [],
  remoteHost: null,
});

let revision = 0;
function snapshot(parts: { sessions?: unknown[]; permissions?: any[]; health?: unknown[]; consent?: string; tmux?: string } = {}) {
  revision += 1;
  return {
    revision,
    sessions: parts.sessions ?? [],
    settings: {
      appearance: 'dark',
      telemetryConsent: parts.consent ?? 'undecided',
      tmuxActivation: parts.tmux ?? 'auto',
      iterm2Activation: 'auto',
      appleTerminalActivation: 'auto',
      ghosttyActivation: 'auto',
      cmuxActivation: 'auto',
    },
    permissions: Object.fromEntries((parts.permissions ?? []).map((e) => [e.requirement, e])),
    health: parts.health ?? [],
    activeDrop: null,
    activeBrowse: null,
    toasts: [],
  };
}

const deliver = (page: Page, s: unknown) => page.evaluate((value) => (window as any).fixture.deliver(value), s);
const setAnswer = (page: Page, command: string, value: unknown) =>
  page.evaluate(([c, v]) => ((window as any).fixture.answers[c as string] = v), [command, value] as const);
const refuse = (page: Page, command: string) => page.evaluate((c) => (window as any).fixture.refused.push(c), command);
const release = (page: Page, command: string) => page.evaluate((c) => (window as any).fixture.release(c), command);
const calls = (page: Page, command: string): Promise<any[]> => page.evaluate((c) => (window as any).fixture.calls(c), command);
const times = (page: Page, command: string): Promise<number[]> => page.evaluate((c) => (window as any).fixture.times(c), command);
const pollsFired = (page: Page): Promise<number> => page.evaluate(() => (window as any).fixture.pollsFired());
// Console lines carry the rejection after the message.
const logged = (opened: Opened, message: string) => opened.console.some((line) => line.startsWith(message));
const view = (page: Page) => page.locator('main').getAttribute('data-view');
// As written: labels are only shown in capitals by the style sheet.
const text = (page: Page) => page.locator('main').textContent();

// A page showing `given` as its first report, with a snapshot.
async function showing(opened: Opened, given: unknown, parts: Parameters<typeof snapshot>[0] = {}) {
  await setAnswer(opened.page, 'get_environment_report', given);
  await setAnswer(opened.page, 'get_telemetry_disclosure', DISCLOSURE);
  await release(opened.page, 'get_environment_report');
  await release(opened.page, 'get_telemetry_disclosure');
  await deliver(opened.page, snapshot(parts));
}

describe('the onboarding page', () => {
  it('shows the permission view while the first report loads', async () => {
    const opened = await openOnboarding();
    const { page } = opened;
    await expect.poll(() => view(page)).toBe('permissions');
    expect(await page.getByRole('status').textContent()).toBe('No snapshot yet. Loading permission details…');
    await screenshot(page, 'onboarding', 'permissions-no-snapshot');
    await deliver(page, snapshot());
    await expect.poll(() => page.getByRole('status').textContent()).toBe('No permission action is needed.');
    expect(await page.locator('main').getAttribute('data-revision')).toBe(String(revision));
    expect(await text(page)).toContain('Tarnwick permissions');
    expect(await page.locator('#onboarding-title').textContent()).toBe('Keep each terminal under your control');
    expect(await text(page)).toContain(
      'Tarnwick asks only when a terminal action needs permission. Review the request before macOS is allowed to ask.',
    );
    await screenshot(page, 'onboarding', 'permissions-nothing-needed');
    await setAnswer(page, 'get_environment_report', report(AT_REPORT, [standing('tmux', 'notYet')]));
    await release(page, 'get_environment_report');
    await expect.poll(() => view(page)).toBe('report');
    expect(opened.errors).toEqual([]);
  });

  it('reports each terminal, polls every second while a row is pending, and guides when nothing can be sent to', async () => {
    // The page's clock runs as the real one until the test stops it (for every later page of
    // the browser too).
    await browser.context.clock.install();
    const opened = await openOnboarding();
    const { page } = opened;
    await setAnswer(page, 'get_environment_report', report(AT_REPORT, [standing('tmux', 'notYet'), standing('ghostty', 'notYet')]));
    await release(page, 'get_environment_report');
    await expect.poll(() => view(page)).toBe('report');
    // No snapshot yet: a status line only.
    expect(await page.getByRole('status').textContent()).toBe('Checking…');
    expect(await page.locator('#environment-title').textContent()).toBe('What Tarnwick found');
    expect(await text(page)).toContain('Welcome to Tarnwick');

    await deliver(page, snapshot());
    await expect.poll(() => page.locator('.onboarding__row[data-transport]').count()).toBe(2);
    expect(await page.locator('[data-transport="tmux"] [role="status"]').textContent()).toBe('Checking…');
    expect(await page.getByRole('region', { name: 'Terminals' }).isVisible()).toBe(true);
    await screenshot(page, 'onboarding', 'report-checking');
    // Polling while rows are pending: each fetch a second after the one before, never sooner.
    const before = (await times(page, 'get_environment_report')).length;
    await expect.poll(async () => (await times(page, 'get_environment_report')).length - before).toBeGreaterThanOrEqual(2);
    const polled = await times(page, 'get_environment_report');
    for (let i = before; i < polled.length; i += 1) expect(polled[i] - polled[i - 1]).toBeGreaterThanOrEqual(990);

    // Settled: every kind of row, the failed ones apart, and the agents. From here until
    // the check that polling stopped, the page's clock stands still: a poll the page sets
    // stays set until the test runs the clock on. It stops a poll's time ahead of the page's
    // clock, which runs on while Playwright gets there (a busy machine takes more than a
    // moment); a poll due before then fires as the clock jumps, and only fetches the
    // pending report again.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + POLL_MS);
    await setAnswer(
      page,
      'get_environment_report',
      report(AT_REPORT, [
        standing('tmux', 'complete'),
        standing('iterm2', 'complete', { permission: 'targetNotRunning' }),
        standing('appleTerminal', 'complete', { permission: 'needsPermission' }),
        standing('ghostty', 'unavailable', { cause: 'ghosttyUnsupportedApi' }),
        standing('cmux', 'unavailable', { cause: 'adapterUnresponsive' }),
      ]),
    );
    await deliver(page, snapshot({ sessions: [session('tmux', 'desk:%1', 'cat', 'codex')] }));
    await expect.poll(() => page.locator('[data-transport="tmux"]').innerText()).toContain('Ready · 1 session');
    const terminals = await page.getByRole('region', { name: 'Terminals' }).innerText();
    expect(terminals).toContain('iTerm2 is not running (or not installed). Open it and this row updates.');
    expect(terminals).toContain('Needs permission');
    expect(terminals).toContain('Set up in the next step.');
    const failed = await page.getByRole('region', { name: 'Could not scan' }).innerText();
    expect(failed).toContain('Unsupported version');
    expect(failed).toContain(
      'This Ghostty build does not expose the scripting API Tarnwick needs. Update Ghostty to use it with Tarnwick.',
    );
    expect(failed).toContain('Scan failed');
    expect(failed).toContain(CAUSE_SENTENCES.adapterUnresponsive);
    const agents = page.getByRole('region', { name: 'Agents' });
    expect(await agents.locator('.onboarding__row-label').allTextContents()).toEqual(['Claude Code', 'Codex']);
    expect(await agents.locator('.onboarding__verdict').allTextContents()).toEqual(['Not seen running', 'Running in 1 session']);
    expect(await page.locator('.onboarding__guide').count()).toBe(0);
    await screenshot(page, 'onboarding', 'report-settled');
    // Polling stopped with nothing pending. A later snapshot drawn means the page has acted
    // on the settled report (a render's effects run before the next render), so a poll it
    // set then is set now, and running the clock on by five polls fires it.
    await deliver(page, snapshot({ sessions: [session('tmux', 'desk:%1', 'cat', 'codex'), session('tmux', 'desk:%2', 'vim')] }));
    await expect.poll(() => page.locator('[data-transport="tmux"]').innerText()).toContain('Ready · 2 sessions');
    const fired = await pollsFired(page);
    await page.clock.runFor(5 * POLL_MS);
    expect(await pollsFired(page)).toBe(fired);
    await page.clock.resume();

    // A health entry speaks for the terminal; with no session at all the guide shows.
    await setAnswer(page, 'get_environment_report', report(AT_REPORT, [standing('tmux', 'degraded')]));
    await deliver(
      page,
      snapshot({ health: [{ transport: 'tmux', message: 'One tmux server did not answer.', userAction: 'Check it is running. ' }] }),
    );
    await expect.poll(() => page.locator('[data-transport="tmux"]').innerText()).toContain('Partly scanned');
    expect(await page.locator('[data-transport="tmux"]').innerText()).toContain(
      'One tmux server did not answer. Check it is running.',
    );
    const guide = page.locator('.onboarding__guide');
    expect(await guide.innerText()).toContain(
      'Tarnwick didn’t find a terminal it can send to yet. Open tmux, iTerm2, Terminal, Ghostty or cmux and start Claude Code or Codex in it — the list updates on its own.',
    );
    expect(await guide.innerText()).toContain(
      'You can still capture now. Without a target, Tarnwick keeps the capture and offers Copy path so you can paste it anywhere.',
    );
    expect(await guide.locator('strong').textContent()).toBe('Copy path');
    await screenshot(page, 'onboarding', 'report-no-target');
    expect(opened.errors).toEqual([]);
  });

  it('holds every row at "Checking…" after Retry until a larger settledSeq, re-fetching every second', async () => {
    const opened = await openOnboarding();
    const { page } = opened;
    const rows = (seq: number) => [standing('tmux', 'complete', { settledSeq: seq }), standing('cmux', 'complete', { settledSeq: seq })];
    await showing(opened, report(AT_REPORT, rows(3)));
    await expect.poll(() => page.locator('[data-transport="cmux"]').innerText()).toContain('No sessions found');
    await page.evaluate(() => (window as any).fixture.held.push('retry_environment_scan'));
    await page.getByRole('button', { name: 'Retry scan' }).click();
    // At once, before the back end answers.
    expect(await page.locator('[data-transport] [role="status"]').allTextContents()).toEqual(['Checking…', 'Checking…']);
    await setAnswer(page, 'retry_environment_scan', report(AT_REPORT, rows(3)));
    await release(page, 'retry_environment_scan');
    const before = (await times(page, 'get_environment_report')).length;
    await expect.poll(async () => (await times(page, 'get_environment_report')).length - before).toBeGreaterThanOrEqual(2);
    expect(await page.locator('[data-transport] [role="status"]').count()).toBe(2);
    await screenshot(page, 'onboarding', 'report-retrying');
    // tmux settles again; cmux has not yet.
    await setAnswer(page, 'get_environment_report', report(AT_REPORT, [standing('tmux', 'complete', { settledSeq: 4 }), standing('cmux', 'complete', { settledSeq: 3 })]));
    await expect.poll(() => page.locator('[data-transport="tmux"]').innerText(), { timeout: 5000 }).toContain('No sessions found');
    expect(await page.locator('[data-transport="cmux"]').innerText()).toContain('Checking…');

    // A rejected retry clears the floor: the current verdicts at once.
    await refuse(page, 'retry_environment_scan');
    await page.getByRole('button', { name: 'Retry scan' }).click();
    await expect.poll(() => page.locator('[data-transport="cmux"]').innerText()).toContain('No sessions found');
    await expect.poll(() => logged(opened, 'tarnwick/useEnvironmentReport: retry_environment_scan was rejected')).toBe(true);

    // A rejected fetch keeps the report shown.
    await refuse(page, 'get_environment_report');
    await deliver(page, snapshot());
    await expect.poll(() => logged(opened, 'tarnwick/useEnvironmentReport: get_environment_report was rejected')).toBe(true);
    expect(await page.locator('.onboarding__row[data-transport]').count()).toBe(2);
  });

  it('moves on at once: Continue, the usage question with its disclosure, the first Drop and Done', async () => {
    const opened = await openOnboarding();
    const { page } = opened;
    const titled = session('tmux', 'desk:%1', '<img src=x onerror=alert(1)> fix tests');
    await showing(opened, report(AT_REPORT, [standing('tmux', 'complete')]), {
      sessions: [titled, session('detectOnly', 'other:1', 'watching', 'codex', 'detectOnly')],
    });
    await expect.poll(() => view(page)).toBe('report');
    await page.getByRole('button', { name: 'Continue' }).click();
    // The next report still says reportPending; the page moved on by its own step.
    await expect.poll(() => view(page)).toBe('usage');
    expect(await calls(page, 'acknowledge_environment_report')).toEqual([undefined]);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('telemetry-consent-title');
    expect(await page.locator('#telemetry-consent-title').textContent()).toBe('Share anonymous usage data?');
    expect(await text(page)).toContain(
      'Usage sharing stays off unless you choose Share usage data. Skipping or closing this window keeps it off, and you can change your answer in Settings at any time.',
    );
    const section = page.getByRole('region', { name: 'Usage sharing' });
    await expect.poll(() => section.innerText()).toContain(DISCLOSURE.notice);
    expect(await page.locator('#telemetry-disclosure-collected').textContent()).toBe('Shared if you opt in');
    expect(await page.locator('#telemetry-disclosure-never').textContent()).toBe('Never collected');
    const collected = page.getByRole('list', { name: 'Shared if you opt in' });
    expect(await collected.locator('.telemetry-disclosure__label').allTextContents()).toEqual(['Captures started', 'HUD shown']);
    expect(await collected.locator('.telemetry-disclosure__detail').allTextContents()).toEqual([
      'How often a capture begins.',
      'How often the HUD opens.',
    ]);
    expect(await page.getByRole('list', { name: 'Never collected' }).innerText()).toContain('Image paths');
    expect(await page.locator('h2#telemetry-disclosure-collected').count()).toBe(1);
    expect(await page.getByRole('button', { name: 'Share usage data' }).isEnabled()).toBe(true);
    await screenshot(page, 'onboarding', 'usage-loaded');

    await page.getByRole('button', { name: 'Share usage data' }).click();
    await expect.poll(() => view(page)).toBe('firstDrop');
    expect(await calls(page, 'answer_telemetry_consent')).toEqual([{ decision: 'granted' }]);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('first-drop-title');
    expect(await page.locator('#first-drop-title').textContent()).toBe('Your first Drop');
    expect(await text(page)).toContain(
      'Tarnwick names each session from what it can see — its title, the agent in it, the terminal and where it runs. There’s nothing to name or set up.',
    );
    expect(await text(page)).toContain('Press ⌥⌘4 to capture, then pick a session in the HUD.');
    // Only the attachable session, its title as text.
    const sessions = page.getByRole('region', { name: 'Sessions' });
    expect(await sessions.locator('.onboarding__row').count()).toBe(1);
    expect(await sessions.locator('.onboarding__row-label').textContent()).toBe('Claude Code');
    expect(await sessions.locator('.onboarding__verdict').textContent()).toBe(titled.title);
    expect(await sessions.innerText()).toContain('tmux · %1 · agents · This Mac');
    expect(await page.locator('img').count()).toBe(0);
    await screenshot(page, 'onboarding', 'first-drop-sessions');

    await page.getByRole('button', { name: 'Done' }).click();
    await expect.poll(() => view(page)).toBe('permissions');
    expect(await calls(page, 'complete_onboarding')).toEqual([undefined]);
    expect(opened.errors).toEqual([]);
  });

  it('says it is loading the sessions on the first Drop until the first snapshot', async () => {
    const opened = await openOnboarding();
    const { page } = opened;
    await setAnswer(page, 'get_environment_report', report({ firstDropPending: true }, [standing('tmux', 'complete')]));
    await release(page, 'get_environment_report');
    await expect.poll(() => view(page)).toBe('firstDrop');
    expect(await page.getByRole('status').textContent()).toBe('Loading sessions…');
    expect(await page.locator('.onboarding__guide').count()).toBe(0);
    expect(await text(page)).toContain('Press ⌥⌘4 to capture, then pick a session in the HUD.');
    await screenshot(page, 'onboarding', 'first-drop-loading');
    await deliver(page, snapshot({ sessions: [session('tmux', 'desk:%2', 'review')] }));
    await expect.poll(() => page.getByRole('region', { name: 'Sessions' }).locator('.onboarding__verdict').textContent()).toBe('review');
    expect(opened.errors).toEqual([]);
  });

  it('skips the usage question when consent is already decided, and shows the guide with no session to send to', async () => {
    const opened = await openOnboarding();
    const { page } = opened;
    await showing(opened, report({ consentPending: true, firstDropPending: true }, [standing('tmux', 'complete')]), {
      consent: 'declined',
    });
    await expect.poll(() => view(page)).toBe('firstDrop');
    expect(await page.locator('.onboarding__guide strong').textContent()).toBe('Copy path');
    await screenshot(page, 'onboarding', 'first-drop-no-target');
  });

  it('keeps the share buttons off until the list loads, and off when it fails; skipping always works', async () => {
    const loading = await openOnboarding();
    await setAnswer(loading.page, 'get_environment_report', report({ consentPending: true, firstDropPending: true }, []));
    await release(loading.page, 'get_environment_report');
    await deliver(loading.page, snapshot());
    await expect.poll(() => view(loading.page)).toBe('usage');
    expect(await loading.page.getByRole('status').textContent()).toBe('Loading the list…');
    expect(await loading.page.getByRole('button', { name: 'Share usage data' }).isDisabled()).toBe(true);
    expect(await loading.page.getByRole('button', { name: 'Don’t share' }).isDisabled()).toBe(true);
    await screenshot(loading.page, 'onboarding', 'usage-loading');

    const failed = await openOnboarding('&refuse=get_telemetry_disclosure');
    await setAnswer(failed.page, 'get_environment_report', report({ consentPending: true, firstDropPending: true }, []));
    await release(failed.page, 'get_environment_report');
    await release(failed.page, 'get_telemetry_disclosure');
    await deliver(failed.page, snapshot());
    await expect.poll(() => view(failed.page)).toBe('usage');
    expect(await failed.page.getByRole('alert').textContent()).toBe('The list could not be loaded. Restart Tarnwick to try again.');
    expect(await failed.page.getByRole('button', { name: 'Share usage data' }).isDisabled()).toBe(true);
    expect(await failed.page.getByRole('button', { name: 'Don’t share' }).isDisabled()).toBe(true);
    await expect.poll(() => logged(failed, 'tarnwick/useTelemetryDisclosure: get_telemetry_disclosure failed')).toBe(true);
    await screenshot(failed.page, 'onboarding', 'usage-failed');
    await failed.page.getByRole('button', { name: 'Skip for now' }).click();
    await expect.poll(() => view(failed.page)).toBe('firstDrop');
    expect(await calls(failed.page, 'answer_telemetry_consent')).toEqual([{ decision: null }]);

    // "Don't share" once the list is there.
    const declined = await openOnboarding();
    await showing(declined, report({ consentPending: true, firstDropPending: true }, []));
    await expect.poll(() => declined.page.getByRole('button', { name: 'Don’t share' }).isEnabled()).toBe(true);
    await declined.page.getByRole('button', { name: 'Don’t share' }).click();
    expect(await calls(declined.page, 'answer_telemetry_consent')).toEqual([{ decision: 'declined' }]);
  });

  it('lets a permission request replace the usage and first-Drop views but never the report', async () => {
    const opened = await openOnboarding();
    const { page } = opened;
    const prompt = entry('iTerm2Automation', 'iTerm2', 'awaitingConsent', null, 'prompt-7');
    await showing(opened, report(AT_REPORT, [standing('tmux', 'complete')]), { permissions: [prompt] });
    await expect.poll(() => view(page)).toBe('report');
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect.poll(() => view(page)).toBe('permissions');
    const card = page.getByRole('article', { name: 'iTerm2' });
    // Labels as written (the style sheet only shows them in capitals).
    expect(await card.locator('dt').allTextContents()).toEqual([
      'Permission',
      'State',
      'Purpose',
      'Target',
      'If you decline',
      'System Settings',
    ]);
    expect(await card.locator('dd').allTextContents()).toEqual([
      prompt.service,
      'awaitingConsent',
      prompt.purpose,
      'iTerm2',
      prompt.denialResult,
      prompt.systemSettingsPath,
    ]);
    const respond = page.getByRole('group', { name: 'Respond to the iTerm2 permission request' });
    await screenshot(page, 'onboarding', 'permissions-prompt');
    await respond.getByRole('button', { name: 'Allow macOS to ask' }).click();
    await respond.getByRole('button', { name: 'Not now' }).click();
    expect(await calls(page, 'answer_permission_prompt')).toEqual([
      { promptId: 'prompt-7', allow: true },
      { promptId: 'prompt-7', allow: false },
    ]);

    // The prompt answered: back to the usage question. Then a denial takes over the first
    // Drop, with its fix group; an absent terminal does not.
    await deliver(page, snapshot());
    await expect.poll(() => view(page)).toBe('usage');
    await page.getByRole('button', { name: 'Skip for now' }).click();
    await expect.poll(() => view(page)).toBe('firstDrop');
    const denied = entry('ghosttyAutomation', 'Ghostty', 'denied', 'macOS denied this permission. You can change it in System Settings.', null);
    const absent = entry('terminalAutomation', 'Terminal', 'targetUnavailable', 'Terminal is not running.', null);
    // The session this snapshot brings is listed on the first-Drop view: the view was chosen
    // with the absent terminal in hand.
    await deliver(page, snapshot({ permissions: [absent], sessions: [session('tmux', 'desk:%3', 'with Terminal absent')] }));
    await page.getByText('with Terminal absent').waitFor();
    expect(await view(page)).toBe('firstDrop');
    await deliver(page, snapshot({ permissions: [denied, absent] }));
    await expect.poll(() => view(page)).toBe('permissions');
    expect(await page.locator('article').count()).toBe(1);
    const deniedCard = page.getByRole('article', { name: 'Ghostty' });
    expect(await deniedCard.locator('dt').allTextContents()).toContain('Reason');
    expect(await deniedCard.innerText()).toContain('macOS denied this permission. You can change it in System Settings.');
    expect(await deniedCard.locator('.onboarding__path').evaluate((node) => getComputedStyle(node).wordBreak)).toBe('break-all');
    const fix = page.getByRole('group', { name: 'Fix the Ghostty permission' });
    await screenshot(page, 'onboarding', 'permissions-denied');
    await fix.getByRole('button', { name: 'Open System Settings for Ghostty' }).click();
    await fix.getByRole('button', { name: 'Check again' }).click();
    expect(await calls(page, 'open_permission_settings')).toEqual([{ requirement: 'ghosttyAutomation' }]);
    expect(await calls(page, 'recheck_permissions')).toEqual([undefined]);

    // Rejections of permission commands are only logged.
    for (const command of ['open_permission_settings', 'recheck_permissions', 'answer_permission_prompt']) await refuse(page, command);
    await fix.getByRole('button', { name: 'Open System Settings for Ghostty' }).click();
    await fix.getByRole('button', { name: 'Check again' }).click();
    await expect.poll(() => logged(opened, 'tarnwick/usePermissionActions: recheck_permissions was rejected')).toBe(true);
    expect(logged(opened, 'tarnwick/usePermissionActions: open_permission_settings was rejected')).toBe(true);
    await deliver(page, snapshot({ permissions: [denied, prompt] }));
    await page.getByRole('group', { name: 'Respond to the iTerm2 permission request' }).getByRole('button', { name: 'Not now' }).click();
    await expect.poll(() => logged(opened, 'tarnwick/usePermissionActions: answer_permission_prompt was rejected')).toBe(true);
    expect(await page.locator('article').count()).toBe(2);
    expect(opened.errors).toEqual([]);
  });

  it('logs rejected step commands and moves on anyway; bare Esc asks to close the window', async () => {
    const opened = await openOnboarding('&refuse=acknowledge_environment_report&refuse=answer_telemetry_consent&refuse=complete_onboarding');
    const { page } = opened;
    await showing(opened, report(AT_REPORT, []));
    await expect.poll(() => view(page)).toBe('report');
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect.poll(() => view(page)).toBe('usage');
    await page.keyboard.press('Shift+Escape');
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => (window as any).fixture.closes)).toBe(1);
    await page.getByRole('button', { name: 'Skip for now' }).click();
    await page.getByRole('button', { name: 'Done' }).click();
    await expect.poll(() => view(page)).toBe('permissions');
    for (const command of ['acknowledge_environment_report', 'answer_telemetry_consent', 'complete_onboarding']) {
      await expect.poll(() => logged(opened, `tarnwick/useEnvironmentReport: ${command} was rejected`)).toBe(true);
    }
  });
});
