// Writing a preference: a write the back end refuses (a change Tarnwick holds but cannot
// keep) is the page's to show, with why, until a later write is answered.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { AppError, AppSnapshot } from '../../shared/snapshot';
import { usePreferenceWrite } from './preference_write';

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

const NOT_KEPT: AppError = {
  category: 'storage',
  message: 'Your change is not kept: Tarnwick does not use its data folder, so it saves nothing this session.',
  userAction: 'The folder /home/me/.local may be written by the other accounts of its group staff.',
};

const SNAPSHOT = { revision: 1, settings: { vimMode: false } } as unknown as AppSnapshot;

function Probe({ invoke }: { invoke: (cmd: string, args?: Record<string, unknown>) => Promise<unknown> }) {
  const { write, refusal } = usePreferenceWrite(invoke, SNAPSHOT);
  return (
    <>
      <button type="button" onClick={() => write('vimMode', true)}>
        write
      </button>
      <p role="alert">{refusal === null ? '' : `${refusal.message} ${refusal.userAction}`}</p>
    </>
  );
}

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('usePreferenceWrite', () => {
  it('shows a refused write until a later one is answered', async () => {
    const answers: Array<() => Promise<unknown>> = [() => Promise.reject(NOT_KEPT), () => Promise.resolve(null)];
    const invoke = vi.fn(() => answers.shift()!());
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() => root!.render(<Probe invoke={invoke} />));
    const alert = () => host.querySelector('[role="alert"]')!.textContent;
    const button = host.querySelector('button')!;

    await act(async () => button.click());
    expect(invoke).toHaveBeenCalledWith('update_settings', { settings: { vimMode: true }, changedKeys: ['vimMode'] });
    expect(alert()).toBe(`${NOT_KEPT.message} ${NOT_KEPT.userAction}`);

    await act(async () => button.click());
    expect(alert()).toBe('');
  });
});
