import { describe, expect, it } from 'vitest';
import type { AppSnapshot, HealthEntry, PermissionEntry, SessionEntry, Transport } from '../../shared/snapshot';
import {
  agentLines,
  chooseView,
  floorAtRetry,
  floorFromAnswer,
  NO_STEPS,
  noSupportedTarget,
  pendingCount,
  reportRow,
  reportRows,
  shouldPoll,
  type EnvironmentReport,
  type LocalSteps,
  type OnboardingView,
  type RetryFloor,
  type TransportStanding,
} from './onboarding_model';

function snapshot(parts: {
  sessions?: Array<Partial<SessionEntry> & { transport: Transport }>;
  health?: Array<Partial<HealthEntry>>;
  permissions?: PermissionEntry[];
  consent?: 'undecided' | 'declined' | 'granted';
  off?: Transport[];
} = {}): AppSnapshot {
  const activation = (t: Transport) => (parts.off?.includes(t) ? 'forcedOff' : 'auto');
  return {
    revision: 1,
    sessions: (parts.sessions ?? []).map(({ transport, ...rest }, index) => ({
      key: { transport, id: `%${index}`, generation: 1 },
      agent: 'unknown',
      attachability: 'attachable',
      ...rest,
    })) as SessionEntry[],
    settings: {
      telemetryConsent: parts.consent ?? 'undecided',
      tmuxActivation: activation('tmux'),
      iterm2Activation: activation('iterm2'),
      appleTerminalActivation: activation('appleTerminal'),
      ghosttyActivation: activation('ghostty'),
      cmuxActivation: activation('cmux'),
    },
    health: (parts.health ?? []) as HealthEntry[],
    permissions: Object.fromEntries((parts.permissions ?? []).map((entry) => [entry.requirement, entry])),
  } as unknown as AppSnapshot;
}

function entry(state: string, reason: string | null, prompt: string | null): PermissionEntry {
  return {
    requirement: 'ghosttyAutomation',
    service: 'appleEvents',
    state,
    purpose: 'Read Ghostty’s tabs.',
    targetApp: 'Ghostty',
    denialResult: 'Ghostty is not listed.',
    reason,
    systemSettingsPath: 'Privacy & Security > Automation',
    prompt: prompt === null ? null : { id: prompt },
  };
}

function report(flags: Partial<EnvironmentReport> = {}, transports: TransportStanding[] = []): EnvironmentReport {
  return { reportPending: false, firstDropPending: false, consentPending: false, transports, ...flags };
}

const standing = (
  transport: Transport,
  state: TransportStanding['scan']['state'],
  extra: { cause?: string; permission?: TransportStanding['permission']; settledSeq?: number } = {},
): TransportStanding => ({
  transport,
  scan: extra.cause === undefined ? { state } : { state, cause: extra.cause },
  permission: extra.permission ?? 'notRequired',
  settledSeq: extra.settledSeq ?? 1,
});

