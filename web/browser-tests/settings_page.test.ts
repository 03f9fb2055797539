// The settings page in Chromium, on a bridge the test plays in place of the back end: the
// groups and rows, preference writes, open at login with approval, the shortcut table's
// reports and failures, remote hosts in every state, the default prompt template, the
// usage-sharing section loaded and diagnostics. Every fixed text of the page is found on
// it in some state; each state is kept as a screenshot in test-artifacts/settings/.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { FIXTURE_ORIGIN, screenshot, servePages, startChromium, type Browser } from './fixture';
import { GROUPS, PREFERENCE_ROWS } from '../src/pages/settings/settings_model';
import { SETTINGS_TEXTS as T } from '../src/pages/settings/texts';
import { DISCLOSURE_TEXTS } from '../src/shared/telemetry_disclosure';
import { PLAYED_TEXTS } from './settings_fixed_texts';

let browser: Browser;
// Every text the page showed in any state of this file: visible text and accessible labels.
const seen = new Set<string>();

beforeAll(async () => {
  browser = await startChromium();
  await servePages(browser.context, inject('fixturePages'));
});

afterAll(async () => {
  await browser?.close();
});

export const SETTINGS = {
  automaticUpdateChecks: true,
  appearance: 'dark',
  tmuxSocketPaths: [],
  tmuxExcludedSocketPaths: [],
  tmuxActivation: 'forcedOn',
  iterm2Activation: 'forcedOn',
  appleTerminalActivation: 'auto',
  ghosttyActivation: 'forcedOff',
  cmuxActivation: 'auto',
  detectOnlyActivation: 'auto',
  retentionDays: 7,
  sortRecentFirst: true,
  focusAfterAttach: true,
  autoSelectSoleTarget: false,
  attachAndSendEnabled: false,
  injectionPreview: false,
  firstUseNoticesShown: [],
  defaultPromptTemplate: null as string | null,
  historySavesPrompt: false,
  telemetryConsent: 'undecided',
  vimMode: false,
  remoteHosts: [] as unknown[],
  remoteStagingRetentionDays: 7,
  promptLibrary: { templates: [] as unknown[], slots: [] as unknown[], nextId: 1 },
  attachOnlySuccessNotice: false,
  diagnosticLog: 'standard',
};

function snapshot(revision: number, settings: Partial<typeof SETTINGS> = {}, extra: Record<string, unknown> = {}) {
  return {
    revision,
    sessions: [],
    aliases: [],
    lastSuccessfulTarget: null,
    sessionSlots: [],
    settings: { ...SETTINGS, ...settings },
    permissions: {},
    health: [],
    activeDrop: null,
    activeBrowse: null,
    lastScanAt: null,
    scanPeriodMs: null,
    toasts: [],
    remoteHostChecks: [],
    remoteHostScans: [],
    remoteHostHealth: [],
    ...extra,
  };
}

const row = (id: string, chord: string, scope: string, status: string, conflicts: unknown[] = [], reason: string | null = null) => ({
  id,
  chord,
  action: `Action of ${id}`,
  scope,
  status,
  reason,
  conflicts,
  executesDropWorkflow: false,
});

// A report no real run gives: a row with two conflicts, a global row macOS takes, and a
// global row registered while macOS also lists it.
const KNOWN_REPORT = {
  reserved: 'known',
  rows: [
    row('CaptureRegion', '⌥⌘4', 'global', 'active'),
    row('HudToggle', '⌥⌘P', 'global', 'notActive', [
      { chord: '⌥⌘P', name: 'Show Launchpad', source: 'assumedDefault', winner: 'macOs' },
    ]),
    row('MostRecentScreenshot', '⌃⌥⌘D', 'global', 'active', [
      { chord: '⌃⌥⌘D', name: 'Show Dictionary', source: 'observed', winner: 'undecided' },
    ]),
    row('TemplateApply2', '⌃2', 'hud', 'notActive', [
      { chord: '⌃2', name: 'Switch to Desktop 2', source: 'observed', winner: 'macOs' },
      { chord: '⌃2', name: 'Use the session in that slot', source: 'tarnwick', winner: 'earlierRow' },
    ]),
  ],
};

const DISCLOSURE = {
  notice: 'Tarnwick sends nothing: this build has no usage service.',
  collected: [{ id: 'captureStarted', label: 'Captures started', detail: 'How often a capture begins.', fields: [] }],
  neverCollected: [{ id: 'imagePath', label: 'Image paths', detail: 'Where your captures are saved.', fields: [] }],
};

const APP_ERROR = { category: 'routing', message: 'The core said no.', userAction: 'Try something else.' };

interface Opened {
  page: Page;
  errors: string[];
  console: string[];
}

// The page with the answers it gets from its first call on.
async function openSettings(answers: Record<string, unknown> = {}, held: string[] = []): Promise<Opened> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 760, height: 760 });
  const errors: string[] = [];
  const console: string[] = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => console.push(message.text()));
  const query = new URLSearchParams({ answers: JSON.stringify(answers) });
  for (const command of held) query.append('hold', command);
  await page.goto(`${FIXTURE_ORIGIN}/settings.html?${query}`);
  await page.waitForFunction(() => (window as any).fixture !== undefined);
  return { page, errors, console };
}

async function deliver(page: Page, value: unknown): Promise<void> {
  await page.evaluate((given) => (window as any).fixture.deliver(given), value);
}

const calls = (page: Page, command: string): Promise<any[]> =>
  page.evaluate((name) => (window as any).fixture.calls(name), command);

