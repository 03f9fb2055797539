// Esc closes the window of the settings, history, about and onboarding pages: a bare
// press only, so that ⌘Esc, an input method's Esc, a held key or an Esc a page control
// already used does not close it.
import { closeCurrentWindow } from './bridge';

export const CLOSE_FAILED = 'tarnwick/windowEsc: window close failed';

export function installWindowEsc(
  target: Document = document,
  close: () => Promise<void> = closeCurrentWindow,
): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.key !== 'Escape') return;
    if (event.metaKey || event.ctrlKey || event.altKey || event.shiftKey) return;
    if (event.isComposing || event.repeat) return;
    event.preventDefault();
    close().catch((error: unknown) => console.error(CLOSE_FAILED, error));
  };
  target.addEventListener('keydown', onKeyDown);
  return () => target.removeEventListener('keydown', onKeyDown);
}
