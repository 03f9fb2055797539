// The onboarding page's rules, pure: where onboarding stands from the last report and the
// user's own steps on this page, which view shows, the report's rows and what they add
// up to, the agent lines, and the retry floor that keeps rows "Checking…" after Retry.
import { shownSentence } from '../../shared/outside_name';
import type { AppSnapshot, PermissionEntry, Transport, TransportActivation } from '../../shared/snapshot';
import { TRANSPORT_LABELS } from '../../shared/session_display';
import { CAUSE_SENTENCES, ONBOARDING_TEXTS } from './texts';

export type ScanState = 'notYet' | 'complete' | 'degraded' | 'unavailable';
export type LanePermission = 'notRequired' | 'granted' | 'needsPermission' | 'targetNotRunning';

export interface TransportStanding {
  transport: Transport;
  scan: { state: ScanState; cause?: string };
  permission: LanePermission;
  settledSeq: number;
}

export interface EnvironmentReport {
  reportPending: boolean;
  firstDropPending: boolean;
  consentPending: boolean;
  transports: TransportStanding[];
}

// What the user did on this page; the page moves on by these at once.
export interface LocalSteps {
  acknowledged: boolean;
  consentAnswered: boolean;
  completed: boolean;
}

export const NO_STEPS: LocalSteps = { acknowledged: false, consentAnswered: false, completed: false };

// Per transport, the settledSeq a report must pass before its row shows a verdict again.
export type RetryFloor = Partial<Record<Transport, number>>;

export interface Progress {
  pending: boolean; // the report view is due
  reported: boolean;
  consentPending: boolean;
  firstDropPending: boolean;
}

export function progress(report: EnvironmentReport | null, steps: LocalSteps): Progress {
  const reported = report !== null && !report.reportPending;
  const consentPending =
    (reported ? report.consentPending : steps.acknowledged) && !steps.consentAnswered && !steps.completed;
  const firstDropPending =
    ((reported ? report.firstDropPending : steps.acknowledged) || steps.consentAnswered) && !steps.completed;
  return {
    pending: report !== null && report.reportPending && !steps.acknowledged,
    reported,
    consentPending,
    firstDropPending,
  };
}

// An open prompt always waits for the user; otherwise a reason does, unless the terminal
// is simply not running.
export function needsAttention(entry: PermissionEntry): boolean {
  if (entry.prompt !== null && entry.prompt !== undefined) return true;
  return entry.state !== 'targetUnavailable' && entry.reason !== null && entry.reason !== undefined;
}

export function entriesNeedingAttention(snapshot: AppSnapshot | null): PermissionEntry[] {
  if (snapshot === null) return [];
  return Object.values(snapshot.permissions ?? {}).filter(
    (entry): entry is PermissionEntry => entry !== undefined && needsAttention(entry),
  );
}

export type OnboardingView = 'report' | 'usage' | 'firstDrop' | 'permissions';

export function chooseView(report: EnvironmentReport | null, steps: LocalSteps, snapshot: AppSnapshot | null): OnboardingView {
  const state = progress(report, steps);
  if (state.pending) return 'report';
  const attention = entriesNeedingAttention(snapshot).length > 0;
  const undecided = snapshot === null || snapshot.settings.telemetryConsent === 'undecided';
  if (state.consentPending && undecided && !attention) return 'usage';
  if ((state.firstDropPending || state.consentPending) && !attention) return 'firstDrop';
  return 'permissions';
}

export type RowGroup = 'settled' | 'pending' | 'failed';

export interface ReportRow {
  transport: Transport;
  name: string;
  verdict: string;
  detail: string | null;
  group: RowGroup;
  ready: boolean;
}

const ACTIVATION_KEYS: Partial<Record<Transport, keyof AppSnapshot['settings']>> = {
  tmux: 'tmuxActivation',
  iterm2: 'iterm2Activation',
  appleTerminal: 'appleTerminalActivation',
  ghostty: 'ghosttyActivation',
  cmux: 'cmuxActivation',
};

function activation(snapshot: AppSnapshot | null, transport: Transport): TransportActivation | null {
  const key = ACTIVATION_KEYS[transport];
  if (snapshot === null || key === undefined) return null;
  return snapshot.settings[key] as TransportActivation;
}

function healthDetail(snapshot: AppSnapshot | null, transport: Transport): string | null {
  const entry = snapshot?.health.find((health) => health.transport === transport);
  return entry === undefined ? null : shownSentence(`${entry.message} ${entry.userAction}`.trim());
}

