// What a key press means in the HUD: a pure decision from one key-down, where the focus
// is and what is on screen, to an action the HUD page carries out. Also the footer's key
// hints and the description of the optional vim keys.
//
// ⌘ is Meta as the browser reports it (the Super key on most Linux keyboards). Digits of
// ⌘, ⇧⌘ and ⌃ chords are read from the physical key `code`, so they work on every
// keyboard layout; plain digits from `key`. On Linux Ctrl+digit also switches browser
// tabs: the page calls preventDefault for every action other than passthrough and
// imeConsumed.

export type FocusContext = 'list' | 'filter' | 'note' | 'strip';

export interface HudKeyInput {
  context: FocusContext;
  // The strip can take the focus: the page shows the Drop's image strip and at least one
  // of its buttons is enabled (a confirmation band disables every one of them).
  stripAvailable: boolean;
  // The focused strip button is the first (for Shift+Tab) or last (for Tab) one.
  stripBoundary: boolean;
  key: string;
  code: string;
  shiftKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  repeat: boolean;
  composing: boolean;
  filterHasText: boolean;
  bandVisible: boolean;
  vimMode: boolean;
  vimGPending: boolean;
}

export type HudAction =
  | { kind: 'passthrough' }
  | { kind: 'noop' }
  | { kind: 'imeConsumed' }
  | { kind: 'inert' }
  | { kind: 'attach' }
  | { kind: 'attachAndSend' }
  | { kind: 'lastTarget' }
  | { kind: 'rescan' }
  | { kind: 'newline' }
  | { kind: 'cancelDrop' }
  | { kind: 'clearFilter' }
  | { kind: 'moveFocus'; to: FocusContext }
  | { kind: 'selectNumber'; number: number }
  | { kind: 'moveSelection'; delta: 1 | -1 }
  | { kind: 'selectEdge'; edge: 'first' | 'last' }
  | { kind: 'startFilter'; character: string }
  | { kind: 'slotExecute'; slot: number }
  | { kind: 'slotAssign'; slot: number }
  | { kind: 'templateApply'; slot: number }
  | { kind: 'confirmBand' }
  | { kind: 'rejectBand' }
  | { kind: 'bandNudge' }
  | { kind: 'vimPendingG' };

type Chord =
  | { chord: 'ctrlDigit' | 'metaDigit' | 'shiftMetaDigit' | 'digit'; digit: number }
  | { chord: 'arrow'; delta: 1 | -1 }
  | { chord: 'character'; key: string }
  | {
      chord: 'rescan' | 'metaEnter' | 'altEnter' | 'shiftEnter' | 'enter' | 'escape' | 'tab' | 'shiftTab';
    };

// Everything else fires once per physical press: holding Enter attaches once.
const REPEATABLE = new Set<HudAction['kind']>([
  'imeConsumed',
  'passthrough',
  'noop',
  'inert',
  'moveSelection',
  'moveFocus',
  'selectEdge',
  'startFilter',
  'newline',
]);

const PASSTHROUGH: HudAction = { kind: 'passthrough' };
const NOOP: HudAction = { kind: 'noop' };
const focus = (to: FocusContext): HudAction => ({ kind: 'moveFocus', to });

function codeDigit(code: string): number | null {
  const match = /^Digit([1-9])$/.exec(code);
  return match ? Number(match[1]) : null;
}

