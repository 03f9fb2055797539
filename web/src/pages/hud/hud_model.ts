// The HUD page's decisions that need no window: which row starts selected, which bottom
// band shows, what the attaching readout and the first-drop hints say, how a template
// choice changes, and the words of an import's feedback. All pure. The names of sessions,
// hosts and files in texts the page draws are isolated (`isolate`).
import {
  isCopyOnly,
  isSelectable,
  type CandidateRow,
  type VisibleRow,
} from '../../shared/session_display';
import { isolate } from '../../shared/outside_name';
import type {
  ActiveDrop,
  AppSnapshot,
  ContextInputFeedback,
  DropStage,
  PromptLibrary,
  SessionKey,
} from '../../shared/snapshot';
import { ATTACHING_PHASES, HUD_TEXTS, REJECTION_TEXTS, uploadingPhase } from './texts';

export type HudMode = 'drop' | 'browse';

// A row is the same session only when transport, id and generation all agree.
export const sameKey = (a: SessionKey, b: SessionKey): boolean =>
  a.transport === b.transport && a.id === b.id && a.generation === b.generation;

export function rowIndexForKey(rows: CandidateRow[], key: SessionKey | null | undefined): number {
  if (!key) return -1;
  return rows.findIndex((row) => sameKey(row.entry.key, key));
}

// The sole selectable, attachable row when the setting asks for it; else the first row.
export function initialSelection(mode: HudMode, rows: CandidateRow[], autoSelectSoleTarget: boolean): number {
  if (mode !== 'drop' || !autoSelectSoleTarget) return 0;
  const eligible = rows
    .map((row, index) => ({ row, index }))
    .filter(({ row }) => isSelectable(row) && !isCopyOnly(row));
  return eligible.length === 1 ? eligible[0].index : 0;
}

export interface Selection {
  row: CandidateRow | null;
  visible: boolean;
  // Visible, selectable and not copy-only: a row Tarnwick can attach to.
  valid: boolean;
  // Drop mode, visible, selectable and copy-only: Enter copies the path instead.
  pathCopyRecovery: boolean;
}

export function selectionOf(mode: HudMode, rows: CandidateRow[], visible: VisibleRow[], selected: number): Selection {
  const row = rows[selected] ?? null;
  const shown = row !== null && visible.some((v) => v.index === selected);
  const usable = shown && row !== null && isSelectable(row);
  return {
    row,
    visible: shown,
    valid: usable && !isCopyOnly(row!),
    pathCopyRecovery: mode === 'drop' && usable && isCopyOnly(row!),
  };
}

export const DELIVERY_STAGES: ReadonlySet<DropStage> = new Set<DropStage>([
  'targetSelected',
  'validated1',
  'validated2',
  'pasted',
  'validated3',
  'sent',
  'focusing',
]);

// Only these stages take an added or imported image.
export const editableStage = (stage: DropStage): boolean => stage === 'captured' || stage === 'retargeting';

// The readout's sentence, or null when it does not show.
export function attachingReadout(
  drop: ActiveDrop | null,
  pending: { alias: string | null } | null,
  selectedAlias: string | null,
): string | null {
  const delivering = drop !== null && DELIVERY_STAGES.has(drop.stage);
  if (!delivering && pending === null) return null;
  const stage: DropStage = delivering ? drop!.stage : 'targetSelected';
  const phase =
    stage === 'validated1' && drop?.uploadingTo ? uploadingPhase(isolate(drop.uploadingTo)) : ATTACHING_PHASES[stage]!;
  const name = pending?.alias ?? selectedAlias;
  return HUD_TEXTS.attaching(phase, name ? isolate(name) : null);
}

export interface HintInputs {
  mode: HudMode;
  snapshot: AppSnapshot;
  confirmationUp: boolean;
  pathCopyRecovery: boolean;
}

// The first-drop hints, one line each; none once a Drop has succeeded.
export function firstDropHints({ mode, snapshot, confirmationUp, pathCopyRecovery }: HintInputs): string[] {
  if (mode !== 'drop' || snapshot.lastSuccessfulTarget) return [];
  const lines = [HUD_TEXTS.hints.note];
  if (confirmationUp) return lines;
  if (pathCopyRecovery) return [...lines, HUD_TEXTS.hints.copyPath, HUD_TEXTS.hints.copyPathSend];
  return [
    ...lines,
    HUD_TEXTS.hints.attach,
    snapshot.settings.attachAndSendEnabled ? HUD_TEXTS.hints.sendOn : HUD_TEXTS.hints.sendOff,
  ];
}

