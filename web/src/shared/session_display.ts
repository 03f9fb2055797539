// The words, labels and row models the pages make of session entries, candidates and
// scan times. All pure. Titles, folders, commands and host labels come from terminal
// programs and remote hosts: pages render what these return as text, never as markup.
import type {
  AgentKind,
  AgentStatus,
  AppError,
  AppSnapshot,
  DropBlockedReason,
  DropCandidate,
  RemoteHostDisplay,
  SessionEntry,
  SessionKey,
  SessionSlot,
  Transport,
} from './snapshot';

const APP_ERROR_CATEGORIES = new Set(['capture', 'discovery', 'routing', 'injection', 'storage']);

export function isAppError(value: unknown): value is AppError {
  if (value === null || typeof value !== 'object') return false;
  const error = value as Record<string, unknown>;
  return (
    typeof error.category === 'string' &&
    APP_ERROR_CATEGORIES.has(error.category) &&
    typeof error.message === 'string' &&
    typeof error.userAction === 'string'
  );
}

const AGENT_LABELS: Record<AgentKind, string> = {
  claudeCode: 'Claude Code',
  codex: 'Codex',
  grok: 'Grok',
  openCode: 'OpenCode',
  unknown: 'Unknown',
};

const STATUS_LABELS: Record<AgentStatus, string> = {
  ready: 'Ready',
  busy: 'Busy',
  waiting: 'Waiting',
  unknown: 'Unknown',
  offline: 'Offline',
};

export const agentLabel = (agent: AgentKind): string => AGENT_LABELS[agent] ?? 'Unknown';
export const statusLabel = (status: AgentStatus): string => STATUS_LABELS[status] ?? 'Unknown';

export const TRANSPORT_LABELS: Record<Transport, string> = {
  tmux: 'tmux',
  iterm2: 'iTerm2',
  appleTerminal: 'Terminal.app',
  ghostty: 'Ghostty',
  cmux: 'cmux',
  muxy: 'Muxy',
  detectOnly: 'Other terminal',
  sshTmux: 'SSH tmux',
};

export function remoteHostLabel(host: RemoteHostDisplay): string {
  return host.label ? `${host.label} (${host.alias})` : host.alias;
}

