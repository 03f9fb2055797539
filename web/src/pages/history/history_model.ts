// The Recent Drops page's pure parts: row keys, labels, the filters and their matching,
// and list-box moves.
import type { AttemptKind, DropResult, RecentDrop } from '../../shared/history_types';
import { agentLabel, remoteHostLabel, TRANSPORT_LABELS } from '../../shared/session_display';
import type { AgentKind, BundleAvailability } from '../../shared/snapshot';
import { pluralForm } from '../../shared/plural_form';
import { HISTORY_TEXTS } from './texts';

export type DateFilter = 'all' | 'today' | 'last7Days' | 'last30Days';
export type AgentFilter = AgentKind | 'noTarget';

export interface Filters {
  query: string;
  date: DateFilter;
  result: DropResult | null;
  agent: AgentFilter | null;
  session: string | null;
}

export const NO_FILTERS: Filters = { query: '', date: 'all', result: null, agent: null, session: null };

export const DATE_LABELS: Record<DateFilter, string> = {
  all: 'All dates',
  today: 'Today',
  last7Days: 'Last 7 days',
  last30Days: 'Last 30 days',
};

export const RESULT_LABELS: Record<DropResult, string> = {
  done: 'Done',
  failed: 'Failed',
  cancelled: 'Cancelled',
  abandoned: 'Abandoned',
  unknown: 'Unknown',
};

export const ATTEMPT_LABELS: Record<AttemptKind, string> = {
  delivered: 'Delivered',
  attached: 'Attached',
  blocked: 'Blocked',
  actFailed: 'Act failed',
  actUndispatched: 'Not dispatched',
  misbound: 'Misbound',
  declined: 'Declined',
  cancelled: 'Cancelled',
  unknown: 'Unknown',
};

export const AVAILABILITY_TEXTS: Record<BundleAvailability, string> = {
  available: 'Available',
  unknownCapture: 'Tarnwick no longer keeps this image. Retention or deletion removed it.',
  missingFile: 'The image file is no longer on disk.',
  validationFailed: 'Tarnwick could not check this image.',
  unreachable: HISTORY_TEXTS.imageUnreachable,
};

export const RESEND_REASONS: Record<RecentDrop['resend'], string | null> = {
  ready: null,
  legacy: 'Recorded before Tarnwick kept image IDs. This Drop cannot be re-sent.',
  imagesUnavailable: 'Some images of this Drop are no longer available, so it cannot be re-sent.',
  imagesUnreachable: HISTORY_TEXTS.resendUnreachable,
};

export const AGENT_CHOICES: AgentFilter[] = ['claudeCode', 'codex', 'grok', 'openCode', 'unknown', 'noTarget'];
export const agentChoiceLabel = (agent: AgentFilter) => (agent === 'noTarget' ? 'No target' : agentLabel(agent));

// Distinct page-local keys: the record key as JSON, "#", and how many later drops share
// that record key, so that equal records still get rows of their own.
export function rowKeys(drops: RecentDrop[]): string[] {
  const later = new Map<string, number>();
  const keys = new Array<string>(drops.length);
  for (let i = drops.length - 1; i >= 0; i -= 1) {
    const record = JSON.stringify(drops[i].key);
    const count = later.get(record) ?? 0;
    keys[i] = `${record}#${count}`;
    later.set(record, count + 1);
  }
  return keys;
}

export function targetLabel(drop: RecentDrop): string {
  if (drop.target === null) return drop.legacyTargetText ?? 'No target';
  const { display, transport } = drop.target;
  const label = `${display.title} · ${TRANSPORT_LABELS[transport] ?? transport}`;
  return display.remoteHost ? `${label} · ${remoteHostLabel(display.remoteHost)}` : label;
}

export function imageCount(drop: RecentDrop): string {
  const count = drop.captureIds.length + drop.legacyCaptureNames.length;
  return count === 1 ? '1 image' : `${count} images`;
}

export const hasQuery = (filters: Filters) => filters.query.trim() !== '';

export const filtersActive = (filters: Filters) =>
  hasQuery(filters) ||
  filters.date !== 'all' ||
  filters.result !== null ||
  filters.agent !== null ||
  filters.session !== null;

export const showingLine = (shown: number, total: number) =>
  `Showing ${shown} of ${pluralForm(total, 'Drop')}`;

const DAY_MS = 24 * 60 * 60 * 1000;

function datePasses(at: string, date: DateFilter, now: Date): boolean {
  if (date === 'all') return true;
  const time = Date.parse(at);
  if (Number.isNaN(time)) return false;
  if (date === 'today') {
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
    return time >= midnight;
  }
  return time >= now.getTime() - (date === 'last7Days' ? 7 : 30) * DAY_MS;
}

// The texts a query is looked for in, lower-cased.
function searchedTexts(drop: RecentDrop): string[] {
  const texts = [drop.prompt, drop.legacyTargetText];
  if (drop.target) {
    const { display, transport } = drop.target;
    texts.push(
      display.title,
      display.windowName,
      display.container,
      display.cwd,
      TRANSPORT_LABELS[transport] ?? transport,
      agentLabel(display.agent),
    );
  }
  return texts.filter((text): text is string => typeof text === 'string').map((text) => text.toLowerCase());
}

export function dropMatches(drop: RecentDrop, filters: Filters, now: Date): boolean {
  if (filters.result !== null && drop.result !== filters.result) return false;
  if (filters.agent !== null) {
    if (filters.agent === 'noTarget' ? drop.target !== null : drop.target?.display.agent !== filters.agent) {
      return false;
    }
  }
  if (filters.session !== null && targetLabel(drop) !== filters.session) return false;
  if (!datePasses(drop.at, filters.date, now)) return false;
  if (!hasQuery(filters)) return true;
  const query = filters.query.trim().toLowerCase();
  return searchedTexts(drop).some((text) => text.includes(query));
}

// The session choices: the distinct target labels in list order, plus the chosen one
// when no drop has it any more.
export function sessionChoices(drops: RecentDrop[], chosen: string | null): string[] {
  const labels: string[] = [];
  for (const drop of drops) {
    const label = targetLabel(drop);
    if (!labels.includes(label)) labels.push(label);
  }
  if (chosen !== null && !labels.includes(chosen)) labels.push(chosen);
  return labels;
}

// The row a move lands on: with nothing selected, the first (down) or last (up) row;
// otherwise the index clamped to the list. None for an empty list.
export function movedIndex(current: number, move: 'down' | 'up' | 'first' | 'last', count: number): number {
  if (count === 0) return -1;
  if (move === 'first') return 0;
  if (move === 'last') return count - 1;
  if (current < 0) return move === 'down' ? 0 : count - 1;
  return Math.min(count - 1, Math.max(0, current + (move === 'down' ? 1 : -1)));
}