function classifyChord(input: HudKeyInput): Chord | null {
  const { key, shiftKey: shift, metaKey: meta, altKey: alt, ctrlKey: ctrl } = input;
  const digit = codeDigit(input.code);
  if (ctrl) return !shift && !meta && !alt && digit !== null ? { chord: 'ctrlDigit', digit } : null;
  if (meta) {
    if (alt) return null;
    if (digit !== null) return { chord: shift ? 'shiftMetaDigit' : 'metaDigit', digit };
    if (key === 'r' || key === 'R') return { chord: 'rescan' };
    if (key === 'Enter' && !shift) return { chord: 'metaEnter' };
    return null;
  }
  if (key === 'Enter') {
    if (alt) return shift ? null : { chord: 'altEnter' };
    return { chord: shift ? 'shiftEnter' : 'enter' };
  }
  if (key === 'Escape') return !shift && !alt ? { chord: 'escape' } : null;
  if (key === 'Tab') return alt ? null : { chord: shift ? 'shiftTab' : 'tab' };
  if (key === 'ArrowUp' || key === 'ArrowDown') {
    return !shift && !alt ? { chord: 'arrow', delta: key === 'ArrowUp' ? -1 : 1 } : null;
  }
  if (/^[1-9]$/.test(key)) return !shift && !alt ? { chord: 'digit', digit: Number(key) } : null;
  if ([...key].length === 1) return { chord: 'character', key };
  return null;
}

// The vim keys of the session list (and of the history page).
export function vimAction(
  key: string,
  composing: boolean,
  repeat: boolean,
  vimMode: boolean,
  gPending: boolean,
): HudAction | null {
  if (!vimMode || composing) return null;
  switch (key) {
    case 'j':
      return { kind: 'moveSelection', delta: 1 };
    case 'k':
      return { kind: 'moveSelection', delta: -1 };
    case 'G':
      return { kind: 'selectEdge', edge: 'last' };
    case 'g':
      if (repeat) return NOOP;
      return gPending ? { kind: 'selectEdge', edge: 'first' } : { kind: 'vimPendingG' };
    case '/':
      return focus('filter');
    case 'i':
      return focus('note');
    default:
      return null;
  }
}

function resolveChord(chord: Chord, input: HudKeyInput): HudAction {
  const { context } = input;
  if (input.bandVisible) {
    switch (chord.chord) {
      case 'metaEnter':
        return { kind: 'confirmBand' };
      case 'escape':
        return { kind: 'rejectBand' };
      case 'enter':
      case 'shiftEnter':
        return { kind: 'bandNudge' };
      case 'metaDigit':
      case 'shiftMetaDigit':
      case 'ctrlDigit':
        return { kind: 'inert' };
    }
  }
  if (context === 'strip') {
    switch (chord.chord) {
      case 'escape':
        return focus('list');
      case 'rescan':
        return { kind: 'rescan' };
      case 'tab':
        return input.stripBoundary ? focus('list') : PASSTHROUGH;
      case 'shiftTab':
        return input.stripBoundary ? focus('note') : PASSTHROUGH;
      case 'shiftEnter':
      case 'altEnter':
      case 'metaEnter':
      case 'metaDigit':
      case 'shiftMetaDigit':
      case 'ctrlDigit':
        return NOOP;
      default:
        return PASSTHROUGH;
    }
  }
  if (input.stripAvailable) {
    if (chord.chord === 'tab' && context === 'note') return focus('strip');
    if (chord.chord === 'shiftTab' && context === 'list') return focus('strip');
  }
  switch (chord.chord) {
    case 'digit':
      return context === 'list' ? { kind: 'selectNumber', number: chord.digit } : PASSTHROUGH;
    case 'arrow':
      return context === 'note' ? PASSTHROUGH : { kind: 'moveSelection', delta: chord.delta };
    case 'character':
      if (context !== 'list') return PASSTHROUGH;
      return (
        vimAction(chord.key, input.composing, input.repeat, input.vimMode, input.vimGPending) ?? {
          kind: 'startFilter',
          character: chord.key,
        }
      );
    case 'tab':
      return focus(context === 'list' ? 'filter' : context === 'filter' ? 'note' : 'list');
    case 'shiftTab':
      return focus(context === 'list' ? 'note' : context === 'filter' ? 'list' : 'filter');
    case 'enter':
      return { kind: 'attach' };
    case 'shiftEnter':
      return { kind: 'attachAndSend' };
    case 'metaEnter':
      return { kind: 'lastTarget' };
    case 'altEnter':
      return context === 'note' ? { kind: 'newline' } : NOOP;
    case 'escape':
      if (context === 'list') return { kind: 'cancelDrop' };
      if (context === 'filter' && input.filterHasText) return { kind: 'clearFilter' };
      return focus('list');
    case 'rescan':
      return { kind: 'rescan' };
    case 'metaDigit':
      return { kind: 'slotExecute', slot: chord.digit };
    case 'shiftMetaDigit':
      return { kind: 'slotAssign', slot: chord.digit };
    case 'ctrlDigit':
      return { kind: 'templateApply', slot: chord.digit };
  }
}

