// What the settings page decides without a window: the preference rows and their groups,
// how a preference write is based and which keys it names, the remote staging field's
// rule, and the sentences of the keyboard-shortcut table. Pure.
import type { Settings, TransportActivation } from '../../shared/snapshot';

// ---- Preference rows ----

export type SettingsKey = keyof Settings;

export interface SelectOption {
  label: string;
  value: string;
}

export type RowControl = { kind: 'switch' } | { kind: 'select'; options: SelectOption[] };

export interface PreferenceRow {
  id: string;
  key: SettingsKey;
  label: string;
  description: string;
  control: RowControl;
}

const SWITCH: RowControl = { kind: 'switch' };
const AUTO_ON_OFF: RowControl = {
  kind: 'select',
  options: [
    { label: 'Auto', value: 'auto' },
    { label: 'On', value: 'forcedOn' },
    { label: 'Off', value: 'forcedOff' },
  ],
};
const AUTO_OFF: RowControl = {
  kind: 'select',
  options: [
    { label: 'Auto', value: 'auto' },
    { label: 'Off', value: 'forcedOff' },
  ],
};

export const PREFERENCE_ROWS: PreferenceRow[] = [
  {
    id: 'appearance',
    key: 'appearance',
    label: 'Appearance',
    description:
      "Dark is the default. System follows your Mac's appearance. During a Drop, the HUD keeps the appearance it opened with.",
    control: {
      kind: 'select',
      options: [
        { label: 'Dark', value: 'dark' },
        { label: 'Light', value: 'light' },
        { label: 'System', value: 'system' },
      ],
    },
  },
  {
    id: 'automatic-update-checks',
    key: 'automaticUpdateChecks',
    label: 'Automatically check for updates',
    description: 'Check at startup and every 24 hours. Updates install only when you choose Install and Restart.',
    control: SWITCH,
  },
  {
    id: 'attach-and-send',
    key: 'attachAndSendEnabled',
    label: 'Attach & Send',
    description:
      'Off, Tarnwick only attaches: Enter drops the capture into the session and leaves the prompt for you to send. Turn this on to let ⇧Enter, and ⌘Enter to the last session, submit it as well.',
    control: SWITCH,
  },
  {
    id: 'injection-preview',
    key: 'injectionPreview',
    label: 'Preview before injecting',
    description:
      'Off, a drop pastes as soon as it is ready. Turn this on to stop at the last step and show the exact text about to be pasted, for you to confirm or cancel.',
    control: SWITCH,
  },
  {
    id: 'sort-recent-first',
    key: 'sortRecentFirst',
    label: 'Recent-target sort',
    description: 'Recently used sessions lead the HUD list. Turn this off to order by container, then name.',
    control: SWITCH,
  },
  {
    id: 'attach-only-notice',
    key: 'attachOnlySuccessNotice',
    label: 'Show a notice after Attach only',
    description:
      'Off, an Attach only Drop ends quietly: the text waiting in the pane is the result. Turn this on to also show a short notice. Attach & Send results and failures always show. VoiceOver always hears the result.',
    control: SWITCH,
  },
  {
    id: 'focus-after-attach',
    key: 'focusAfterAttach',
    label: 'Focus the target after attach',
    description:
      'After a successful attach, Tarnwick brings the target terminal forward. Turn this off to stay in the app you dropped from.',
    control: SWITCH,
  },
  {
    id: 'auto-select-sole-target',
    key: 'autoSelectSoleTarget',
    label: 'Auto-select a sole target',
    description:
      'When exactly one valid target remains, the HUD opens with it already selected. Enter is still required to drop.',
    control: SWITCH,
  },
  {
    id: 'vim-mode',
    key: 'vimMode',
    label: 'Vim keys in the session list',
    description:
      'Off, typing a letter in the session list starts the filter. Turn this on to move the selection with j and k, jump to the first and last session with g g and G, and go to the filter with / and the note with i.',
    control: SWITCH,
  },
  {
    id: 'scan-tmux',
    key: 'tmuxActivation',
    label: 'tmux',
    description:
      'Auto lists tmux sessions whenever a tmux server is running. On also tells you when no server is found. Off stops scanning tmux and removes its sessions from the list.',
    control: AUTO_ON_OFF,
  },
  {
    id: 'scan-iterm2',
    key: 'iterm2Activation',
    label: 'iTerm2',
    description:
      'Auto lists iTerm2 sessions. Off stops scanning iTerm2, removes its sessions from the list and stops asking for its Automation permission.',
    control: AUTO_OFF,
  },
  {
    id: 'scan-apple-terminal',
    key: 'appleTerminalActivation',
    label: 'Terminal.app',
    description:
      'Auto lists Terminal.app tabs. Off stops scanning Terminal.app, removes its tabs from the list and stops asking for its Automation permission.',
    control: AUTO_OFF,
  },
  {
    id: 'scan-ghostty',
    key: 'ghosttyActivation',
    label: 'Ghostty',
    description:
      'Auto lists Ghostty terminals. Off stops scanning Ghostty, removes its terminals from the list and stops asking for its permissions.',
    control: AUTO_OFF,
  },
  {
    id: 'scan-cmux',
    key: 'cmuxActivation',
    label: 'cmux',
    description:
      'Auto lists cmux surfaces whenever cmux is running. On also tells you when cmux is not found. Off stops scanning cmux and removes its surfaces from the list.',
    control: AUTO_ON_OFF,
  },
  {
    id: 'scan-other-terminals',
    key: 'detectOnlyActivation',
    label: 'Other terminals',
    description:
      'Auto lists agents running in terminals Tarnwick cannot attach to, such as editor terminals, so you can still copy a capture path for them. Off stops looking for them.',
    control: AUTO_OFF,
  },
  {
    id: 'history-saves-prompt',
    key: 'historySavesPrompt',
    label: 'Save prompts in History',
    description:
      'Off, new History records keep what you dropped, where, and how it ended, but not the note you typed. Notes already saved stay in History. Turn this on to save the note with each new History record.',
    control: SWITCH,
  },
  {
    id: 'telemetry-consent',
    key: 'telemetryConsent',
    label: 'Share usage data',
    description:
      'Anonymous usage counts, off until you turn it on. What is and is not shared is listed below the settings.',
    control: SWITCH,
  },
  {
    id: 'diagnostic-log',
    key: 'diagnosticLog',
    label: 'Diagnostic log',
    description:
      'Standard keeps a local log of problems Tarnwick runs into, with your home folder, user names and screenshot names removed. Nothing is sent anywhere. Off stops writing it.',
    control: {
      kind: 'select',
      options: [
        { label: 'Standard', value: 'standard' },
        { label: 'Off', value: 'off' },
      ],
    },
  },
];

