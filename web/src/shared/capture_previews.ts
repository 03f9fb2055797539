// Image previews of the captures on screen, shared by the HUD's image strip and the
// history page: which captures are visible, and a small cache that fetches their
// previews one at a time.
import { useEffect, useRef, useState } from 'react';
import { invoke } from './bridge';
import { isAppError } from './session_display';
import type { AppError } from './snapshot';

export interface CapturePreview {
  bytesBase64: string;
  createdAt: string;
  mediaType: string;
  width: number;
  height: number;
}

export interface PreviewResult {
  preview: CapturePreview | null;
  error: AppError | null;
}

export const PREVIEW_FAILED: AppError = {
  category: 'capture',
  message: 'Tarnwick could not read the capture to show it.',
  userAction: 'Check the other Drop details before continuing.',
};

// At most this many previews are wanted at once.
const WANTED = 3;

// The capture ids of the strip's items that overlap it horizontally (all of them while
// the strip has no width), the one holding the focus first; at most three.
export function visibleCaptureIds(strip: HTMLElement, focused: Element | null): string[] {
  const items = Array.from(strip.querySelectorAll<HTMLElement>('[data-capture-id]'));
  const bounds = strip.getBoundingClientRect();
  const visible =
    bounds.width === 0
      ? items
      : items.filter((item) => {
          const box = item.getBoundingClientRect();
          return box.right > bounds.left && box.left < bounds.right;
        });
  const holder = focused ? visible.findIndex((item) => item.contains(focused)) : -1;
  if (holder > 0) visible.unshift(...visible.splice(holder, 1));
  return visible.slice(0, WANTED).map((item) => item.dataset.captureId ?? '');
}

// Reports the visible capture ids now and whenever they change: the strip resized, its
// items changed, it scrolled, or the focus moved into it. The result stops it.
export function observeVisibleCaptures(strip: HTMLElement, report: (ids: string[]) => void): () => void {
  let last: string | null = null;
  const update = () => {
    const ids = visibleCaptureIds(strip, strip.ownerDocument.activeElement);
    const key = JSON.stringify(ids);
    if (key === last) return;
    last = key;
    report(ids);
  };
  const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(update) : null;
  resize?.observe(strip);
  const mutations = new MutationObserver(update);
  mutations.observe(strip, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-capture-id'] });
  strip.addEventListener('scroll', update, { passive: true });
  strip.addEventListener('focusin', update);
  update();
  return () => {
    resize?.disconnect();
    mutations.disconnect();
    strip.removeEventListener('scroll', update);
    strip.removeEventListener('focusin', update);
  };
}

export type PreviewLoader = (captureId: string) => Promise<CapturePreview>;

const loadPreview: PreviewLoader = (captureId) =>
  invoke<CapturePreview>('get_capture_preview', { captureId });

interface Cache {
  dropId: string | null;
  results: Map<string, PreviewResult>;
}

// The previews of the first three of `visibleIds` (none when not enabled), by capture id.
// A new drop id empties the cache. One loader fetches the missing ones one after another;
// a result is kept only while the component is mounted, the drop is unchanged and the
// capture is still wanted.
export function useCapturePreviews(
  dropId: string | null,
  visibleIds: string[],
  enabled: boolean,
  load: PreviewLoader = loadPreview,
): ReadonlyMap<string, PreviewResult> {
  const wanted = enabled ? visibleIds.slice(0, WANTED) : [];
  const wantedKey = JSON.stringify(wanted);
  const cache = useRef<Cache>({ dropId, results: new Map() });
  const current = useRef({ dropId, wanted, mounted: true, loading: false });
  const [, setVersion] = useState(0);

  useEffect(() => {
    current.current.mounted = true;
    return () => {
      current.current.mounted = false;
    };
  }, []);

  useEffect(() => {
    const now = current.current;
    now.dropId = dropId;
    now.wanted = JSON.parse(wantedKey) as string[];
    if (cache.current.dropId !== dropId) cache.current = { dropId, results: new Map() };
    const results = cache.current.results;
    for (const id of [...results.keys()]) if (!now.wanted.includes(id)) results.delete(id);
    if (now.loading) return;
    now.loading = true;
    void (async () => {
      try {
        for (;;) {
          if (!now.mounted) return;
          const next = now.wanted.find((id) => !cache.current.results.has(id));
          if (next === undefined) return;
          const drop = now.dropId;
          let result: PreviewResult;
          try {
            result = { preview: await load(next), error: null };
          } catch (error) {
            result = { preview: null, error: isAppError(error) ? error : PREVIEW_FAILED };
          }
          if (now.mounted && now.dropId === drop && now.wanted.includes(next)) {
            cache.current.results.set(next, result);
            setVersion((v) => v + 1);
          }
        }
      } finally {
        now.loading = false;
      }
    })();
  }, [dropId, wantedKey, load]);

  return cache.current.dropId === dropId ? cache.current.results : new Map();
}