async function remember(page: Page, state: string): Promise<void> {
  const texts: string[] = await page.evaluate(() => {
    // The text as written, before style sheets change its case.
    const found: string[] = [document.title, document.body.textContent ?? ''];
    for (const element of Array.from(document.querySelectorAll('[aria-label]'))) found.push(element.getAttribute('aria-label')!);
    return found;
  });
  for (const text of texts) seen.add(text);
  await screenshot(page, 'settings', state);
}

const switchOf = (page: Page, id: string) => page.locator(`#settings-${id}`);

// Answers the held call `number` of `command` (0 for its first) once the page made it.
async function answerCall(page: Page, command: string, number: number, given: unknown): Promise<void> {
  await expect.poll(() => page.evaluate((name) => (window as any).fixture.waitingCalls(name), command)).toContain(number);
  await page.evaluate(([name, n, value]) => (window as any).fixture.answerCall(name, n, value), [command, number, given] as const);
}

// Waits until the page has handled what it was just answered and painted the outcome.
const painted = (page: Page) =>
  page.evaluate(() => new Promise((resolve) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(resolve)), 0)));

describe('the settings page on a played back end', () => {
  it('waits for the first snapshot, then shows the ten groups and every row', async () => {
    const { page, errors } = await openSettings({ get_open_at_login: 'notRegistered' }, [
      'get_shortcut_report',
      'get_telemetry_disclosure',
      'get_diagnostic_log_location',
    ]);
    expect(await page.title()).toBe(T.title);
    const waiting = page.getByText(T.noSnapshot, { exact: true });
    await waiting.waitFor();
    // Kept off the window's edges by the page's gutter.
    const box = (await waiting.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(16);
    expect(box.y).toBeGreaterThanOrEqual(16);
    await remember(page, 'before-snapshot');

    await deliver(page, snapshot(3, { telemetryConsent: 'declined' }));
    const headings = await page.locator('h2').allTextContents();
    expect(headings).toEqual(GROUPS.map((group) => group.label));
    for (const group of GROUPS) {
      const region = page.getByRole('group', { name: group.label, exact: true });
      for (const id of group.rows) expect(await region.locator(`#settings-${id}`).count()).toBe(1);
    }
    for (const preference of PREFERENCE_ROWS) {
      expect(await page.locator(`#settings-${preference.id}-label`).textContent()).toBe(preference.label);
      expect(await page.locator(`#settings-${preference.id}-description`).textContent()).toBe(preference.description);
      const control = page.locator(`#settings-${preference.id}`);
      expect(await control.getAttribute('aria-describedby')).toBe(`settings-${preference.id}-description`);
      if (preference.control.kind === 'switch') {
        expect(await control.getAttribute('role')).toBe('switch');
      } else {
        const offered = await control.locator('option').allTextContents();
        expect(offered).toEqual(preference.control.options.map((option) => option.label));
      }
    }
    // Controls show the snapshot: a stored "forcedOn" where no "On" is offered is "Auto".
    expect(await page.locator('#settings-scan-iterm2').inputValue()).toBe('auto');
    expect(await page.locator('#settings-scan-tmux').inputValue()).toBe('forcedOn');
    expect(await page.locator('#settings-scan-ghostty').inputValue()).toBe('forcedOff');
    expect(await switchOf(page, 'automatic-update-checks').getAttribute('aria-checked')).toBe('true');
    expect(await switchOf(page, 'automatic-update-checks').textContent()).toBe(T.on);
    expect(await switchOf(page, 'attach-and-send').textContent()).toBe(T.off);
    // Usage sharing is on only for "granted".
    expect(await switchOf(page, 'telemetry-consent').getAttribute('aria-checked')).toBe('false');
    await deliver(page, snapshot(4, { telemetryConsent: 'undecided' }));
    expect(await switchOf(page, 'telemetry-consent').getAttribute('aria-checked')).toBe('false');
    await deliver(page, snapshot(5, { telemetryConsent: 'granted' }));
    expect(await switchOf(page, 'telemetry-consent').getAttribute('aria-checked')).toBe('true');
    // The sections that are still loading say so.
    await page.getByText(T.shortcutsLoading, { exact: true }).waitFor();
    await page.getByText(DISCLOSURE_TEXTS.loading, { exact: true }).waitFor();
    await page.getByText(T.locationUnavailable, { exact: true }).waitFor();
    await page.getByText(T.noHosts, { exact: true }).waitFor();
    await page.getByText(T.noTemplates, { exact: true }).waitFor();
    await page.getByText(T.noProblems, { exact: true }).waitFor();
    await remember(page, 'groups');

    // Bare Escape closes the window; with a modifier it does not.
    await page.keyboard.press('Shift+Escape');
    await page.keyboard.press('Escape');
    expect(await page.evaluate(() => (window as any).fixture.closes)).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('writes each change on top of the last write until the snapshot catches up, and logs and shows refusals', async () => {
    const { page, console } = await openSettings({}, ['update_settings']);
    await deliver(page, snapshot(8));
    await switchOf(page, 'attach-and-send').click();
    await switchOf(page, 'vim-mode').click();
    // The controls still show the snapshot.
    expect(await switchOf(page, 'attach-and-send').getAttribute('aria-checked')).toBe('false');
    let sent = await calls(page, 'update_settings');
    expect(sent).toHaveLength(2);
    expect(sent[0].changedKeys).toEqual(['attachAndSendEnabled']);
    expect(sent[0].settings.attachAndSendEnabled).toBe(true);
    expect(sent[1].changedKeys).toEqual(['vimMode']);
    expect(sent[1].settings).toEqual({ ...SETTINGS, attachAndSendEnabled: true, vimMode: true });

    // "Off" on a select that showed a stored "forcedOn" as "Auto" writes "forcedOff".
    await page.locator('#settings-scan-iterm2').selectOption('forcedOff');
    sent = await calls(page, 'update_settings');
    expect(sent[2].changedKeys).toEqual(['iterm2Activation']);
    expect(sent[2].settings.iterm2Activation).toBe('forcedOff');
    expect(sent[2].settings.vimMode).toBe(true);
    expect(await page.locator('#settings-scan-iterm2').inputValue()).toBe('auto');

    // A newer snapshot is the base again; the consent switch writes "granted".
    await deliver(page, snapshot(9, { attachAndSendEnabled: true }));
    await switchOf(page, 'telemetry-consent').click();
    sent = await calls(page, 'update_settings');
    expect(sent[3].settings).toEqual({ ...SETTINGS, attachAndSendEnabled: true, telemetryConsent: 'granted' });
    expect(sent[3].changedKeys).toEqual(['telemetryConsent']);

    // Refusals: logged and shown with what the user can do (a change Tarnwick cannot keep
    // says so, and why), and the refused write is not the base of the next.
    await page.evaluate(() => {
      const fixture = (window as any).fixture;
      fixture.answers.update_settings = { reject: { category: 'storage', message: 'Disk full.', userAction: 'Free some space.' } };
    });
    await page.evaluate(() => (window as any).fixture.release('update_settings'));
    await expect
      .poll(() => console.filter((line) => line.startsWith('tarnwick/SettingsWindow: update_settings was refused')).length)
      .toBe(4);
    expect(console).toContain('tarnwick/SettingsWindow: update_settings was refused — Disk full. (Free some space.)');
    await expect.poll(() => page.locator('.settings-window > [role="alert"]').textContent()).toBe('Disk full. Free some space.');
    await screenshot(page, 'settings', 'refused-write');
    await switchOf(page, 'focus-after-attach').click();
    sent = await calls(page, 'update_settings');
    expect(sent[4].settings).toEqual({ ...SETTINGS, attachAndSendEnabled: true, focusAfterAttach: false });
    await page.evaluate(() => ((window as any).fixture.answers.update_settings = { reject: 'the bridge closed' }));
    await switchOf(page, 'history-saves-prompt').click();
    await expect.poll(() => console.some((line) => line.startsWith('tarnwick/SettingsWindow: update_settings failed'))).toBe(true);
    await page.close();
  });

  it('shows open at login waiting for approval, opens Login Items, and reports a failed change', async () => {
    const { page } = await openSettings({ get_open_at_login: 'notRegistered', set_open_at_login: 'requiresApproval' }, [
      'set_open_at_login',
    ]);
    await deliver(page, snapshot(2));
    const loginSwitch = switchOf(page, 'open-at-login');
    await expect.poll(() => loginSwitch.getAttribute('aria-checked')).toBe('false');
    await loginSwitch.click();
    // A read asked for while the change is in flight waits for it and cannot undo it.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    expect(await calls(page, 'get_open_at_login')).toHaveLength(1);
    await page.evaluate(() => {
      const fixture = (window as any).fixture;
      fixture.answers.get_open_at_login = 'requiresApproval';
      fixture.release('set_open_at_login');
    });
    await expect.poll(async () => (await calls(page, 'get_open_at_login')).length).toBe(2);
    await page.getByText(T.approvalLine, { exact: true }).waitFor();
    expect(await calls(page, 'set_open_at_login')).toEqual([{ enabled: true }]);
    expect(await loginSwitch.getAttribute('aria-checked')).toBe('true');
    await page.getByRole('button', { name: T.openLoginItems }).click();
    await expect.poll(async () => (await calls(page, 'open_login_items_settings')).length).toBe(1);
    await remember(page, 'open-at-login-approval');

    await page.evaluate(() => ((window as any).fixture.answers.set_open_at_login = { reject: 'lost' }));
    await loginSwitch.click();
    await page
      .getByText(
        'Tarnwick could not change its login item. Try again, or add Tarnwick under System Settings › General › Login Items.',
        { exact: true },
      )
      .waitFor();
    await remember(page, 'open-at-login-failed');
    await page.close();
  });

  // The changes and the first read wait; the test answers them in each case's order.
  // Whatever order the answers come in, only the latest change's answer counts, and a read
  // sent before a change started counts not at all.
  const FAILED_CHANGE = 'The core said no. Try something else.';
  it.each([
    {
      state: 'login-late-approval-ignored',
      why: 'an earlier change asking for approval after the latest change enabled it',
      flips: 2,
      answers: [['set_open_at_login', 1, 'enabled'], ['set_open_at_login', 0, 'requiresApproval']],
      on: 'true', approval: false, alert: '',
    },
    {
      state: 'login-late-failure-ignored',
      why: 'an earlier change failing after the latest change enabled it',
      flips: 2,
      answers: [['set_open_at_login', 1, 'enabled'], ['set_open_at_login', 0, { reject: APP_ERROR }]],
      on: 'true', approval: false, alert: '',
    },
    {
      state: 'login-early-failure-ignored',
      why: 'an earlier change failing while the latest change still waits',
      flips: 2,
      answers: [['set_open_at_login', 0, { reject: APP_ERROR }], ['set_open_at_login', 1, 'requiresApproval']],
      on: 'true', approval: true, alert: '',
    },
    {
      state: 'login-latest-failure',
      why: 'the latest change failing after an earlier change enabled it',
      flips: 2,
      answers: [['set_open_at_login', 0, 'enabled'], ['set_open_at_login', 1, { reject: APP_ERROR }]],
      on: 'false', approval: false, alert: FAILED_CHANGE,
    },
    {
      state: 'login-stale-read-ignored',
      why: 'the first read answering after a change answered',
      flips: 1,
      answers: [['set_open_at_login', 0, 'enabled'], ['get_open_at_login', 0, 'notRegistered']],
      on: 'true', approval: false, alert: '',
    },
  ] as const)('open at login applies the latest change only: $why', async ({ state, flips, answers, on, approval, alert }) => {
    const { page, errors } = await openSettings({}, ['get_open_at_login', 'set_open_at_login']);
    await deliver(page, snapshot(2));
    const loginSwitch = switchOf(page, 'open-at-login');
    for (let flip = 0; flip < flips; flip += 1) await loginSwitch.click();
    // The switch shows the status the system reported: until an answer, both flips ask to enable.
    expect(await calls(page, 'set_open_at_login')).toEqual(Array(flips).fill({ enabled: true }));
    for (const [command, number, given] of answers) {
      await answerCall(page, command, number, given);
      await painted(page);
    }
    expect(await loginSwitch.getAttribute('aria-checked')).toBe(on);
    expect(await page.getByText(T.approvalLine, { exact: true }).count()).toBe(approval ? 1 : 0);
    expect(await page.locator('.settings-section:has(#settings-open-at-login) [role="alert"]').textContent()).toBe(alert);
    expect(errors).toEqual([]);
    await remember(page, state);
    await page.close();
  });

  it('lists the shortcut report with its reasons, the Vim keys row and the unknown-settings notice', async () => {
    const { page } = await openSettings({ get_shortcut_report: KNOWN_REPORT });
    await deliver(page, snapshot(2, { vimMode: true }));
    const table = page.locator('table.settings-shortcuts');
    await table.waitFor();
    expect(await page.getByText(T.reservedUnknown).count()).toBe(0);
    expect(await table.locator('th').allTextContents()).toEqual([T.columnShortcut, T.columnAction, T.columnWhere, T.columnStatus]);
    // The column widths come from the style sheet: the page has no inline style.
    const shares = await table.evaluate((element) => {
      const whole = element.getBoundingClientRect().width;
      return Array.from(element.querySelectorAll('th')).map((th) => Math.round((100 * th.getBoundingClientRect().width) / whole));
    });
    expect(shares).toEqual([11, 27, 29, 33]);
    expect(await page.locator('body [style]').count()).toBe(0);
    const cells = (id: string) => table.locator(`tr[data-row-id="${id}"] td`).allInnerTexts();
    expect(await cells('CaptureRegion')).toEqual([
      '⌥⌘4',
      `Action of CaptureRegion\n${T.alwaysAvailable}`,
      'Global\nAnywhere on your Mac while Tarnwick is running.',
      'Active',
    ]);
    const hudToggle = await cells('HudToggle');
    expect(hudToggle[3]).toBe(
      'Not active\nmacOS uses ⌥⌘P for “Show Launchpad” (on by default) and handles it before Tarnwick. To use ⌥⌘P in Tarnwick, turn that shortcut off in System Settings > Keyboard > Keyboard Shortcuts, then restart Tarnwick.',
    );
    expect((await cells('MostRecentScreenshot'))[3]).toBe(
      'Active\nTarnwick registered ⌃⌥⌘D when it started, but macOS now also uses it for “Show Dictionary” and may handle it first. To keep ⌃⌥⌘D for Tarnwick, turn that shortcut off in System Settings > Keyboard > Keyboard Shortcuts.',
    );
    const template = await cells('TemplateApply2');
    expect(template[2]).toBe('HUD\nIn the HUD during a Drop, from the session list, the filter or the note. Does nothing while browsing.');
    expect(template[3].split('\n')).toEqual([
      'Not active',
      'macOS uses ⌃2 for “Switch to Desktop 2” and handles it before Tarnwick. To use ⌃2 in Tarnwick, turn that shortcut off in System Settings > Keyboard > Keyboard Shortcuts.',
      '⌃2 is also used for “Use the session in that slot”; the earlier row keeps it.',
    ]);
    expect(await cells('VimKeys')).toEqual([T.vimChord, `${T.vimAction}\n${T.vimOn}`, 'HUD\nIn the HUD session list and the History list.', 'Active']);
    await remember(page, 'shortcuts-known');
    await deliver(page, snapshot(3, { vimMode: false }));
    expect(await cells('VimKeys')).toEqual([T.vimChord, `${T.vimAction}\n${T.vimOff}`, 'HUD\nIn the HUD session list and the History list.', 'Off']);

    // Read again when the window gains focus.
    await page.evaluate(() => {
      const fixture = (window as any).fixture;
      fixture.answers.get_shortcut_report = {
        reserved: 'unknown',
        rows: [row('CaptureRegion', '⌥⌘4', 'global', 'active'), row('LastTarget', '⌘Enter', 'hud', 'unknown')],
      };
      function row(id: string, chord: string, scope: string, status: string) {
        return { id, chord, action: id, scope, status, reason: null, conflicts: [], executesDropWorkflow: true };
      }
      window.dispatchEvent(new Event('focus'));
    });
    await page.getByText(T.reservedUnknown, { exact: true }).waitFor();
    expect((await cells('LastTarget'))[3]).toBe('Unknown');
    await remember(page, 'shortcuts-unknown');
    await page.close();
  });

  it('says when the shortcut report cannot be loaded', async () => {
    const { page, console } = await openSettings({ get_shortcut_report: { reject: 'no report' } });
    await deliver(page, snapshot(2));
    await page.getByText(T.shortcutsFailed, { exact: true }).waitFor();
    expect(console).toContain('tarnwick/useShortcutReport: get_shortcut_report failed no report');
    await remember(page, 'shortcuts-failed');
    await page.close();
  });

  it('shows every remote host state as text, copies a command exactly, and checks the staging field', async () => {
    const command = `ssh -o 'BatchMode yes' 'box; echo <b>hi</b>' -- "$(touch /tmp/x)"`;
    const hosts = [
      { alias: 'prod', label: 'Production <i>eu</i>', addedAt: '2026-01-01T00:00:00.000+00:00' },
      { alias: 'build', label: null, addedAt: '2026-01-01T00:00:00.000+00:00' },
      { alias: 'lab', label: null, addedAt: '2026-01-01T00:00:00.000+00:00' },
    ];
    const { page, console } = await openSettings({ check_remote_host: { reject: APP_ERROR }, sweep_remote_host: { reject: 42 } });
    await deliver(
      page,
      snapshot(
        2,
        { remoteHosts: hosts, remoteStagingRetentionDays: 14 },
        {
          remoteHostChecks: [
            { alias: 'prod', state: { state: 'connected', hostname: 'prod.example', user: 'ana', port: '2222', multiplex: 'shared', note: 'Note <b>one</b>' } },
            { alias: 'build', state: { state: 'checking' } },
            { alias: 'lab', state: { state: 'failed', class: 'auth', message: 'The host refused the key.', userAction: 'Add the key to your agent.', command } },
          ],
          remoteHostHealth: [
            {
              alias: 'prod',
              lastScanAt: '2026-03-01T10:00:00.000+00:00',
              lastFailure: { class: 'x', sentence: 'The staging folder was <not> writable.' },
              usage: { dirs: 1, kib: 12 },
              lastCleanup: { result: 'removed', count: 3 },
              verify: 'sha256',
            },
            { alias: 'build', lastScanAt: null, lastFailure: null, usage: { dirs: 2, kib: 0 }, lastCleanup: { result: 'left' }, verify: 'sizeOnly' },
            { alias: 'lab', lastScanAt: null, lastFailure: null, usage: null, lastCleanup: { result: 'failed' }, verify: null },
          ],
        },
      ),
    );
    const host = (alias: string) => page.locator(`li.settings-host[data-alias="${alias}"]`);
    const prod = await host('prod').innerText();
    for (const text of [
      'Production <i>eu</i>',
      'prod',
      T.connected,
      'prod.example',
      'ana',
      '2222',
      'Note <b>one</b>',
      'The staging folder was <not> writable.',
      '1 Drop folder, 12 KiB',
      'Removed 3',
      T.sha256,
      T.sharingAvailable,
    ]) {
      expect(prod).toContain(text);
    }
    expect(await page.locator('b, i, not').count()).toBe(0);
    const build = await host('build').innerText();
    for (const text of [T.checking, T.notScanned, '2 Drop folders, 0 KiB', T.cleanupLeft, T.sizeOnly]) expect(build).toContain(text);
    expect(build).not.toContain(T.connectionSharing);
    expect(await page.getByRole('button', { name: 'Check connection to build' }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Check connection to Production <i>eu</i>' }).isDisabled()).toBe(false);
    const lab = await host('lab').innerText();
    for (const text of ['The host refused the key.', 'Add the key to your agent.', command, T.cleanupFailed]) expect(lab).toContain(text);
    await page.getByRole('button', { name: 'Copy the command for lab' }).click();
    expect(await page.evaluate(() => (window as any).fixture.copied)).toEqual([command]);
    await remember(page, 'remote-hosts');

    // Each button shows its failure in its host's own alert.
    await page.getByRole('button', { name: 'Check connection to lab' }).click();
    await host('lab').getByText('The core said no. Try something else.', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Clean up now for lab' }).click();
    await host('lab')
      .getByText('Tarnwick could not complete this request. Try again, or restart Tarnwick if it keeps happening.', { exact: true })
      .waitFor();
    expect(await host('lab').getByText('The core said no.').count()).toBe(0);
    expect(console.some((line) => line.startsWith('tarnwick/RemoteHostsSection: unexpected rejection of sweep_remote_host'))).toBe(true);
    expect(await host('prod').locator('[role="alert"]').textContent()).toBe('');
    await page.getByRole('button', { name: 'Remove Production <i>eu</i>' }).click();
    expect(await calls(page, 'remove_remote_host')).toEqual([{ alias: 'prod' }]);
    await remember(page, 'remote-host-failures');

    // The staging field: the user's exact text decides.
    const days = page.getByLabel(T.stagingRetention);
    const save = page.getByRole('button', { name: T.saveStagingLabel });
    expect(await days.inputValue()).toBe('14');
    for (const text of ['0', '366', '7.5', '7 days', '']) {
      await days.fill(text);
      await save.click();
      await page.getByText(T.stagingInvalid, { exact: true }).waitFor();
      expect(await days.getAttribute('aria-invalid')).toBe('true');
    }
    await remember(page, 'staging-invalid');
    expect(await calls(page, 'update_settings')).toEqual([]);
    await days.fill(' 14 ');
    await save.click();
    expect(await days.getAttribute('aria-invalid')).toBe('false');
    expect(await calls(page, 'update_settings')).toEqual([]);
    await days.fill(' 30 ');
    await save.click();
    const sent = await calls(page, 'update_settings');
    expect(sent).toHaveLength(1);
    expect(sent[0].changedKeys).toEqual(['remoteStagingRetentionDays']);
    expect(sent[0].settings.remoteStagingRetentionDays).toBe(30);
    // The field follows the snapshot's value whenever it changes.
    await days.fill('99');
    const unshared = { alias: 'prod', state: { state: 'connected', hostname: 'prod.example', user: 'ana', port: '22', multiplex: 'unavailable', note: null } };
    await deliver(page, snapshot(3, { remoteHosts: hosts, remoteStagingRetentionDays: 30 }, { remoteHostChecks: [unshared] }));
    await expect.poll(() => days.inputValue()).toBe('30');
    expect(await host('prod').innerText()).toContain(`${T.connectionSharing}\n${T.sharingUnavailable}`);
    await remember(page, 'remote-host-unshared');
    await page.close();
  });

  it('draws the names of hosts and templates as they are written, isolated from their neighbours', async () => {
    const { page } = await openSettings();
    const hosts = [{ alias: 'box\u2066-1', label: 'RTL-\u202Eoverride', addedAt: '2026-01-01T00:00:00.000+00:00' }];
    const library = { templates: [{ id: 1, name: 'Bug \u202Ereport', body: '{image_path}' }], slots: [], nextId: 2 };
    await deliver(page, snapshot(2, { remoteHosts: hosts, promptLibrary: library }));
    const host = page.locator('li.settings-host');
    await host.waitFor();
    expect(await host.locator('.settings-host-name bdi').allTextContents()).toEqual(['RTL-<U+202E>override', 'box<U+2066>-1']);
    await page.getByRole('button', { name: 'Remove RTL-<U+202E>override' }).waitFor();
    const template = page.locator('.settings-template-name bdi');
    expect(await template.textContent()).toBe('Bug <U+202E>report');
    await page.getByRole('button', { name: 'Delete Bug <U+202E>report' }).click();
    expect(await page.locator('.settings-question bdi').textContent()).toBe('Bug <U+202E>report');
    expect(await page.locator('.settings-question p').textContent()).toBe('Delete “Bug <U+202E>report”?');
    await remember(page, 'outside-names');

    // The core's and the commands' sentences that take such a name in show its controls too.
    const backup = '/home/\u202Eana/.local/share/tarnwick/settings.json.bak';
    const problem = {
      id: 3,
      kind: 'storageFileCorrupt',
      message: 'Tarnwick could not read settings.json, so it started with default settings.',
      userAction: `Your previous file was saved to ${backup}. Reveal in Finder shows it.`,
      fileName: 'settings.json',
      backupPath: backup,
      transport: null,
      lastSuccessAt: null,
    };
    const failed = {
      alias: 'box\u2066-1',
      state: { state: 'failed', class: 'auth', message: 'The host RTL-\u202Eoverride refused the key.', userAction: 'Add the key to your agent.', command: 'ssh box-1' },
    };
    await deliver(page, snapshot(3, { remoteHosts: hosts, promptLibrary: library }, { health: [problem], remoteHostChecks: [failed] }));
    await page.getByText('The host RTL-<U+202E>override refused the key.', { exact: true }).waitFor();
    expect(await page.locator('.settings-problems li').textContent()).toBe(
      'Tarnwick could not read settings.json, so it started with default settings. ' +
        'Your previous file was saved to /home/<U+202E>ana/.local/share/tarnwick/settings.json.bak. Reveal in Finder shows it.',
    );
    await remember(page, 'outside-names-in-sentences');
    await page.close();
  });

  it('adds a host with a null label and keeps the fields when the add is refused', async () => {
    const { page } = await openSettings({ add_remote_host: { reject: APP_ERROR } });
    await deliver(page, snapshot(2));
    const alias = page.getByLabel(T.hostAlias);
    expect(await alias.getAttribute('autocomplete')).toBe('off');
    expect(await alias.getAttribute('spellcheck')).toBe('false');
    await alias.fill('bad alias');
    await page.getByRole('button', { name: T.add, exact: true }).click();
    await page.getByText('The core said no. Try something else.', { exact: true }).waitFor();
    expect(await alias.inputValue()).toBe('bad alias');
    await page.evaluate(() => ((window as any).fixture.answers.add_remote_host = null));
    await alias.fill('box');
    await page.getByLabel(T.hostLabel).fill('Box');
    await page.getByRole('button', { name: T.add, exact: true }).click();
    await expect.poll(() => alias.inputValue()).toBe('');
    expect(await page.getByLabel(T.hostLabel).inputValue()).toBe('');
    expect(await page.getByText('The core said no.').count()).toBe(0);
    expect(await calls(page, 'add_remote_host')).toEqual([
      { alias: 'bad alias', label: null },
      { alias: 'box', label: 'Box' },
    ]);
    await page.close();
  });

  it('checks the default template as it is typed and saves only a usable, different text', async () => {
    const { page } = await openSettings();
    // Each text gets its own answer: an issue for text without the image path.
    await page.evaluate(() => {
      const fixture = (window as any).fixture;
      const variables = ['image_path', 'alias', 'agent', 'cwd', 'branch', 'timestamp', 'repositoryRoot', 'user_note'];
      const original = fixture.answers;
      fixture.answers = new Proxy(original, {
        get(target, name) {
          if (name !== 'check_prompt_template') return target[name as string];
          const last = fixture.calls('check_prompt_template').at(-1);
          const source = last?.source ?? null;
          if (source === null || source.trim() === '') {
            return { issue: null, builtIn: true, variables, withoutNote: 'Built-in without', withNote: 'Built-in with' };
          }
          if (!source.includes('{image_path}')) {
            return { issue: { message: 'Add {image_path} to the template.', at: 0 }, builtIn: false, variables, withoutNote: '', withNote: '' };
          }
          return { issue: null, builtIn: false, variables, withoutNote: `rendered: ${source}`, withNote: `noted: ${source}` };
        },
      });
    });
    await deliver(page, snapshot(2));
    const field = page.getByLabel(T.defaultTemplate);
    const save = page.locator('#settings-prompt-heading ~ .settings-buttons button', { hasText: T.save });
    const builtIn = page.getByRole('button', { name: T.useBuiltIn });
    await page.getByText(T.builtInDescription, { exact: true }).waitFor();
    await page.getByText('Built-in without', { exact: true }).waitFor();
    expect(await save.isDisabled()).toBe(true);
    expect(await builtIn.isDisabled()).toBe(true);
    expect(await page.locator('.settings-variables').first().textContent()).toBe(
      'Variables: image_path alias agent cwd branch timestamp repositoryRoot user_note',
    );
    await field.fill('Look at this');
    await page.getByText('Add {image_path} to the template.', { exact: true }).waitFor();
    expect(await field.getAttribute('aria-invalid')).toBe('true');
    expect(await save.isDisabled()).toBe(true);
    await remember(page, 'template-issue');
    await field.fill('Look at {image_path}');
    await page.getByText('rendered: Look at {image_path}', { exact: true }).waitFor();
    await page.getByText(T.withoutNote, { exact: true }).first().waitFor();
    expect(await save.isDisabled()).toBe(false);
    await save.click();
    const sent = await calls(page, 'update_settings');
    expect(sent.at(-1)).toEqual({ settings: { ...SETTINGS, defaultPromptTemplate: 'Look at {image_path}' }, changedKeys: ['defaultPromptTemplate'] });
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('TEXTAREA');
    await deliver(page, snapshot(3, { defaultPromptTemplate: 'Look at {image_path}' }));
    await page.getByText(T.savedDescription, { exact: true }).waitFor();
    // The same text again: nothing to save.
    expect(await save.isDisabled()).toBe(true);
    expect(await builtIn.isDisabled()).toBe(false);
    await remember(page, 'template-saved');
    // Changed elsewhere: the field takes the new value.
    await deliver(page, snapshot(4, { defaultPromptTemplate: 'Other {image_path}' }));
    await expect.poll(() => field.inputValue()).toBe('Other {image_path}');
    await builtIn.click();
    expect(await field.inputValue()).toBe('');
    expect((await calls(page, 'update_settings')).at(-1).settings.defaultPromptTemplate).toBeNull();
    await page.close();
  });

  // Each text's check waits; the test answers them in each case's order. Only the answer
  // for the text the field holds counts: a late answer for an older text changes nothing.
  const VARIABLES = ['image_path', 'user_note'];
  const BUILT_IN = { issue: null, builtIn: true, variables: VARIABLES, withoutNote: 'Built-in without', withNote: 'Built-in with' };
  const checked = (text: string) => ({ issue: null, builtIn: false, variables: VARIABLES, withoutNote: `rendered: ${text}`, withNote: `noted: ${text}` });
  const MISSING_PATH = { issue: { message: 'Add {image_path} to the template.', at: 0 }, builtIn: false, variables: VARIABLES, withoutNote: '', withNote: '' };
  it.each([
    {
      state: 'check-stale-clean-ignored',
      why: 'an older text’s clean answer arriving after the current text’s issue',
      typed: ['Look at {image_path}', 'Look at this'],
      order: [2, 1, 0],
      issue: true, previews: null, canSave: false,
    },
    {
      state: 'check-stale-issue-ignored',
      why: 'an older text’s issue arriving after the current text’s clean answer',
      typed: ['Look at this', 'Look at {image_path}'],
      order: [2, 1, 0],
      issue: false, previews: 'Look at {image_path}', canSave: true,
    },
    {
      state: 'check-stale-clean-waiting',
      why: 'an older text’s clean answer arriving while the current text’s check still waits',
      typed: ['Look at {image_path}', 'Look at this'],
      order: [1, 0],
      issue: false, previews: null, canSave: false,
    },
  ])('the default template uses only the current text’s check: $why', async ({ state, typed, order, issue, previews, canSave }) => {
    const { page, errors } = await openSettings({}, ['check_prompt_template']);
    await deliver(page, snapshot(2));
    const field = page.getByLabel(T.defaultTemplate);
    const save = page.locator('#settings-prompt-heading ~ .settings-buttons button', { hasText: T.save });
    for (const text of typed) await field.fill(text);
    // One check per text: the empty field's, then each typed text's.
    expect((await calls(page, 'check_prompt_template')).map((call) => call.source)).toEqual([null, ...typed]);
    const answerOf = (number: number) =>
      number === 0 ? BUILT_IN : typed[number - 1].includes('{image_path}') ? checked(typed[number - 1]) : MISSING_PATH;
    for (const number of order) {
      await answerCall(page, 'check_prompt_template', number, answerOf(number));
      await painted(page);
    }
    expect(await page.getByText(MISSING_PATH.issue.message, { exact: true }).count()).toBe(issue ? 1 : 0);
    expect(await field.getAttribute('aria-invalid')).toBe(String(issue));
    expect(await page.locator('.settings-previews').count()).toBe(previews === null ? 0 : 1);
    if (previews !== null) await page.getByText(`rendered: ${previews}`, { exact: true }).waitFor();
    expect(await page.getByText('Built-in without', { exact: true }).count()).toBe(0);
    expect(await save.isDisabled()).toBe(!canSave);
    expect(errors).toEqual([]);
    await remember(page, state);
    await page.close();
  });

  it('shows the loaded usage-sharing section with level-3 headings, and the diagnostics', async () => {
    const { page } = await openSettings({
      get_telemetry_disclosure: DISCLOSURE,
      get_diagnostic_log_location: '~/.cache/tarnwick/logs',
      reveal_diagnostic_logs: { reject: 'no file manager' },
    });
    await deliver(
      page,
      snapshot(2, {}, { health: [{ id: 1, kind: 'x', message: 'tmux could not be read.', userAction: 'Check tmux.', fileName: null, backupPath: null, transport: null, lastSuccessAt: null }] }),
    );
    await page.getByText(DISCLOSURE.notice, { exact: true }).waitFor();
    expect(await page.locator('h3#telemetry-disclosure-collected').textContent()).toBe(DISCLOSURE_TEXTS.collected);
    expect(await page.locator('h3#telemetry-disclosure-never').textContent()).toBe(DISCLOSURE_TEXTS.neverCollected);
    await page.getByText('Captures started', { exact: true }).waitFor();
    await page.getByText('Image paths', { exact: true }).waitFor();
    await page.getByText('~/.cache/tarnwick/logs', { exact: true }).waitFor();
    await page.getByText('tmux could not be read. Check tmux.', { exact: true }).waitFor();
    await page.getByText(T.logLimits, { exact: true }).waitFor();
    await page.getByRole('button', { name: T.showInFinder }).click();
    await page
      .getByText('Tarnwick could not show its diagnostic logs. Try again. The folder shown above is where the logs are kept.', { exact: true })
      .waitFor();
    expect(await calls(page, 'get_diagnostic_log_location')).toHaveLength(1);
    await remember(page, 'usage-and-diagnostics');
    await page.close();
  });

  it('reports a failed template save that the form has moved past', async () => {
    const library = { templates: [{ id: 4, name: 'Review', body: 'Review {image_path}' }], slots: [], nextId: 5 };
    const { page } = await openSettings({ edit_prompt_library: { reject: 'gone' } }, ['edit_prompt_library']);
    await deliver(page, snapshot(2, { promptLibrary: library }));
    await page.getByRole('button', { name: 'Edit Review' }).click();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('id')?.endsWith('-name'))).toBe(true);
    await page.getByRole('button', { name: T.save, exact: true }).last().click();
    await page.getByLabel(T.templateName).fill('Review again');
    await page.evaluate(() => (window as any).fixture.release('edit_prompt_library'));
    await page
      .getByText('‘Review’ was not saved. Tarnwick could not complete this request. Try again, or restart Tarnwick if it keeps happening.', {
        exact: true,
      })
      .waitFor();
    await remember(page, 'template-not-saved');
    await page.close();
  });

  it('drops a retention plan that Delete All overtook, and reports a failed deletion in its own alert line', async () => {
    const preview = { records: 0, images: 0, bytes: 0, oldestCreatedAt: null, newestCreatedAt: null, root: '', sharedKept: 0, protectedKept: 0 };
    const unreachable = {
      recordsDeleted: 0,
      imagesDeleted: 0,
      imagesFailed: 0,
      imagesSkipped: 0,
      historySaved: true,
      indexSaveFailed: false,
      storeReachable: false,
    };
    const { page } = await openSettings({ plan_history_deletion: preview, delete_history: unreachable }, ['plan_history_deletion']);
    await deliver(page, snapshot(2));
    const lines = (group: string) =>
      page.getByRole('group', { name: group, exact: true }).evaluate((element) => ({
        status: element.querySelector('[role="status"]')?.textContent ?? '',
        alert: element.querySelector('.settings-status + [role="alert"]')?.textContent ?? '',
      }));
    // Both plans wait; the retention plan, answered first, is older than Delete All's.
    await page.locator('#settings-retention').selectOption('3');
    await page.getByRole('button', { name: T.deleteAll }).click();
    await expect.poll(async () => (await calls(page, 'plan_history_deletion')).length).toBe(2);
    await page.evaluate(() => (window as any).fixture.release('plan_history_deletion'));
    const dialog = page.getByRole('dialog', { name: 'Delete everything?' });
    await dialog.waitFor();
    // The retention plan had no images: had it counted, it would have deleted at once.
    expect(await calls(page, 'delete_history')).toEqual([]);
    await remember(page, 'deletion-overtaken');
    await dialog.getByRole('button', { name: 'Delete everything' }).click();
    await expect
      .poll(() => lines('History'))
      .toEqual({ status: '', alert: 'Deleted 0 Drops. Tarnwick could not reach its screenshot storage, so no images were deleted.' });
    expect(await calls(page, 'delete_history')).toEqual([{ request: { kind: 'all' } }]);
    expect(await lines('Capture')).toEqual({ status: '', alert: '' });

    // Lowering retention with nothing old enough deletes at once; its report stays in its section.
    await page.locator('#settings-retention').selectOption('3');
    await expect
      .poll(() => lines('Capture'))
      .toEqual({ status: '', alert: 'Screenshots are kept for 3 days. Tarnwick could not reach its screenshot storage, so no images were deleted.' });
    expect((await calls(page, 'delete_history')).at(-1)).toEqual({ request: { kind: 'retention', days: 3, from: 7 } });
    expect(await lines('History')).toEqual({ status: '', alert: '' });
    await remember(page, 'retention-unreachable');
    await page.close();
  });

  it('showed every fixed text of the page in some state', () => {
    const all = [...seen].join('\n');
    const fixed: string[] = [];
    for (const value of Object.values(T)) if (typeof value === 'string') fixed.push(value.trim());
    for (const preference of PREFERENCE_ROWS) fixed.push(preference.label, preference.description);
    // Texts that only the built program's states show (the library and the deletion
    // flow) are checked by its own test.
    const elsewhere = new Set([
      T.deleteTemplate,
      T.keep,
      T.newTemplate,
      T.cancel,
      T.shortcut,
      T.assign,
      T.replace,
      T.clear,
      T.edit,
      T.moveUp,
      T.moveDown,
      T.delete,
      T.templateText,
      T.remove,
    ]);
    const missing = fixed.filter((text) => !elsewhere.has(text) && !all.includes(text));
    expect(missing).toEqual([]);
  });

  it('showed each fixed text as its users read it', () => {
    const all = [...seen].join('\n');
    expect(PLAYED_TEXTS.filter((text) => !all.includes(text))).toEqual([]);
  });
});
