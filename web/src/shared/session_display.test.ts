import { describe, expect, it } from 'vitest';
import type { AppSnapshot, DropCandidate, SessionEntry, SessionSlot } from './snapshot';
import {
  REFUSAL_TEXTS,
  TRANSPORT_LABELS,
  UNAVAILABLE_TEXTS,
  accessibleRowLabel,
  agentLabel,
  candidateRows,
  containerLabel,
  edgeSelection,
  filterRows,
  formatAge,
  formatScanPeriod,
  hudSession,
  isAppError,
  isCopyOnly,
  isDemoted,
  isSelectable,
  moveSelection,
  remoteHostLabel,
  rowIndexForNumber,
  rowUnavailableText,
  scanSummary,
  sessionAlias,
  sessionRowLabel,
  sessionSummary,
  slotsByKey,
  splitPath,
  statusLabel,
  type CandidateRow,
} from './session_display';

function entry(extra: Partial<SessionEntry> & { transport?: SessionEntry['key']['transport']; id?: string } = {}): SessionEntry {
  const { transport = 'tmux', id = 'srv:%1', ...rest } = extra;
  return {
    key: { transport, id, generation: 1 },
    title: 'claude',
    windowName: '',
    container: '',
    currentCommand: '',
    cwd: '/home/ann/app',
    paneDead: false,
    agent: 'claudeCode',
    agentSource: 'detected',
    detectedAgent: 'claudeCode',
    agentMismatch: false,
    status: 'ready',
    attachability: 'attachable',
    unavailableReason: null,
    locality: 'local',
    lastSeenAt: '',
    auxiliaryTransports: [],
    remoteHost: null,
    ...rest,
  };
}

function row(e: SessionEntry, number: number | null = 1, invalidation: DropCandidate['invalidation'] = null): CandidateRow {
  return { candidate: { number, entry: e, invalidation }, entry: e, live: true };
}

describe('labels', () => {
  it.each([
    [{ category: 'routing', message: 'm', userAction: 'u' }, true],
    [{ category: 'storage', message: '', userAction: '', extra: 1 }, true],
    // Only the five categories of the command error.
    [{ category: 'internal', message: 'm', userAction: 'u' }, false],
    [{ category: 'capture', message: 'm' }, false],
    [{ category: 'capture', message: 1, userAction: 'u' }, false],
    ['Tarnwick is not connected.', false],
    [null, false],
  ])('isAppError(%j) is %s', (value, expected) => {
    expect(isAppError(value)).toBe(expected);
  });

  it('names agents, states and transports', () => {
    expect(['claudeCode', 'codex', 'grok', 'openCode', 'unknown'].map((a) => agentLabel(a as never))).toEqual([
      'Claude Code', 'Codex', 'Grok', 'OpenCode', 'Unknown',
    ]);
    expect(['ready', 'busy', 'waiting', 'unknown', 'offline'].map((s) => statusLabel(s as never))).toEqual([
      'Ready', 'Busy', 'Waiting', 'Unknown', 'Offline',
    ]);
    expect(TRANSPORT_LABELS).toEqual({
      tmux: 'tmux', iterm2: 'iTerm2', appleTerminal: 'Terminal.app', ghostty: 'Ghostty', cmux: 'cmux',
      muxy: 'Muxy', detectOnly: 'Other terminal', sshTmux: 'SSH tmux',
    });
  });

  it.each([
    [{ alias: 'build', label: null }, 'build'],
    [{ alias: 'build', label: '' }, 'build'],
    [{ alias: 'build', label: 'Build box' }, 'Build box (build)'],
  ])('remoteHostLabel(%j)', (host, text) => {
    expect(remoteHostLabel(host)).toBe(text);
  });
});