export type GroupSection =
  | 'openAtLogin'
  | 'retention'
  | 'shortcuts'
  | 'remoteHosts'
  | 'prompts'
  | 'deleteAll'
  | 'usageData'
  | 'diagnostics';

export interface PreferenceGroup {
  id: string;
  label: string;
  rows: string[];
  section: GroupSection | null;
}

export const GROUPS: PreferenceGroup[] = [
  { id: 'general', label: 'General', rows: ['appearance', 'automatic-update-checks'], section: 'openAtLogin' },
  { id: 'capture', label: 'Capture', rows: [], section: 'retention' },
  {
    id: 'drop',
    label: 'Drop',
    rows: [
      'attach-and-send',
      'injection-preview',
      'sort-recent-first',
      'attach-only-notice',
      'focus-after-attach',
      'auto-select-sole-target',
    ],
    section: null,
  },
  { id: 'keyboard', label: 'Keyboard', rows: ['vim-mode'], section: 'shortcuts' },
  {
    id: 'sessions',
    label: 'Sessions/Transports',
    rows: ['scan-tmux', 'scan-iterm2', 'scan-apple-terminal', 'scan-ghostty', 'scan-cmux', 'scan-other-terminals'],
    section: null,
  },
  { id: 'remote', label: 'Remote', rows: [], section: 'remoteHosts' },
  { id: 'prompts', label: 'Prompts', rows: [], section: 'prompts' },
  { id: 'history', label: 'History', rows: ['history-saves-prompt'], section: 'deleteAll' },
  { id: 'privacy', label: 'Privacy', rows: ['telemetry-consent'], section: 'usageData' },
  { id: 'diagnostics', label: 'Diagnostics', rows: ['diagnostic-log'], section: 'diagnostics' },
];

export const rowById = (id: string): PreferenceRow => {
  const row = PREFERENCE_ROWS.find((candidate) => candidate.id === id);
  if (row === undefined) throw new Error(`no settings row ${id}`);
  return row;
};

// The value a row's control shows. A select that offers no "On" shows a stored "forcedOn"
// as "Auto": both scan whenever the terminal is there.
export function shownValue(row: PreferenceRow, settings: Settings): string | boolean {
  const stored = settings[row.key];
  if (row.key === 'telemetryConsent') return stored === 'granted';
  if (row.control.kind === 'switch') return stored === true;
  const value = String(stored);
  const offered = row.control.options.some((option) => option.value === value);
  if (!offered && (value as TransportActivation) === 'forcedOn') return 'auto';
  return value;
}

