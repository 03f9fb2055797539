import { describe, expect, it } from 'vitest';
import {
  emptyStateHints,
  hudKeyHints,
  isModifierKey,
  resolveHudKey,
  slotVerb,
  spokenHints,
  vimAction,
  vimKeysDescription,
  type HudAction,
  type HudHintState,
  type HudKeyInput,
} from './key_contract';

const BASE: HudKeyInput = {
  context: 'list',
  stripAvailable: false,
  stripBoundary: false,
  key: '',
  code: '',
  shiftKey: false,
  metaKey: false,
  altKey: false,
  ctrlKey: false,
  repeat: false,
  composing: false,
  filterHasText: false,
  bandVisible: false,
  vimMode: false,
  vimGPending: false,
};

const press = (extra: Partial<HudKeyInput>) => resolveHudKey({ ...BASE, ...extra });
const ENTER = { key: 'Enter', code: 'Enter' };
const ESC = { key: 'Escape', code: 'Escape' };
const digit = (n: number, key = String(n)) => ({ key, code: `Digit${n}` });

describe('resolveHudKey', () => {
  it.each<[string, Partial<HudKeyInput>, HudAction]>([
    // The table, by focus.
    ['a digit selects its row in the list', { ...digit(3) }, { kind: 'selectNumber', number: 3 }],
    ['a digit is typed in the filter', { context: 'filter', ...digit(3) }, { kind: 'passthrough' }],
    ['0 is no row number', { key: '0', code: 'Digit0' }, { kind: 'startFilter', character: '0' }],
    ['down in the list', { key: 'ArrowDown' }, { kind: 'moveSelection', delta: 1 }],
    ['up in the filter moves the list', { context: 'filter', key: 'ArrowUp' }, { kind: 'moveSelection', delta: -1 }],
    ['arrows move the caret in the note', { context: 'note', key: 'ArrowUp' }, { kind: 'passthrough' }],
    ['Shift+arrow is no chord', { key: 'ArrowDown', shiftKey: true }, { kind: 'passthrough' }],
    ['typing in the list starts the filter', { key: 'b' }, { kind: 'startFilter', character: 'b' }],
    ['Tab walks list → filter', { key: 'Tab' }, { kind: 'moveFocus', to: 'filter' }],
    ['Tab walks filter → note', { context: 'filter', key: 'Tab' }, { kind: 'moveFocus', to: 'note' }],
    ['Tab walks note → list', { context: 'note', key: 'Tab' }, { kind: 'moveFocus', to: 'list' }],
    ['Shift+Tab walks list → note', { key: 'Tab', shiftKey: true }, { kind: 'moveFocus', to: 'note' }],
    ['Shift+Tab walks filter → list', { context: 'filter', key: 'Tab', shiftKey: true }, { kind: 'moveFocus', to: 'list' }],
    ['Shift+Tab walks note → filter', { context: 'note', key: 'Tab', shiftKey: true }, { kind: 'moveFocus', to: 'filter' }],
    ['Enter attaches from the filter', { context: 'filter', ...ENTER }, { kind: 'attach' }],
    ['Shift+Enter sends', { ...ENTER, shiftKey: true }, { kind: 'attachAndSend' }],
    ['⌘Enter aims at the last target', { context: 'note', ...ENTER, metaKey: true }, { kind: 'lastTarget' }],
    ['⇧⌘Enter is no chord', { ...ENTER, metaKey: true, shiftKey: true }, { kind: 'passthrough' }],
    ['Option+Enter breaks a line in the note', { context: 'note', ...ENTER, altKey: true }, { kind: 'newline' }],
    ['Option+Enter does nothing in the list', { ...ENTER, altKey: true }, { kind: 'noop' }],
    ['Option+Shift+Enter is no chord', { context: 'note', ...ENTER, altKey: true, shiftKey: true }, { kind: 'passthrough' }],
    ['Esc in the list cancels the Drop', { ...ESC }, { kind: 'cancelDrop' }],
    ['Esc in the note goes to the list', { context: 'note', ...ESC }, { kind: 'moveFocus', to: 'list' }],
    ['Shift+Esc is no chord', { ...ESC, shiftKey: true }, { kind: 'passthrough' }],
    ['⌘R rescans', { key: 'r', code: 'KeyR', metaKey: true }, { kind: 'rescan' }],
    ['⇧⌘R rescans too', { key: 'R', code: 'KeyR', metaKey: true, shiftKey: true }, { kind: 'rescan' }],
    ['⌘2 uses session shortcut 2', { ...digit(2), metaKey: true }, { kind: 'slotExecute', slot: 2 }],
    // On a layout where Shift+2 types a symbol the code still names the digit.
    ['⇧⌘2 from the code, whatever the key', { key: '"', code: 'Digit2', metaKey: true, shiftKey: true }, { kind: 'slotAssign', slot: 2 }],
    ['⌘ digit from the code on an AZERTY layout', { key: 'é', code: 'Digit2', metaKey: true }, { kind: 'slotExecute', slot: 2 }],
    ['⌃3 applies template slot 3', { context: 'note', ...digit(3), ctrlKey: true }, { kind: 'templateApply', slot: 3 }],
    ['⌃⇧3 is no chord', { ...digit(3), ctrlKey: true, shiftKey: true }, { kind: 'passthrough' }],
    ['⌥⌘2 is no chord', { ...digit(2), metaKey: true, altKey: true }, { kind: 'passthrough' }],
    ['⌘ with a letter is left to the browser', { key: 'c', code: 'KeyC', metaKey: true }, { kind: 'passthrough' }],
    ['a named key is no chord', { key: 'PageDown', code: 'PageDown' }, { kind: 'passthrough' }],
  ])('%s', (_why, input, action) => {
    expect(press(input)).toEqual(action);
  });

  it('Esc three times in a filter with text: clear, to the list, cancel', () => {
    expect(press({ context: 'filter', filterHasText: true, ...ESC })).toEqual({ kind: 'clearFilter' });
    expect(press({ context: 'filter', filterHasText: false, ...ESC })).toEqual({ kind: 'moveFocus', to: 'list' });
    expect(press({ context: 'list', ...ESC })).toEqual({ kind: 'cancelDrop' });
  });

  it.each<[string, Partial<HudKeyInput>, HudAction]>([
    ['held Enter attaches once', { ...ENTER, repeat: true }, { kind: 'noop' }],
    ['a held arrow keeps moving', { key: 'ArrowDown', repeat: true }, { kind: 'moveSelection', delta: 1 }],
    ['a held digit selects once', { ...digit(4), repeat: true }, { kind: 'noop' }],
    ['a held ⌘R rescans once', { key: 'r', metaKey: true, repeat: true }, { kind: 'noop' }],
    ['a held Esc cancels once', { ...ESC, repeat: true }, { kind: 'noop' }],
    ['a held letter keeps filtering', { key: 'x', repeat: true }, { kind: 'startFilter', character: 'x' }],
    ['a held Tab keeps moving the focus', { key: 'Tab', repeat: true }, { kind: 'moveFocus', to: 'filter' }],
  ])('repeat: %s', (_why, input, action) => {
    expect(press(input)).toEqual(action);
  });

  it.each<[string, Partial<HudKeyInput>, HudAction]>([
    ['j moves down in the list', { key: 'j' }, { kind: 'moveSelection', delta: 1 }],
    ['k moves up', { key: 'k' }, { kind: 'moveSelection', delta: -1 }],
    ['j is typed in the filter', { context: 'filter', key: 'j' }, { kind: 'passthrough' }],
    ['g waits for the second g', { key: 'g' }, { kind: 'vimPendingG' }],
    ['g g goes to the first', { key: 'g', vimGPending: true }, { kind: 'selectEdge', edge: 'first' }],
    ['a held g does nothing', { key: 'g', repeat: true }, { kind: 'noop' }],
    ['G goes to the last', { key: 'G', shiftKey: true }, { kind: 'selectEdge', edge: 'last' }],
    ['/ goes to the filter', { key: '/' }, { kind: 'moveFocus', to: 'filter' }],
    ['i goes to the note', { key: 'i' }, { kind: 'moveFocus', to: 'note' }],
    ['other letters filter', { key: 'x' }, { kind: 'startFilter', character: 'x' }],
  ])('vim keys: %s', (_why, input, action) => {
    expect(press({ vimMode: true, ...input })).toEqual(action);
  });

  it('without vim keys j filters', () => {
    expect(press({ key: 'j' })).toEqual({ kind: 'startFilter', character: 'j' });
  });

  it.each<[string, Partial<HudKeyInput>, HudAction]>([
    ['⌘Enter confirms', { ...ENTER, metaKey: true }, { kind: 'confirmBand' }],
    ['Esc rejects', { context: 'filter', filterHasText: true, ...ESC }, { kind: 'rejectBand' }],
    ['Enter only draws attention', { ...ENTER }, { kind: 'bandNudge' }],
    ['Shift+Enter only draws attention', { ...ENTER, shiftKey: true }, { kind: 'bandNudge' }],
    ['⌘1 does nothing', { ...digit(1), metaKey: true }, { kind: 'inert' }],
    ['⇧⌘1 does nothing', { ...digit(1), metaKey: true, shiftKey: true }, { kind: 'inert' }],
    ['⌃1 does nothing', { ...digit(1), ctrlKey: true }, { kind: 'inert' }],
    ['arrows still move', { key: 'ArrowDown' }, { kind: 'moveSelection', delta: 1 }],
    ['Space in the strip is inert', { context: 'strip', key: ' ', code: 'Space' }, { kind: 'inert' }],
    ['⌘Enter in the strip confirms', { context: 'strip', ...ENTER, metaKey: true }, { kind: 'confirmBand' }],
  ])('under a confirmation band: %s', (_why, input, action) => {
    expect(press({ bandVisible: true, ...input })).toEqual(action);
  });

  it.each<[string, Partial<HudKeyInput>, HudAction]>([
    ['Enter is the button\'s own', { ...ENTER }, { kind: 'passthrough' }],
    ['Space is the button\'s own', { key: ' ', code: 'Space' }, { kind: 'passthrough' }],
    ['Shift+Enter does nothing', { ...ENTER, shiftKey: true }, { kind: 'noop' }],
    ['⌘Enter does nothing', { ...ENTER, metaKey: true }, { kind: 'noop' }],
    ['Ctrl+Space does nothing', { key: ' ', code: 'Space', ctrlKey: true }, { kind: 'noop' }],
    ['a held Enter does nothing', { ...ENTER, repeat: true }, { kind: 'noop' }],
    ['a composing Enter does nothing', { ...ENTER, composing: true }, { kind: 'noop' }],
    ['Esc returns to the list', { ...ESC }, { kind: 'moveFocus', to: 'list' }],
    ['⌘R rescans', { key: 'r', metaKey: true }, { kind: 'rescan' }],
    ['⌘2 does nothing', { ...digit(2), metaKey: true }, { kind: 'noop' }],
    ['Tab at the last button leaves to the list', { key: 'Tab', stripBoundary: true }, { kind: 'moveFocus', to: 'list' }],
    ['Shift+Tab at the first leaves to the note', { key: 'Tab', shiftKey: true, stripBoundary: true }, { kind: 'moveFocus', to: 'note' }],
    ['Tab inside the strip is the browser\'s', { key: 'Tab' }, { kind: 'passthrough' }],
    ['arrows are the strip\'s', { key: 'ArrowDown' }, { kind: 'passthrough' }],
    ['digits are the strip\'s', { ...digit(1) }, { kind: 'passthrough' }],
  ])('in the strip: %s', (_why, input, action) => {
    expect(press({ context: 'strip', stripAvailable: true, ...input })).toEqual(action);
  });

  it.each<[string, Partial<HudKeyInput>, HudAction]>([
    ['Tab from the note', { context: 'note', key: 'Tab' }, { kind: 'moveFocus', to: 'strip' }],
    ['Shift+Tab from the list', { key: 'Tab', shiftKey: true }, { kind: 'moveFocus', to: 'strip' }],
    ['Tab from the list still goes to the filter', { key: 'Tab' }, { kind: 'moveFocus', to: 'filter' }],
  ])('with a strip: %s', (_why, input, action) => {
    expect(press({ stripAvailable: true, ...input })).toEqual(action);
  });

  it.each<[string, Partial<HudKeyInput>, HudAction]>([
    ['Enter', { ...ENTER }, { kind: 'imeConsumed' }],
    ['Esc', { ...ESC }, { kind: 'imeConsumed' }],
    ['a digit choosing a candidate', { ...digit(2) }, { kind: 'imeConsumed' }],
    ['⌘2', { ...digit(2), metaKey: true }, { kind: 'imeConsumed' }],
    ['⌃2', { ...digit(2), ctrlKey: true }, { kind: 'imeConsumed' }],
    ['a letter is typed', { key: 'a' }, { kind: 'passthrough' }],
  ])('composing in the note: %s', (_why, input, action) => {
    expect(press({ context: 'note', composing: true, ...input })).toEqual(action);
  });

  it('composing in the list: a letter is no vim key', () => {
    expect(press({ composing: true, vimMode: true, key: 'j' })).toEqual({ kind: 'startFilter', character: 'j' });
  });
});

