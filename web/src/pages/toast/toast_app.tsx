// The toast page: the first toast of the snapshot with its two sentences and buttons,
// its keys, an announcement for assistive technologies, and height reports so that the
// panel hugs it. Everything it shows comes from the snapshot, except the refusal of an
// action, shown under the buttons that asked for it; the core removes a toast, and the
// panel's driver hides the panel when none is left. The toast's sentences are the core's
// and may carry names from outside: they are drawn and spoken with `shownSentence`.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { shownSentence } from '../../shared/outside_name';
import type { Toast } from '../../shared/snapshot';
import { useSnapshot, type SnapshotStore } from '../../shared/snapshot_store';
import { TOAST_PREFIX, TOAST_TEXTS } from './texts';
import { dismiss, isModal, keyChoice, runAction, type Invoke } from './toast_actions';

export interface ToastEnvironment {
  invoke: Invoke;
}

interface PendingAnnouncement {
  id: number;
  text: string;
  timer: ReturnType<typeof setTimeout>;
}

// Empties the live region first and writes the text in a later task, so a screen reader
// announces a new toast even when its text equals the previous one; each id once.
function useAnnouncement(region: React.RefObject<HTMLDivElement | null>, toast: Toast | null): void {
  const announced = useRef<number | null>(null);
  const pending = useRef<PendingAnnouncement | null>(null);
  const id = toast?.id ?? null;
  const text = toast === null ? '' : shownSentence(`${toast.message} ${toast.userAction}`);
  useEffect(() => {
    const cancel = () => {
      if (pending.current !== null) clearTimeout(pending.current.timer);
      pending.current = null;
    };
    if (id === null) {
      cancel();
      announced.current = null;
      if (region.current !== null) region.current.textContent = '';
      return;
    }
    if (announced.current === id) return;
    if (pending.current !== null && pending.current.id === id) {
      pending.current.text = text;
      return;
    }
    cancel();
    const element = region.current;
    if (element !== null) element.textContent = '';
    const entry: PendingAnnouncement = {
      id,
      text,
      timer: setTimeout(() => {
        if (pending.current !== entry) return;
        if (region.current === element && element !== null) element.textContent = entry.text;
        announced.current = entry.id;
        pending.current = null;
      }, 0),
    };
    pending.current = entry;
  }, [id, text, region]);
  useEffect(
    () => () => {
      if (pending.current !== null) clearTimeout(pending.current.timer);
    },
    [],
  );
}

const activatesButton = (event: KeyboardEvent<HTMLDivElement>) =>
  (event.key === 'Enter' || event.key === ' ') &&
  event.target instanceof HTMLElement &&
  event.target.classList.contains('toast__action');

function ToastCard({ toast, env }: { toast: Toast; env: ToastEnvironment }) {
  const element = useRef<HTMLDivElement>(null);
  const modal = isModal(toast.outcome);
  // The last refusal of an action on this toast; each one is a new alert, also when its
  // words repeat.
  const [refusal, setRefusal] = useState<{ line: string; count: number } | null>(null);
  const refusals = useRef(0);
  const refused = useCallback((line: string) => setRefusal({ line, count: ++refusals.current }), []);

  useEffect(() => {
    if (modal) element.current?.focus();
  }, [modal]);

  // The panel follows the toast's bottom edge.
  useEffect(() => {
    const node = element.current;
    if (node === null) return;
    let lastSent: number | null = null;
    const report = () => {
      const height = Math.ceil(node.getBoundingClientRect().bottom);
      if (!Number.isFinite(height) || height <= 0 || height === lastSent) return;
      lastSent = height;
      env
        .invoke('resize_toast_to_content', { height })
        .catch((error: unknown) => console.error(`${TOAST_PREFIX} ${TOAST_TEXTS.resizeFailed(height)}`, error));
    };
    report();
    const observer = new ResizeObserver(report);
    observer.observe(node);
    return () => observer.disconnect();
  }, [env]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.nativeEvent.isComposing || event.repeat) return;
    if (!(event.target instanceof Node) || !event.currentTarget.contains(event.target)) return;
    // Enter or Space on a focused action button is that button's own activation: the
    // user chose it, whatever action the key names in the table.
    if (activatesButton(event)) return;
    const choice = keyChoice(event, toast.actions);
    if (choice === null) return;
    event.preventDefault();
    if ('dismiss' in choice) dismiss(env.invoke, toast.id);
    else runAction(env.invoke, toast, choice.action, refused);
  };

  return (
    <div
      ref={element}
      className="toast"
      data-outcome={toast.outcome}
      role="dialog"
      aria-modal={modal ? 'true' : undefined}
      aria-labelledby="toast-message"
      aria-describedby="toast-user-action"
      tabIndex={-1}
      onKeyDown={onKeyDown}
    >
      <p className="toast__sentences">
        <span id="toast-message" className="toast__message">
          {shownSentence(toast.message)}
        </span>{' '}
        <span id="toast-user-action" className="toast__user-action">
          {shownSentence(toast.userAction)}
        </span>
      </p>
      {toast.actions.length > 0 && (
        <div className="toast__actions">
          {toast.actions.map((action, index) => (
            <button
              key={`${index}-${action.kind}`}
              type="button"
              className="toast__action"
              onClick={() => runAction(env.invoke, toast, action, refused)}
            >
              {TOAST_TEXTS.buttonText(action.key, action.label)}
            </button>
          ))}
        </div>
      )}
      {refusal && (
        <p key={refusal.count} className="toast__refusal" role="alert">
          {shownSentence(refusal.line)}
        </p>
      )}
    </div>
  );
}

export function ToastApp({ env, store }: { env: ToastEnvironment; store?: SnapshotStore }) {
  const snapshot = useSnapshot(store);
  const toast = snapshot?.toasts?.[0] ?? null;
  const region = useRef<HTMLDivElement>(null);
  useAnnouncement(region, toast);
  return (
    <div className="toast-window">
      <div ref={region} className="toast-window__live" role="alert" aria-live="assertive" aria-atomic="true" />
      {toast === null ? (
        <p className="toast-window__idle" hidden>
          {snapshot === null ? TOAST_TEXTS.noSnapshot : TOAST_TEXTS.idle(snapshot.revision)}
        </p>
      ) : (
        <ToastCard key={toast.id} toast={toast} env={env} />
      )}
    </div>
  );
}
