import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { useDeletionFlow, type DeletionFlow } from './deletion_flow';
import type { HistoryDeletionPreview, HistoryDeletionRequest, HistoryDeletionResult } from './history_types';
import type { Answer } from './recent_drops_source';

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

const preview = (records: number, images: number): HistoryDeletionPreview => ({
  records,
  images,
  bytes: 0,
  oldestCreatedAt: null,
  newestCreatedAt: null,
  root: '',
  sharedKept: 0,
  protectedKept: 0,
});

const deleted: HistoryDeletionResult = {
  recordsDeleted: 0,
  imagesDeleted: 0,
  imagesFailed: 0,
  imagesSkipped: 0,
  historySaved: true,
  indexSaveFailed: false,
  storeReachable: true,
};

// A back end whose plan answers the test releases one by one, in any order.
class Desk {
  plans: Array<{ request: HistoryDeletionRequest; answer: (value: Answer<HistoryDeletionPreview>) => void }> = [];
  deletions: HistoryDeletionRequest[] = [];
  flow!: DeletionFlow;
  private root: Root | null = null;

  mount() {
    const container = document.createElement('div');
    document.body.replaceChildren(container);
    this.root = createRoot(container);
    const Probe = () => {
      this.flow = useDeletionFlow({
        planDeletion: (request) => new Promise((answer) => this.plans.push({ request, answer })),
        deleteHistory: async (request) => {
          this.deletions.push(request);
          return { ok: true, value: deleted };
        },
        restoreFocus: () => undefined,
      });
      return null;
    };
    act(() => this.root!.render(createElement(Probe)));
  }

  unmount() {
    act(() => this.root?.unmount());
  }
}

let desk: Desk;
afterEach(() => desk?.unmount());

describe('useDeletionFlow', () => {
  it('ignores the answer of a plan that a newer start overtook', async () => {
    desk = new Desk();
    desk.mount();
    act(() => desk.flow.deleteRecords(['first'], ['first#0']));
    act(() => desk.flow.deleteRecords(['second'], ['second#0']));
    await act(async () => desk.plans[1].answer({ ok: true, value: preview(1, 1) }));
    await act(async () => desk.plans[0].answer({ ok: true, value: preview(5, 9) }));
    expect(desk.flow.pending?.headline).toBe('Delete 1 Drop?');
    expect(desk.flow.pending?.request).toEqual({ kind: 'records', keys: ['second'] });
  });

  it.each([
    // Keeping screenshots as long or longer deletes at once, without a plan.
    ['raised retention', 14, 'none', true],
    ['unchanged retention', 7, 'none', true],
    // Lowered: a plan; one that finds no images deletes at once.
    ['lowered, no images', 3, 'empty', true],
    ['lowered, with images', 3, 'images', false],
  ])('%s', async (_why, days, plan, deletesAtOnce) => {
    desk = new Desk();
    desk.mount();
    act(() => desk.flow.changeRetention(days, 7));
    if (plan === 'none') {
      expect(desk.plans).toEqual([]);
    } else {
      expect(desk.plans.map((p) => p.request)).toEqual([{ kind: 'retention', days, from: 7 }]);
      await act(async () => desk.plans[0].answer({ ok: true, value: preview(0, plan === 'empty' ? 0 : 4) }));
    }
    await act(async () => undefined);
    expect(desk.deletions.length).toBe(deletesAtOnce ? 1 : 0);
    expect(desk.flow.pending === null).toBe(deletesAtOnce);
    if (deletesAtOnce) expect(desk.flow.report.status).toBe(`Screenshots are kept for ${days} days.`);
    else expect(desk.flow.pending?.headline).toBe('Keep screenshots for 3 days?');
  });

  it('shows a plan error in the alert line and opens no dialog', async () => {
    desk = new Desk();
    desk.mount();
    act(() => desk.flow.deleteAll());
    const error = { category: 'capture' as const, message: 'Nothing was deleted.', userAction: 'Finish or cancel the current Drop, then delete.' };
    await act(async () => desk.plans[0].answer({ ok: false, error }));
    expect(desk.flow.pending).toBeNull();
    expect(desk.flow.report).toEqual({ status: '', alert: 'Nothing was deleted. Finish or cancel the current Drop, then delete.' });
  });
});
