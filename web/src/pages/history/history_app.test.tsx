// The Recent Drops page under jsdom with a scripted back end: how the list is read and
// read again, what a failed read leaves, a selection whose row goes away, and what Escape
// does in the search field beside the window's own Escape.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { RecentDrop } from '../../shared/history_types';
import { SnapshotStore } from '../../shared/snapshot_store';
import { installWindowEsc } from '../../shared/window_esc';
import { HistoryApp } from './history_app';
import { HISTORY_TEXTS as T } from './texts';

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

function drop(prompt: string, at: string): RecentDrop {
  return {
    key: { at, dropId: null, captureIds: [], legacyCaptureNames: [] },
    at,
    result: 'done',
    target: null,
    legacyTargetText: null,
    captureIds: [],
    legacyCaptureNames: [],
    items: [],
    attempts: [],
    prompt,
    templateDraft: null,
    resend: 'legacy',
  };
}

// The back end: each read of the list waits until the test answers it.
class Desk {
  reads: Array<{ resolve(value: unknown): void; reject(reason: unknown): void }> = [];
  private pushSnapshot: ((payload: unknown) => void) | null = null;
  private revision = 1;
  private root: Root | null = null;
  readonly container = document.createElement('div');

  private invoke = (command: string): Promise<unknown> => {
    if (command === 'get_recent_drops') return new Promise((resolve, reject) => this.reads.push({ resolve, reject }));
    if (command === 'get_snapshot') return Promise.resolve(this.snapshot(null));
    return Promise.reject(`unexpected ${command}`);
  };

  private snapshot(dropId: string | null) {
    return { revision: this.revision++, settings: {}, activeDrop: dropId === null ? null : { dropId }, toasts: [] };
  }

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
    await act(async () => this.root!.render(<HistoryApp env={{ invoke: this.invoke }} store={store} />));
  }

  async answer(value: unknown, failed = false) {
    const read = this.reads.shift()!;
    await act(async () => (failed ? read.reject(value) : read.resolve(value)));
  }

  async activeDrop(dropId: string | null) {
    await act(async () => this.pushSnapshot!(this.snapshot(dropId)));
  }

  text() {
    return this.container.textContent ?? '';
  }

  unmount() {
    act(() => this.root?.unmount());
  }
}

let desk: Desk;
afterEach(() => desk?.unmount());

describe('the Recent Drops list', () => {
  it('says it is loading, then shows a read failure that is no AppError with the page’s own sentences', async () => {
    desk = new Desk();
    await desk.mount();
    expect(desk.text()).toContain(T.loading);
    await desk.answer('socket closed', true);
    expect(desk.text()).toContain('Tarnwick could not read Recent Drops. Close and reopen Recent Drops.');
    expect(desk.text()).not.toContain(T.loading);
  });

  it('reads again on focus and on a new Drop in flight; a failed read keeps the list', async () => {
    desk = new Desk();
    await desk.mount();
    await desk.answer([drop('one', 'a'), drop('two', 'b')]);
    expect(desk.container.querySelectorAll('[role="option"]').length).toBe(2);

    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(desk.reads.length).toBe(1);
    await desk.answer({ category: 'storage', message: 'History is busy.', userAction: 'Wait.' }, true);
    expect(desk.text()).toContain('History is busy. Wait.');
    expect(desk.container.querySelectorAll('[role="option"]').length).toBe(2);

    await desk.activeDrop('drop-9');
    expect(desk.reads.length).toBe(1);
    await desk.answer([drop('one', 'a')]);
    expect(desk.text()).not.toContain('History is busy.');
    expect(desk.container.querySelectorAll('[role="option"]').length).toBe(1);
  });

  it('leaves “Choose a Drop” when the selected row is gone after a read', async () => {
    desk = new Desk();
    await desk.mount();
    await desk.answer([drop('one', 'a'), drop('two', 'b')]);
    const second = desk.container.querySelectorAll<HTMLElement>('[role="option"]')[1];
    await act(async () => second.click());
    expect(desk.text()).toContain('two');
    expect(desk.text()).not.toContain(T.chooseDrop);
    await desk.activeDrop('drop-2');
    await desk.answer([drop('one', 'a')]);
    expect(desk.text()).toContain(T.chooseDrop);
  });
});

describe('Escape in the search field', () => {
  let removeEsc: (() => void) | null = null;
  afterEach(() => {
    removeEsc?.();
    removeEsc = null;
  });

  // Types `text` as the browser reports typing: the native setter, then an input event.
  async function type(field: HTMLInputElement, text: string) {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  }

  it.each([
    // An input method owns Escape while it composes: the query stays and the window too.
    ['composing in a query', 'にほ', { isComposing: true }, 'にほ', false],
    ['composing in an empty field', '', { isComposing: true }, '', false],
    ['a query is cleared first', 'docs', {}, '', false],
    ['a query of blanks only lets the window close', '   ', {}, '   ', true],
    ['an empty field lets the window close', '', {}, '', true],
    ['Shift+Escape is no Escape of the field', 'docs', { shiftKey: true }, 'docs', false],
  ])('%s', async (_why, query, init, left, closes) => {
    desk = new Desk();
    await desk.mount();
    await desk.answer([drop('Check the docs', 'a'), drop('Fix the margin', 'b')]);
    const close = vi.fn(() => Promise.resolve());
    removeEsc = installWindowEsc(document, close);
    const field = desk.container.querySelector<HTMLInputElement>('input[type="search"]')!;
    await type(field, query);
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init });
    await act(async () => field.dispatchEvent(event));
    expect(field.value).toBe(left);
    expect(close).toHaveBeenCalledTimes(closes ? 1 : 0);
    // The field used a composing Escape: nothing after it may take it for its own.
    if ('isComposing' in init) expect(event.defaultPrevented).toBe(true);
  });
});
