// The shapes the Recent Drops commands and the prompt library answer, as the pages read
// them.
import type { AgentKind, BundleAvailability, RemoteHostDisplay, Transport } from './snapshot';

export type DropResult = 'done' | 'failed' | 'cancelled' | 'abandoned' | 'unknown';
export type AttemptKind =
  | 'delivered'
  | 'attached'
  | 'blocked'
  | 'actFailed'
  | 'actUndispatched'
  | 'misbound'
  | 'declined'
  | 'cancelled'
  | 'unknown';
export type ResendJudgement = 'ready' | 'legacy' | 'imagesUnavailable' | 'imagesUnreachable';

export interface RecentDropDisplay {
  title: string;
  windowName: string;
  container: string;
  cwd: string;
  agent: AgentKind;
  remoteHost: RemoteHostDisplay | null;
}

export interface RecentDrop {
  // The history record's key: any JSON value, handed back as it came.
  key: unknown;
  at: string;
  result: DropResult;
  target: { transport: Transport; display: RecentDropDisplay } | null;
  legacyTargetText: string | null;
  captureIds: string[];
  legacyCaptureNames: string[];
  items: Array<{ captureId: string; availability: BundleAvailability }>;
  attempts: AttemptKind[];
  prompt: string | null;
  templateDraft: { name: string; body: string } | null;
  resend: ResendJudgement;
}

export type HistoryDeletionRequest =
  | { kind: 'records'; keys: unknown[] }
  | { kind: 'retention'; days: number; from: number }
  | { kind: 'all' };

export interface HistoryDeletionPreview {
  records: number;
  images: number;
  bytes: number;
  oldestCreatedAt: string | null;
  newestCreatedAt: string | null;
  root: string;
  sharedKept: number;
  protectedKept: number;
}

export interface HistoryDeletionResult {
  recordsDeleted: number;
  imagesDeleted: number;
  imagesFailed: number;
  imagesSkipped: number;
  historySaved: boolean;
  indexSaveFailed: boolean;
  storeReachable: boolean;
}

export type PromptLibraryEdit =
  | { kind: 'create'; name: string; body: string }
  | { kind: 'update'; id: number; name: string; body: string }
  | { kind: 'delete'; id: number }
  | { kind: 'reorder'; ids: number[] }
  | { kind: 'assignSlot'; slot: number; template: number; replace: number | null }
  | { kind: 'clearSlot'; slot: number };

export type PromptLibraryOutcome =
  | { outcome: 'saved'; id: number | null }
  | { outcome: 'unchanged' }
  | { outcome: 'invalid'; field: 'name' | 'body'; message: string; at?: number | null; taken?: number }
  | { outcome: 'needsConfirmation'; slot: number; occupant: number; occupantName: string };
