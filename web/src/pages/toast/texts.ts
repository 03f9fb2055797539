// The toast page's own texts: the hidden idle line, the refusal it shows when a command
// refused without an AppError, and its console diagnostics.
export const TOAST_PREFIX = 'tarnwick/ToastWindow:';

export const TOAST_TEXTS = {
  noSnapshot: 'No snapshot yet',
  actionRefused: {
    message: 'Tarnwick could not complete that action.',
    userAction: 'Try the button again, or dismiss this notice.',
  },
  idle: (revision: number) => `revision ${revision} · no toast`,
  buttonText: (key: string, label: string) => `${key} ${label}`,
  unhandledKind: (kind: string) => `${TOAST_PREFIX} unhandled toast action kind: ${kind}`,
  revealBackupRefused: 'reveal_backup_in_finder was refused',
  copyPathRefused: 'copy_capture_path was refused; keeping the toast visible',
  copyCommandRefused: 'copy_toast_command was refused; keeping the toast visible',
  revealCaptureRefused: 'reveal_capture_in_finder was refused; keeping the toast visible',
  retargetDeclined:
    'retarget_drop was declined; the drop is no longer parked in Failed. Keeping the toast visible.',
  retargetRefused: 'retarget_drop was refused; keeping the toast visible',
  dismissFailed: (id: number) => `dismiss_toast(${id}) failed`,
  resizeFailed: (height: number) => `resize_toast_to_content(${height}) failed`,
};
