// The application snapshot as the core writes it in "state-snapshot" and get_snapshot:
// typed once here for every page. Keys and enumerations are the core's JSON as built;
// a few fields no page reads yet are typed anyway so that a page sees the whole record.

export type Transport =
  | 'tmux'
  | 'iterm2'
  | 'appleTerminal'
  | 'ghostty'
  | 'cmux'
  | 'muxy'
  | 'detectOnly'
  | 'sshTmux';

export type AgentKind = 'claudeCode' | 'codex' | 'grok' | 'openCode' | 'unknown';
export type AgentStatus = 'ready' | 'busy' | 'waiting' | 'unknown' | 'offline';
export type Attachability = 'attachable' | 'detectOnly' | 'permissionDegraded' | 'actUnsupported';
export type Locality = 'local' | 'remoteShell';
export type Appearance = 'dark' | 'light' | 'system';

export interface SessionKey {
  transport: Transport;
  id: string;
  generation: number;
}

export interface RemoteHostDisplay {
  alias: string;
  label: string | null;
}

export interface SessionEntry {
  key: SessionKey;
  title: string;
  windowName: string;
  container: string;
  currentCommand: string;
  cwd: string;
  paneDead: boolean;
  agent: AgentKind;
  agentSource: 'detected' | 'manual';
  detectedAgent: AgentKind;
  agentMismatch: boolean;
  status: AgentStatus;
  attachability: Attachability;
  unavailableReason: string | null;
  locality: Locality;
  lastSeenAt: string;
  auxiliaryTransports: Transport[];
  remoteHost: RemoteHostDisplay | null;
}

export type CandidateInvalidation = 'departed' | 'staleGeneration';

export interface DropCandidate {
  // 1 to 9 for the first nine rows, null from the tenth on.
  number: number | null;
  entry: SessionEntry;
  invalidation: CandidateInvalidation | null;
}

export type DropStage =
  | 'captured'
  | 'targetSelected'
  | 'validated1'
  | 'awaitingConfirm'
  | 'validated2'
  | 'pasted'
  | 'validated3'
  | 'sent'
  | 'focusing'
  | 'done'
  | 'failed'
  | 'cancelled'
  | 'retargeting';

export type BundleAvailability = 'available' | 'unknownCapture' | 'missingFile' | 'validationFailed' | 'unreachable';

export interface ContextBundleItem {
  captureId: string;
  availability: BundleAvailability;
}

export type ContextInputRejection =
  | 'unsupportedType'
  | 'emptyData'
  | 'unreadableInput'
  | 'encodedSizeExceeded'
  | 'dimensionLimitExceeded'
  | 'decodedSizeExceeded'
  | 'corruptOrTruncated'
  | 'batchLimitExceeded'
  | 'storageFailed'
  | 'storageFull'
  | 'captureListFull';

export interface ContextInputFeedbackItem {
  ordinal: number;
  displayLabel: string | null;
  outcome: { accepted: { captureId: string } } | { rejected: { reason: ContextInputRejection } };
}

export interface ContextInputFeedback {
  source: 'fileDrop' | 'clipboard';
  items: ContextInputFeedbackItem[];
}

export interface DropBlockedReason {
  lead: string;
  reason: string;
  remedy: string;
}

export interface ActiveDropFailure {
  blocked: DropBlockedReason | null;
  partial: boolean;
  payloadRetained: boolean;
}

export interface DropConfirmation {
  id: string;
  target: string;
  status: string;
  reason: string;
  keys: string;
  preview: string | null;
  firstUseNotice: string | null;
}

export interface ActiveDrop {
  dropId: string;
  contextBundle: { items: ContextBundleItem[] };
  inputFeedback: ContextInputFeedback | null;
  stage: DropStage;
  attempts: number;
  candidates: DropCandidate[];
  failure: ActiveDropFailure | null;
  confirmation: DropConfirmation | null;
  uploadingTo: string | null;
}

export interface ActiveBrowse {
  browseId: string;
  candidates: DropCandidate[];
}

export interface TargetResolution {
  status: 'valid' | 'stale' | 'offline' | 'ambiguous';
  key?: SessionKey;
}

export interface TargetDisplay {
  title: string;
  windowName: string;
  container: string;
  cwd: string;
  agent: AgentKind;
  locality: Locality;
  remoteHost: RemoteHostDisplay | null;
}

export interface LastTargetRecord {
  descriptor: { key: SessionKey; physical: { tty: string | null; pid: number | null } };
  display: TargetDisplay;
}

export interface LastTargetSnapshot {
  record: LastTargetRecord;
  resolution: TargetResolution;
}

export interface SessionSlot {
  slot: number;
  record: LastTargetRecord;
  resolution: TargetResolution;
}

export type TransportActivation = 'auto' | 'forcedOn' | 'forcedOff';

