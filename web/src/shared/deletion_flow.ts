// The deletion flow of the history and settings pages: plan a deletion, ask the user
// through the confirmation dialog (unless nothing needs asking), delete, and report.
// Each start takes a new sequence number, so the answer of a plan that a newer start
// overtook is dropped. The element that had the focus when a deletion started gets it
// back where the page's rule allows.
import { useCallback, useEffect, useRef, useState } from 'react';
import { deletionReport } from './deletion_report';
import type { HistoryDeletionPreview, HistoryDeletionRequest, HistoryDeletionResult } from './history_types';
import { pluralForm } from './plural_form';
import type { Answer } from './recent_drops_source';
import { errorLine } from './recent_drops_source';

export interface PendingDeletion {
  request: HistoryDeletionRequest;
  preview: HistoryDeletionPreview;
  headline: string;
  confirmLabel: string;
  retentionDays: number | null;
  // The page-local keys of the rows it deletes (none for retention and all).
  rowKeys: string[];
}

export interface DeletionReportLines {
  status: string;
  alert: string;
}

export interface DeletionFlowOptions {
  planDeletion(request: HistoryDeletionRequest): Promise<Answer<HistoryDeletionPreview>>;
  deleteHistory(request: HistoryDeletionRequest): Promise<Answer<HistoryDeletionResult>>;
  // Where the focus goes when the dialog closes; `remembered` is the element focused when
  // the deletion started (none when that was the page body).
  restoreFocus(after: 'keep' | 'confirm', remembered: HTMLElement | null, pending: PendingDeletion): void;
  // A deletion finished with a result (the page clears a selection it removed).
  onDeleted?(result: HistoryDeletionResult, rowKeys: string[]): void;
}

export interface DeletionFlow {
  pending: PendingDeletion | null;
  report: DeletionReportLines;
  deleteRecords(keys: unknown[], rowKeys: string[]): void;
  deleteAll(): void;
  changeRetention(days: number, from: number): void;
  keep(): void;
  confirm(): void;
}

const NO_REPORT: DeletionReportLines = { status: '', alert: '' };

export const recordsHeadline = (records: number) => `Delete ${pluralForm(records, 'Drop')}?`;
export const ALL_HEADLINE = 'Delete everything?';
export const retentionHeadline = (days: number) => `Keep screenshots for ${pluralForm(days, 'day')}?`;
export const DELETE_LABEL = 'Delete';
export const DELETE_EVERYTHING_LABEL = 'Delete everything';

function focusedElement(): HTMLElement | null {
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active : null;
}

export function useDeletionFlow(options: DeletionFlowOptions): DeletionFlow {
  const [pending, setPending] = useState<PendingDeletion | null>(null);
  const [report, setReport] = useState<DeletionReportLines>(NO_REPORT);
  const sequence = useRef(0);
  const remembered = useRef<HTMLElement | null>(null);
  const latest = useRef(options);
  latest.current = options;
  const pendingRef = useRef(pending);
  pendingRef.current = pending;

  const begin = () => {
    remembered.current = focusedElement();
    setReport(NO_REPORT);
    setPending(null);
    return ++sequence.current;
  };

  const runDeletion = useCallback(async (request: HistoryDeletionRequest, retentionDays: number | null, rowKeys: string[]) => {
    const answer = await latest.current.deleteHistory(request);
    if (!answer.ok) {
      setReport({ status: '', alert: errorLine(answer.error) });
      return;
    }
    latest.current.onDeleted?.(answer.value, rowKeys);
    const written = deletionReport(answer.value, retentionDays);
    setReport(written.failure ? { status: '', alert: written.text } : { status: written.text, alert: '' });
  }, []);

  const plan = useCallback(
    async (
      request: HistoryDeletionRequest,
      ask: (preview: HistoryDeletionPreview) => Omit<PendingDeletion, 'request' | 'preview'> | null,
    ) => {
      const mine = begin();
      const answer = await latest.current.planDeletion(request);
      if (mine !== sequence.current) return;
      if (!answer.ok) {
        setReport({ status: '', alert: errorLine(answer.error) });
        return;
      }
      const dialog = ask(answer.value);
      if (dialog === null) {
        const days = request.kind === 'retention' ? request.days : null;
        await runDeletion(request, days, []);
        return;
      }
      setPending({ request, preview: answer.value, ...dialog });
    },
    [runDeletion],
  );

  const deleteRecords = useCallback(
    (keys: unknown[], rowKeys: string[]) =>
      void plan({ kind: 'records', keys }, (preview) => ({
        headline: recordsHeadline(preview.records),
        confirmLabel: DELETE_LABEL,
        retentionDays: null,
        rowKeys,
      })),
    [plan],
  );

  const deleteAll = useCallback(
    () =>
      void plan({ kind: 'all' }, () => ({
        headline: ALL_HEADLINE,
        confirmLabel: DELETE_EVERYTHING_LABEL,
        retentionDays: null,
        rowKeys: [],
      })),
    [plan],
  );

  const changeRetention = useCallback(
    (days: number, from: number) => {
      const request: HistoryDeletionRequest = { kind: 'retention', days, from };
      if (days >= from) {
        // Keeping screenshots longer deletes nothing: no plan, no question.
        begin();
        void runDeletion(request, days, []);
        return;
      }
      void plan(request, (preview) =>
        preview.images === 0
          ? null
          : { headline: retentionHeadline(days), confirmLabel: DELETE_LABEL, retentionDays: days, rowKeys: [] },
      );
    },
    [plan, runDeletion],
  );

  // The dialog's answer, carried out once the dialog is gone from the page, so that the
  // focus lands after the modal dialog released it.
  const closing = useRef<{ after: 'keep' | 'confirm'; deletion: PendingDeletion } | null>(null);
  useEffect(() => {
    const closed = closing.current;
    if (pending !== null || closed === null) return;
    closing.current = null;
    latest.current.restoreFocus(closed.after, remembered.current, closed.deletion);
    if (closed.after === 'confirm') {
      const { request, retentionDays, rowKeys } = closed.deletion;
      void runDeletion(request, retentionDays, rowKeys);
    }
  }, [pending, runDeletion]);

  const close = (after: 'keep' | 'confirm') => {
    if (pendingRef.current === null || closing.current !== null) return;
    closing.current = { after, deletion: pendingRef.current };
    setPending(null);
  };
  const keep = useCallback(() => close('keep'), []);
  const confirm = useCallback(() => close('confirm'), []);

  return { pending, report, deleteRecords, deleteAll, changeRetention, keep, confirm };
}