describe('choosing the view', () => {
  const steps = (partial: Partial<LocalSteps>): LocalSteps => ({ ...NO_STEPS, ...partial });
  const atReport = report({ reportPending: true, consentPending: false, firstDropPending: false });
  const atConsent = report({ consentPending: true, firstDropPending: true });
  const atFirstDrop = report({ firstDropPending: true });
  const done = report();
  const prompt = snapshot({ permissions: [entry('awaitingConsent', null, 'prompt-1')] });
  const cases: Array<[string, EnvironmentReport | null, Partial<LocalSteps>, AppSnapshot | null, OnboardingView]> = [
    // Before the first report arrives there is nothing to walk through yet.
    ['no report yet', null, {}, snapshot(), 'permissions'],
    ['the report is due', atReport, {}, snapshot(), 'report'],
    // The report view is never replaced by the permission view.
    ['a prompt over the report', atReport, {}, prompt, 'report'],
    // "Continue" moves on at once although the report still says reportPending.
    ['continued, the report not yet caught up', atReport, { acknowledged: true }, snapshot(), 'usage'],
    ['continued, no snapshot yet', atReport, { acknowledged: true }, null, 'usage'],
    ['the usage question from the report', atConsent, {}, snapshot(), 'usage'],
    // A consent already given skips the question.
    ['consent already granted', atConsent, {}, snapshot({ consent: 'granted' }), 'firstDrop'],
    ['consent already declined', atConsent, {}, snapshot({ consent: 'declined' }), 'firstDrop'],
    ['a prompt replaces the usage question', atConsent, {}, prompt, 'permissions'],
    ['answered on this page', atConsent, { consentAnswered: true }, snapshot(), 'firstDrop'],
    ['answered, the report not yet caught up', atReport, { acknowledged: true, consentAnswered: true }, snapshot(), 'firstDrop'],
    ['the first Drop from the report', atFirstDrop, {}, snapshot(), 'firstDrop'],
    ['a prompt replaces the first Drop', atFirstDrop, {}, prompt, 'permissions'],
    ['done on this page', atFirstDrop, { completed: true }, snapshot(), 'permissions'],
    ['onboarding complete', done, {}, snapshot(), 'permissions'],
    // An absent terminal with a reason is nothing the user can act on.
    ['an absent terminal does not replace the first Drop', atFirstDrop, {}, snapshot({ permissions: [entry('targetUnavailable', 'Ghostty is not running.', null)] }), 'firstDrop'],
    ['a denial replaces the first Drop', atFirstDrop, {}, snapshot({ permissions: [entry('denied', 'macOS denied this permission.', null)] }), 'permissions'],
  ];
  it.each(cases)('%s', (_why, given, local, snap, expected) => {
    expect(chooseView(given, steps(local), snap)).toBe(expected);
  });
});

