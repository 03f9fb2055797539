import { describe, expect, it } from 'vitest';
import type { Settings } from '../../shared/snapshot';
import {
  GROUPS,
  PREFERENCE_ROWS,
  prepareWrite,
  reasonLines,
  rowById,
  shortcutContext,
  shownValue,
  stagingDays,
  writtenValue,
  type ShortcutConflict,
  type ShortcutReportRow,
} from './settings_model';

const SETTINGS = {
  automaticUpdateChecks: true,
  appearance: 'dark',
  tmuxActivation: 'auto',
  iterm2Activation: 'forcedOn',
  vimMode: false,
  attachAndSendEnabled: false,
  telemetryConsent: 'undecided',
  remoteHosts: [{ alias: 'box', label: null, addedAt: '2026-01-01T00:00:00.000+00:00' }],
  promptLibrary: { templates: [], slots: [] },
  diagnosticLog: 'standard',
} as unknown as Settings;

describe('prepareWrite', () => {
  const sent = { ...SETTINGS, vimMode: true };
  it.each([
    {
      name: 'no earlier write: the snapshot is the base',
      revision: 4,
      last: null,
      key: 'attachAndSendEnabled' as const,
      value: true,
      settings: { ...SETTINGS, attachAndSendEnabled: true },
      changedKeys: ['attachAndSendEnabled'],
    },
    {
      name: 'a write the snapshot has not caught up with is the base and is not named again',
      revision: 4,
      last: { revision: 4, settings: sent },
      key: 'attachAndSendEnabled' as const,
      value: true,
      settings: { ...sent, attachAndSendEnabled: true },
      changedKeys: ['attachAndSendEnabled'],
    },
    {
      name: 'a write made against a newer revision than the snapshot still is the base',
      revision: 3,
      last: { revision: 4, settings: sent },
      key: 'appearance' as const,
      value: 'light',
      settings: { ...sent, appearance: 'light' },
      changedKeys: ['appearance'],
    },
    {
      name: 'once a newer snapshot arrived the earlier write is forgotten',
      revision: 5,
      last: { revision: 4, settings: sent },
      key: 'attachAndSendEnabled' as const,
      value: true,
      settings: { ...SETTINGS, attachAndSendEnabled: true },
      changedKeys: ['attachAndSendEnabled'],
    },
    {
      name: 'the same value again changes no key',
      revision: 4,
      last: null,
      key: 'appearance' as const,
      value: 'dark',
      settings: SETTINGS,
      changedKeys: [],
    },
    {
      name: 'keys are compared by their JSON text, lists included',
      revision: 4,
      last: null,
      key: 'remoteHosts' as const,
      value: [{ alias: 'box', label: null, addedAt: '2026-01-01T00:00:00.000+00:00' }],
      settings: SETTINGS,
      changedKeys: [],
    },
    {
      name: 'null written over a saved template is a change',
      revision: 4,
      last: { revision: 4, settings: { ...SETTINGS, defaultPromptTemplate: 'Look {image_path}' } },
      key: 'defaultPromptTemplate' as const,
      value: null,
      settings: { ...SETTINGS, defaultPromptTemplate: null },
      changedKeys: ['defaultPromptTemplate'],
    },
  ])('$name', ({ revision, last, key, value, settings, changedKeys }) => {
    const write = prepareWrite({ revision, settings: SETTINGS }, last as never, key, value);
    expect(write.settings).toEqual(settings);
    expect(write.changedKeys).toEqual(changedKeys);
  });
});

describe('stagingDays', () => {
  it.each([
    ['30', 30],
    [' 30 ', 30],
    ['1', 1],
    ['365', 365],
    ['007', 7],
    ['0', null],
    ['366', null],
    ['7.5', null],
    ['7 days', null],
    ['-3', null],
    ['+3', null],
    ['1e2', null],
    ['', null],
    ['  ', null],
    ['３', null],
  ])('%j → %j', (text, days) => {
    expect(stagingDays(text)).toBe(days);
  });
});

describe('the preference rows', () => {
  it('has the eighteen row ids, each in exactly one group, in table order', () => {
    const grouped = GROUPS.flatMap((group) => group.rows);
    expect(grouped).toEqual(PREFERENCE_ROWS.map((row) => row.id));
    expect(new Set(grouped).size).toBe(18);
  });

  it.each([
    ['scan-iterm2', { iterm2Activation: 'forcedOn' }, 'auto'],
    ['scan-iterm2', { iterm2Activation: 'forcedOff' }, 'forcedOff'],
    ['scan-tmux', { tmuxActivation: 'forcedOn' }, 'forcedOn'],
    ['telemetry-consent', { telemetryConsent: 'granted' }, true],
    ['telemetry-consent', { telemetryConsent: 'declined' }, false],
    ['telemetry-consent', { telemetryConsent: 'undecided' }, false],
    ['vim-mode', { vimMode: true }, true],
    ['appearance', { appearance: 'system' }, 'system'],
  ])('%s shows %j as %j', (id, stored, shown) => {
    expect(shownValue(rowById(id), { ...SETTINGS, ...stored } as Settings)).toBe(shown);
  });

  it.each([
    ['telemetry-consent', true, 'granted'],
    ['telemetry-consent', false, 'declined'],
    ['scan-iterm2', 'forcedOff', 'forcedOff'],
    ['vim-mode', true, true],
  ])('%s writes %j as %j', (id, choice, written) => {
    expect(writtenValue(rowById(id), choice)).toBe(written);
  });
});