describe('ages and scans', () => {
  it.each([
    [0, '0s'],
    [59_999, '59s'],
    [60_000, '1m'],
    [3_599_999, '59m'],
    [3_600_000, '1h'],
    [90_000_000, '25h'],
    [-5000, '0s'],
  ])('formatAge(%d) = %s', (ms, text) => {
    expect(formatAge(ms)).toBe(text);
  });

  it.each([
    [null, '—'],
    [20_000, '20s'],
    [0, '0s'],
  ])('formatScanPeriod(%s) = %s', (period, text) => {
    expect(formatScanPeriod(period)).toBe(text);
  });

  const now = Date.parse('2026-12-14T10:00:40Z');
  it.each([
    ['one session', 1, '2026-12-14T10:00:30Z', 20_000, { sessions: '1 session', scan: 'scanned 10s ago', stale: false }],
    ['stale at twice the period', 0, '2026-12-14T10:00:00Z', 20_000, { sessions: '0 sessions', scan: 'scanned 40s ago', stale: true }],
    ['not stale just below it', 3, '2026-12-14T10:00:01Z', 20_000, { sessions: '3 sessions', scan: 'scanned 39s ago', stale: false }],
    ['never stale without a period', 2, '2026-12-14T09:00:00Z', null, { sessions: '2 sessions', scan: 'scanned 1h ago', stale: false }],
    ['a scan in the future is now', 2, '2026-12-14T10:01:00Z', 20_000, { sessions: '2 sessions', scan: 'scanned 0s ago', stale: false }],
    ['not scanned', 2, null, 20_000, { sessions: '2 sessions', scan: 'not scanned yet', stale: false }],
    ['unreadable time', 2, 'yesterday-ish', 20_000, { sessions: '2 sessions', scan: 'scan time unknown', stale: false }],
  ])('scanSummary: %s', (_why, count, last, period, summary) => {
    expect(scanSummary(count, last, now, period)).toEqual(summary);
  });
});

describe('sessionAlias', () => {
  const terminal = (title: string, currentCommand = '') =>
    entry({ transport: 'appleTerminal', id: 'appleTerminal:w1:1', title, currentCommand });
  it.each([
    ['the part that runs, without the size', terminal('zsh — build — 80×24'), 'build'],
    ['an x and a hyphen', terminal('zsh - make test - 120x40'), 'make test'],
    ['an en dash', terminal('bash – vim'), 'vim'],
    ['a login shell alone', terminal('-zsh — 80×24'), 'zsh'],
    ['empty parts dropped', terminal('zsh —  — claude'), 'claude'],
    ['nothing left: the last command', terminal('', 'login, -zsh, '), 'zsh'],
    ['nothing at all', terminal('', ''), 'Terminal'],
    ['other transports keep their title', entry({ title: 'zsh — build — 80×24' }), 'zsh — build — 80×24'],
  ])('%s', (_why, e, alias) => {
    expect(sessionAlias(e)).toBe(alias);
  });
});

describe('splitPath', () => {
  it.each([
    ['/home/ann/app', '/home/ann/', 'app'],
    ['/home/ann/app/', '/home/ann/', 'app/'],
    ['app', '', 'app'],
    ['/', '', '/'],
    ['', '', ''],
  ])('%j', (path, parent, leaf) => {
    expect(splitPath(path)).toEqual({ parent, leaf });
  });
});

describe('containerLabel', () => {
  it.each([
    ['Terminal.app with its tab', entry({ transport: 'appleTerminal', id: 'appleTerminal:w12:3' }), 'Terminal.app · tab 3 · This Mac'],
    ['iTerm2 first window', entry({ transport: 'iterm2', id: 'w0t1p0:4F3A-11', container: 'w0t1' }), 'iTerm2 · tab 1 · 4F3A · This Mac'],
    ['iTerm2 second window', entry({ transport: 'iterm2', id: 'w1t0p0:AB-1', container: 'w1t0' }), 'iTerm2 · window 2 · tab 0 · AB · This Mac'],
    ['iTerm2 other container', entry({ transport: 'iterm2', id: 'x', container: 'Hotkey' }), 'iTerm2 · Hotkey · x · This Mac'],
    ['Ghostty without its bundle id', entry({ transport: 'ghostty', id: 'ghostty:s1-9', windowName: 'main', container: 'com.mitchellh.ghostty' }), 'Ghostty · main · s1 · This Mac'],
    ['tmux default server, via iTerm2', entry({ id: 'default:%3', container: 'default', windowName: 'edit', auxiliaryTransports: ['iterm2', 'ghostty'] }), 'tmux · %3 · edit · via iTerm2 and Ghostty · This Mac'],
    ['tmux named server', entry({ id: 'work:%7', container: 'work', locality: 'remoteShell' }), 'tmux · work · %7 · Remote shell (host unknown)'],
    ['tmux id without a pane', entry({ id: 'odd', container: '' }), 'tmux · odd · This Mac'],
    ['cmux', entry({ transport: 'cmux', id: 'cmux:ws-2', windowName: 'agent' }), 'cmux · ws · agent · This Mac'],
    ['other terminal', entry({ transport: 'detectOnly', id: 'detect:tty9', title: '' }), 'Other terminal · tty9 · This Mac'],
    ['SSH tmux with its host', entry({ transport: 'sshTmux', id: 'box:%2', currentCommand: 'claude', remoteHost: { alias: 'box', label: 'Build' } }), 'SSH tmux · %2 · claude · Build (box)'],
    ['SSH tmux with only the container', entry({ transport: 'sshTmux', id: 'box:%2', container: 'box' }), 'SSH tmux · %2 · box'],
    ['Muxy', entry({ transport: 'muxy', id: 'm1', container: 'c', windowName: '' }), 'c · m1 · This Mac'],
  ])('%s', (_why, e, label) => {
    expect(containerLabel(e)).toBe(label);
  });

  it('sessionSummary leaves out what is empty', () => {
    expect(sessionSummary(entry({ title: '', windowName: 'edit', cwd: '' }))).toBe('edit · Claude Code');
    expect(sessionSummary(entry({ remoteHost: { alias: 'box', label: null } }))).toBe('claude · Claude Code · /home/ann/app · box');
  });
});

