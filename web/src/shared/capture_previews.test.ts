import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  PREVIEW_FAILED,
  observeVisibleCaptures,
  useCapturePreviews,
  visibleCaptureIds,
  type CapturePreview,
  type PreviewResult,
} from './capture_previews';

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

// A strip whose items sit side by side at the given left edges, 100 px wide each (jsdom
// lays nothing out, so the boxes are given).
function strip(lefts: number[], width = 340): HTMLElement {
  const element = document.createElement('div');
  element.getBoundingClientRect = () => ({ left: 0, right: width, width }) as DOMRect;
  lefts.forEach((left, i) => {
    const item = document.createElement('button');
    item.dataset.captureId = `c${i + 1}`;
    item.getBoundingClientRect = () => ({ left, right: left + 100, width: 100 }) as DOMRect;
    element.append(item);
  });
  document.body.replaceChildren(element);
  return element;
}

describe('visibleCaptureIds', () => {
  it.each([
    ['the first three that overlap the strip', [0, 110, 220, 330, 440], null, ['c1', 'c2', 'c3']],
    ['scrolled: the ones now in view', [-330, -220, -110, 0, 110, 220], null, ['c4', 'c5', 'c6']],
    ['an edge that only touches is not in view', [-100, 340], null, []],
    ['the focused one first', [0, 110, 220, 330], 3, ['c4', 'c1', 'c2']],
    ['a focused one out of view changes nothing', [0, 110, 220, 400], 3, ['c1', 'c2', 'c3']],
  ])('%s', (_why, lefts, focusedIndex, ids) => {
    const element = strip(lefts);
    const focused = focusedIndex === null ? null : element.children[focusedIndex];
    expect(visibleCaptureIds(element, focused)).toEqual(ids);
  });

  it('takes every item while the strip has no width', () => {
    const element = strip([500, 600], 0);
    expect(visibleCaptureIds(element, null)).toEqual(['c1', 'c2']);
  });
});

describe('observeVisibleCaptures', () => {
  it('reports now, when the focus moves in and when items change, and stops when removed', async () => {
    const element = strip([0, 110, 220, 330]);
    const reports: string[][] = [];
    const stop = observeVisibleCaptures(element, (ids) => reports.push(ids));
    expect(reports).toEqual([['c1', 'c2', 'c3']]);
    (element.children[2] as HTMLElement).focus();
    expect(reports.at(-1)).toEqual(['c3', 'c1', 'c2']);
    element.children[0].remove();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reports.at(-1)).toEqual(['c3', 'c2', 'c4']);
    const count = reports.length;
    element.dispatchEvent(new Event('scroll'));
    expect(reports).toHaveLength(count); // nothing changed: no new report
    stop();
    element.children[0].remove();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reports).toHaveLength(count);
  });
});

// A loader the test answers one request at a time.
class Loader {
  requests: string[] = [];
  private waiting: Array<{ id: string; resolve: (p: CapturePreview) => void; reject: (e: unknown) => void }> = [];
  load = (id: string) =>
    new Promise<CapturePreview>((resolve, reject) => {
      this.requests.push(id);
      this.waiting.push({ id, resolve, reject });
    });
  pending() {
    return this.waiting.map((w) => w.id);
  }
  async answer(outcome: 'ok' | unknown = 'ok') {
    const next = this.waiting.shift()!;
    await act(async () => {
      if (outcome === 'ok') next.resolve({ bytesBase64: next.id, createdAt: '', mediaType: 'image/png', width: 1, height: 1 });
      else next.reject(outcome);
    });
  }
}

let root: Root | null = null;
let seen: ReadonlyMap<string, PreviewResult> = new Map();
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

function Probe(props: { dropId: string | null; ids: string[]; enabled: boolean; load: Loader['load'] }) {
  seen = useCapturePreviews(props.dropId, props.ids, props.enabled, props.load);
  return null;
}

async function render(dropId: string | null, ids: string[], loader: Loader, enabled = true) {
  root ??= createRoot(document.createElement('div'));
  await act(async () => root!.render(createElement(Probe, { dropId, ids, enabled, load: loader.load })));
}

const stored = () => Object.fromEntries([...seen].map(([id, r]) => [id, r.preview?.bytesBase64 ?? r.error]));

describe('useCapturePreviews', () => {
  it('fetches the first three wanted ids one at a time, in order', async () => {
    const loader = new Loader();
    await render('drop-1', ['c2', 'c1', 'c3', 'c4'], loader);
    expect(loader.pending()).toEqual(['c2']);
    await loader.answer();
    expect(loader.pending()).toEqual(['c1']);
    await loader.answer();
    await loader.answer();
    expect(loader.requests).toEqual(['c2', 'c1', 'c3']);
    expect(stored()).toEqual({ c2: 'c2', c1: 'c1', c3: 'c3' });
  });

  it('fetches only the newly visible ones after a scroll, and drops the ones out of view', async () => {
    const loader = new Loader();
    await render('drop-1', ['c1', 'c2'], loader);
    await loader.answer();
    await loader.answer();
    await render('drop-1', ['c2', 'c3'], loader);
    await loader.answer();
    expect(loader.requests).toEqual(['c1', 'c2', 'c3']);
    expect(stored()).toEqual({ c2: 'c2', c3: 'c3' });
  });

  it('keeps nothing fetched for a drop that changed meanwhile, and starts afresh', async () => {
    const loader = new Loader();
    await render('drop-1', ['c1'], loader);
    await loader.answer();
    await render('drop-1', ['c1', 'c2'], loader);
    await render('drop-2', ['c2'], loader);
    expect(seen.size).toBe(0);
    await loader.answer(); // c2 for drop-1
    expect(seen.size).toBe(0);
    expect(loader.pending()).toEqual(['c2']);
    await loader.answer(); // c2 again, for drop-2
    expect(stored()).toEqual({ c2: 'c2' });
  });

  it('stores the command error, or the fallback for anything else', async () => {
    const loader = new Loader();
    const error = { category: 'capture', message: 'Gone.', userAction: 'Look again.' };
    await render('drop-1', ['c1', 'c2'], loader);
    await loader.answer(error);
    await loader.answer('Tarnwick is not connected.');
    expect(stored()).toEqual({ c1: error, c2: PREVIEW_FAILED });
    expect(PREVIEW_FAILED).toEqual({
      category: 'capture',
      message: 'Tarnwick could not read the capture to show it.',
      userAction: 'Check the other Drop details before continuing.',
    });
  });

  it('fetches nothing while disabled, and stores nothing after unmounting', async () => {
    const loader = new Loader();
    await render('drop-1', ['c1'], loader, false);
    expect(loader.requests).toEqual([]);
    await render('drop-1', ['c1', 'c2'], loader);
    act(() => root!.unmount());
    root = null;
    await loader.answer();
    expect(loader.pending()).toEqual([]);
  });
});
