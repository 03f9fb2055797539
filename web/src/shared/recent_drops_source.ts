// The Recent Drops data source of the history and settings pages: the list as the last
// successful read gave it, the last read error, and the commands that act on the list.
// A failed read keeps the list it had. Every rejection reaches the page as an AppError:
// the command's own, or a fixed pair when the rejection is something else.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke as bridgeInvoke } from './bridge';
import type {
  HistoryDeletionPreview,
  HistoryDeletionRequest,
  HistoryDeletionResult,
  PromptLibraryEdit,
  PromptLibraryOutcome,
  RecentDrop,
} from './history_types';
import { shownSentence } from './outside_name';
import { isAppError } from './session_display';
import type { AppError } from './snapshot';

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export const READ_FAILED: AppError = {
  category: 'capture',
  message: 'Tarnwick could not read Recent Drops.',
  userAction: 'Close and reopen Recent Drops.',
};
export const RESEND_FAILED: AppError = {
  category: 'capture',
  message: 'Tarnwick did not resend this Drop.',
  userAction: 'Try Resend again.',
};
export const DELETION_FAILED: AppError = {
  category: 'capture',
  message: 'Tarnwick could not finish the deletion.',
  userAction: 'Try again.',
};
export const TEMPLATE_SAVE_FAILED: AppError = {
  category: 'capture',
  message: 'Tarnwick did not save the template.',
  userAction: 'Try again.',
};

export const asAppError = (rejection: unknown, fallback: AppError): AppError =>
  isAppError(rejection) ? rejection : fallback;

// How a page shows a rejected command; its sentences may carry names from outside.
export const errorLine = (error: AppError): string => shownSentence(`${error.message} ${error.userAction}`);

export type Answer<T> = { ok: true; value: T } | { ok: false; error: AppError };

// A command's answer as a value: its result, or its rejection as an AppError.
export async function answerOf<T>(
  invoke: Invoke,
  command: string,
  args: Record<string, unknown> | undefined,
  fallback: AppError,
): Promise<Answer<T>> {
  try {
    return { ok: true, value: (await invoke(command, args)) as T };
  } catch (rejection) {
    return { ok: false, error: asAppError(rejection, fallback) };
  }
}

export interface RecentDropsSource {
  drops: RecentDrop[] | null;
  readError: AppError | null;
  load(): Promise<void>;
  // Answers the error of a refused resend (the list is then read again), else null.
  resend(captureIds: string[]): Promise<AppError | null>;
  planDeletion(request: HistoryDeletionRequest): Promise<Answer<HistoryDeletionPreview>>;
  deleteHistory(request: HistoryDeletionRequest): Promise<Answer<HistoryDeletionResult>>;
  editPromptLibrary(edit: PromptLibraryEdit): Promise<Answer<PromptLibraryOutcome>>;
}

// Reads the list when the page starts, whenever `activeDropId` changes (a Drop that ends
// adds a row) and whenever the window gains focus.
export function useRecentDrops(activeDropId: string | null, invoke: Invoke = bridgeInvoke): RecentDropsSource {
  const [drops, setDrops] = useState<RecentDrop[] | null>(null);
  const [readError, setReadError] = useState<AppError | null>(null);
  const mounted = useRef(true);
  // Only the newest read may set the list: an older answer that arrives later is stale.
  const reads = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(async () => {
    const read = ++reads.current;
    try {
      const list = (await invoke('get_recent_drops')) as RecentDrop[];
      if (!mounted.current || read !== reads.current) return;
      setDrops(Array.isArray(list) ? list : []);
      setReadError(null);
    } catch (rejection) {
      if (!mounted.current || read !== reads.current) return;
      setReadError(asAppError(rejection, READ_FAILED));
    }
  }, [invoke]);

  useEffect(() => {
    void load();
  }, [load, activeDropId]);

  useEffect(() => {
    const onFocus = () => void load();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [load]);

  const resend = useCallback(
    async (captureIds: string[]) => {
      try {
        await invoke('resend_recent_drop', { captureIds });
        return null;
      } catch (rejection) {
        void load();
        return asAppError(rejection, RESEND_FAILED);
      }
    },
    [invoke, load],
  );

  const answer = useCallback(
    <T,>(command: string, args: Record<string, unknown>, fallback: AppError) =>
      answerOf<T>(invoke, command, args, fallback),
    [invoke],
  );

  const planDeletion = useCallback(
    (request: HistoryDeletionRequest) =>
      answer<HistoryDeletionPreview>('plan_history_deletion', { request }, DELETION_FAILED),
    [answer],
  );

  const deleteHistory = useCallback(
    async (request: HistoryDeletionRequest) => {
      const result = await answer<HistoryDeletionResult>('delete_history', { request }, DELETION_FAILED);
      void load();
      return result;
    },
    [answer, load],
  );

  const editPromptLibrary = useCallback(
    (edit: PromptLibraryEdit) => answer<PromptLibraryOutcome>('edit_prompt_library', { edit }, TEMPLATE_SAVE_FAILED),
    [answer],
  );

  return { drops, readError, load, resend, planDeletion, deleteHistory, editPromptLibrary };
}
