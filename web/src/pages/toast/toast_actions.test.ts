import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Toast, ToastAction } from '../../shared/snapshot';
import { keyChoice, refusalLine, runAction, type KeyPress } from './toast_actions';
import { TOAST_TEXTS } from './texts';

const retarget: ToastAction = { key: 'R', label: 'Retarget', kind: 'chooseAnotherSession', dropId: 'drop-7' };
const copyPath: ToastAction = { key: 'C', label: 'Copy path', kind: 'copyCapturePath', captureId: 'cap-1' };
const copyCommand: ToastAction = { key: 'C', label: 'Copy command', kind: 'copyAttachCommand', command: 'tmux attach' };
const later: ToastAction = { key: 'Esc', label: 'Later', kind: 'laterUpdate', offerId: 3 };

function press(key: string, modifiers: Partial<KeyPress> = {}): KeyPress {
  return { key, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...modifiers };
}

function toast(actions: ToastAction[]): Toast {
  return { id: 12, outcome: 'failure', message: 'm', userAction: 'u', actions, dwell: 'persistent' };
}

describe('the keys of a toast', () => {
  const actions = [retarget, copyPath, copyCommand, later];
  it.each([
    ['r', press('r'), { action: retarget }],
    ['R', press('R', { shiftKey: true }), { action: retarget }],
    ['⌘C takes the first C in list order', press('c', { metaKey: true }), { action: copyPath }],
    ['⌃C nothing', press('c', { ctrlKey: true }), null],
    ['⌥R nothing', press('r', { altKey: true }), null],
    ['Escape dismisses, not the Esc action', press('Escape'), { dismiss: true }],
    ['⇧Escape nothing', press('Escape', { shiftKey: true }), null],
    ['⌘Escape nothing', press('Escape', { metaKey: true }), null],
    ['a key no action has', press('x'), null],
  ])('%s', (_why, key, expected) => {
    expect(keyChoice(key, actions)).toEqual(expected);
  });
});

describe('running an action', () => {
  afterEach(() => vi.restoreAllMocks());

  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it.each([
    ['revealBackupInFinder', { key: 'F', label: 'Reveal in Finder', kind: 'revealBackupInFinder', path: '/b' }, 'reveal_backup_in_finder', { path: '/b' }],
    ['copyCapturePath', copyPath, 'copy_capture_path', { captureId: 'cap-1' }],
    ['copyAttachCommand', copyCommand, 'copy_toast_command', { toastId: 12 }],
    ['revealCaptureInFinder', { key: 'F', label: 'Reveal in Finder', kind: 'revealCaptureInFinder', captureId: 'cap-1' }, 'reveal_capture_in_finder', { captureId: 'cap-1' }],
    ['chooseAnotherSession', retarget, 'retarget_drop', { expectedDropId: 'drop-7' }],
  ] as [string, ToastAction, string, Record<string, unknown>][])(
    '%s invokes its command, dismisses on success and keeps the toast on rejection',
    async (_kind, action, command, args) => {
      const accepted = vi.fn(async (name: string) => (name === 'retarget_drop' ? true : null));
      runAction(accepted, toast([action]), action);
      await settle();
      expect(accepted.mock.calls).toEqual([[command, args], ['dismiss_toast', { id: 12 }]]);

      const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const refusal = { category: 'capture', message: 'It was refused.', userAction: 'Do this instead.' };
      const refused = vi.fn(async () => Promise.reject(refusal));
      const shown = vi.fn();
      runAction(refused, toast([action]), action, shown);
      await settle();
      expect(refused.mock.calls).toEqual([[command, args]]);
      expect(error.mock.calls[0][0]).toMatch(/^tarnwick\/ToastWindow: .*refused/);
      // The refusal is handed back for the toast to show.
      expect(shown.mock.calls).toEqual([['It was refused. Do this instead.']]);
    },
  );

  const fallback = `${TOAST_TEXTS.actionRefused.message} ${TOAST_TEXTS.actionRefused.userAction}`;
  it.each([
    // A command's AppError: its own two sentences.
    [{ category: 'capture', message: 'No file manager could show it.', userAction: 'Open it yourself.' }, false, 'No file manager could show it. Open it yourself.'],
    // reveal_backup_in_finder answers a plain sentence of its own.
    ['The backup is no longer at that location.', true, 'The backup is no longer at that location.'],
    // A plain string from any other command is the bridge's or the shell's, not the user's.
    ['Tarnwick is not connected.', false, fallback],
    ['   ', true, fallback],
    [undefined, false, fallback],
    [{ message: 'half an error' }, false, fallback],
  ])('the refusal line of %j', (error, plainSentence, line) => {
    expect(refusalLine(error, plainSentence)).toBe(line);
  });

  it('shows the plain sentence of a refused backup reveal', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reveal: ToastAction = { key: 'F', label: 'Reveal in Finder', kind: 'revealBackupInFinder', path: '/b' };
    const shown = vi.fn();
    runAction(vi.fn(async () => Promise.reject('That file is not a Tarnwick backup.')), toast([reveal]), reveal, shown);
    await settle();
    expect(shown.mock.calls).toEqual([['That file is not a Tarnwick backup.']]);
  });

  it('keeps the toast when the drop is no longer parked', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const invoke = vi.fn(async () => false);
    runAction(invoke, toast([retarget]), retarget);
    await settle();
    expect(invoke.mock.calls).toEqual([['retarget_drop', { expectedDropId: 'drop-7' }]]);
    expect(error).toHaveBeenCalledWith(
      'tarnwick/ToastWindow: retarget_drop was declined; the drop is no longer parked in Failed. Keeping the toast visible.',
    );
  });

  it('leaves an update toast to the updater, whatever it answers', async () => {
    const invoke = vi.fn(async () => Promise.reject('no updater'));
    const install: ToastAction = { key: 'Enter', label: 'Install and Restart', kind: 'installUpdate', offerId: 3 };
    runAction(invoke, toast([install, later]), install);
    runAction(invoke, toast([install, later]), later);
    await settle();
    expect(invoke.mock.calls).toEqual([
      ['update_action', { offerId: 3, install: true }],
      ['update_action', { offerId: 3, install: false }],
    ]);
  });

  it('throws on a kind it does not know', () => {
    const odd = { key: 'Z', label: 'Zap', kind: 'zap' } as unknown as ToastAction;
    expect(() => runAction(vi.fn(), toast([odd]), odd)).toThrow(
      'tarnwick/ToastWindow: unhandled toast action kind: zap',
    );
  });
});