// "59s", "12m", "3h": whole units, rounded down; a negative age counts as none.
export function formatAge(milliseconds: number): string {
  const seconds = Math.max(0, Math.floor(milliseconds / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h`;
}

export function formatScanPeriod(periodMs: number | null | undefined): string {
  return periodMs == null ? '—' : formatAge(periodMs);
}

export interface ScanSummary {
  sessions: string;
  scan: string;
  // The last scan is at least two periods old.
  stale: boolean;
}

export function scanSummary(
  liveSessions: number,
  lastScanAt: string | null | undefined,
  nowMs: number,
  scanPeriodMs: number | null | undefined,
): ScanSummary {
  const sessions = liveSessions === 1 ? '1 session' : `${liveSessions} sessions`;
  if (lastScanAt == null) return { sessions, scan: 'not scanned yet', stale: false };
  const last = Date.parse(lastScanAt);
  if (Number.isNaN(last)) return { sessions, scan: 'scan time unknown', stale: false };
  const age = Math.max(0, nowMs - last);
  return {
    sessions,
    scan: `scanned ${formatAge(age)} ago`,
    stale: scanPeriodMs != null && age >= 2 * scanPeriodMs,
  };
}

const withoutLeadingDash = (text: string) => text.replace(/^-/, '');

// Terminal.app titles read "{shell} — {what runs} — 80×24": the alias is what runs.
function terminalAppAlias(entry: SessionEntry): string {
  const title = entry.title.replace(/ [—–-] \d+[×x]\d+$/, '');
  let parts = title
    .split(/ — | – | - /)
    .map((part) => part.trim())
    .filter((part) => part !== '');
  if (parts.length > 1) parts = parts.slice(1);
  const last = parts.length > 0 ? withoutLeadingDash(parts[parts.length - 1]) : '';
  if (last !== '') return last;
  const commands = entry.currentCommand
    .split(',')
    .map((item) => item.trim())
    .filter((item) => item !== '');
  const command = commands.length > 0 ? withoutLeadingDash(commands[commands.length - 1]) : '';
  return command !== '' ? command : 'Terminal';
}

export function sessionAlias(entry: SessionEntry): string {
  return entry.key.transport === 'appleTerminal' ? terminalAppAlias(entry) : entry.title;
}

export function splitPath(path: string): { parent: string; leaf: string } {
  let end = path.length;
  while (end > 0 && path[end - 1] === '/') end -= 1;
  const cut = end === 0 ? -1 : path.lastIndexOf('/', end - 1);
  return { parent: path.slice(0, cut + 1), leaf: path.slice(cut + 1) };
}

const lastColonPart = (id: string) => id.slice(id.lastIndexOf(':') + 1);
// The session part of an id such as "w0t1p0:4F3A-…": the last ":" part up to its first "-".
const sessionPart = (id: string) => lastColonPart(id).split('-')[0];
const tmuxPane = (id: string) => {
  const last = lastColonPart(id);
  return last.startsWith('%') ? last : id;
};
const joinParts = (parts: Array<string | null | undefined>) =>
  parts.filter((part): part is string => typeof part === 'string' && part !== '').join(' · ');

export function containerLabel(entry: SessionEntry): string {
  const locality = entry.locality === 'local' ? 'This Mac' : 'Remote shell (host unknown)';
  const { id } = entry.key;
  switch (entry.key.transport) {
    case 'appleTerminal': {
      const tab = /^appleTerminal:.*:(\d+)$/.exec(id);
      return joinParts(['Terminal.app', tab ? `tab ${tab[1]}` : null, locality]);
    }
    case 'iterm2': {
      const parts = ['iTerm2'];
      const place = /^w(\d+)t(\d+)$/.exec(entry.container);
      if (place) {
        const window = Number(place[1]);
        if (window !== 0) parts.push(`window ${window + 1}`);
        parts.push(`tab ${place[2]}`);
      } else {
        parts.push(entry.container);
      }
      return joinParts([...parts, sessionPart(id), locality]);
    }
    case 'ghostty':
      return joinParts([
        'Ghostty',
        entry.windowName,
        entry.container === 'com.mitchellh.ghostty' ? null : entry.container,
        sessionPart(id),
        locality,
      ]);
    case 'tmux': {
      const via = entry.auxiliaryTransports.map((t) => TRANSPORT_LABELS[t] ?? t).join(' and ');
      return joinParts([
        'tmux',
        entry.container === 'default' ? null : entry.container,
        tmuxPane(id),
        entry.windowName,
        via === '' ? null : `via ${via}`,
        locality,
      ]);
    }
    case 'cmux':
      return joinParts(['cmux', sessionPart(id) || id, entry.windowName, locality]);
    case 'detectOnly':
      return joinParts([entry.title || 'Other terminal', lastColonPart(id) || id, locality]);
    case 'sshTmux':
      return joinParts([
        'SSH tmux',
        tmuxPane(id),
        entry.currentCommand,
        remoteHostLabel(entry.remoteHost ?? { alias: entry.container, label: null }),
      ]);
    default:
      return joinParts([entry.container, entry.windowName, id, locality]);
  }
}

export function sessionSummary(entry: SessionEntry): string {
  return joinParts([
    entry.title || entry.windowName,
    agentLabel(entry.agent),
    entry.cwd,
    entry.remoteHost ? remoteHostLabel(entry.remoteHost) : null,
  ]);
}

export interface HudSession {
  mode: 'drop' | 'browse';
  sessionId: string;
  candidates: DropCandidate[];
  // The Drop's primary capture: its first available bundle item.
  captureId: string | null;
}

export function hudSession(snapshot: AppSnapshot | null): HudSession | null {
  const drop = snapshot?.activeDrop;
  if (drop) {
    const primary = drop.contextBundle.items.find((item) => item.availability === 'available');
    return {
      mode: 'drop',
      sessionId: `drop:${drop.dropId}`,
      candidates: drop.candidates,
      captureId: primary ? primary.captureId : null,
    };
  }
  const browse = snapshot?.activeBrowse;
  if (browse) {
    return { mode: 'browse', sessionId: `browse:${browse.browseId}`, candidates: browse.candidates, captureId: null };
  }
  return null;
}

export const sessionKeyIdentity = (key: SessionKey): string => `${key.id} ${key.generation}`;

export interface CandidateRow {
  candidate: DropCandidate;
  // The live session of the same identity when there is one, else the candidate's own.
  entry: SessionEntry;
  live: boolean;
}

export function candidateRows(candidates: DropCandidate[], sessions: SessionEntry[]): CandidateRow[] {
  const live = new Map(sessions.map((entry) => [sessionKeyIdentity(entry.key), entry]));
  return candidates.map((candidate) => {
    const entry = live.get(sessionKeyIdentity(candidate.entry.key));
    return { candidate, entry: entry ?? candidate.entry, live: entry !== undefined };
  });
}

export interface VisibleRow {
  row: CandidateRow;
  // The row's index in the unfiltered list.
  index: number;
}

export function filterRows(rows: CandidateRow[], text: string): VisibleRow[] {
  const all = rows.map((row, index) => ({ row, index }));
  const needle = text.trim().toLowerCase();
  if (needle === '') return all;
  return all.filter(({ row: { entry } }) =>
    [
      sessionAlias(entry),
      entry.cwd,
      containerLabel(entry),
      entry.key.transport === 'cmux' ? entry.key.id : '',
    ].some((field) => field.toLowerCase().includes(needle)),
  );
}

// The index after moving by `delta` among the visible rows, clamped at both ends.
export function moveSelection(visible: VisibleRow[], current: number, delta: 1 | -1): number {
  if (visible.length === 0) return current;
  const at = visible.findIndex((v) => v.index === current);
  if (at < 0) return delta > 0 ? visible[0].index : visible[visible.length - 1].index;
  return visible[Math.min(visible.length - 1, Math.max(0, at + delta))].index;
}

export function edgeSelection(visible: VisibleRow[], edge: 'first' | 'last', current: number): number {
  if (visible.length === 0) return current;
  return edge === 'first' ? visible[0].index : visible[visible.length - 1].index;
}

// Rows from the tenth on carry no number and are never found here.
export function rowIndexForNumber(rows: CandidateRow[], number: number): number {
  return rows.findIndex((row) => row.candidate.number === number);
}

export const isDemoted = (row: CandidateRow): boolean =>
  row.candidate.invalidation != null || row.entry.status === 'offline';
export const isSelectable = (row: CandidateRow): boolean => !isDemoted(row);

// Rows whose only action is copying the capture path.
export const isCopyOnly = (row: CandidateRow): boolean =>
  (row.entry.attachability === 'detectOnly' && row.entry.key.transport === 'appleTerminal') ||
  row.entry.attachability === 'actUnsupported';

export const UNAVAILABLE_TEXTS = {
  terminalAppDetectOnly:
    'This terminal has no way to leave text on the input line without running it, so Tarnwick will not put text there. Copying the path still works.',
  offline: 'This session is offline.',
  departed: 'This session is no longer running.',
  staleGeneration: 'This session was replaced by a new one.',
};

export function rowUnavailableReason(row: CandidateRow): string | null {
  const { entry } = row;
  if (entry.unavailableReason != null) return entry.unavailableReason;
  if (entry.key.transport === 'appleTerminal' && entry.attachability === 'detectOnly') {
    return UNAVAILABLE_TEXTS.terminalAppDetectOnly;
  }
  return null;
}

export function rowUnavailableText(row: CandidateRow): string | null {
  const invalidation = row.candidate.invalidation;
  const parts = [
    rowUnavailableReason(row),
    row.entry.status === 'offline' ? UNAVAILABLE_TEXTS.offline : null,
    invalidation ? UNAVAILABLE_TEXTS[invalidation] : null,
  ].filter((part): part is string => part !== null);
  return parts.length === 0 ? null : parts.join(' ');
}

// The session shortcuts each live session holds, by key identity, in slot order.
export function slotsByKey(slots: SessionSlot[]): Map<string, number[]> {
  const byKey = new Map<string, number[]>();
  for (const slot of [...slots].sort((a, b) => a.slot - b.slot)) {
    if (slot.resolution.status !== 'valid' || !slot.resolution.key) continue;
    const identity = sessionKeyIdentity(slot.resolution.key);
    byKey.set(identity, [...(byKey.get(identity) ?? []), slot.slot]);
  }
  return byKey;
}

export function sessionRowLabel(
  number: number,
  alias: string,
  agent: string,
  status: string,
  location: string,
  directory: string,
  selected: boolean,
  unavailable: string | null,
): string {
  if (!Number.isSafeInteger(number) || number < 1) {
    throw new RangeError('session row number must be a one-based safe integer');
  }
  const parts = [`${number}. ${alias}`, agent, status, location || 'none', directory || 'none'];
  if (selected) parts.push('selected');
  if (unavailable) parts.push(`unavailable: ${unavailable}`);
  return parts.join(', ');
}

// What a screen reader says for a row; rows are numbered by position, so a row past the
// ninth, which has no number of its own, is still told apart.
export function accessibleRowLabel(
  row: CandidateRow,
  index: number,
  selected: boolean,
  slots: number[] = [],
  slotAction?: string,
): string {
  const { entry } = row;
  let label = sessionRowLabel(
    index + 1,
    sessionAlias(entry),
    agentLabel(entry.agent),
    statusLabel(entry.status),
    containerLabel(entry),
    entry.cwd,
    selected,
    rowUnavailableText(row),
  );
  if (slots.length > 0) label += `, ${slots.map((s) => `session shortcut ⌘${s}`).join(', ')}`;
  if (slotAction) label += `: ${slotAction}`;
  return label;
}

export interface RefusalText {
  message: string;
  userAction: string;
}

const fromError = (error: unknown, fallback: RefusalText): RefusalText =>
  isAppError(error) ? { message: error.message, userAction: error.userAction } : fallback;

// The fixed refusal texts of the HUD.
export const REFUSAL_TEXTS = {
  jumpFailure: (error: unknown) =>
    fromError(error, {
      message: 'Tarnwick could not jump to that session.',
      userAction: 'Press Enter to try again, or Esc to close this list and ⌥⌘P to open a fresh one.',
    }),
  sendFailure: (error: unknown) =>
    fromError(error, {
      message: 'Tarnwick could not send the capture to that session.',
      userAction: 'Press Enter to try again, or Esc to close this list — the capture is saved either way.',
    }),
  blockedDrop: (blocked: DropBlockedReason): DropBlockedReason => ({
    lead: blocked.lead,
    reason: blocked.reason,
    remedy: blocked.remedy,
  }),
  noSelection: {
    message: 'No session is selected in this list.',
    userAction: 'Choose a session with the arrow keys, or clear the filter, then press Enter.',
  },
  attachAndSendOff: {
    message: 'Attach & Send is turned off, so Tarnwick will not press Enter for you.',
    userAction: 'Turn Attach & Send on, or use Attach only.',
  },
  noCapturePath: {
    message: 'There is no capture path Tarnwick can copy right now.',
    userAction: 'Wait for the current step to finish, or press Esc to close the HUD.',
  },
  noCaptureHeld: {
    message: 'This HUD is no longer holding a capture to attach.',
    userAction: 'Press Esc, then capture again.',
  },
  dropNotRetargetable: {
    message: 'That drop is no longer waiting to be aimed again.',
    userAction: 'Press ⌥⌘P to open a fresh list, or Esc to close this one.',
  },
} satisfies Record<string, RefusalText | ((arg: never) => unknown)>;