export interface RemoteHostConfig {
  alias: string;
  label: string | null;
  addedAt: string;
}

// Template ids are numbers, given out by the library's `nextId`.
export interface PromptLibrary {
  templates: Array<{ id: number; name: string; body: string }>;
  slots: Array<{ slot: number; template: number }>;
  nextId?: number;
}

export interface Settings {
  automaticUpdateChecks: boolean;
  appearance: Appearance;
  tmuxSocketPaths: string[];
  tmuxExcludedSocketPaths: string[];
  tmuxActivation: TransportActivation;
  iterm2Activation: TransportActivation;
  appleTerminalActivation: TransportActivation;
  ghosttyActivation: TransportActivation;
  cmuxActivation: TransportActivation;
  detectOnlyActivation: TransportActivation;
  retentionDays: number;
  sortRecentFirst: boolean;
  focusAfterAttach: boolean;
  autoSelectSoleTarget: boolean;
  attachAndSendEnabled: boolean;
  injectionPreview: boolean;
  firstUseNoticesShown: string[];
  defaultPromptTemplate: string | null;
  historySavesPrompt: boolean;
  telemetryConsent: 'undecided' | 'declined' | 'granted';
  vimMode: boolean;
  remoteHosts: RemoteHostConfig[];
  remoteStagingRetentionDays: number;
  promptLibrary: PromptLibrary;
  attachOnlySuccessNotice: boolean;
  diagnosticLog: 'standard' | 'off';
}

export type PermissionRequirement =
  | 'iTerm2Automation'
  | 'terminalAutomation'
  | 'ghosttyAutomation'
  | 'ghosttyAccessibility'
  | 'ghosttyPostEvent';

export interface PermissionEntry {
  requirement: PermissionRequirement;
  service: string;
  state: string;
  purpose: string;
  targetApp: string;
  denialResult: string;
  reason: string | null;
  systemSettingsPath: string;
  prompt: { id: string } | null;
}

export interface HealthEntry {
  id: number;
  kind: string;
  message: string;
  userAction: string;
  fileName: string | null;
  backupPath: string | null;
  transport: Transport | null;
  lastSuccessAt: string | null;
}

export type ToastOutcome = 'success' | 'failure' | 'updateAvailable' | 'refusal' | 'actionRequired';
export type ToastDwell = 'success' | 'extended' | 'assistive' | 'persistent';

export type ToastAction = { key: string; label: string } & (
  | { kind: 'installUpdate' | 'laterUpdate'; offerId: number }
  | { kind: 'revealBackupInFinder'; path: string }
  | { kind: 'copyCapturePath' | 'revealCaptureInFinder'; captureId: string }
  | { kind: 'chooseAnotherSession'; dropId: string }
  | { kind: 'copyAttachCommand'; command: string }
  | { kind: 'dismissToast' }
);

export interface Toast {
  id: number;
  outcome: ToastOutcome;
  message: string;
  userAction: string;
  actions: ToastAction[];
  dwell: ToastDwell;
}

export interface RemoteFailedState {
  state: 'failed';
  class: string;
  message: string;
  userAction: string;
  command: string;
}

export interface RemoteHostCheck {
  alias: string;
  state:
    | { state: 'checking' }
    | {
        state: 'connected';
        hostname: string;
        user: string;
        port: string;
        multiplex: string;
        note: string | null;
      }
    | RemoteFailedState;
}

export interface RemoteHostScan {
  alias: string;
  state:
    | { state: 'scanned'; at: string; paneCount: number; note: string | null }
    | { state: 'noTmux'; message: string; userAction: string }
    | RemoteFailedState;
}

export interface RemoteHostHealth {
  alias: string;
  lastScanAt: string | null;
  lastFailure: { class: string; sentence: string } | null;
  usage: { dirs: number; kib: number } | null;
  lastCleanup: { result: 'removed'; count: number } | { result: 'left' } | { result: 'failed' } | null;
  verify: 'sha256' | 'sizeOnly' | null;
}

export interface AppSnapshot {
  revision: number;
  sessions: SessionEntry[];
  aliases: Array<Record<string, never>>;
  lastSuccessfulTarget: LastTargetSnapshot | null;
  sessionSlots: SessionSlot[];
  settings: Settings;
  permissions: Partial<Record<PermissionRequirement, PermissionEntry>>;
  health: HealthEntry[];
  activeDrop: ActiveDrop | null;
  activeBrowse: ActiveBrowse | null;
  lastScanAt: string | null;
  scanPeriodMs: number | null;
  toasts: Toast[];
  remoteHostChecks: RemoteHostCheck[];
  remoteHostScans: RemoteHostScan[];
  remoteHostHealth: RemoteHostHealth[];
}

export type AppErrorCategory = 'capture' | 'discovery' | 'routing' | 'injection' | 'storage';

export interface AppError {
  category: AppErrorCategory;
  message: string;
  userAction: string;
}
