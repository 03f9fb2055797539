// The colour theme of a page: the document element carries the appearance setting as
// `data-theme` (the token sheet switches its colours on it) and the matching CSS
// `color-scheme`. While a Drop is on screen the theme is locked, so the HUD keeps one
// look for the whole Drop even when the setting or the system appearance changes.
import type { Appearance, AppSnapshot } from './snapshot';

export interface ThemeLock {
  dropId: string | null;
  appearance: Appearance | null;
}

export const NO_THEME_LOCK: ThemeLock = { dropId: null, appearance: null };

const COLOR_SCHEMES: Record<Appearance, string> = {
  dark: 'dark',
  light: 'light',
  system: 'light dark',
};

function appearanceOf(snapshot: AppSnapshot): Appearance {
  const setting = snapshot.settings?.appearance;
  return setting === 'dark' || setting === 'light' ? setting : 'system';
}

// The lock after `snapshot` and the theme to apply. `systemPrefersLight` is asked only
// when a new lock is taken for the setting "system".
export function themeLockFor(
  lock: ThemeLock,
  snapshot: AppSnapshot,
  systemPrefersLight: () => boolean,
): { lock: ThemeLock; theme: Appearance } {
  const setting = appearanceOf(snapshot);
  const drop = snapshot.activeDrop;
  if (!drop) return { lock: NO_THEME_LOCK, theme: setting };
  if (drop.dropId === lock.dropId && lock.appearance !== null) {
    return { lock, theme: lock.appearance };
  }
  const appearance = setting === 'system' ? (systemPrefersLight() ? 'light' : 'dark') : setting;
  return { lock: { dropId: drop.dropId, appearance }, theme: appearance };
}

export function applyTheme(root: HTMLElement, theme: Appearance): void {
  root.setAttribute('data-theme', theme);
  // Through the style object, which the window's security policy allows, unlike a
  // style attribute in markup.
  root.style.colorScheme = COLOR_SCHEMES[theme];
}