export function resolveHudKey(input: HudKeyInput): HudAction {
  const { key } = input;
  const anyModifier = input.shiftKey || input.metaKey || input.altKey || input.ctrlKey;
  if (input.context === 'strip' && (key === 'Enter' || key === ' ')) {
    const metaEnterOnly =
      key === 'Enter' && input.metaKey && !input.shiftKey && !input.altKey && !input.ctrlKey;
    if (anyModifier && !metaEnterOnly) return NOOP;
    if (key === ' ' && input.bandVisible) return { kind: 'inert' };
    if (input.composing || input.repeat) return NOOP;
  }
  if (input.composing) {
    const chordDigit = (input.metaKey || input.ctrlKey) && codeDigit(input.code) !== null;
    if (key === 'Enter' || key === 'Escape' || /^[1-9]$/.test(key) || chordDigit) {
      return { kind: 'imeConsumed' };
    }
  }
  const chord = classifyChord(input);
  if (chord === null) return PASSTHROUGH;
  const action = resolveChord(chord, input);
  return input.repeat && !REPEATABLE.has(action.kind) ? NOOP : action;
}

export const vimKeysDescription = (): string =>
  'Vim keys are on: j moves down, k moves up, g g goes to the first session, G goes to the last session, slash moves to the filter, i moves to the note.';

const MODIFIER_KEYS = new Set(['Meta', 'Shift', 'Alt', 'Control', 'CapsLock', 'Fn', 'OS']);
export const isModifierKey = (key: string): boolean => MODIFIER_KEYS.has(key);

export type HudMode = 'drop' | 'browse';

export function slotVerb(mode: HudMode, attachAndSendEnabled: boolean): string {
  if (mode === 'browse') return 'jump';
  return attachAndSendEnabled ? 'send' : 'attach';
}

export interface KeyHint {
  key: string;
  label: string;
  available: boolean;
}

export interface HudHintState {
  mode: HudMode;
  hasValidSelection: boolean;
  attachAndSendEnabled: boolean;
  pathCopyRecovery: boolean;
  sessionShortcutsAssigned: boolean;
  shortcutAvailable: boolean;
  templateSlotsAssigned: boolean;
}

export function hudKeyHints(state: HudHintState): KeyHint[] {
  const browse = state.mode === 'browse';
  // Copying the path as recovery belongs to a Drop; a browse list has nothing to copy.
  const recovery = state.pathCopyRecovery && !browse;
  const hints: KeyHint[] = [
    {
      key: 'Enter',
      label: browse ? 'Jump' : recovery ? 'Copy path' : 'Attach',
      available: recovery || state.hasValidSelection,
    },
    {
      key: '⇧Enter',
      label: 'Send',
      available: !browse && !recovery && state.attachAndSendEnabled && state.hasValidSelection,
    },
  ];
  if (state.sessionShortcutsAssigned) {
    hints.push({
      key: '⌘1–9',
      label: `Slot ${slotVerb(state.mode, state.attachAndSendEnabled)}`,
      available: state.shortcutAvailable,
    });
  }
  if (state.templateSlotsAssigned) hints.push({ key: '⌃1–9', label: 'Template', available: !browse });
  hints.push({ key: '⌘R', label: 'Rescan', available: true });
  hints.push({ key: 'Esc', label: browse ? 'Close' : 'Cancel', available: true });
  return hints;
}

export const emptyStateHints = (): KeyHint[] => [
  { key: '⌘R', label: 'Rescan', available: true },
  { key: 'Esc', label: 'Close', available: true },
];

export const spokenHints = (hints: KeyHint[]): string =>
  hints.map((hint) => `${hint.key} ${hint.label}`).join(' · ');
