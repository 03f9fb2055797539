// Snapshots for the HUD page tests that play the bridge themselves: a Drop or a browse
// over a few sessions, built from the fields the page reads.
import type {
  ActiveDrop,
  AppSnapshot,
  DropCandidate,
  SessionEntry,
  SessionKey,
  Settings,
} from '../src/shared/snapshot';

export function entry(transport: SessionKey['transport'], id: string, title: string, extra: Partial<SessionEntry> = {}): SessionEntry {
  return {
    key: { transport, id, generation: 1 },
    title,
    windowName: '',
    container: '',
    currentCommand: '',
    cwd: `/home/user/${title}`,
    paneDead: false,
    agent: 'claudeCode',
    agentSource: 'detected',
    detectedAgent: 'claudeCode',
    agentMismatch: false,
    status: 'ready',
    attachability: 'attachable',
    unavailableReason: null,
    locality: 'local',
    lastSeenAt: '2026-12-14T10:00:00.000+00:00',
    auxiliaryTransports: [],
    remoteHost: null,
    ...extra,
  };
}

export const tmuxEntry = (pane: string, title: string, extra: Partial<SessionEntry> = {}) =>
  entry('tmux', `tmux:default:${pane}`, title, extra);

export function candidates(entries: SessionEntry[]): DropCandidate[] {
  return entries.map((e, i) => ({ number: i < 9 ? i + 1 : null, entry: e, invalidation: null }));
}

export function drop(entries: SessionEntry[], extra: Partial<ActiveDrop> = {}): ActiveDrop {
  return {
    dropId: 'drop-1',
    contextBundle: { items: [{ captureId: 'cap-1', availability: 'available' }] },
    inputFeedback: null,
    stage: 'captured',
    attempts: 0,
    candidates: candidates(entries),
    failure: null,
    confirmation: null,
    uploadingTo: null,
    ...extra,
  };
}

export function settings(extra: Partial<Settings> = {}): Settings {
  return {
    automaticUpdateChecks: true,
    appearance: 'dark',
    tmuxSocketPaths: [],
    tmuxExcludedSocketPaths: [],
    tmuxActivation: 'auto',
    iterm2Activation: 'auto',
    appleTerminalActivation: 'auto',
    ghosttyActivation: 'auto',
    cmuxActivation: 'auto',
    detectOnlyActivation: 'auto',
    retentionDays: 30,
    sortRecentFirst: true,
    focusAfterAttach: true,
    autoSelectSoleTarget: true,
    attachAndSendEnabled: false,
    injectionPreview: false,
    firstUseNoticesShown: [],
    defaultPromptTemplate: null,
    historySavesPrompt: false,
    telemetryConsent: 'undecided',
    vimMode: false,
    remoteHosts: [],
    remoteStagingRetentionDays: 7,
    promptLibrary: { templates: [], slots: [] },
    attachOnlySuccessNotice: false,
    diagnosticLog: 'standard',
    ...extra,
  };
}

export function snapshot(revision: number, extra: Partial<AppSnapshot> = {}): AppSnapshot {
  return {
    revision,
    sessions: [],
    aliases: [],
    lastSuccessfulTarget: null,
    sessionSlots: [],
    settings: settings(),
    permissions: {},
    health: [],
    activeDrop: null,
    activeBrowse: null,
    lastScanAt: null,
    scanPeriodMs: 2000,
    toasts: [],
    remoteHostChecks: [],
    remoteHostScans: [],
    remoteHostHealth: [],
    ...extra,
  };
}

export function slot(number: number, key: SessionKey, title: string) {
  const display = { title, windowName: '', container: '', cwd: `/home/user/${title}`, agent: 'claudeCode' as const, locality: 'local' as const, remoteHost: null };
  return {
    slot: number,
    record: { descriptor: { key, physical: { tty: null, pid: null } }, display },
    resolution: { status: 'valid' as const, key },
  };
}
