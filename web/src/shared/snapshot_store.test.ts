import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppSnapshot, Toast } from './snapshot';
import {
  LISTEN_REFUSED,
  PULL_FAILED,
  SnapshotStore,
  dismissFailed,
  newerSnapshot,
  useSnapshot,
  type SnapshotStoreEnvironment,
} from './snapshot_store';
import { unreadableDwellMessage } from './toast_dwell';

// A bridge that records what the store asks for and lets the test answer and deliver.
class FakeBridge {
  invocations: Array<{ command: string; args: Record<string, unknown> | undefined }> = [];
  handlers: Array<(payload: unknown) => void> = [];
  removed = 0;
  private listenSettle: { resolve: (remove: () => void) => void; reject: (e: unknown) => void } | null =
    null;
  private pulls: Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  dismissAnswer: Promise<unknown> = Promise.resolve(true);
  prefersLight = false;
  tokens: Record<string, string> = {
    '--motion-toast-dwell-success': ' 1.6s',
    '--motion-toast-dwell-assistive': '6s',
  };

  environment(): SnapshotStoreEnvironment {
    return {
      invoke: (command, args) => {
        this.invocations.push({ command, args });
        if (command === 'dismiss_toast') return this.dismissAnswer;
        return new Promise((resolve, reject) => this.pulls.push({ resolve, reject }));
      },
      listen: (_event, handler) =>
        new Promise((resolve, reject) => {
          this.handlers.push(handler);
          this.listenSettle = { resolve, reject };
        }),
      root: document.documentElement,
      systemPrefersLight: () => this.prefersLight,
      readToken: (name) => this.tokens[name] ?? '',
    };
  }

  async listening() {
    this.listenSettle!.resolve(() => (this.removed += 1));
    await flush();
  }
  async refuseListening(error: unknown) {
    this.listenSettle!.reject(error);
    await flush();
  }
  async answerPull(snapshot: unknown) {
    this.pulls.shift()!.resolve(snapshot);
    await flush();
  }
  async failPull(error: unknown) {
    this.pulls.shift()!.reject(error);
    await flush();
  }
  deliver(snapshot: unknown) {
    for (const handler of this.handlers) handler(snapshot);
  }
  commands() {
    return this.invocations.map((i) => i.command);
  }
}

// Settles the promise chains the store hangs on an answer (no timers: some tests fake them).
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};
const flushMicrotasks = flush;

function snapshot(revision: number, extra: Partial<AppSnapshot> = {}): AppSnapshot {
  return {
    revision,
    settings: { appearance: 'system' },
    activeDrop: null,
    toasts: [],
    ...extra,
  } as unknown as AppSnapshot;
}

function toast(id: number, dwell: Toast['dwell']): Toast {
  return { id, outcome: 'success', message: 'Copied.', userAction: '', actions: [], dwell };
}

function drop(dropId: string) {
  return { dropId, candidates: [], contextBundle: { items: [] } } as unknown as AppSnapshot['activeDrop'];
}

let bridge: FakeBridge;
let store: SnapshotStore;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  bridge = new FakeBridge();
  store = new SnapshotStore(bridge.environment());
  errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.style.colorScheme = '';
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('newerSnapshot', () => {
  it.each([
    ['the first snapshot', null, 1, true],
    ['a higher revision', 5, 7, true],
    ['a lower revision', 7, 6, false],
    ['the same revision', 7, 7, false],
    // As text "10" would sort before "9".
    ['numbers, not text', 9, 10, true],
  ])('%s', (_why, current, candidate, accepted) => {
    expect(newerSnapshot(current === null ? null : snapshot(current), snapshot(candidate))).toBe(accepted);
  });
});