// What a row writes for a switch flipped to `on` or a select choice.
export function writtenValue(row: PreferenceRow, choice: string | boolean): unknown {
  if (row.key === 'telemetryConsent') return choice === true ? 'granted' : 'declined';
  return choice;
}

// ---- Writing a preference ----

export interface SettingsWrite {
  // The revision of the snapshot the write was made against, and all it sent.
  revision: number;
  settings: Settings;
}

export interface PreparedWrite {
  settings: Settings;
  changedKeys: string[];
}

// A write sent before the snapshot showed it is the base of the next one, so two quick
// changes both reach the core: the second carries the first, and names only its own key.
export function prepareWrite(
  snapshot: { revision: number; settings: Settings },
  last: SettingsWrite | null,
  key: SettingsKey,
  value: unknown,
): PreparedWrite {
  const base = last !== null && snapshot.revision <= last.revision ? last.settings : snapshot.settings;
  const settings = { ...base, [key]: value } as Settings;
  const changedKeys = Object.keys(settings).filter(
    (name) => JSON.stringify(settings[name as SettingsKey]) !== JSON.stringify(base[name as SettingsKey]),
  );
  return { settings, changedKeys };
}

// ---- Remote staging retention ----

// The days the field's text asks for, or null when it is not a whole number from 1 to 365.
export function stagingDays(text: string): number | null {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const days = Number(trimmed);
  return days >= 1 && days <= 365 ? days : null;
}

// ---- Keyboard shortcuts ----

export type ShortcutStatus = 'active' | 'notActive' | 'unknown';

export interface ShortcutConflict {
  chord: string;
  name: string;
  source: 'observed' | 'assumedDefault' | 'tarnwick';
  winner: 'macOs' | 'earlierRow' | 'undecided';
}

export interface ShortcutReportRow {
  id: string;
  chord: string;
  action: string;
  scope: 'global' | 'hud';
  status: ShortcutStatus;
  reason: string | null;
  conflicts: ShortcutConflict[];
  executesDropWorkflow: boolean;
}

export interface ShortcutReport {
  reserved: 'known' | 'unknown';
  rows: ShortcutReportRow[];
}

export const STATUS_WORDS: Record<ShortcutStatus, string> = {
  active: 'Active',
  notActive: 'Not active',
  unknown: 'Unknown',
};

const CONTEXTS: Record<string, string> = {
  CaptureRegion: 'Anywhere on your Mac while Tarnwick is running.',
  HudToggle: 'Anywhere on your Mac. Opens the HUD to browse sessions without a Drop.',
  MostRecentScreenshot: 'Anywhere on your Mac while Tarnwick is running.',
  LastTarget:
    'In the HUD during a Drop, from the session list, the filter or the note. If a confirmation is showing, it confirms it instead.',
  SlotExecute:
    "In the HUD, from the session list, the filter or the note. During a Drop it sends there; while browsing it jumps to that session's window.",
  SlotAssign: 'In the HUD, from the session list, the filter or the note. Asks before replacing a session already in that slot.',
  TemplateApply: 'In the HUD during a Drop, from the session list, the filter or the note. Does nothing while browsing.',
  VimKeys: 'In the HUD session list and the History list.',
};

// The sentence under "Global" or "HUD" for a row, found by its id without the slot digit.
export function shortcutContext(id: string): string | null {
  return CONTEXTS[id.replace(/[0-9]+$/, '')] ?? null;
}

const SETTINGS_PATH = 'System Settings > Keyboard > Keyboard Shortcuts';

function conflictSentence(conflict: ShortcutConflict, scope: ShortcutReportRow['scope']): string {
  const { chord, name } = conflict;
  const byDefault = conflict.source === 'assumedDefault' ? ' (on by default)' : '';
  switch (conflict.winner) {
    case 'earlierRow':
      return `${chord} is also used for “${name}”; the earlier row keeps it.`;
    case 'undecided':
      return (
        `Tarnwick registered ${chord} when it started, but macOS now also uses it for “${name}”${byDefault} ` +
        `and may handle it first. To keep ${chord} for Tarnwick, turn that shortcut off in ${SETTINGS_PATH}.`
      );
    default: {
      // A global binding is only registered at start-up.
      const restart = scope === 'global' ? ', then restart Tarnwick' : '';
      return (
        `macOS uses ${chord} for “${name}”${byDefault} and handles it before Tarnwick. ` +
        `To use ${chord} in Tarnwick, turn that shortcut off in ${SETTINGS_PATH}${restart}.`
      );
    }
  }
}

// The lines under a row's status: its own reason when it has one, else a sentence per
// conflict.
export function reasonLines(row: ShortcutReportRow): string[] {
  if (row.reason !== null && row.reason !== '') return [row.reason];
  return row.conflicts.map((conflict) => conflictSentence(conflict, row.scope));
}