export interface TemplatePick {
  id: number;
  name: string;
  slot: number;
}

export interface TemplateChoice {
  current: TemplatePick | null;
  previous: TemplatePick | null;
}

export const NO_TEMPLATE_CHOICE: TemplateChoice = { current: null, previous: null };

export function templateInSlot(library: PromptLibrary | undefined, slot: number): TemplatePick | null {
  const assigned = library?.slots.find((s) => s.slot === slot);
  const template = assigned && library?.templates.find((t) => t.id === assigned.template);
  return template ? { id: template.id, name: template.name, slot } : null;
}

// The choice after pressing ⌃{slot} on `pick`, and what the page says about it.
export function applyTemplate(choice: TemplateChoice, pick: TemplatePick): { choice: TemplateChoice; announcement: string } {
  if (choice.current !== null && choice.current.slot === pick.slot) {
    const back = choice.previous;
    return {
      choice: { current: back, previous: choice.current },
      announcement: back ? HUD_TEXTS.templateUsed(back.name) : HUD_TEXTS.templateDefaultUsed,
    };
  }
  const previous = choice.current !== null && choice.current.id === pick.id ? choice.previous : choice.current;
  return {
    choice: { current: pick, previous },
    announcement: HUD_TEXTS.templateChosen(
      pick.name,
      pick.slot,
      previous ? HUD_TEXTS.quoted(previous.name) : HUD_TEXTS.theDefaultTemplate,
    ),
  };
}

// Drops the choices whose template left the library; a deleted current one is announced.
export function pruneTemplateChoice(
  choice: TemplateChoice,
  library: PromptLibrary | undefined,
): { choice: TemplateChoice; announcement: string | null } {
  const present = (pick: TemplatePick | null) =>
    pick !== null && (library?.templates ?? []).some((t) => t.id === pick.id);
  const current = present(choice.current) ? choice.current : null;
  const previous = present(choice.previous) ? choice.previous : null;
  if (current === choice.current && previous === choice.previous) return { choice, announcement: null };
  return {
    choice: { current, previous },
    announcement: choice.current !== null && current === null ? HUD_TEXTS.templateDeleted(choice.current.name) : null,
  };
}

// The feedback lines of the drop's last import: the count added, then each refused item.
export function inputFeedbackLines(feedback: ContextInputFeedback | null): string[] {
  if (!feedback) return [];
  const accepted = feedback.items.filter((item) => 'accepted' in item.outcome).length;
  const lines = accepted > 0 ? [HUD_TEXTS.imagesAdded(accepted)] : [];
  for (const item of feedback.items) {
    if (!('rejected' in item.outcome)) continue;
    const label = item.displayLabel !== null ? isolate(item.displayLabel) : HUD_TEXTS.itemLabel(item.ordinal);
    lines.push(`${label} ${REJECTION_TEXTS[item.outcome.rejected.reason] ?? REJECTION_TEXTS.unreadableInput}`);
  }
  return lines;
}

export type BottomBand = 'confirmation' | 'replacement' | 'attaching' | 'blocked' | 'refusal' | 'hints';

export function bottomBand(flags: {
  confirmation: boolean;
  replacement: boolean;
  attaching: boolean;
  blocked: boolean;
  refusal: boolean;
}): BottomBand {
  if (flags.confirmation) return 'confirmation';
  if (flags.replacement) return 'replacement';
  if (flags.attaching) return 'attaching';
  if (flags.blocked) return 'blocked';
  if (flags.refusal) return 'refusal';
  return 'hints';
}

export const blockedDropKey = (drop: ActiveDrop): string => `${drop.dropId}:${drop.attempts}`;

// The capture ids of the bundle after moving `from` to `to` (null removes it).
export function editedOrder(order: string[], from: number, to: number | null): string[] {
  const next = [...order];
  const [moved] = next.splice(from, 1);
  if (to !== null) next.splice(to, 0, moved);
  return next;
}