describe('vimAction', () => {
  it.each([
    ['off', 'j', false, false, false, false, null],
    ['composing', 'j', true, false, true, false, null],
    ['another key', 'x', false, false, true, false, null],
    ['held g', 'g', false, true, true, true, { kind: 'noop' }],
  ] as const)('%s', (_why, key, composing, repeat, on, pending, action) => {
    expect(vimAction(key, composing, repeat, on, pending)).toEqual(action);
  });
});

describe('hints and words', () => {
  it('describes the vim keys and knows the modifier keys', () => {
    expect(vimKeysDescription()).toBe(
      'Vim keys are on: j moves down, k moves up, g g goes to the first session, G goes to the last session, slash moves to the filter, i moves to the note.',
    );
    expect(['Meta', 'Shift', 'Alt', 'Control', 'CapsLock', 'Fn', 'OS'].every(isModifierKey)).toBe(true);
    expect(isModifierKey('Enter')).toBe(false);
    expect([slotVerb('browse', true), slotVerb('drop', true), slotVerb('drop', false)]).toEqual(['jump', 'send', 'attach']);
  });

  const state: HudHintState = {
    mode: 'drop',
    hasValidSelection: true,
    attachAndSendEnabled: true,
    pathCopyRecovery: false,
    sessionShortcutsAssigned: false,
    shortcutAvailable: false,
    templateSlotsAssigned: false,
  };
  const shown = (extra: Partial<HudHintState>) =>
    hudKeyHints({ ...state, ...extra }).map((h) => `${h.key} ${h.label}${h.available ? '' : ' (off)'}`);

  it.each([
    ['a Drop with a selection', {}, ['Enter Attach', '⇧Enter Send', '⌘R Rescan', 'Esc Cancel']],
    ['no selection', { hasValidSelection: false }, ['Enter Attach (off)', '⇧Enter Send (off)', '⌘R Rescan', 'Esc Cancel']],
    ['Attach & Send off', { attachAndSendEnabled: false }, ['Enter Attach', '⇧Enter Send (off)', '⌘R Rescan', 'Esc Cancel']],
    ['path-copy recovery', { pathCopyRecovery: true, hasValidSelection: false }, ['Enter Copy path', '⇧Enter Send (off)', '⌘R Rescan', 'Esc Cancel']],
    ['browse ignores recovery', { mode: 'browse' as const, pathCopyRecovery: true }, ['Enter Jump', '⇧Enter Send (off)', '⌘R Rescan', 'Esc Close']],
    ['shortcuts and templates', { sessionShortcutsAssigned: true, shortcutAvailable: true, templateSlotsAssigned: true },
      ['Enter Attach', '⇧Enter Send', '⌘1–9 Slot send', '⌃1–9 Template', '⌘R Rescan', 'Esc Cancel']],
    ['browse shortcuts jump; templates are off', { mode: 'browse' as const, sessionShortcutsAssigned: true, templateSlotsAssigned: true },
      ['Enter Jump', '⇧Enter Send (off)', '⌘1–9 Slot jump (off)', '⌃1–9 Template (off)', '⌘R Rescan', 'Esc Close']],
  ])('hudKeyHints: %s', (_why, extra, hints) => {
    expect(shown(extra)).toEqual(hints);
  });

  it('speaks the hints', () => {
    expect(spokenHints(emptyStateHints())).toBe('⌘R Rescan · Esc Close');
    expect(emptyStateHints().every((h) => h.available)).toBe(true);
  });
});