describe('hudSession and rows', () => {
  const candidates = [row(entry({ id: 'a:%1' })).candidate];
  it('takes the first available capture of a Drop', () => {
    const snapshot = {
      activeDrop: {
        dropId: 'drop-4',
        candidates,
        contextBundle: {
          items: [
            { captureId: 'c1', availability: 'missingFile' },
            { captureId: 'c2', availability: 'available' },
            { captureId: 'c3', availability: 'available' },
          ],
        },
      },
      activeBrowse: { browseId: 'browse-1', candidates: [] },
    } as unknown as AppSnapshot;
    expect(hudSession(snapshot)).toEqual({ mode: 'drop', sessionId: 'drop:drop-4', candidates, captureId: 'c2' });
  });
  it('browses without a capture, and is none without either', () => {
    const browse = { activeDrop: null, activeBrowse: { browseId: 'browse-2', candidates } } as unknown as AppSnapshot;
    expect(hudSession(browse)).toEqual({ mode: 'browse', sessionId: 'browse:browse-2', candidates, captureId: null });
    expect(hudSession({ activeDrop: null, activeBrowse: null } as unknown as AppSnapshot)).toBeNull();
    expect(hudSession(null)).toBeNull();
  });

  it('candidateRows prefers the live session of the same id and generation', () => {
    const frozen = entry({ id: 'a:%1', status: 'ready' });
    const other = entry({ id: 'b:%2' });
    const live = { ...frozen, status: 'busy' as const };
    const replaced = { ...other, key: { ...other.key, generation: 2 } };
    const rows = candidateRows([row(frozen).candidate, row(other, 2).candidate], [live, replaced]);
    expect(rows.map((r) => [r.entry.status, r.live])).toEqual([['busy', true], ['ready', false]]);
    expect(rows[1].entry).toBe(other);
  });

  const rows = [
    row(entry({ id: 'a:%1', title: 'Claude', cwd: '/src/web' }), 1),
    row(entry({ id: 'b:%2', title: 'codex', cwd: '/src/core' }), 2),
    row(entry({ transport: 'cmux', id: 'cmux:WS-77', title: 'grok', cwd: '/tmp' }), 3),
  ];
  it.each([
    ['blank text keeps every row', '  ', [0, 1, 2]],
    ['alias, any case, trimmed', ' CLAUDE ', [0]],
    ['directory', 'core', [1]],
    ['container label', '%2', [1]],
    ['the cmux key id', 'ws-77', [2]],
    ['nothing', 'zzz', []],
  ])('filterRows: %s', (_why, text, indices) => {
    expect(filterRows(rows, text).map((v) => v.index)).toEqual(indices);
  });

  const visible = [1, 3, 4].map((index) => ({ row: rows[0], index }));
  it.each([
    ['down', 1, 1, 3],
    ['up', 3, -1, 1],
    ['down from the last stays', 4, 1, 4],
    ['up from the first stays', 1, -1, 1],
    ['down from a filtered-away row: the first', 2, 1, 1],
    ['up from a filtered-away row: the last', 2, -1, 4],
  ] as const)('moveSelection %s', (_why, current, delta, next) => {
    expect(moveSelection(visible, current, delta)).toBe(next);
  });
  it('moveSelection and edgeSelection keep the index without visible rows', () => {
    expect(moveSelection([], 5, 1)).toBe(5);
    expect(edgeSelection([], 'last', 5)).toBe(5);
    expect(edgeSelection(visible, 'first', 3)).toBe(1);
    expect(edgeSelection(visible, 'last', 3)).toBe(4);
  });

  it('rowIndexForNumber never finds a tenth row, which has no number', () => {
    const ten = Array.from({ length: 10 }, (_, i) => row(entry({ id: `s:%${i}` }), i < 9 ? i + 1 : null));
    expect(rowIndexForNumber(ten, 9)).toBe(8);
    expect(rowIndexForNumber(ten, 10)).toBe(-1);
    expect(rowIndexForNumber(ten.slice(0, 3), 5)).toBe(-1);
    expect(accessibleRowLabel(ten[9], 9, false)).toMatch(/^10\. claude, /);
  });
});

