// The settings page's own fixed texts; the shared deletion, retention and usage-sharing
// pieces keep theirs.
import type { AppError } from '../../shared/snapshot';

export const SETTINGS_TEXTS = {
  title: 'Tarnwick settings',
  noSnapshot: 'No snapshot yet. Settings appear once Tarnwick reports its state.',
  on: 'On',
  off: 'Off',

  openAtLogin: 'Open at login',
  openAtLoginDescription:
    'Opens Tarnwick in the menu bar when you log in. Off by default. macOS keeps this choice, so changes made in System Settings show here.',
  approvalLine: 'Allow Tarnwick under System Settings › General › Login Items.',
  openLoginItems: 'Open Login Items',

  keepScreenshotsFor: 'Keep screenshots for',
  retentionHelp: 'Shortening it deletes older screenshots now, after you confirm.',
  deleteAllDescription: 'Deletes every Drop in History and every screenshot Tarnwick keeps, except exported ones.',
  deleteAll: 'Delete All…',

  shortcuts: 'Keyboard shortcuts',
  shortcutsLoading: 'Loading keyboard shortcuts…',
  shortcutsFailed: 'The keyboard shortcuts could not be loaded. Restart Tarnwick to try again.',
  reservedUnknown:
    'Tarnwick could not read the macOS keyboard shortcut settings, so conflicts with them are not shown.',
  columnShortcut: 'Shortcut',
  columnAction: 'Action',
  columnWhere: 'Where',
  columnStatus: 'Status',
  alwaysAvailable: 'Always available.',
  global: 'Global',
  hud: 'HUD',
  // The Vim keys row's chords, as the row's description names them.
  vimChord: 'j k g g G / i',
  vimAction: 'Move in the session list, go to the filter or the note (Vim keys)',
  vimOn: 'On. Turn off Vim keys above to stop using them.',
  vimOff: 'Off by default. Turn on Vim keys above to use them.',

  remoteHosts: 'Remote hosts',
  remoteDescription:
    'Tarnwick connects with your ~/.ssh/config, keys and SSH agent. It never asks for or stores a password, passphrase or private key.',
  hostAlias: 'SSH host alias',
  hostLabel: 'Label (optional)',
  add: 'Add',
  noHosts: 'No SSH hosts yet.',
  checking: 'Checking…',
  connected: 'Connected',
  hostName: 'Host name',
  user: 'User',
  port: 'Port',
  copy: 'Copy',
  copyLabel: (name: string) => `Copy the command for ${name}`,
  lastScan: 'Last staging scan',
  notScanned: 'Not scanned yet',
  lastProblem: 'Last problem',
  stagingUsage: 'Staging usage',
  lastCleanup: 'Last cleanup',
  removed: (count: number) => `Removed ${count}`,
  cleanupLeft: 'Some files could not be removed',
  cleanupFailed: 'Cleanup failed',
  verification: 'Verification',
  sha256: 'SHA-256',
  sizeOnly: 'Size only (no SHA-256 tool on this host)',
  connectionSharing: 'Connection sharing',
  sharingAvailable: 'Available',
  sharingUnavailable: 'Unavailable',
  checkConnection: 'Check connection',
  checkLabel: (name: string) => `Check connection to ${name}`,
  cleanUp: 'Clean up now',
  cleanUpLabel: (name: string) => `Clean up now for ${name}`,
  remove: 'Remove',
  removeLabel: (name: string) => `Remove ${name}`,
  stagingRetention: 'Keep remote staging files for',
  days: 'days',
  save: 'Save',
  saveStagingLabel: 'Save remote staging retention',
  stagingInvalid: 'Enter a whole number of days from 1 to 365.',

  promptHeading: 'Prompt',
  defaultTemplate: 'Default prompt template',
  builtInDescription:
    'Using the built-in prompt. Write a template to wrap every Drop; the HUD note fills {user_note}.',
  savedDescription: 'Every Drop renders this template; the HUD note fills {user_note}.',
  variables: 'Variables: ',
  withoutNote: 'Without a note',
  withNote: 'With a note',
  useBuiltIn: 'Use built-in',

  templates: 'Prompt templates',
  templatesDescription:
    "Named templates for ⌃1–⌃9 in the HUD. Pressing a slot's chord during a Drop uses that template instead of the default; the note is kept.",
  noTemplates: 'No templates yet.',
  slotBadge: (slot: number) => `⌃${slot}`,
  clear: 'Clear',
  clearLabel: (slot: number) => `Clear ⌃${slot}`,
  edit: 'Edit',
  editLabel: (name: string) => `Edit ${name}`,
  moveUp: 'Move up',
  moveUpLabel: (name: string) => `Move ${name} up`,
  moveDown: 'Move down',
  moveDownLabel: (name: string) => `Move ${name} down`,
  delete: 'Delete',
  deleteLabel: (name: string) => `Delete ${name}`,
  deleteQuestion: (name: string) => `Delete “${name}”?`,
  slotsCleared: (slots: number[]) => ` ${slots.map((slot) => `⌃${slot}`).join(', ')} will be cleared.`,
  deleteTemplate: 'Delete template',
  keep: 'Keep',
  newTemplate: 'New template',
  templateName: 'Template name',
  templateText: 'Template text',
  cancel: 'Cancel',
  shortcut: 'Shortcut',
  assign: 'Assign',
  slotQuestion: (slot: number, occupant: string, name: string) =>
    `⌃${slot} holds ‘${occupant}’. Replace it with ‘${name}’?`,
  replace: 'Replace',
  notSaved: (name: string) => `‘${name}’ was not saved. `,

  logLocation: 'Diagnostic log location',
  locationUnavailable: 'The log location is not available yet.',
  logLimits: 'Tarnwick keeps diagnostic logs for up to 14 days and 50 MB.',
  currentProblems: 'Current problems',
  noProblems: 'No problems reported.',
  showInFinder: 'Show in Finder',
};

// The fixed pairs for rejections that are not the command's own error.
export const LOGIN_ITEM_FAILED: AppError = {
  category: 'routing',
  message: 'Tarnwick could not change its login item.',
  userAction: 'Try again, or add Tarnwick under System Settings › General › Login Items.',
};
export const REQUEST_FAILED: AppError = {
  category: 'routing',
  message: 'Tarnwick could not complete this request.',
  userAction: 'Try again, or restart Tarnwick if it keeps happening.',
};
export const REVEAL_LOGS_FAILED: AppError = {
  category: 'storage',
  message: 'Tarnwick could not show its diagnostic logs.',
  userAction: 'Try again. The folder shown above is where the logs are kept.',
};

// The console prefixes of the parts of the page that log.
export const LOG = {
  window: 'tarnwick/SettingsWindow:',
  shortcuts: 'tarnwick/useShortcutReport:',
  remote: 'tarnwick/RemoteHostsSection:',
  library: 'tarnwick/PromptLibrarySection:',
};
export const SHORTCUTS_FAILED = `${LOG.shortcuts} get_shortcut_report failed`;
export const writeRefused = (error: AppError) =>
  `${LOG.window} update_settings was refused — ${error.message} (${error.userAction})`;
export const WRITE_FAILED = `${LOG.window} update_settings failed`;
