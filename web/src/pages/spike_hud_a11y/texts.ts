// The harness page's fixed texts, in one place so that the tests can hold them against
// the page and the back end's lines.
export const HARNESS_TEXTS = {
  title: 'Tarnwick HUD a11y spike harness',
  heading: 'Tarnwick sessions',
  hint: 'Press 1 through 9 to pick a session, arrow keys to move, Escape to dismiss.',
  logHeading: 'Keydown log',
  // The HUD's spoken-label shape: "{number}. {alias}, {agent}, {status}".
  options: [
    '1. fx-ui, claude, waiting for input',
    '2. api-gateway, codex, running',
    '3. infra-tf, claude, idle',
    '4. docs-site, claude, waiting for input',
    '5. db-migrate, codex, done',
  ],
} as const;

export const LINE_PREFIX = '[HUD-A11Y]';
export const KEY_LINE_PREFIX = '[HUD-A11Y-KEY]';
export const LOG_COMMAND = 'spike_hud_a11y_log';
export const DISMISS_COMMAND = 'spike_hud_a11y_dismiss';
export const SHOWN_EVENT = 'spike-hud-a11y-shown';
// The ids of the four elements the page cannot run without.
export const MARKUP_IDS = ['spike-dialog', 'spike-listbox', 'spike-meta', 'spike-log'] as const;