describe('the snapshot store', () => {
  it('listens first, then pulls get_snapshot once, and notifies on each newer revision', async () => {
    const seen: Array<number | undefined> = [];
    store.subscribe(() => seen.push(store.getSnapshot()?.revision));
    store.subscribe(() => undefined);
    expect(bridge.handlers).toHaveLength(1);
    expect(bridge.commands()).toEqual([]);
    await bridge.listening();
    expect(bridge.commands()).toEqual(['get_snapshot']);
    await bridge.answerPull(snapshot(5));
    bridge.deliver(snapshot(7));
    bridge.deliver(snapshot(6));
    bridge.deliver(snapshot(7));
    expect(store.getSnapshot()?.revision).toBe(7);
    expect(seen).toEqual([5, 7]);
    expect(bridge.commands()).toEqual(['get_snapshot']);
  });

  it('ignores a pulled snapshot older than one an event already brought', async () => {
    store.subscribe(() => undefined);
    await bridge.listening();
    bridge.deliver(snapshot(9));
    await bridge.answerPull(snapshot(8));
    expect(store.getSnapshot()?.revision).toBe(9);
  });

  it('falls back to one pull when listening is refused, and says why', async () => {
    store.subscribe(() => undefined);
    await bridge.refuseListening('not allowed');
    expect(errors).toHaveBeenCalledWith(LISTEN_REFUSED, 'not allowed');
    expect(LISTEN_REFUSED.startsWith("tarnwick/useSnapshot: listen('state-snapshot') was rejected")).toBe(true);
    expect(bridge.commands()).toEqual(['get_snapshot']);
    await bridge.answerPull(snapshot(3));
    expect(store.getSnapshot()?.revision).toBe(3);
  });

  it('says so when the pull fails', async () => {
    store.subscribe(() => undefined);
    await bridge.listening();
    await bridge.failPull('Tarnwick is not connected.');
    expect(errors).toHaveBeenCalledWith(PULL_FAILED, 'Tarnwick is not connected.');
    expect(store.getSnapshot()).toBeNull();
  });

  it('removes a listener that arrives after the last subscriber left, and pulls nothing', async () => {
    const leave = store.subscribe(() => undefined);
    leave();
    await bridge.listening();
    expect(bridge.removed).toBe(1);
    expect(bridge.commands()).toEqual([]);
    bridge.deliver(snapshot(4));
    expect(store.getSnapshot()).toBeNull();
  });

  it('removes its listener and stops its toast timer when the last subscriber leaves', async () => {
    vi.useFakeTimers();
    const first = store.subscribe(() => undefined);
    const second = store.subscribe(() => undefined);
    await bridge.listening();
    bridge.deliver(snapshot(1, { toasts: [toast(4, 'success')] }));
    first();
    expect(bridge.removed).toBe(0);
    second();
    expect(bridge.removed).toBe(1);
    vi.advanceTimersByTime(10_000);
    expect(bridge.commands()).not.toContain('dismiss_toast');
    // A new subscriber starts the store again.
    store.subscribe(() => undefined);
    expect(bridge.handlers).toHaveLength(2);
  });
});

describe('the theme', () => {
  const root = document.documentElement;

  it.each([
    ['dark', 'dark', 'dark'],
    ['light', 'light', 'light'],
    ['system', 'system', 'light dark'],
  ])('without a Drop, the setting %s is applied as it is', async (appearance, theme, scheme) => {
    store.subscribe(() => undefined);
    await bridge.listening();
    bridge.deliver(snapshot(1, { settings: { appearance } as AppSnapshot['settings'] }));
    expect(root.getAttribute('data-theme')).toBe(theme);
    expect(root.style.colorScheme).toBe(scheme);
  });

  it('is locked to the system scheme read when the Drop began, and released after it', async () => {
    store.subscribe(() => undefined);
    await bridge.listening();
    bridge.prefersLight = false;
    bridge.deliver(snapshot(1, { activeDrop: drop('drop-1') }));
    expect(root.getAttribute('data-theme')).toBe('dark');
    bridge.prefersLight = true;
    bridge.deliver(snapshot(2, { activeDrop: drop('drop-1') }));
    expect(root.getAttribute('data-theme')).toBe('dark');
    // Changing the setting during the Drop does not change the Drop's look either.
    bridge.deliver(snapshot(3, { activeDrop: drop('drop-1'), settings: { appearance: 'light' } as never }));
    expect(root.getAttribute('data-theme')).toBe('dark');
    bridge.deliver(snapshot(4));
    expect(root.getAttribute('data-theme')).toBe('system');
    expect(root.style.colorScheme).toBe('light dark');
    // The next Drop takes a new lock.
    bridge.deliver(snapshot(5, { activeDrop: drop('drop-2') }));
    expect(root.getAttribute('data-theme')).toBe('light');
  });

  it('a new drop id takes a new lock without a Drop-less snapshot between', async () => {
    store.subscribe(() => undefined);
    await bridge.listening();
    bridge.deliver(snapshot(1, { activeDrop: drop('drop-1') }));
    bridge.prefersLight = true;
    bridge.deliver(snapshot(2, { activeDrop: drop('drop-2') }));
    expect(root.getAttribute('data-theme')).toBe('light');
  });
});

