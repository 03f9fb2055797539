// The fixed texts of the launcher page.
export const LAUNCHER_TEXTS = {
  title: 'Tarnwick',
  connected: 'Tarnwick is running.',
  intro:
    'This page stands in for the menu-bar item: choose a menu row or press a shortcut as you would on the desktop.',
  menuHeading: 'Menu-bar item',
  iconCaption: (variant: string) => `Icon: ${variant}`,
  noTrayItem: 'Tarnwick has not put its menu-bar item up yet.',
  shortcutsHeading: 'Global shortcuts',
  noShortcuts: 'No global shortcuts are registered.',
  pressShortcut: (chord: string) => `Press ${chord}`,
  windowsHeading: 'Windows',
  noWindows: 'Tarnwick has no windows yet.',
  shown: 'shown',
  hidden: 'hidden',
  stateFailed: 'Tarnwick did not say what it shows. Reload this page to try again.',
  notChosen: (label: string) => `Tarnwick did not take “${label}”. Reload this page and try again.`,
};
