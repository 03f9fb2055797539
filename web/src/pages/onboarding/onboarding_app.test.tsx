// The onboarding page under jsdom with a back end whose report fetches wait until the
// test answers them: which answers the page keeps when snapshots arrive faster than the
// answers, and in which order; and, on a fake clock, when it asks again.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { SnapshotStore } from '../../shared/snapshot_store';
import { OnboardingApp } from './onboarding_app';

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

const reportWith = (state: 'notYet' | 'complete', settledSeq: number) => ({
  reportPending: true,
  consentPending: true,
  firstDropPending: true,
  transports: [{ transport: 'tmux', scan: { state }, permission: 'notRequired', settledSeq }],
});

class Desk {
  fetches: Array<(value: unknown) => void> = [];
  private pushSnapshot: ((payload: unknown) => void) | null = null;
  private revision = 1;
  private root: Root | null = null;
  readonly container = document.createElement('div');

  private invoke = (command: string): Promise<unknown> => {
    if (command === 'get_environment_report') return new Promise((resolve) => this.fetches.push(resolve));
    if (command === 'get_snapshot') return Promise.resolve(null);
    // The disclosure never answers here: the report view does not need it.
    return new Promise(() => undefined);
  };

  async mount() {
    const store = new SnapshotStore({
      invoke: this.invoke,
      listen: async (_event, handler) => {
        this.pushSnapshot = handler;
        return () => undefined;
      },
      root: document.documentElement,
      systemPrefersLight: () => false,
      readToken: () => '',
    });
    document.body.replaceChildren(this.container);
    this.root = createRoot(this.container);
    await act(async () => this.root!.render(<OnboardingApp env={{ invoke: this.invoke }} store={store} />));
  }

  // A new snapshot revision, which makes the page fetch the report again.
  async snapshot() {
    const settings = {
      telemetryConsent: 'undecided',
      tmuxActivation: 'auto',
      iterm2Activation: 'auto',
      appleTerminalActivation: 'auto',
      ghosttyActivation: 'auto',
      cmuxActivation: 'auto',
    };
    const revision = this.revision++;
    await act(async () => this.pushSnapshot!({ revision, settings, sessions: [], health: [], permissions: {}, toasts: [] }));
  }

  async answer(fetch: number, value: unknown) {
    await act(async () => this.fetches[fetch](value));
  }

  view() {
    return this.container.querySelector('main')?.getAttribute('data-view');
  }

  verdict() {
    return this.container.querySelector('[data-transport="tmux"] .onboarding__verdict')?.textContent;
  }

  unmount() {
    act(() => this.root?.unmount());
  }
}

let desk: Desk;
afterEach(() => {
  desk.unmount();
  vi.useRealTimers();
});

describe('the report fetches', () => {
  it('keep an answer that comes after a newer fetch started, but never an older answer over a newer one', async () => {
    desk = new Desk();
    await desk.mount();
    await desk.snapshot();
    expect(desk.fetches).toHaveLength(2);
    // The fetch at start answers after the snapshot's fetch went out: it still counts.
    await desk.answer(0, reportWith('notYet', 0));
    expect(desk.view()).toBe('report');
    expect(desk.verdict()).toBe('Checking…');

    await desk.snapshot();
    expect(desk.fetches).toHaveLength(3);
    // The third answers first; the second's late answer is older and is dropped.
    await desk.answer(2, reportWith('complete', 1));
    expect(desk.verdict()).toBe('No sessions found');
    await desk.answer(1, reportWith('notYet', 0));
    expect(desk.verdict()).toBe('No sessions found');
  });

  it('keep up with snapshots that always arrive before the answer', async () => {
    desk = new Desk();
    await desk.mount();
    await desk.answer(0, null);
    for (let round = 1; round <= 3; round += 1) {
      await desk.snapshot();
      await desk.snapshot();
      await desk.answer(desk.fetches.length - 2, reportWith('complete', round));
      expect(desk.view()).toBe('report');
      expect(desk.verdict()).toBe('No sessions found');
    }
  });
});

describe('polling the report', () => {
  it('asks again a second after each answer while a row is pending, and stops once none is', async () => {
    vi.useFakeTimers();
    desk = new Desk();
    await desk.mount();
    await desk.snapshot();
    await desk.answer(0, reportWith('notYet', 0));
    await desk.answer(1, reportWith('notYet', 0));
    for (let poll = 2; poll <= 3; poll += 1) {
      await act(async () => vi.advanceTimersByTime(999));
      expect(desk.fetches).toHaveLength(poll);
      await act(async () => vi.advanceTimersByTime(1));
      expect(desk.fetches).toHaveLength(poll + 1);
      // Unanswered, the fetch holds the next one back however long it takes.
      await act(async () => vi.advanceTimersByTime(5000));
      expect(desk.fetches).toHaveLength(poll + 1);
      await desk.answer(poll, reportWith('notYet', 0));
    }
    await act(async () => vi.advanceTimersByTime(1000));
    await desk.answer(4, reportWith('complete', 1));
    expect(desk.verdict()).toBe('No sessions found');
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(desk.fetches).toHaveLength(5);
  });
});