describe('the toast dwell', () => {
  beforeEach(async () => {
    vi.useFakeTimers();
    store.subscribe(() => undefined);
    await bridge.listening();
  });
  const dismissed = () => bridge.invocations.filter((i) => i.command === 'dismiss_toast').map((i) => i.args);

  it('dismisses a success toast after 1.6 s with its id', () => {
    bridge.deliver(snapshot(1, { toasts: [toast(12, 'success')] }));
    vi.advanceTimersByTime(1599);
    expect(dismissed()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(dismissed()).toEqual([{ id: 12 }]);
  });

  it.each([
    ['extended', 6000],
    ['assistive', 6000],
  ] as const)('%s reads the assistive dwell', (dwell, ms) => {
    bridge.deliver(snapshot(1, { toasts: [toast(3, dwell)] }));
    vi.advanceTimersByTime(ms - 1);
    expect(dismissed()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(dismissed()).toEqual([{ id: 3 }]);
  });

  it('restarts for a new first toast and cancels the old one', () => {
    bridge.deliver(snapshot(1, { toasts: [toast(1, 'success')] }));
    vi.advanceTimersByTime(1000);
    bridge.deliver(snapshot(2, { toasts: [toast(2, 'success'), toast(1, 'success')] }));
    vi.advanceTimersByTime(1000);
    expect(dismissed()).toEqual([]);
    vi.advanceTimersByTime(600);
    expect(dismissed()).toEqual([{ id: 2 }]);
  });

  it('does not restart for the same toast in a newer snapshot, nor time it again', () => {
    bridge.deliver(snapshot(1, { toasts: [toast(5, 'success')] }));
    vi.advanceTimersByTime(1000);
    bridge.deliver(snapshot(2, { toasts: [toast(5, 'success')] }));
    vi.advanceTimersByTime(600);
    expect(dismissed()).toEqual([{ id: 5 }]);
    bridge.deliver(snapshot(3, { toasts: [toast(5, 'success')] }));
    vi.advanceTimersByTime(10_000);
    expect(dismissed()).toEqual([{ id: 5 }]);
  });

  it('never dismisses a persistent toast, and a persistent one stops the earlier timer', () => {
    bridge.deliver(snapshot(1, { toasts: [toast(1, 'success')] }));
    bridge.deliver(snapshot(2, { toasts: [toast(2, 'persistent')] }));
    vi.advanceTimersByTime(60_000);
    expect(dismissed()).toEqual([]);
  });

  it('stops the timer when the toast goes', () => {
    bridge.deliver(snapshot(1, { toasts: [toast(1, 'success')] }));
    bridge.deliver(snapshot(2, { toasts: [] }));
    vi.advanceTimersByTime(60_000);
    expect(dismissed()).toEqual([]);
  });

  it.each([
    ['the sheet is missing', ''],
    ['not a duration', 'soon'],
  ])('sets no timer when %s, and says so', (_why, value) => {
    bridge.tokens['--motion-toast-dwell-success'] = value;
    bridge.deliver(snapshot(1, { toasts: [toast(8, 'success')] }));
    vi.advanceTimersByTime(60_000);
    expect(dismissed()).toEqual([]);
    expect(errors).toHaveBeenCalledWith(unreadableDwellMessage('--motion-toast-dwell-success', value));
  });

  it('says so when dismiss_toast fails', async () => {
    bridge.dismissAnswer = Promise.reject('gone');
    bridge.deliver(snapshot(1, { toasts: [toast(9, 'success')] }));
    vi.advanceTimersByTime(1600);
    await flushMicrotasks();
    expect(errors).toHaveBeenCalledWith(dismissFailed(9), 'gone');
  });
});

describe('useSnapshot', () => {
  it('re-renders its page for each newer revision only, and stops the store when unmounted', async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const renders: Array<number | null> = [];
    function Page() {
      renders.push(useSnapshot(store)?.revision ?? null);
      return null;
    }
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(createElement(Page)));
    await act(async () => bridge.listening());
    await act(async () => bridge.answerPull(snapshot(5)));
    act(() => bridge.deliver(snapshot(7)));
    act(() => bridge.deliver(snapshot(6)));
    act(() => bridge.deliver(snapshot(7)));
    expect(renders).toEqual([null, 5, 7]);
    act(() => root.unmount());
    expect(bridge.removed).toBe(1);
  });
});