describe('shortcutContext', () => {
  it.each([
    ['CaptureRegion', 'Anywhere on your Mac while Tarnwick is running.'],
    ['HudToggle', 'Anywhere on your Mac. Opens the HUD to browse sessions without a Drop.'],
    ['SlotExecute7', "In the HUD, from the session list, the filter or the note. During a Drop it sends there; while browsing it jumps to that session's window."],
    ['SlotAssign1', 'In the HUD, from the session list, the filter or the note. Asks before replacing a session already in that slot.'],
    ['TemplateApply9', 'In the HUD during a Drop, from the session list, the filter or the note. Does nothing while browsing.'],
    ['LastTarget', 'In the HUD during a Drop, from the session list, the filter or the note. If a confirmation is showing, it confirms it instead.'],
    ['VimKeys', 'In the HUD session list and the History list.'],
    ['SlotExecute', "In the HUD, from the session list, the filter or the note. During a Drop it sends there; while browsing it jumps to that session's window."],
    ['Unheard1', null],
  ])('%s', (id, context) => {
    expect(shortcutContext(id)).toBe(context);
  });
});

describe('reasonLines', () => {
  const row = (scope: 'global' | 'hud', conflicts: ShortcutConflict[], reason: string | null = null): ShortcutReportRow => ({
    id: scope === 'global' ? 'HudToggle' : 'TemplateApply2',
    chord: scope === 'global' ? '⌥⌘P' : '⌃2',
    action: 'an action',
    scope,
    status: 'notActive',
    reason,
    conflicts,
    executesDropWorkflow: false,
  });
  const macOs = (chord: string, source: ShortcutConflict['source'] = 'observed'): ShortcutConflict => ({
    chord,
    name: 'Switch to Desktop 2',
    source,
    winner: 'macOs',
  });

  it.each([
    {
      name: 'a HUD row taken by macOS: no restart',
      row: row('hud', [macOs('⌃2')]),
      lines: [
        'macOS uses ⌃2 for “Switch to Desktop 2” and handles it before Tarnwick. To use ⌃2 in Tarnwick, turn that shortcut off in System Settings > Keyboard > Keyboard Shortcuts.',
      ],
    },
    {
      name: 'a global row taken by an assumed default: on by default, then restart',
      row: row('global', [macOs('⌥⌘P', 'assumedDefault')]),
      lines: [
        'macOS uses ⌥⌘P for “Switch to Desktop 2” (on by default) and handles it before Tarnwick. To use ⌥⌘P in Tarnwick, turn that shortcut off in System Settings > Keyboard > Keyboard Shortcuts, then restart Tarnwick.',
      ],
    },
    {
      name: 'undecided',
      row: row('global', [{ ...macOs('⌥⌘P', 'assumedDefault'), winner: 'undecided' }]),
      lines: [
        'Tarnwick registered ⌥⌘P when it started, but macOS now also uses it for “Switch to Desktop 2” (on by default) and may handle it first. To keep ⌥⌘P for Tarnwick, turn that shortcut off in System Settings > Keyboard > Keyboard Shortcuts.',
      ],
    },
    {
      name: 'two conflicts, the second with an earlier row',
      row: row('hud', [macOs('⌃2'), { chord: '⌃2', name: 'Apply prompt template 2', source: 'tarnwick', winner: 'earlierRow' }]),
      lines: [
        'macOS uses ⌃2 for “Switch to Desktop 2” and handles it before Tarnwick. To use ⌃2 in Tarnwick, turn that shortcut off in System Settings > Keyboard > Keyboard Shortcuts.',
        '⌃2 is also used for “Apply prompt template 2”; the earlier row keeps it.',
      ],
    },
    {
      name: 'the row’s own reason replaces the conflicts',
      row: row('global', [macOs('⌥⌘P')], 'The shortcut could not be registered. Quit and start again.'),
      lines: ['The shortcut could not be registered. Quit and start again.'],
    },
    { name: 'no conflicts, no reason: no lines', row: row('hud', []), lines: [] },
  ])('$name', ({ row: given, lines }) => {
    expect(reasonLines(given)).toEqual(lines);
  });
});
