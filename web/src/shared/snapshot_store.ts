// The page's copy of the application snapshot: one store per page document, started by
// its first subscriber and stopped by its last. It keeps only the newest revision it has
// seen (events and replies arrive in any order), applies the colour theme, and dismisses
// the visible toast when its dwell runs out. `useSnapshot` is how a page component reads
// it.
import { useSyncExternalStore } from 'react';
import { invoke, listen } from './bridge';
import type { AppSnapshot, Toast } from './snapshot';
import { applyTheme, NO_THEME_LOCK, themeLockFor, type ThemeLock } from './theme';
import { DWELL_TOKENS, parseCssDuration, unreadableDwellMessage } from './toast_dwell';

// What the store needs from its window, replaceable in tests (jsdom has no matchMedia
// and applies no style sheet).
export interface SnapshotStoreEnvironment {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  root: HTMLElement;
  systemPrefersLight(): boolean;
  // The computed value of a custom property on the document element.
  readToken(name: string): string;
}

export const SNAPSHOT_EVENT = 'state-snapshot';

export const LISTEN_REFUSED =
  "tarnwick/useSnapshot: listen('state-snapshot') was rejected; this window may lack permission " +
  'to listen for events, so the page falls back to a single get_snapshot pull and then never updates again';
export const PULL_FAILED = 'tarnwick/useSnapshot: get_snapshot failed';
export const dismissFailed = (id: number) => `tarnwick/toastDwell: dismiss_toast(${id}) failed`;

function isSnapshot(value: unknown): value is AppSnapshot {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof (value as { revision?: unknown }).revision === 'number'
  );
}

// Whether `candidate` replaces `current`: only a higher revision does. Revisions are
// numbers and compared as numbers.
export function newerSnapshot(current: AppSnapshot | null, candidate: AppSnapshot): boolean {
  return current === null || candidate.revision > current.revision;
}

interface ToastTimer {
  toastId: number;
  // null once it has fired: the same toast is not timed again.
  handle: ReturnType<typeof setTimeout> | null;
}

export class SnapshotStore {
  private current: AppSnapshot | null = null;
  private lock: ThemeLock = NO_THEME_LOCK;
  private readonly subscribers = new Set<() => void>();
  private removeListener: (() => void) | null = null;
  // Raised at every start and stop, so that a listener or reply of an earlier run is
  // recognised as stale.
  private run = 0;
  private timer: ToastTimer | null = null;

  constructor(private readonly env: SnapshotStoreEnvironment) {}

  readonly getSnapshot = (): AppSnapshot | null => this.current;

  readonly subscribe = (subscriber: () => void): (() => void) => {
    this.subscribers.add(subscriber);
    if (this.subscribers.size === 1) this.start();
    return () => {
      if (this.subscribers.delete(subscriber) && this.subscribers.size === 0) this.stop();
    };
  };

  private start(): void {
    const run = ++this.run;
    const live = () => this.run === run;
    this.env
      .listen(SNAPSHOT_EVENT, (payload) => {
        if (live()) this.offer(payload);
      })
      .then(
        (remove) => {
          if (!live()) {
            // The last subscriber left while the listener was being set up.
            remove();
            return;
          }
          this.removeListener = remove;
          this.pull(live);
        },
        (error: unknown) => {
          console.error(LISTEN_REFUSED, error);
          if (live()) this.pull(live);
        },
      );
  }

  private pull(live: () => boolean): void {
    this.env.invoke('get_snapshot').then(
      (snapshot) => {
        if (live()) this.offer(snapshot);
      },
      (error: unknown) => console.error(PULL_FAILED, error),
    );
  }

  private stop(): void {
    this.run += 1;
    this.removeListener?.();
    this.removeListener = null;
    this.cancelTimer();
  }

  private offer(candidate: unknown): void {
    if (!isSnapshot(candidate) || !newerSnapshot(this.current, candidate)) return;
    this.current = candidate;
    const { lock, theme } = themeLockFor(this.lock, candidate, () => this.env.systemPrefersLight());
    this.lock = lock;
    applyTheme(this.env.root, theme);
    this.scheduleToastDwell(Array.isArray(candidate.toasts) ? candidate.toasts : []);
    for (const subscriber of [...this.subscribers]) subscriber();
  }

  private cancelTimer(): void {
    if (this.timer?.handle != null) clearTimeout(this.timer.handle);
    this.timer = null;
  }

  // Only the first toast is shown, so only the first is ever timed.
  private scheduleToastDwell(toasts: Toast[]): void {
    const first = toasts[0];
    if (first === undefined) return this.cancelTimer();
    if (this.timer !== null && this.timer.toastId === first.id) return;
    this.cancelTimer();
    if (first.dwell === 'persistent') return;
    const token = DWELL_TOKENS[first.dwell];
    if (token === undefined) return;
    const value = this.env.readToken(token);
    const milliseconds = parseCssDuration(value);
    if (milliseconds === null) {
      console.error(unreadableDwellMessage(token, value));
      return;
    }
    const timer: ToastTimer = { toastId: first.id, handle: null };
    timer.handle = setTimeout(() => {
      timer.handle = null;
      this.env
        .invoke('dismiss_toast', { id: first.id })
        .catch((error: unknown) => console.error(dismissFailed(first.id), error));
    }, milliseconds);
    this.timer = timer;
  }
}

function windowEnvironment(): SnapshotStoreEnvironment {
  const root = document.documentElement;
  return {
    invoke,
    listen,
    root,
    systemPrefersLight: () =>
      typeof window.matchMedia === 'function' &&
      window.matchMedia('(prefers-color-scheme: light)').matches,
    readToken: (name) => getComputedStyle(root).getPropertyValue(name),
  };
}

let documentStore: SnapshotStore | null = null;

// The store of this page document.
export function snapshotStore(): SnapshotStore {
  documentStore ??= new SnapshotStore(windowEnvironment());
  return documentStore;
}

// The current snapshot (null until the first arrives); the component re-renders whenever
// the store accepts a newer one.
export function useSnapshot(store: SnapshotStore = snapshotStore()): AppSnapshot | null {
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}
