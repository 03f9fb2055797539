// Every fixed text of the onboarding page, in one place so that a test can hold them
// against the page.

export const CAPTURE_CHORD = '⌥⌘4';

export const ONBOARDING_TEXTS = {
  welcome: 'Welcome to Tarnwick',
  checking: 'Checking…',

  report: {
    heading: 'What Tarnwick found',
    terminals: 'Terminals',
    couldNotScan: 'Could not scan',
    agents: 'Agents',
    retry: 'Retry scan',
    continue: 'Continue',
  },

  verdicts: {
    turnedOff: 'Turned off in Settings',
    notRunning: 'Not running',
    notInstalled: 'Not installed',
    needsPermission: 'Needs permission',
    unsupported: 'Unsupported version',
    scanFailed: 'Scan failed',
    partlyScanned: 'Partly scanned',
    noSessions: 'No sessions found',
    ready: (sessions: number) => (sessions === 1 ? 'Ready · 1 session' : `Ready · ${sessions} sessions`),
  },

  details: {
    notRunning: (name: string) => `${name} is not running (or not installed). Open it and this row updates.`,
    tmuxMissing: 'tmux was not found. Install tmux to use it with Tarnwick.',
    nextStep: 'Set up in the next step.',
    unsupported:
      'This Ghostty build does not expose the scripting API Tarnwick needs. Update Ghostty to use it with Tarnwick.',
    someWindows: 'Some of its windows could not be scanned.',
    noSessions: (name: string) => `Open ${name} and start Claude Code or Codex in it.`,
  },

  agents: {
    claudeCode: 'Claude Code',
    codex: 'Codex',
    none: 'Not seen running',
    running: (sessions: number) => (sessions === 1 ? 'Running in 1 session' : `Running in ${sessions} sessions`),
  },

  guide: {
    noTarget:
      'Tarnwick didn’t find a terminal it can send to yet. Open tmux, iTerm2, Terminal, Ghostty or cmux and start Claude Code or Codex in it — the list updates on its own.',
    // The second sentence, around its bold words.
    captureBefore: 'You can still capture now. Without a target, Tarnwick keeps the capture and offers ',
    copyPath: 'Copy path',
    captureAfter: ' so you can paste it anywhere.',
  },

  usage: {
    heading: 'Share anonymous usage data?',
    introduction:
      'Usage sharing stays off unless you choose Share usage data. Skipping or closing this window keeps it off, and you can change your answer in Settings at any time.',
    share: 'Share usage data',
    decline: 'Don’t share',
    skip: 'Skip for now',
  },

  firstDrop: {
    heading: 'Your first Drop',
    introduction:
      'Tarnwick names each session from what it can see — its title, the agent in it, the terminal and where it runs. There’s nothing to name or set up.',
    loading: 'Loading sessions…',
    sessions: 'Sessions',
    howTo: `Press ${CAPTURE_CHORD} to capture, then pick a session in the HUD.`,
    done: 'Done',
  },

  permissions: {
    eyebrow: 'Tarnwick permissions',
    heading: 'Keep each terminal under your control',
    introduction:
      'Tarnwick asks only when a terminal action needs permission. Review the request before macOS is allowed to ask.',
    noSnapshot: 'No snapshot yet. Loading permission details…',
    nothingNeeded: 'No permission action is needed.',
    facts: {
      permission: 'Permission',
      state: 'State',
      purpose: 'Purpose',
      target: 'Target',
      ifDeclined: 'If you decline',
      reason: 'Reason',
      systemSettings: 'System Settings',
    },
    respondGroup: (target: string) => `Respond to the ${target} permission request`,
    allow: 'Allow macOS to ask',
    notNow: 'Not now',
    fixGroup: (target: string) => `Fix the ${target} permission`,
    openSettings: (target: string) => `Open System Settings for ${target}`,
    checkAgain: 'Check again',
  },
} as const;

// The scan-cause sentences, used when the health list says nothing about the terminal.
export const CAUSE_SENTENCES: Record<string, string> = {
  executableMissing:
    'macOS’s script runner (osascript) could not be found, so Tarnwick cannot ask this terminal for its tabs.',
  adapterUnresponsive: 'Tarnwick asked for a scan and got no answer in time.',
  observationUnavailable: 'The scan could not observe this terminal.',
  ghosttyTargetMissing: 'Ghostty is not running.',
  ghosttyPermissionDenied: 'Ghostty’s Automation use is not authorized.',
  ghosttyUnsupportedApi: 'This Ghostty build does not expose the scripting API Tarnwick needs.',
  ghosttyObservationUnavailable: 'Ghostty’s scan did not complete in time.',
};

export const REPORT_LOG = 'tarnwick/useEnvironmentReport:';
export const PERMISSION_LOG = 'tarnwick/usePermissionActions:';
export const rejected = (prefix: string, command: string) => `${prefix} ${command} was rejected`;