function row(standing: TransportStanding, verdict: string, detail: string | null, group: RowGroup, ready = false): ReportRow {
  const name = TRANSPORT_LABELS[standing.transport] ?? standing.transport;
  return { transport: standing.transport, name, verdict, detail, group, ready };
}

export function reportRow(standing: TransportStanding, snapshot: AppSnapshot | null, floor: RetryFloor): ReportRow {
  const { verdicts, details, checking } = ONBOARDING_TEXTS;
  const t = standing.transport;
  const name = TRANSPORT_LABELS[t] ?? t;
  const cause = standing.scan.state === 'unavailable' ? (standing.scan.cause ?? null) : null;
  const floorFor = floor[t];
  if (activation(snapshot, t) === 'forcedOff') return row(standing, verdicts.turnedOff, null, 'settled');
  if (standing.scan.state === 'notYet' || (floorFor !== undefined && !(standing.settledSeq > floorFor))) {
    return row(standing, checking, null, 'pending');
  }
  if (standing.permission === 'targetNotRunning' || cause === 'ghosttyTargetMissing') {
    return row(standing, verdicts.notRunning, details.notRunning(name), 'settled');
  }
  if (t === 'tmux' && cause === 'executableMissing') {
    return row(standing, verdicts.notInstalled, details.tmuxMissing, 'settled');
  }
  if (standing.permission === 'needsPermission' || cause === 'ghosttyPermissionDenied') {
    return row(standing, verdicts.needsPermission, details.nextStep, 'settled');
  }
  if (cause === 'ghosttyUnsupportedApi') return row(standing, verdicts.unsupported, details.unsupported, 'failed');
  if (standing.scan.state === 'unavailable' || standing.scan.state === 'degraded') {
    const verdict = standing.scan.state === 'unavailable' ? verdicts.scanFailed : verdicts.partlyScanned;
    const fallback = cause === null ? details.someWindows : (CAUSE_SENTENCES[cause] ?? details.someWindows);
    return row(standing, verdict, healthDetail(snapshot, t) ?? fallback, 'failed');
  }
  const sessions = snapshot?.sessions.filter((session) => session.key.transport === t).length ?? 0;
  if (sessions > 0) return row(standing, verdicts.ready(sessions), null, 'settled', true);
  return row(standing, verdicts.noSessions, details.noSessions(name), 'settled');
}

export function reportRows(report: EnvironmentReport | null, snapshot: AppSnapshot | null, floor: RetryFloor): ReportRow[] {
  return report === null ? [] : report.transports.map((standing) => reportRow(standing, snapshot, floor));
}

export function pendingCount(report: EnvironmentReport | null, rows: ReportRow[]): number {
  return report === null ? 1 : rows.filter((r) => r.group === 'pending').length;
}

export function noSupportedTarget(report: EnvironmentReport | null, rows: ReportRow[]): boolean {
  return pendingCount(report, rows) === 0 && !rows.some((r) => r.ready);
}

export interface AgentLine {
  label: string;
  text: string;
}

export function agentLines(snapshot: AppSnapshot | null): AgentLine[] {
  const { agents } = ONBOARDING_TEXTS;
  const line = (label: string, agent: string): AgentLine => {
    const count = snapshot?.sessions.filter((session) => session.agent === agent).length ?? 0;
    return { label, text: count === 0 ? agents.none : agents.running(count) };
  };
  return [line(agents.claudeCode, 'claudeCode'), line(agents.codex, 'codex')];
}

// Retry: every row "Checking…" at once, until the rescan's answer names the floors.
export function floorAtRetry(report: EnvironmentReport | null): RetryFloor {
  const floor: RetryFloor = {};
  for (const standing of report?.transports ?? []) floor[standing.transport] = Number.POSITIVE_INFINITY;
  return floor;
}

// The rescan answered: each row waits for a settledSeq above the one answered now.
export function floorFromAnswer(answer: EnvironmentReport | null): RetryFloor {
  const floor: RetryFloor = {};
  for (const standing of answer?.transports ?? []) floor[standing.transport] = standing.settledSeq;
  return floor;
}

// Whether the report view should fetch again in a second.
export function shouldPoll(view: OnboardingView, snapshot: AppSnapshot | null, rows: ReportRow[]): boolean {
  return view === 'report' && snapshot !== null && rows.some((r) => r.group === 'pending');
}
