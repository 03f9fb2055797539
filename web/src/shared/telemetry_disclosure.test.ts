import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DISCLOSURE_FAILED, TelemetryDisclosureSection, useTelemetryDisclosure, type DisclosureState } from './telemetry_disclosure';

// React asks for this in tests that drive it with act().
beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});
afterAll(() => {
  delete (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
});

const DISCLOSURE = {
  notice: 'Counts only.',
  collected: [{ id: 'hudShown', label: 'HUD shown', detail: 'How often.', fields: [] }],
  neverCollected: [{ id: 'imagePath', label: 'Image paths', detail: 'Never.', fields: [] }],
};

let root: Root | null = null;
let host: HTMLElement;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

// The page's use of the module: the state made once, the section rendered from it.
function Page({ invoke, level }: { invoke: (command: string) => Promise<unknown>; level?: 2 | 3 }) {
  const state: DisclosureState = useTelemetryDisclosure(invoke);
  return createElement(TelemetryDisclosureSection, { state, headingLevel: level });
}

async function render(invoke: (command: string) => Promise<unknown>, level?: 2 | 3) {
  act(() => root?.unmount());
  host = document.createElement('div');
  root = createRoot(host);
  await act(async () => root!.render(createElement(Page, { invoke, level })));
}

describe('the usage-sharing disclosure', () => {
  it('asks once and shows the lists under headings of the level the page asks for', async () => {
    const invoke = vi.fn(() => Promise.resolve(DISCLOSURE));
    for (const [level, tag] of [[undefined, 'H2'], [3, 'H3']] as const) {
      await render(invoke, level);
      const collected = host.querySelector('#telemetry-disclosure-collected')!;
      expect(collected.tagName).toBe(tag);
      expect(collected.textContent).toBe('Shared if you opt in');
      expect(host.querySelector('#telemetry-disclosure-never')!.textContent).toBe('Never collected');
      expect(host.querySelector('[aria-labelledby="telemetry-disclosure-collected"]')!.textContent).toBe('HUD shownHow often.');
      expect(host.querySelector('section')!.getAttribute('aria-label')).toBe('Usage sharing');
      expect(host.textContent).toContain('Counts only.');
    }
    expect(invoke.mock.calls).toEqual([['get_telemetry_disclosure'], ['get_telemetry_disclosure']]);
  });

  it('says it is loading until an answer that is a disclosure, and fails on a rejection', async () => {
    await render(() => Promise.resolve(null));
    expect(host.querySelector('[role="status"]')!.textContent).toBe('Loading the list…');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await render(() => Promise.reject(new Error('unknown command')));
    expect(host.querySelector('[role="alert"]')!.textContent).toBe('The list could not be loaded. Restart Tarnwick to try again.');
    expect(error).toHaveBeenCalledWith(DISCLOSURE_FAILED, expect.any(Error));
    error.mockRestore();
  });
});
