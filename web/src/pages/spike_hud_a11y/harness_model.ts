// The harness page's pure pieces: its address parameters, the shape of its log lines and
// the descriptions of elements and keys it logs.

export type FocusMode = 'roving' | 'activedescendant';

export interface HarnessParams {
  candidate: string;
  focus: FocusMode;
  delayMs: number;
}

export const DEFAULT_ENTRY_DELAY_MS = 150;
export const MAX_ENTRY_DELAY_MS = 5000;
// Dialog entry without any sign from the back end.
export const FALLBACK_ANCHOR_MS = 8000;
export const CHECKPOINT_DEBOUNCE_MS = 200;

// `candidate` (default "unspecified"), `focus` ("roving", anything else the
// active-descendant pattern), `delay` (an integer; missing, not a number or negative
// gives 150; at most 5000).
export function harnessParams(search: string): HarnessParams {
  const params = new URLSearchParams(search);
  const raw = params.get('delay');
  let delayMs = DEFAULT_ENTRY_DELAY_MS;
  if (raw !== null && /^\s*[+-]?\d+\s*$/.test(raw)) {
    const parsed = Number.parseInt(raw, 10);
    if (parsed >= 0) delayMs = Math.min(parsed, MAX_ENTRY_DELAY_MS);
  }
  return {
    candidate: params.get('candidate') ?? 'unspecified',
    focus: params.get('focus') === 'roving' ? 'roving' : 'activedescendant',
    delayMs,
  };
}

export function logLine(prefix: string, n: number, elapsedMs: number, text: string): string {
  return `${prefix} #${n} t+${Math.round(elapsedMs)}ms ${text}`;
}

// The focused element as "{tag}{#id}[role={role}]", or "none".
export function describeFocus(element: Element | null): string {
  if (element === null) return 'none';
  const id = element.id ? `#${element.id}` : '(no id)';
  const role = element.getAttribute('role') ?? '(no role)';
  return `${element.tagName.toLowerCase()}${id}[role=${role}]`;
}

// A key's target as "{tag}{#id}", or "non-element".
export function describeTarget(target: EventTarget | null): string {
  if (target === null || typeof (target as Element).tagName !== 'string') return 'non-element';
  const element = target as Element;
  return `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ''}`;
}

export function modifiers(event: Pick<KeyboardEvent, 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>): string {
  const held = [
    event.metaKey ? 'meta' : '',
    event.ctrlKey ? 'ctrl' : '',
    event.altKey ? 'alt' : '',
    event.shiftKey ? 'shift' : '',
  ].filter((name) => name !== '');
  return held.length === 0 ? 'none' : held.join('+');
}

// A rejection as the log shows it: text as it is, anything else as JSON.
export function reasonText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}