describe('report rows', () => {
  const health = (transport: Transport, message: string, userAction: string) => ({ transport, message, userAction });
  const cases: Array<[string, TransportStanding, AppSnapshot | null, RetryFloor, string, string | null, string, boolean]> = [
    // Turned off wins even over a scan still pending.
    ['turned off', standing('tmux', 'notYet'), snapshot({ off: ['tmux'] }), {}, 'Turned off in Settings', null, 'settled', false],
    ['not scanned yet', standing('tmux', 'notYet'), snapshot(), {}, 'Checking…', null, 'pending', false],
    ['under the retry floor', standing('tmux', 'complete', { settledSeq: 4 }), snapshot(), { tmux: 4 }, 'Checking…', null, 'pending', false],
    ['infinite floor right after Retry', standing('tmux', 'complete', { settledSeq: 9 }), snapshot(), { tmux: Infinity }, 'Checking…', null, 'pending', false],
    ['above the retry floor', standing('tmux', 'complete', { settledSeq: 5 }), snapshot(), { tmux: 4 }, 'No sessions found', 'Open tmux and start Claude Code or Codex in it.', 'settled', false],
    ['the floor of another transport', standing('tmux', 'complete', { settledSeq: 1 }), snapshot(), { iterm2: 4 }, 'No sessions found', 'Open tmux and start Claude Code or Codex in it.', 'settled', false],
    ['terminal not running', standing('iterm2', 'complete', { permission: 'targetNotRunning' }), snapshot(), {}, 'Not running', 'iTerm2 is not running (or not installed). Open it and this row updates.', 'settled', false],
    ['Ghostty missing', standing('ghostty', 'unavailable', { cause: 'ghosttyTargetMissing' }), snapshot(), {}, 'Not running', 'Ghostty is not running (or not installed). Open it and this row updates.', 'settled', false],
    ['tmux not installed', standing('tmux', 'unavailable', { cause: 'executableMissing' }), snapshot(), {}, 'Not installed', 'tmux was not found. Install tmux to use it with Tarnwick.', 'settled', false],
    ['needs permission', standing('appleTerminal', 'complete', { permission: 'needsPermission' }), snapshot(), {}, 'Needs permission', 'Set up in the next step.', 'settled', false],
    ['Ghostty automation refused', standing('ghostty', 'unavailable', { cause: 'ghosttyPermissionDenied' }), snapshot(), {}, 'Needs permission', 'Set up in the next step.', 'settled', false],
    ['Ghostty too old', standing('ghostty', 'unavailable', { cause: 'ghosttyUnsupportedApi' }), snapshot(), {}, 'Unsupported version', 'This Ghostty build does not expose the scripting API Tarnwick needs. Update Ghostty to use it with Tarnwick.', 'failed', false],
    // The health entry speaks for the terminal when there is one.
    ['scan failed, health entry', standing('iterm2', 'unavailable', { cause: 'adapterUnresponsive' }), snapshot({ health: [health('tmux', 'Other.', 'No.'), health('iterm2', ' iTerm2 did not answer.', 'Open it. ')] }), {}, 'Scan failed', 'iTerm2 did not answer. Open it.', 'failed', false],
    // A name the core took into its sentence shows its override as a mark.
    ['scan failed, health entry naming a socket', standing('tmux', 'unavailable', { cause: 'adapterUnresponsive' }), snapshot({ health: [health('tmux', 'tmux at /tmp/RTL-\u202Eoverride did not answer.', 'Check it.')] }), {}, 'Scan failed', 'tmux at /tmp/RTL-<U+202E>override did not answer. Check it.', 'failed', false],
    ['partly scanned, no cause', standing('cmux', 'degraded'), snapshot(), {}, 'Partly scanned', 'Some of its windows could not be scanned.', 'failed', false],
    // A cause counts only for an unavailable scan.
    ['partly scanned keeps no cause', standing('cmux', 'degraded', { cause: 'adapterUnresponsive' }), snapshot(), {}, 'Partly scanned', 'Some of its windows could not be scanned.', 'failed', false],
    ['osascript missing (not tmux)', standing('iterm2', 'unavailable', { cause: 'executableMissing' }), snapshot(), {}, 'Scan failed', 'macOS’s script runner (osascript) could not be found, so Tarnwick cannot ask this terminal for its tabs.', 'failed', false],
    ['no answer in time', standing('tmux', 'unavailable', { cause: 'adapterUnresponsive' }), snapshot(), {}, 'Scan failed', 'Tarnwick asked for a scan and got no answer in time.', 'failed', false],
    ['not observed', standing('tmux', 'unavailable', { cause: 'observationUnavailable' }), snapshot(), {}, 'Scan failed', 'The scan could not observe this terminal.', 'failed', false],
    ['Ghostty scan slow', standing('ghostty', 'unavailable', { cause: 'ghosttyObservationUnavailable' }), snapshot(), {}, 'Scan failed', 'Ghostty’s scan did not complete in time.', 'failed', false],
    ['scan failed without a cause', standing('tmux', 'unavailable'), snapshot(), {}, 'Scan failed', 'Some of its windows could not be scanned.', 'failed', false],
    ['one session', standing('tmux', 'complete'), snapshot({ sessions: [{ transport: 'tmux' }, { transport: 'iterm2' }] }), {}, 'Ready · 1 session', null, 'settled', true],
    ['three sessions', standing('tmux', 'complete'), snapshot({ sessions: [{ transport: 'tmux' }, { transport: 'tmux' }, { transport: 'tmux' }] }), {}, 'Ready · 3 sessions', null, 'settled', true],
    ['no sessions in Ghostty', standing('ghostty', 'complete'), snapshot({ sessions: [{ transport: 'tmux' }] }), {}, 'No sessions found', 'Open Ghostty and start Claude Code or Codex in it.', 'settled', false],
  ];
  it.each(cases)('%s', (_why, given, snap, floor, verdict, detail, group, ready) => {
    const row = reportRow(given, snap, floor);
    expect(row).toMatchObject({ transport: given.transport, verdict, detail, group, ready });
  });

  it('names Terminal.app and cmux as the transport table does', () => {
    const rows = reportRows(report({}, [standing('appleTerminal', 'complete'), standing('cmux', 'complete')]), snapshot(), {});
    expect(rows.map((row) => row.name)).toEqual(['Terminal.app', 'cmux']);
    expect(rows[0].detail).toBe('Open Terminal.app and start Claude Code or Codex in it.');
  });
});