describe('availability of a row', () => {
  const terminalDetect = entry({ transport: 'appleTerminal', id: 'appleTerminal:w1:1', attachability: 'detectOnly' });
  it.each([
    ['an attachable row', row(entry()), false, false, null],
    ['offline', row(entry({ status: 'offline' })), true, false, UNAVAILABLE_TEXTS.offline],
    ['departed', row(entry(), 1, 'departed'), true, false, 'This session is no longer running.'],
    ['replaced and offline', row(entry({ status: 'offline' }), 1, 'staleGeneration'), true, false,
      'This session is offline. This session was replaced by a new one.'],
    ['Terminal.app detect-only', row(terminalDetect), false, true, UNAVAILABLE_TEXTS.terminalAppDetectOnly],
    ['the entry says why', row(entry({ attachability: 'actUnsupported', unavailableReason: 'Input is off.' })), false, true, 'Input is off.'],
    ['detect-only elsewhere is not copy-only', row(entry({ transport: 'detectOnly', attachability: 'detectOnly' })), false, false, null],
  ])('%s', (_why, r, demoted, copyOnly, text) => {
    expect(isDemoted(r)).toBe(demoted);
    expect(isSelectable(r)).toBe(!demoted);
    expect(isCopyOnly(r)).toBe(copyOnly);
    expect(rowUnavailableText(r)).toBe(text);
  });
});

describe('row labels', () => {
  it('slotsByKey lists the valid slots of each session in slot order', () => {
    const key = (id: string) => ({ transport: 'tmux' as const, id, generation: 3 });
    const slots = [
      { slot: 4, resolution: { status: 'valid', key: key('a') } },
      { slot: 2, resolution: { status: 'valid', key: key('a') } },
      { slot: 1, resolution: { status: 'stale' } },
      { slot: 7, resolution: { status: 'valid', key: key('b') } },
    ] as unknown as SessionSlot[];
    expect([...slotsByKey(slots)]).toEqual([['a 3', [2, 4]], ['b 3', [7]]]);
  });

  it.each([0, -1, 1.5, Number.MAX_SAFE_INTEGER + 1, Number.NaN])('sessionRowLabel refuses number %s', (n) => {
    expect(() => sessionRowLabel(n, 'a', 'b', 'c', 'd', 'e', false, null)).toThrow(
      new RangeError('session row number must be a one-based safe integer'),
    );
  });

  it('sessionRowLabel says none for what is empty', () => {
    expect(sessionRowLabel(2, 'build', 'Codex', 'Busy', '', '', true, 'This session is offline.')).toBe(
      '2. build, Codex, Busy, none, none, selected, unavailable: This session is offline.',
    );
  });

  it('accessibleRowLabel adds the shortcuts and the slot action', () => {
    const r = row(entry({ id: 'work:%7', container: 'work' }));
    expect(accessibleRowLabel(r, 0, true, [1, 3], 'send')).toBe(
      '1. claude, Claude Code, Ready, tmux · work · %7 · This Mac, /home/ann/app, selected, session shortcut ⌘1, session shortcut ⌘3: send',
    );
  });
});

describe('refusal texts', () => {
  const error = { category: 'routing', message: 'Gone.', userAction: 'Rescan.' };
  it.each([
    ['jump, with the command error', REFUSAL_TEXTS.jumpFailure(error), { message: 'Gone.', userAction: 'Rescan.' }],
    ['jump, without one', REFUSAL_TEXTS.jumpFailure('Tarnwick is not connected.'), {
      message: 'Tarnwick could not jump to that session.',
      userAction: 'Press Enter to try again, or Esc to close this list and ⌥⌘P to open a fresh one.',
    }],
    ['send, without one', REFUSAL_TEXTS.sendFailure(undefined), {
      message: 'Tarnwick could not send the capture to that session.',
      userAction: 'Press Enter to try again, or Esc to close this list — the capture is saved either way.',
    }],
  ])('%s', (_why, text, expected) => {
    expect(text).toEqual(expected);
  });
});
