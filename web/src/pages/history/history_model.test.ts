import { describe, expect, it } from 'vitest';
import type { RecentDrop } from '../../shared/history_types';
import type { Transport } from '../../shared/snapshot';
import {
  dropMatches,
  filtersActive,
  movedIndex,
  NO_FILTERS,
  rowKeys,
  sessionChoices,
  showingLine,
  targetLabel,
  imageCount,
  type Filters,
} from './history_model';

function drop(overrides: Partial<RecentDrop> = {}): RecentDrop {
  return {
    key: { at: '2026-12-14T10:00:00.000+00:00', dropId: 'drop-1', captureIds: ['cap-1'], legacyCaptureNames: [] },
    at: '2026-12-14T10:00:00.000+00:00',
    result: 'done',
    target: {
      transport: 'tmux',
      display: {
        title: 'api-server',
        windowName: 'editor',
        container: 'main',
        cwd: '/home/ana/src/API',
        agent: 'claudeCode',
        remoteHost: null,
      },
    },
    legacyTargetText: null,
    captureIds: ['cap-1'],
    legacyCaptureNames: [],
    items: [{ captureId: 'cap-1', availability: 'available' }],
    attempts: ['delivered'],
    prompt: 'Fix the margin',
    templateDraft: null,
    resend: 'ready',
    ...overrides,
  };
}

const withDisplay = (display: Partial<NonNullable<RecentDrop['target']>['display']>, transport: Transport = 'tmux') =>
  drop({ target: { transport, display: { ...drop().target!.display, ...display } } });

describe('rowKeys', () => {
  it('gives equal record keys distinct rows, counting later equals from the end', () => {
    const a = { at: 't', dropId: null, captureIds: [], legacyCaptureNames: [] };
    const b = { at: 'u', dropId: 'drop-2', captureIds: ['cap-2'], legacyCaptureNames: [] };
    const keys = rowKeys([drop({ key: a }), drop({ key: b }), drop({ key: a })]);
    expect(keys).toEqual([`${JSON.stringify(a)}#1`, `${JSON.stringify(b)}#0`, `${JSON.stringify(a)}#0`]);
  });

  it('keeps a row its key when a newer Drop is added at the front', () => {
    const a = { at: 't' };
    expect(rowKeys([drop({ key: a })])[0]).toBe(rowKeys([drop({ key: { at: 'new' } }), drop({ key: a })])[1]);
  });
});

describe('targetLabel and imageCount', () => {
  it.each([
    ['a local session', withDisplay({}), 'api-server · tmux'],
    [
      'a remote host with a label',
      withDisplay({ remoteHost: { alias: 'build', label: 'Build box' } }, 'sshTmux'),
      'api-server · SSH tmux · Build box (build)',
    ],
    ['a remote host without a label', withDisplay({ remoteHost: { alias: 'build', label: null } }), 'api-server · tmux · build'],
    ['an old record', drop({ target: null, legacyTargetText: 'old alias' }), 'old alias'],
    ['no target at all', drop({ target: null }), 'No target'],
  ])('%s', (_why, value, label) => {
    expect(targetLabel(value)).toBe(label);
  });

  it.each([
    [['cap-1'], [], '1 image'],
    [['cap-1'], ['Screen Shot.png'], '2 images'],
    [[], [], '0 images'],
  ])('%j with legacy %j → %s', (captureIds, legacyCaptureNames, text) => {
    expect(imageCount(drop({ captureIds, legacyCaptureNames }))).toBe(text);
  });
});

describe('filters', () => {
  const now = new Date('2026-12-14T12:00:00');
  const f = (filters: Partial<Filters>): Filters => ({ ...NO_FILTERS, ...filters });

  it.each([
    ['nothing set', f({}), false],
    // Blanks alone are no query.
    ['a blank query', f({ query: '  ' }), false],
    ['a query', f({ query: 'a' }), true],
    ['a date', f({ date: 'today' }), true],
    ['a session', f({ session: 'x' }), true],
  ])('active: %s', (_why, filters, active) => {
    expect(filtersActive(filters)).toBe(active);
  });

  it.each([
    ['a blank query matches everything', drop({ prompt: null }), f({ query: '  ' }), true],
    ['case-blind in the working folder', drop(), f({ query: 'api' }), true],
    ['trimmed and lower-cased query', drop(), f({ query: '  MARGIN ' }), true],
    ['the window name', drop(), f({ query: 'editor' }), true],
    ['the transport label', withDisplay({ title: 'x', cwd: '/' }, 'sshTmux'), f({ query: 'ssh tmux' }), true],
    ['the agent label', drop(), f({ query: 'claude code' }), true],
    ['the legacy target text', drop({ target: null, legacyTargetText: 'Old Alias' }), f({ query: 'old' }), true],
    // The listed fields only: the time and the result are not searched.
    ['not the result', drop(), f({ query: 'done' }), false],
    ['not the time', drop(), f({ query: '2026' }), false],
    ['the result filter', drop({ result: 'failed' }), f({ result: 'done' }), false],
    ['the agent filter', drop(), f({ agent: 'codex' }), false],
    ['no target matches noTarget', drop({ target: null }), f({ agent: 'noTarget' }), true],
    ['a target does not match noTarget', drop(), f({ agent: 'noTarget' }), false],
    ['the session label', drop(), f({ session: 'api-server · tmux' }), true],
    ['today from midnight', drop({ at: '2026-12-14T00:00:00' }), f({ date: 'today' }), true],
    ['yesterday is not today', drop({ at: '2026-12-13T23:59:00' }), f({ date: 'today' }), false],
    ['within 7 days', drop({ at: '2026-12-07T12:00:00' }), f({ date: 'last7Days' }), true],
    ['beyond 7 days', drop({ at: '2026-12-07T11:59:00' }), f({ date: 'last7Days' }), false],
    ['within 30 days', drop({ at: '2026-11-15T12:00:00' }), f({ date: 'last30Days' }), true],
    ['a time that is no date never passes a date filter', drop({ at: 'long ago' }), f({ date: 'last30Days' }), false],
    ['but passes all dates', drop({ at: 'long ago' }), f({ date: 'all' }), true],
  ])('%s', (_why, value, filters, matches) => {
    expect(dropMatches(value, filters, now)).toBe(matches);
  });

  it('offers each target label once, in list order, and a chosen one that is gone', () => {
    const drops = [withDisplay({ title: 'b' }), withDisplay({ title: 'a' }), withDisplay({ title: 'b' })];
    expect(sessionChoices(drops, null)).toEqual(['b · tmux', 'a · tmux']);
    expect(sessionChoices(drops, 'gone · tmux')).toEqual(['b · tmux', 'a · tmux', 'gone · tmux']);
  });

  it.each([
    [1, 1, 'Showing 1 of 1 Drop'],
    [0, 2, 'Showing 0 of 2 Drops'],
  ])('%d of %d → %s', (shown, total, line) => {
    expect(showingLine(shown, total)).toBe(line);
  });
});

describe('movedIndex', () => {
  it.each([
    ['down with nothing selected goes to the first', -1, 'down', 3, 0],
    ['up with nothing selected goes to the last', -1, 'up', 3, 2],
    ['down from the last stays there', 2, 'down', 3, 2],
    ['up from the first stays there', 0, 'up', 3, 0],
    ['down by one', 0, 'down', 3, 1],
    ['first', 2, 'first', 3, 0],
    ['last', 0, 'last', 3, 2],
    ['nothing in an empty list', -1, 'down', 0, -1],
  ] as const)('%s', (_why, current, move, count, index) => {
    expect(movedIndex(current, move, count)).toBe(index);
  });
});