describe('what the rows add up to', () => {
  const cases: Array<[string, EnvironmentReport | null, AppSnapshot, number, boolean]> = [
    // Without a report the page still waits for one.
    ['no report yet', null, snapshot(), 1, false],
    ['one row pending', report({}, [standing('tmux', 'notYet'), standing('cmux', 'complete')]), snapshot(), 1, false],
    ['all settled, none ready', report({}, [standing('tmux', 'complete'), standing('cmux', 'degraded')]), snapshot(), 0, true],
    ['all settled, one ready', report({}, [standing('tmux', 'complete')]), snapshot({ sessions: [{ transport: 'tmux' }] }), 0, false],
    ['turned off only', report({}, [standing('tmux', 'notYet')]), snapshot({ off: ['tmux'] }), 0, true],
    ['no rows at all', report({}, []), snapshot(), 0, true],
  ];
  it.each(cases)('%s', (_why, given, snap, pending, none) => {
    const rows = reportRows(given, snap, {});
    expect(pendingCount(given, rows)).toBe(pending);
    expect(noSupportedTarget(given, rows)).toBe(none);
  });

  it('polls only on the report view with a row pending', () => {
    const pendingRows = reportRows(report({}, [standing('tmux', 'notYet')]), snapshot(), {});
    const settledRows = reportRows(report({}, [standing('tmux', 'complete')]), snapshot(), {});
    expect(shouldPoll('report', snapshot(), pendingRows)).toBe(true);
    expect(shouldPoll('report', snapshot(), settledRows)).toBe(false);
    expect(shouldPoll('usage', snapshot(), pendingRows)).toBe(false);
  });
});

describe('agent lines', () => {
  const cases: Array<[string, Array<SessionEntry['agent']>, [string, string]]> = [
    ['nothing running', ['unknown', 'grok'], ['Not seen running', 'Not seen running']],
    ['one of each', ['claudeCode', 'codex', 'openCode'], ['Running in 1 session', 'Running in 1 session']],
    ['several Claude Code', ['claudeCode', 'claudeCode', 'claudeCode'], ['Running in 3 sessions', 'Not seen running']],
  ];
  it.each(cases)('%s', (_why, agents, [claude, codex]) => {
    const snap = snapshot({ sessions: agents.map((agent) => ({ transport: 'tmux' as const, agent })) });
    expect(agentLines(snap)).toEqual([
      { label: 'Claude Code', text: claude },
      { label: 'Codex', text: codex },
    ]);
  });
  it('reads nothing without a snapshot', () => {
    expect(agentLines(null).map((line) => line.text)).toEqual(['Not seen running', 'Not seen running']);
  });
});

describe('the retry floor', () => {
  it('holds every row at "Checking…" until a larger settledSeq arrives', () => {
    const before = report({}, [standing('tmux', 'complete', { settledSeq: 3 }), standing('cmux', 'complete', { settledSeq: 7 })]);
    const verdicts = (given: EnvironmentReport, floor: RetryFloor) => reportRows(given, snapshot(), floor).map((row) => row.verdict);

    const atOnce = floorAtRetry(before);
    expect(verdicts(before, atOnce)).toEqual(['Checking…', 'Checking…']);

    // The rescan answered with the sequences it starts from.
    const answered = floorFromAnswer(before);
    expect(answered).toEqual({ tmux: 3, cmux: 7 });
    expect(verdicts(before, answered)).toEqual(['Checking…', 'Checking…']);

    const tmuxDone = report({}, [standing('tmux', 'complete', { settledSeq: 4 }), standing('cmux', 'complete', { settledSeq: 7 })]);
    expect(verdicts(tmuxDone, answered)).toEqual(['No sessions found', 'Checking…']);

    // A rejected retry clears the floor: current verdicts again.
    expect(verdicts(before, {})).toEqual(['No sessions found', 'No sessions found']);
  });
  it('is empty without a report', () => {
    expect(floorAtRetry(null)).toEqual({});
    expect(floorFromAnswer(null)).toEqual({});
  });
});
