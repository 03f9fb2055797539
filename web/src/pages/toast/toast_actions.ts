// What the toast's buttons and keys do: which action a key press picks, and the command
// each action kind invokes. A rejected command is logged and its refusal handed back for
// the toast to show under its buttons; the toast stays so the user can try another action
// or dismiss it.
import { isAppError } from '../../shared/session_display';
import type { Toast, ToastAction, ToastOutcome } from '../../shared/snapshot';
import { TOAST_PREFIX, TOAST_TEXTS } from './texts';

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface KeyPress {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// Failures and questions wait for the user: the panel takes key focus for them.
export function isModal(outcome: ToastOutcome): boolean {
  return outcome === 'failure' || outcome === 'actionRequired';
}

// What a key press on the toast does: dismiss, run the first action whose key it is,
// or nothing. Escape dismisses only without modifiers, so an action keyed "Esc" is
// reached by its button alone; Command and Shift do not stop a match (⌘C is "C").
export function keyChoice(
  press: KeyPress,
  actions: readonly ToastAction[],
): { dismiss: true } | { action: ToastAction } | null {
  if (press.key === 'Escape') {
    if (press.metaKey || press.ctrlKey || press.altKey || press.shiftKey) return null;
    return { dismiss: true };
  }
  if (press.ctrlKey || press.altKey) return null;
  const name = press.key.toLowerCase();
  const action = actions.find((candidate) => candidate.key.toLowerCase() === name);
  return action === undefined ? null : { action };
}

export function dismiss(invoke: Invoke, id: number): void {
  invoke('dismiss_toast', { id }).catch((error: unknown) =>
    console.error(`${TOAST_PREFIX} ${TOAST_TEXTS.dismissFailed(id)}`, error),
  );
}

// The words a refused action leaves on the toast: a command's AppError as "{message}
// {userAction}"; the plain sentence reveal_backup_in_finder answers (`plainSentence`);
// anything else, the page's own pair.
export function refusalLine(error: unknown, plainSentence = false): string {
  if (isAppError(error)) return `${error.message} ${error.userAction}`;
  if (plainSentence && typeof error === 'string' && error.trim() !== '') return error;
  return `${TOAST_TEXTS.actionRefused.message} ${TOAST_TEXTS.actionRefused.userAction}`;
}

// Runs `action` of `toast`; a kind this page does not know throws. A refusal is logged
// and its line given to `refused`.
export function runAction(
  invoke: Invoke,
  toast: Toast,
  action: ToastAction,
  refused: (line: string) => void = () => undefined,
): void {
  const refuse = (log: string, plainSentence = false) => (error: unknown) => {
    console.error(`${TOAST_PREFIX} ${log}`, error);
    refused(refusalLine(error, plainSentence));
  };
  const dismissOr =
    (log: string, plainSentence = false) =>
    (command: string, args: Record<string, unknown>) =>
      invoke(command, args).then(() => dismiss(invoke, toast.id), refuse(log, plainSentence));
  const ignoreAnswer = () => undefined;
  switch (action.kind) {
    case 'revealBackupInFinder':
      void dismissOr(TOAST_TEXTS.revealBackupRefused, true)('reveal_backup_in_finder', { path: action.path });
      return;
    case 'copyCapturePath':
      void dismissOr(TOAST_TEXTS.copyPathRefused)('copy_capture_path', { captureId: action.captureId });
      return;
    case 'copyAttachCommand':
      void dismissOr(TOAST_TEXTS.copyCommandRefused)('copy_toast_command', { toastId: toast.id });
      return;
    case 'revealCaptureInFinder':
      void dismissOr(TOAST_TEXTS.revealCaptureRefused)('reveal_capture_in_finder', {
        captureId: action.captureId,
      });
      return;
    case 'chooseAnotherSession':
      invoke('retarget_drop', { expectedDropId: action.dropId }).then(
        (retargeted) => {
          if (retargeted === true) dismiss(invoke, toast.id);
          else console.error(`${TOAST_PREFIX} ${TOAST_TEXTS.retargetDeclined}`);
        },
        refuse(TOAST_TEXTS.retargetRefused),
      );
      return;
    case 'installUpdate':
    case 'laterUpdate':
      // The updater answers through the next snapshot; the page leaves the toast to it.
      invoke('update_action', { offerId: action.offerId, install: action.kind === 'installUpdate' }).then(
        ignoreAnswer,
        ignoreAnswer,
      );
      return;
    case 'dismissToast':
      dismiss(invoke, toast.id);
      return;
    default:
      throw new Error(TOAST_TEXTS.unhandledKind(String((action as { kind: unknown }).kind)));
  }
}
