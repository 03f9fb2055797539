// How long a visible toast stays before the page dismisses it: each dwell class reads a
// duration token of the token sheet, so the page and the sheet cannot disagree.
import type { ToastDwell } from './snapshot';

export const DWELL_TOKENS: Record<Exclude<ToastDwell, 'persistent'>, string> = {
  success: '--motion-toast-dwell-success',
  extended: '--motion-toast-dwell-assistive',
  assistive: '--motion-toast-dwell-assistive',
};

const DURATION = /^(-?\d*\.?\d+|-?\d+\.)(ms|s)$/i;

// Milliseconds of a CSS duration such as "1.6s" or "80ms" (surrounding white space
// allowed); null for anything else, including an empty text.
export function parseCssDuration(text: string): number | null {
  const match = DURATION.exec(text.trim());
  if (!match) return null;
  const value = Number(match[1]);
  if (!Number.isFinite(value)) return null;
  return match[2].toLowerCase() === 's' ? value * 1000 : value;
}

export function unreadableDwellMessage(token: string, value: string): string {
  return (
    `tarnwick/toastDwell: ${token} did not read back as a duration (got ${JSON.stringify(value)}), ` +
    'so this toast will not be dismissed on a timer. The token sheet is probably missing from this window'
  );
}
