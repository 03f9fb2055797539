// The Recent Drops page: the list of finished Drops with search and filters on the left,
// the selected Drop's details on the right, and the storage controls. The page keeps its
// filters, selection and open forms while its window is hidden and shown again.
import { useDeferredValue, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import type { PreviewLoader } from '../../shared/capture_previews';
import { DeletionDialog } from '../../shared/deletion_dialog';
import { useDeletionFlow, type PendingDeletion } from '../../shared/deletion_flow';
import { dropTime } from '../../shared/drop_time';
import type { DropResult } from '../../shared/history_types';
import { Name, shownName } from '../../shared/outside_name';
import { pluralForm } from '../../shared/plural_form';
import { errorLine, useRecentDrops, type Invoke } from '../../shared/recent_drops_source';
import { retentionChoices, retentionSentence } from '../../shared/retention';
import { useSnapshot, type SnapshotStore } from '../../shared/snapshot_store';
import { DropDetails } from './drop_details';
import {
  AGENT_CHOICES,
  agentChoiceLabel,
  DATE_LABELS,
  dropMatches,
  filtersActive,
  imageCount,
  movedIndex,
  NO_FILTERS,
  RESULT_LABELS,
  rowKeys,
  sessionChoices,
  showingLine,
  targetLabel,
  type AgentFilter,
  type DateFilter,
  type Filters,
} from './history_model';
import { HISTORY_TEXTS as T } from './texts';

export interface HistoryEnvironment {
  invoke: Invoke;
  loadPreview?: PreviewLoader;
}

const DATE_CHOICES = Object.keys(DATE_LABELS) as DateFilter[];
const RESULT_CHOICES = Object.keys(RESULT_LABELS) as DropResult[];

type Move = 'down' | 'up' | 'first' | 'last';

export function HistoryApp({ env, store }: { env: HistoryEnvironment; store: SnapshotStore }) {
  const snapshot = useSnapshot(store);
  const settings = snapshot?.settings;
  const vimMode = settings?.vimMode ?? false;
  const savesPrompt = settings?.historySavesPrompt ?? false;
  const retentionDays = settings?.retentionDays ?? 7;
  const source = useRecentDrops(snapshot?.activeDrop?.dropId ?? null, env.invoke);

  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const deferred = useDeferredValue(filters);
  const [selected, setSelected] = useState<string | null>(null);
  const gPending = useRef(false);
  const listBox = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const retentionSelect = useRef<HTMLSelectElement>(null);
  const storageSection = useRef<HTMLElement>(null);
  const vimDescription = useId();
  const fieldIds = useId();

  const drops = source.drops ?? [];
  const keys = useMemo(() => rowKeys(drops), [drops]);
  const rows = useMemo(() => drops.map((drop, index) => ({ drop, key: keys[index] })), [drops, keys]);
  const shown = useMemo(() => {
    const now = new Date();
    return rows.filter((row) => dropMatches(row.drop, deferred, now));
  }, [rows, deferred]);
  const selectedRow = rows.find((row) => row.key === selected) ?? null;
  const selectedIndex = shown.findIndex((row) => row.key === selected);
  const active = filtersActive(filters);

  // Where the focus goes when the deletion dialog closes.
  const restoreFocus = (after: 'keep' | 'confirm', remembered: HTMLElement | null, deletion: PendingDeletion) => {
    const present = (element: HTMLElement | null | undefined) => (element && element.isConnected ? element : null);
    let target: HTMLElement | null;
    if (after === 'keep') {
      target =
        present(remembered) ?? present(listBox.current) ?? present(search.current) ?? present(retentionSelect.current);
    } else {
      const staying = (row: { key: string }) => !deletion.rowKeys.includes(row.key);
      const inStorage = remembered !== null && storageSection.current?.contains(remembered) === true;
      if (inStorage && present(remembered)) target = remembered;
      else if (shown.some(staying) && present(listBox.current)) target = listBox.current;
      else if (rows.some(staying) && present(search.current)) target = search.current;
      else target = present(retentionSelect.current);
    }
    target?.focus();
  };

  const flow = useDeletionFlow({
    planDeletion: source.planDeletion,
    deleteHistory: source.deleteHistory,
    restoreFocus,
    onDeleted: (_result, deletedRows) => {
      if (selected !== null && deletedRows.includes(selected)) setSelected(null);
    },
  });

  useEffect(() => {
    if (selectedIndex < 0) return;
    listBox.current
      ?.querySelector<HTMLElement>(`[data-row-index="${selectedIndex}"]`)
      ?.scrollIntoView?.({ block: 'nearest' });
  }, [selectedIndex]);

  const setFilter = <K extends keyof Filters>(name: K, value: Filters[K]) =>
    setFilters((current) => ({ ...current, [name]: value }));

  const move = (where: Move) => {
    const index = movedIndex(selectedIndex, where, shown.length);
    if (index >= 0) setSelected(shown[index].key);
  };

  const onListKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.nativeEvent.isComposing || event.metaKey || event.ctrlKey || event.altKey) return;
    const act = (action: () => void) => {
      event.preventDefault();
      action();
    };
    const wasG = gPending.current;
    gPending.current = false;
    if (event.key === 'ArrowDown') return act(() => move('down'));
    if (event.key === 'ArrowUp') return act(() => move('up'));
    if (!vimMode) return;
    switch (event.key) {
      case 'j':
        return act(() => move('down'));
      case 'k':
        return act(() => move('up'));
      case 'G':
        return act(() => move('last'));
      case 'g':
        if (event.repeat) {
          gPending.current = wasG;
          return act(() => undefined);
        }
        if (wasG) return act(() => move('first'));
        gPending.current = true;
        return act(() => undefined);
      case '/':
      case 'i':
        return act(() => search.current?.focus());
    }
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Escape' || event.metaKey || event.ctrlKey || event.altKey || event.shiftKey) return;
    if (event.nativeEvent.isComposing) {
      event.preventDefault();
      return;
    }
    if (filters.query.trim() !== '') {
      event.preventDefault();
      setFilter('query', '');
    }
  };

  const clearFilters = () => {
    setFilters(NO_FILTERS);
    search.current?.focus();
  };

  // Records with equal keys are deleted together: every row of a chosen record key goes.
  const deleteRows = (chosen: Array<{ drop: { key: unknown }; key: string }>) => {
    const records = new Set(chosen.map((row) => JSON.stringify(row.drop.key)));
    flow.deleteRecords(
      [...records].map((record) => JSON.parse(record) as unknown),
      rows.filter((row) => records.has(JSON.stringify(row.drop.key))).map((row) => row.key),
    );
  };

  const sessions = sessionChoices(drops, filters.session);

  const list = (
    <>
      <div className="history-filters">
        <input
          ref={search}
          type="search"
          aria-label={T.searchLabel}
          placeholder={T.searchPlaceholder}
          value={filters.query}
          onChange={(event) => setFilter('query', event.target.value)}
          onKeyDown={onSearchKey}
        />
        <div className="history-field">
          <label htmlFor={`${fieldIds}-date`}>{T.date}</label>
          <select
            id={`${fieldIds}-date`}
            value={filters.date}
            onChange={(event) => setFilter('date', event.target.value as DateFilter)}
          >
            {DATE_CHOICES.map((date) => (
              <option key={date} value={date}>
                {DATE_LABELS[date]}
              </option>
            ))}
          </select>
        </div>
        <div className="history-field">
          <label htmlFor={`${fieldIds}-result`}>{T.result}</label>
          <select
            id={`${fieldIds}-result`}
            value={filters.result ?? ''}
            onChange={(event) => setFilter('result', event.target.value === '' ? null : (event.target.value as DropResult))}
          >
            <option value="">{T.allResults}</option>
            {RESULT_CHOICES.map((result) => (
              <option key={result} value={result}>
                {RESULT_LABELS[result]}
              </option>
            ))}
          </select>
        </div>
        <div className="history-field">
          <label htmlFor={`${fieldIds}-agent`}>{T.agent}</label>
          <select
            id={`${fieldIds}-agent`}
            value={filters.agent ?? ''}
            onChange={(event) => setFilter('agent', event.target.value === '' ? null : (event.target.value as AgentFilter))}
          >
            <option value="">{T.allAgents}</option>
            {AGENT_CHOICES.map((agent) => (
              <option key={agent} value={agent}>
                {agentChoiceLabel(agent)}
              </option>
            ))}
          </select>
        </div>
        <div className="history-field">
          <label htmlFor={`${fieldIds}-session`}>{T.session}</label>
          <select
            id={`${fieldIds}-session`}
            value={filters.session === null ? '' : String(sessions.indexOf(filters.session))}
            onChange={(event) => setFilter('session', event.target.value === '' ? null : sessions[Number(event.target.value)])}
          >
            <option value="">{T.allSessions}</option>
            {sessions.map((label, index) => (
              <option key={index} value={String(index)}>
                {shownName(label)}
              </option>
            ))}
          </select>
        </div>
        {active && (
          <div className="history-active-filters">
            <p role="status">{showingLine(shown.length, rows.length)}</p>
            <button type="button" className="history-button" onClick={clearFilters}>
              {T.clearFilters}
            </button>
            {shown.length > 0 && (
              <button type="button" className="history-button history-button-danger" onClick={() => deleteRows(shown)}>
                {T.deleteShown}
              </button>
            )}
          </div>
        )}
      </div>
      {shown.length === 0 ? (
        <p>{T.noMatch}</p>
      ) : (
        <div
          ref={listBox}
          role="listbox"
          tabIndex={0}
          className="history-list"
          aria-labelledby="history-list-title"
          aria-activedescendant={selectedIndex >= 0 ? `history-row-${selectedIndex}` : undefined}
          aria-describedby={vimMode ? vimDescription : undefined}
          onKeyDown={onListKey}
        >
          {shown.map((row, index) => (
            <div
              key={row.key}
              id={`history-row-${index}`}
              data-row-index={index}
              role="option"
              aria-selected={row.key === selected}
              className={row.key === selected ? 'history-row history-row-selected' : 'history-row'}
              onClick={() => {
                setSelected(row.key);
                listBox.current?.focus();
              }}
            >
              <span className="history-row-time">{dropTime(row.drop.at)}</span>
              <span className="history-row-result">{RESULT_LABELS[row.drop.result] ?? RESULT_LABELS.unknown}</span>
              <span className="history-row-count">{imageCount(row.drop)}</span>
              <Name className="history-row-target" text={targetLabel(row.drop)} />
            </div>
          ))}
        </div>
      )}
      {vimMode && (
        <p id={vimDescription} hidden>
          {T.vimDescription}
        </p>
      )}
    </>
  );

  return (
    <div className="history-window">
      <section className="history-list-section" aria-labelledby="history-list-title">
        <h1 id="history-list-title">{T.heading}</h1>
        {source.readError && (
          <p className="history-alert" role="alert">
            {errorLine(source.readError)}
          </p>
        )}
        {source.drops === null && source.readError === null && <p>{T.loading}</p>}
        {source.drops !== null && source.drops.length === 0 && <p>{T.empty}</p>}
        {source.drops !== null && source.drops.length > 0 && list}
        <p className="history-status" role="status">
          {flow.report.status}
        </p>
        <p className="history-alert" role="alert">
          {flow.report.alert}
        </p>
        <section ref={storageSection} className="history-storage" aria-label={T.storage}>
          <div className="history-field">
            <label htmlFor={`${fieldIds}-keepScreenshotsFor`}>{T.keepScreenshotsFor}</label>
            <select
              id={`${fieldIds}-keepScreenshotsFor`}
              ref={retentionSelect}
              value={retentionDays}
              onChange={(event) => flow.changeRetention(Number(event.target.value), retentionDays)}
            >
              {retentionChoices(retentionDays).map((days) => (
                <option key={days} value={days}>
                  {pluralForm(days, 'day')}
                </option>
              ))}
            </select>
          </div>
          <p className="history-meta">
            {retentionSentence(retentionDays)} {T.retentionHelp}
          </p>
          <button type="button" className="history-button history-button-danger" onClick={flow.deleteAll}>
            {T.deleteAll}
          </button>
          <p className="history-meta">{T.deleteAllHelp}</p>
        </section>
      </section>
      <section className="history-detail-section" aria-label={T.details}>
        {selectedRow === null ? (
          <p>{T.chooseDrop}</p>
        ) : (
          <DropDetails
            key={selectedRow.key}
            drop={selectedRow.drop}
            rowKey={selectedRow.key}
            savesPrompt={savesPrompt}
            source={source}
            loadPreview={env.loadPreview}
            onDelete={() => deleteRows([selectedRow])}
          />
        )}
      </section>
      {flow.pending && <DeletionDialog deletion={flow.pending} onKeep={flow.keep} onConfirm={flow.confirm} />}
    </div>
  );
}
