// The HUD: the candidate sessions of the Drop in flight (or of a session browse), picked
// from the keyboard. It renders only from the snapshot and acts only through commands;
// the key contract decides what each key means. The panel is rebuilt for every new Drop
// or browse (its parent keys it by session id), so its state starts fresh each time.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import {
  accessibleRowLabel,
  agentLabel,
  candidateRows,
  containerLabel,
  edgeSelection,
  filterRows,
  formatScanPeriod,
  isAppError,
  isCopyOnly,
  isDemoted,
  isSelectable,
  moveSelection,
  REFUSAL_TEXTS,
  rowIndexForNumber,
  rowUnavailableText,
  scanSummary,
  sessionAlias,
  sessionKeyIdentity,
  sessionSummary,
  slotsByKey,
  splitPath,
  statusLabel,
  type CandidateRow,
  type HudSession,
  type RefusalText,
} from '../../shared/session_display';
import {
  emptyStateHints,
  hudKeyHints,
  isModifierKey,
  resolveHudKey,
  slotVerb,
  spokenHints,
  vimKeysDescription,
  type FocusContext,
  type HudAction,
  type KeyHint,
} from '../../shared/key_contract';
import type { PreviewLoader } from '../../shared/capture_previews';
import { Drawn, isolate, Name, shownName, shownSentence } from '../../shared/outside_name';
import type { AgentStatus, AppSnapshot, SessionEntry, SessionKey, TargetDisplay } from '../../shared/snapshot';
import type { FileDrag } from '../../shared/bridge';
import {
  applyTemplate,
  attachingReadout,
  blockedDropKey,
  bottomBand,
  editableStage,
  firstDropHints,
  initialSelection,
  NO_TEMPLATE_CHOICE,
  pruneTemplateChoice,
  rowIndexForKey,
  selectionOf,
  templateInSlot,
  type BottomBand,
  type TemplateChoice,
} from './hud_model';
import { ImageStrip, type StripHandle } from './image_strip';
import { useLiveRegion } from './live_region';
import { HUD_CONSOLE, HUD_TEXTS } from './texts';

export interface HudEnvironment {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  // File drags over the page; the result stops listening.
  onFileDrag(listener: (drag: FileDrag) => void): () => void;
  loadPreview: PreviewLoader;
}

interface Refusal extends RefusalText {
  lead: string | null;
  counter: number;
}

interface Replacement {
  slot: number;
  key: SessionKey;
  occupant: SessionKey;
  previous: TargetDisplay;
  next: TargetDisplay;
}

type DesignationForm = 'attach' | 'attachAndSend' | 'lastTarget' | 'slot';

const COPY_HANDOFFS = new Set(['appleTerminal', 'ghostty', 'cmux']);

// sessionSummary reads only what a remembered target display also has.
const displaySummary = (display: TargetDisplay) => sessionSummary(display as unknown as SessionEntry);

function StatusGlyph({ status }: { status: AgentStatus }) {
  return (
    <svg className="hud-glyph" viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
      {status === 'ready' && <circle cx="6" cy="6" r="5" className="hud-glyph-fill" />}
      {status === 'busy' && (
        <>
          <circle cx="6" cy="6" r="4.5" className="hud-glyph-ring" />
          <path d="M6 1.5 A4.5 4.5 0 0 1 6 10.5 Z" className="hud-glyph-fill" />
        </>
      )}
      {status === 'waiting' && <path d="M6 1.5 A4.5 4.5 0 1 1 1.5 6" className="hud-glyph-ring" />}
      {status === 'unknown' && (
        <>
          <circle cx="6" cy="6" r="4.5" className="hud-glyph-ring" />
          <circle cx="6" cy="6" r="1.5" className="hud-glyph-fill" />
        </>
      )}
      {status === 'offline' && (
        <>
          <circle cx="6" cy="6" r="4.5" className="hud-glyph-ring" />
          <path d="M2.8 9.2 L9.2 2.8" className="hud-glyph-ring" />
        </>
      )}
    </svg>
  );
}

function Hints({ hints }: { hints: KeyHint[] }) {
  return (
    <ul className="hud-hints">
      {hints.map((hint) => (
        <li key={hint.key} data-available={hint.available ? 'true' : 'false'}>
          <kbd>{hint.key}</kbd> <span>{hint.label}</span>
        </li>
      ))}
    </ul>
  );
}

export function HudPanel({ env, snapshot, session }: { env: HudEnvironment; snapshot: AppSnapshot; session: HudSession }) {
  const { invoke } = env;
  const mode = session.mode;
  const drop = mode === 'drop' ? snapshot.activeDrop : null;
  const browse = mode === 'browse' ? snapshot.activeBrowse : null;
  const settings = snapshot.settings;

  const rows = useMemo(() => candidateRows(session.candidates, snapshot.sessions), [session.candidates, snapshot.sessions]);
  const [selected, setSelected] = useState(() =>
    initialSelection(mode, candidateRows(session.candidates, snapshot.sessions), settings.autoSelectSoleTarget),
  );
  const [filter, setFilter] = useState('');
  const [note, setNote] = useState('');
  const [composing, setComposing] = useState(false);
  const [templates, setTemplates] = useState<TemplateChoice>(NO_TEMPLATE_CHOICE);
  const [refusal, setRefusal] = useState<Refusal | null>(null);
  const [dismissedBlocked, setDismissedBlocked] = useState<string | null>(null);
  const [pending, setPending] = useState<{ alias: string | null } | null>(null);
  const [declining, setDeclining] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [declined, setDeclined] = useState<string | null>(null);
  const [replacement, setReplacement] = useState<Replacement | null>(null);
  const [replacing, setReplacing] = useState(false);
  const [emphasis, setEmphasis] = useState<BottomBand | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [dragActive, setDragActive] = useState(false);
  const [politeText, sayPolite] = useLiveRegion();
  const [alertText, sayAlert] = useLiveRegion();
  const [templateText, sayTemplate] = useLiveRegion();

  const panel = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const filterField = useRef<HTMLInputElement>(null);
  const noteField = useRef<HTMLTextAreaElement>(null);
  const strip = useRef<StripHandle>(null);
  const vimG = useRef(false);
  // Raised by every action; a reply to an older one shows nothing.
  const actions = useRef(0);
  const refusals = useRef(0);
  const nudges = useRef(0);
  const latest = useRef({ selected, filter });
  latest.current = { selected, filter };

  const visible = useMemo(() => filterRows(rows, filter), [rows, filter]);
  const selection = selectionOf(mode, rows, visible, selected);
  const selectedRow = selection.row;
  const slotMap = useMemo(() => slotsByKey(snapshot.sessionSlots ?? []), [snapshot.sessionSlots]);
  const anySlots = slotMap.size > 0;
  const verb = slotVerb(mode, settings.attachAndSendEnabled);

  const confirmation = drop?.stage === 'awaitingConfirm' ? drop.confirmation : null;
  const confirmationShown = confirmation !== null && (confirmation.id !== declined || declining === confirmation.id);
  const bandVisible = confirmationShown || replacement !== null || declining !== null || confirming !== null || replacing;
  const readout = attachingReadout(drop, pending, selectedRow ? sessionAlias(selectedRow.entry) : null);
  const blocked =
    drop?.stage === 'failed' && drop.failure?.blocked && blockedDropKey(drop) !== dismissedBlocked
      ? drop.failure.blocked
      : null;
  const band = bottomBand({
    confirmation: confirmationShown || declining !== null || confirming !== null,
    replacement: replacement !== null,
    attaching: readout !== null,
    blocked: blocked !== null,
    refusal: refusal !== null,
  });
  const primaryCapture = session.captureId;
  const copyAllowed =
    drop !== null &&
    primaryCapture !== null &&
    readout === null &&
    !confirmationShown &&
    (drop.stage === 'captured' || drop.stage === 'failed' || drop.stage === 'retargeting');
  const stripLocked = drop === null || readout !== null || confirmationShown || !editableStage(drop.stage);

  const rowLabel = (row: CandidateRow, index: number, isSelected: boolean) =>
    shownName(
      accessibleRowLabel(row, index, isSelected, slotMap.get(sessionKeyIdentity(row.entry.key)) ?? [], anySlots ? verb : undefined),
    );
  const selectedLabel = selectedRow ? rowLabel(selectedRow, selected, true) : null;

  // ---- Effects: clock, height, template library, announcements, drags ----

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    const element = panel.current;
    if (!element || typeof ResizeObserver !== 'function') return;
    let last: number | null = null;
    const report = () => {
      const height = Math.ceil(element.getBoundingClientRect().bottom);
      if (!Number.isFinite(height) || height <= 0 || height === last) return;
      last = height;
      const em = parseFloat(getComputedStyle(document.documentElement).fontSize);
      const rootEm = Number.isFinite(em) && em > 0 ? em : 16;
      invoke('resize_hud_to_content', { height, rootEm }).catch((error: unknown) =>
        console.error(HUD_CONSOLE.resizeFailed(height), error),
      );
    };
    const observer = new ResizeObserver(report);
    observer.observe(element);
    report();
    return () => observer.disconnect();
  }, [invoke]);

  useEffect(() => {
    const pruned = pruneTemplateChoice(templates, settings.promptLibrary);
    if (pruned.choice === templates) return;
    setTemplates(pruned.choice);
    if (pruned.announcement) sayTemplate(pruned.announcement);
  }, [settings.promptLibrary, templates, sayTemplate]);

  // The selected row's label again when its status or unavailable text changes.
  const selectedIdentity = selectedRow
    ? `${selectedRow.entry.key.transport} ${sessionKeyIdentity(selectedRow.entry.key)}`
    : null;
  const selectedState = selectedRow ? `${selectedRow.entry.status}|${rowUnavailableText(selectedRow) ?? ''}` : null;
  const spokenState = useRef<{ identity: string | null; state: string | null }>({ identity: null, state: null });
  useEffect(() => {
    const before = spokenState.current;
    spokenState.current = { identity: selectedIdentity, state: selectedState };
    if (before.identity === selectedIdentity && before.state !== selectedState && selectedLabel) sayPolite(selectedLabel);
  }, [selectedIdentity, selectedState, selectedLabel, sayPolite]);

  useEffect(() => {
    if (!confirmationShown || !confirmation) return;
    const text = [confirmation.reason, confirmation.firstUseNotice, confirmation.keys].filter(Boolean).join(' ');
    sayAlert(shownSentence(text), `confirmation-${confirmation.id}`);
  }, [confirmationShown, confirmation, sayAlert]);

  useEffect(() => {
    if (!replacement) return;
    sayAlert(
      HUD_TEXTS.replaceSpoken(
        replacement.slot,
        shownName(displaySummary(replacement.previous)),
        shownName(displaySummary(replacement.next)),
      ),
      `replacement-${replacement.slot}-${sessionKeyIdentity(replacement.occupant)}`,
    );
  }, [replacement, sayAlert]);

  useEffect(() => {
    if (!blocked || !drop) return;
    const lead = selectedLabel ? `${selectedLabel}. ` : '';
    sayAlert(shownSentence(`${lead}${blocked.lead} ${blocked.reason} ${blocked.remedy}`), `blocked-${blockedDropKey(drop)}`);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [blocked, drop?.dropId, drop?.attempts, sayAlert]);

  useEffect(() => {
    if (!refusal) return;
    const lead = selectedLabel ? `${selectedLabel}. ` : '';
    sayAlert(shownSentence(`${lead}${refusal.message} ${refusal.userAction}`), `refusal-${refusal.counter}`);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [refusal, sayAlert]);

  const announceStrip = useCallback(
    (text: string, key: string) => {
      sayAlert(text, key);
      invoke('announce_hud_accessibility', { message: text }).catch((error: unknown) =>
        console.error(HUD_CONSOLE.announceFailed, error),
      );
    },
    [invoke, sayAlert],
  );

  const dropId = drop?.dropId ?? null;
  const inputOpen = drop !== null && editableStage(drop.stage);
  const inputState = useRef({ dropId, inputOpen });
  inputState.current = { dropId, inputOpen };
  useEffect(() => {
    if (mode !== 'drop') return;
    let stop: () => void;
    try {
      stop = env.onFileDrag((drag) => {
        const { dropId: id, inputOpen: open } = inputState.current;
        if (drag.kind === 'enter' || drag.kind === 'over') {
          if (open) setDragActive(true);
          return;
        }
        setDragActive(false);
        if (drag.kind !== 'drop' || !open || id === null || drag.paths.length === 0) return;
        invoke('import_image_files', { expectedDropId: id, paths: drag.paths }).catch((error: unknown) =>
          console.error(HUD_CONSOLE.importFilesRefused, error),
        );
      });
    } catch (error) {
      console.error(HUD_CONSOLE.dragListenerFailed, error);
      return;
    }
    return stop;
  }, [env, invoke, mode]);

  // The list takes the focus when the panel is built; the selected row is kept in view.
  useEffect(() => {
    list.current?.focus();
  }, []);
  useLayoutEffect(() => {
    document.getElementById(`hud-option-${selected}`)?.scrollIntoView({ block: 'nearest' });
  }, [selected]);

  // ---- Refusals ----

  const showRefusal = (texts: RefusalText, counter: number = actions.current, lead: string | null = null) => {
    if (counter !== actions.current) return;
    setRefusal({ ...texts, lead, counter: ++refusals.current });
    if (browse) {
      invoke('report_browse_seat_blocked', { browseId: browse.browseId }).catch((error: unknown) =>
        console.error(HUD_CONSOLE.failed('report_browse_seat_blocked'), error),
      );
    }
  };

  // Before any new action: the refusal goes, and a failed drop's blocked band with it.
  const clearRefusal = () => {
    if (refusal !== null) {
      setRefusal(null);
      if (browse) {
        invoke('report_browse_seat_blocked', { browseId: null }).catch((error: unknown) =>
          console.error(HUD_CONSOLE.failed('report_browse_seat_blocked'), error),
        );
      }
    }
    if (drop?.stage === 'failed') setDismissedBlocked(blockedDropKey(drop));
  };

  const fireAndForget = (command: string, args: Record<string, unknown> = {}) => {
    invoke(command, args).catch((error: unknown) => console.error(HUD_CONSOLE.failed(command), error));
  };

  // ---- Confirmation band ----

  const decline = async (id: string) => {
    setDeclining(id);
    const at = { ...latest.current };
    let answer: unknown = false;
    for (let attempt = 0; attempt < 2; attempt += 1) {
      try {
        answer = await invoke('decline_drop', { confirmationId: id });
        break;
      } catch (error) {
        if (attempt === 1) console.error(HUD_CONSOLE.declineFailed, error);
      }
    }
    if (answer === true) {
      setDeclined(id);
      // The selection and filter the user had when declining, unless changed since.
      if (latest.current.selected === at.selected && latest.current.filter === at.filter) {
        setSelected(at.selected);
        setFilter(at.filter);
      }
    }
    setDeclining(null);
  };

  const declineIfUp = () => {
    if (confirmationShown && confirmation && declining === null && confirming === null) void decline(confirmation.id);
  };

  const confirm = async (id: string) => {
    setConfirming(id);
    let answer: unknown = false;
    try {
      answer = await invoke('confirm_drop', { confirmationId: id });
    } catch (error) {
      console.error(HUD_CONSOLE.confirmFailed, error);
    }
    if (answer !== true) setConfirming(null);
  };
  // A confirmation settled by the core is no longer being confirmed.
  useEffect(() => {
    if (confirming !== null && confirmation?.id !== confirming) setConfirming(null);
  }, [confirming, confirmation]);

  // ---- Selection and filter ----

  const select = (index: number) => {
    if (index < 0 || index >= rows.length) return;
    if (index !== selected) {
      setSelected(index);
      declineIfUp();
    }
  };
  const changeFilter = (text: string) => {
    if (text === filter) return;
    setFilter(text);
    declineIfUp();
  };

  // ---- Acting on sessions ----

  const commonArgs = () => ({
    ...(drop ? { expectedDropId: drop.dropId } : {}),
    ...(note !== '' ? { note } : {}),
    ...(templates.current ? { templateId: templates.current.id } : {}),
  });

  const designate = async (form: DesignationForm, rowIndex: number, slot?: number) => {
    if (!drop) return showRefusal(REFUSAL_TEXTS.noCaptureHeld);
    const counter = ++actions.current;
    const row = rowIndex >= 0 ? rows[rowIndex] : null;
    const before = { ...latest.current };
    if (row) {
      if (!visible.some((v) => v.index === rowIndex)) setFilter('');
      if (rowIndex !== selected) setSelected(rowIndex);
    }
    const undo = () => {
      if (counter !== actions.current) return;
      setFilter(before.filter);
      setSelected(before.selected);
    };
    setPending({ alias: row ? sessionAlias(row.entry) : null });
    const dropIdNow = drop.dropId;
    if (form === 'attach' && drop.stage === 'failed') {
      let answer: unknown = false;
      try {
        answer = await invoke('retarget_drop', { expectedDropId: dropIdNow });
      } catch (error) {
        answer = error;
      }
      if (answer !== true) {
        console.warn(HUD_CONSOLE.retargetDeclined);
        setPending(null);
        undo();
        // The core's refusal says why, as when the drop's text is already in its pane.
        return showRefusal(isAppError(answer) ? answer : REFUSAL_TEXTS.dropNotRetargetable, counter);
      }
    }
    let command: string;
    let args: Record<string, unknown>;
    switch (form) {
      case 'attach':
      case 'attachAndSend':
        command = 'select_drop_target';
        args = { key: row!.entry.key, ...commonArgs(), ...(form === 'attachAndSend' ? { intent: 'attachAndSend' } : {}) };
        break;
      case 'lastTarget':
        command = 'select_last_successful_target';
        args = { ...(row ? { expectedKey: row.entry.key } : {}), ...commonArgs() };
        break;
      case 'slot':
        command = 'select_session_slot_target';
        args = { shortcut: slot, ...(row ? { expectedKey: row.entry.key } : {}), ...commonArgs() };
        break;
    }
    try {
      await invoke(command, args);
      if (counter === actions.current) setPending(null);
    } catch (error) {
      console.warn(HUD_CONSOLE.refused(command), error);
      if (counter !== actions.current) return;
      setPending(null);
      undo();
      showRefusal(REFUSAL_TEXTS.sendFailure(error), counter);
    }
  };

  const jump = (command: string, args: Record<string, unknown>) => {
    const counter = ++actions.current;
    invoke(command, args).catch((error: unknown) => {
      console.warn(HUD_CONSOLE.refused(command), error);
      showRefusal(REFUSAL_TEXTS.jumpFailure(error), counter);
    });
  };

  const copyPath = () => {
    if (!copyAllowed || !drop || primaryCapture === null) return showRefusal(REFUSAL_TEXTS.noCapturePath);
    const counter = ++actions.current;
    const row = selection.visible && selectedRow && isSelectable(selectedRow) ? selectedRow : null;
    const transport = row?.entry.key.transport;
    const handoff = transport && COPY_HANDOFFS.has(transport) ? { handoff: transport } : {};
    invoke('copy_capture_path', { captureId: primaryCapture, ...handoff }).catch((error: unknown) => {
      console.warn(HUD_CONSOLE.refused('copy_capture_path'), error);
      showRefusal(isAppError(error) ? error : REFUSAL_TEXTS.noCapturePath, counter);
    });
  };

  const attach = () => {
    clearRefusal();
    if (!selection.valid && !selection.pathCopyRecovery) return showRefusal(REFUSAL_TEXTS.noSelection);
    if (browse) return jump('jump_to_session', { key: selectedRow!.entry.key });
    if (selectedRow && isCopyOnly(selectedRow)) return copyPath();
    void designate('attach', selected);
  };

  const attachAndSend = () => {
    if (browse) return;
    clearRefusal();
    if (!settings.attachAndSendEnabled) return showRefusal(REFUSAL_TEXTS.attachAndSendOff);
    if (!selection.valid) return showRefusal(REFUSAL_TEXTS.noSelection);
    void designate('attachAndSend', selected);
  };

  const slotRow = (slot: number) => {
    const held = snapshot.sessionSlots?.find((s) => s.slot === slot);
    return held?.resolution.status === 'valid' ? rowIndexForKey(rows, held.resolution.key) : -1;
  };

  const slotExecute = (slot: number) => {
    clearRefusal();
    const index = slotRow(slot);
    if (browse) return jump('jump_to_session_slot', { shortcut: slot, expectedKey: index >= 0 ? rows[index].entry.key : null });
    if (!drop) return select(index);
    void designate('slot', index, slot);
  };

  const lastTarget = () => {
    if (browse) return;
    clearRefusal();
    const resolution = snapshot.lastSuccessfulTarget?.resolution;
    void designate('lastTarget', resolution?.status === 'valid' ? rowIndexForKey(rows, resolution.key) : -1);
  };

  const assignSlot = async (slot: number, key: SessionKey, replaceKey?: SessionKey) => {
    const counter = ++actions.current;
    setReplacing(replaceKey !== undefined);
    try {
      const answer = (await invoke('assign_session_slot', {
        shortcut: slot,
        key,
        ...(replaceKey ? { replaceKey } : {}),
      })) as { outcome?: string; occupant?: SessionKey; previous?: TargetDisplay; next?: TargetDisplay } | null;
      if (counter !== actions.current) return;
      if (answer?.outcome === 'needsConfirmation' && answer.occupant && answer.previous && answer.next) {
        setReplacement({ slot, key, occupant: answer.occupant, previous: answer.previous, next: answer.next });
      } else {
        setReplacement(null);
      }
    } catch (error) {
      console.warn(HUD_CONSOLE.refused('assign_session_slot'), error);
      setReplacement(null);
      showRefusal(REFUSAL_TEXTS.jumpFailure(error), counter);
    } finally {
      setReplacing(false);
    }
  };

  const slotAssign = (slot: number) => {
    clearRefusal();
    if (!selection.valid || !selectedRow) return showRefusal(REFUSAL_TEXTS.noSelection);
    void assignSlot(slot, selectedRow.entry.key);
  };

  const templateApply = (slot: number) => {
    if (!drop) return;
    clearRefusal();
    const pick = templateInSlot(settings.promptLibrary, slot);
    if (!pick) return showRefusal(HUD_TEXTS.noTemplate(slot));
    const next = applyTemplate(templates, pick);
    setTemplates(next.choice);
    sayTemplate(next.announcement);
  };

  // ---- Keys ----

  const focusContext = (): FocusContext => {
    const active = document.activeElement;
    if (active === filterField.current) return 'filter';
    if (active === noteField.current) return 'note';
    if (active && strip.current?.element()?.contains(active)) return 'strip';
    return 'list';
  };

  const focusTo = (to: FocusContext, last = false) => {
    if (to === 'filter') filterField.current?.focus();
    else if (to === 'note') noteField.current?.focus();
    else if (to === 'list') list.current?.focus();
    else {
      const buttons = strip.current?.buttons() ?? [];
      (last ? buttons[buttons.length - 1] : buttons[0])?.focus();
    }
  };

  const stripBoundary = (shift: boolean) => {
    const buttons = strip.current?.buttons() ?? [];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    return at >= 0 && (shift ? at === 0 : at === buttons.length - 1);
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const native = event.nativeEvent;
    const gPending = vimG.current;
    vimG.current = false;
    const isComposing = native.isComposing || native.keyCode === 229 || composing;
    const bareEscape =
      event.key === 'Escape' && !event.metaKey && !event.ctrlKey && !event.altKey && !event.shiftKey && !isComposing;
    const alarm = (snapshot.toasts ?? []).find((t) => t.outcome === 'failure' || t.outcome === 'actionRequired');
    if (bareEscape && alarm) {
      event.preventDefault();
      if (!event.repeat) fireAndForget('dismiss_toast', { id: alarm.id });
      return;
    }
    if (readout !== null) {
      event.preventDefault();
      return;
    }
    const context = focusContext();
    const action = resolveHudKey({
      context,
      // Without an enabled button the strip cannot hold the focus: Tab and Shift+Tab pass
      // it by instead of stopping where nothing can take them.
      stripAvailable: mode === 'drop' && (strip.current?.buttons().length ?? 0) > 0,
      stripBoundary: stripBoundary(event.shiftKey),
      key: event.key,
      code: event.code,
      shiftKey: event.shiftKey,
      metaKey: event.metaKey,
      altKey: event.altKey,
      ctrlKey: event.ctrlKey,
      repeat: event.repeat,
      composing: isComposing,
      filterHasText: filter !== '',
      bandVisible,
      vimMode: settings.vimMode,
      vimGPending: gPending,
    });
    if (!isModifierKey(event.key) && action.kind !== 'bandNudge') setEmphasis(null);
    if (action.kind !== 'passthrough' && action.kind !== 'imeConsumed') event.preventDefault();
    carryOut(action, event.shiftKey);
  };

  const carryOut = (action: HudAction, shift: boolean) => {
    switch (action.kind) {
      case 'passthrough':
      case 'imeConsumed':
      case 'noop':
      case 'inert':
        return;
      case 'vimPendingG':
        vimG.current = true;
        return;
      case 'bandNudge': {
        setEmphasis(band);
        // Every nudge is spoken, also after other keys reset the emphasis.
        const key = `nudge-${++nudges.current}`;
        if (replacement) sayAlert(HUD_TEXTS.replaceNudge, key);
        else if (confirmation) sayAlert(confirmation.keys, key);
        return;
      }
      case 'moveSelection':
        return select(moveSelection(visible, selected, action.delta));
      case 'selectEdge':
        return select(edgeSelection(visible, action.edge, selected));
      case 'selectNumber':
        return select(rowIndexForNumber(rows, action.number));
      case 'startFilter':
        changeFilter(filter + action.character);
        filterField.current?.focus();
        return;
      case 'clearFilter':
        return changeFilter('');
      case 'moveFocus':
        return focusTo(action.to, shift);
      case 'newline': {
        const field = noteField.current;
        if (!field) return;
        const start = field.selectionStart ?? note.length;
        const end = field.selectionEnd ?? note.length;
        setNote(note.slice(0, start) + '\n' + note.slice(end));
        requestAnimationFrame(() => field.setSelectionRange(start + 1, start + 1));
        return;
      }
      case 'rescan':
        clearRefusal();
        return fireAndForget('rescan_sessions');
      case 'cancelDrop':
        if (browse) return fireAndForget('cancel_browse');
        if (drop) return fireAndForget('cancel_drop', { expectedDropId: drop.dropId });
        return;
      case 'attach':
        return attach();
      case 'attachAndSend':
        return attachAndSend();
      case 'lastTarget':
        return lastTarget();
      case 'slotExecute':
        return slotExecute(action.slot);
      case 'slotAssign':
        return slotAssign(action.slot);
      case 'templateApply':
        return templateApply(action.slot);
      case 'confirmBand':
        if (replacement) return void assignSlot(replacement.slot, replacement.key, replacement.occupant);
        if (confirmation && confirmationShown && confirming === null && declining === null) void confirm(confirmation.id);
        return;
      case 'rejectBand':
        if (replacement) return setReplacement(null);
        if (confirmation && confirmationShown && confirming === null && declining === null) void decline(confirmation.id);
        return;
    }
  };

  const onPaste = (event: React.ClipboardEvent) => {
    const target = event.target as HTMLElement;
    if (!inputOpen || !drop || composing || target.closest('input, textarea')) return;
    event.preventDefault();
    invoke('import_clipboard_image', { expectedDropId: drop.dropId }).catch((error: unknown) =>
      console.error(HUD_CONSOLE.importClipboardRefused, error),
    );
  };

  // ---- Layout ----

  const summary = scanSummary(snapshot.sessions.length, snapshot.lastScanAt, now, snapshot.scanPeriodMs);
  const hints = hudKeyHints({
    mode,
    hasValidSelection: selection.valid,
    attachAndSendEnabled: settings.attachAndSendEnabled,
    pathCopyRecovery: selection.pathCopyRecovery,
    sessionShortcutsAssigned: anySlots,
    shortcutAvailable: anySlots,
    templateSlotsAssigned: (settings.promptLibrary?.slots.length ?? 0) > 0,
  });
  const dropHints = firstDropHints({
    mode,
    snapshot,
    confirmationUp: confirmationShown,
    pathCopyRecovery: selection.pathCopyRecovery,
  });
  const emphasised = (name: BottomBand) => (emphasis === name ? 'true' : undefined);

  let bottom: React.ReactNode;
  switch (band) {
    case 'confirmation':
      bottom = confirmation && (
        <section className="hud-band hud-confirm" data-emphasis={emphasised('confirmation')} aria-busy={declining !== null || confirming !== null}>
          <p className="hud-confirm-reason">{shownSentence(confirmation.reason)}</p>
          {confirmation.firstUseNotice && (
            <p className="hud-confirm-notice">{shownSentence(confirmation.firstUseNotice)}</p>
          )}
          {confirmation.preview && <pre className="hud-confirm-preview">{shownSentence(confirmation.preview)}</pre>}
          <Hints hints={HUD_TEXTS.confirmKeys.map(([key, label]) => ({ key, label, available: true }))} />
        </section>
      );
      break;
    case 'replacement':
      bottom = replacement && (
        <section className="hud-band hud-replace" data-emphasis={emphasised('replacement')}>
          <p>
            <Drawn
              text={HUD_TEXTS.replaceVisible(
                replacement.slot,
                isolate(displaySummary(replacement.previous)),
                isolate(displaySummary(replacement.next)),
              )}
            />
          </p>
          <Hints hints={HUD_TEXTS.replaceKeys.map(([key, label]) => ({ key, label, available: true }))} />
        </section>
      );
      break;
    case 'attaching':
      bottom = (
        <section className="hud-band hud-attaching" aria-live="off">
          <p>
            <Drawn text={readout ?? ''} />
          </p>
        </section>
      );
      break;
    case 'blocked':
      bottom = blocked && (
        <section className="hud-band hud-blocked" data-emphasis={emphasised('blocked')}>
          <p className="hud-blocked-lead">{shownSentence(blocked.lead)}</p>
          <p>{shownSentence(blocked.reason)}</p>
          <p className="hud-blocked-remedy">{shownSentence(blocked.remedy)}</p>
        </section>
      );
      break;
    case 'refusal':
      bottom = refusal && (
        <section className="hud-band hud-refusal" data-emphasis={emphasised('refusal')}>
          {refusal.lead && <p className="hud-refusal-lead">{refusal.lead}</p>}
          <p className="hud-refusal-message">{shownSentence(refusal.message)}</p>
          <p className="hud-refusal-action">{shownSentence(refusal.userAction)}</p>
        </section>
      );
      break;
    case 'hints':
      bottom = (
        <section className="hud-band hud-keys">
          <Hints hints={hints} />
        </section>
      );
      break;
  }
  const spokenKeyHints = spokenHints(hints);
  const templateLabel = templates.current
    ? HUD_TEXTS.templateNamed(isolate(templates.current.name), templates.current.slot)
    : HUD_TEXTS.templateDefault;

  return (
    <div
      ref={panel}
      className="hud-panel"
      role="dialog"
      aria-modal="true"
      aria-labelledby="hud-title"
      aria-describedby="hud-hint"
      tabIndex={-1}
      data-mode={mode}
      onFocus={(event) => {
        if (event.target === panel.current) list.current?.focus();
      }}
      onKeyDown={onKeyDown}
    >
      <div className="hud-live" role="status" aria-live="polite">
        {politeText}
      </div>
      <div className="hud-live" role="alert" aria-live="assertive">
        {alertText}
      </div>
      <div className="hud-live" aria-live="polite">
        {templateText}
      </div>
      <p id="hud-hint" className="hud-live">
        {spokenKeyHints}
      </p>

      <header
        className="hud-band hud-header"
        onMouseDown={(event) => {
          if (event.button !== 0) return;
          event.preventDefault();
          fireAndForget('start_hud_drag');
        }}
      >
        <h1 id="hud-title">{HUD_TEXTS.title}</h1>
        <span className="hud-scan">
          {summary.sessions} · <span data-stale={summary.stale ? 'true' : undefined}>{summary.scan}</span>
        </span>
      </header>

      {drop && (
        <ImageStrip
          ref={strip}
          drop={drop}
          locked={stripLocked}
          copyAllowed={copyAllowed}
          dragActive={dragActive}
          invoke={invoke}
          loadPreview={env.loadPreview}
          onCopyPath={() => {
            clearRefusal();
            copyPath();
          }}
          onPaste={onPaste}
          announce={announceStrip}
        />
      )}

      <div className="hud-band hud-filter">
        <label htmlFor="hud-filter-field">{HUD_TEXTS.filterLabel}</label>
        <input
          id="hud-filter-field"
          ref={filterField}
          type="text"
          autoComplete="off"
          spellCheck={false}
          placeholder={HUD_TEXTS.filterPlaceholder}
          value={filter}
          onChange={(event) => changeFilter(event.target.value)}
          onCompositionStart={() => setComposing(true)}
          onCompositionEnd={() => setComposing(false)}
        />
        <span className="hud-filter-count">{HUD_TEXTS.filterCount(visible.length, rows.length)}</span>
      </div>
      <div className="hud-band hud-columns" aria-hidden="true">
        {HUD_TEXTS.columns.map((column) => (
          <span key={column}>{column}</span>
        ))}
      </div>

      {visible.length > 0 ? (
        <div
          ref={list}
          className="hud-list"
          role="listbox"
          tabIndex={0}
          aria-labelledby="hud-title"
          aria-activedescendant={selection.visible ? `hud-option-${selected}` : undefined}
          aria-describedby={settings.vimMode ? 'hud-vim-keys' : undefined}
          onPaste={onPaste}
        >
          {visible.map(({ row, index }) => {
            const isSelected = index === selected;
            const entry = row.entry;
            const { parent, leaf } = splitPath(entry.cwd);
            const slots = slotMap.get(sessionKeyIdentity(entry.key)) ?? [];
            const location = containerLabel(entry);
            const alias = sessionAlias(entry);
            const showReason =
              isSelected &&
              entry.unavailableReason != null &&
              !(entry.key.transport === 'appleTerminal' && entry.attachability === 'detectOnly') &&
              !(entry.key.transport === 'cmux' && isCopyOnly(row));
            return (
              <div
                key={`${entry.key.transport} ${sessionKeyIdentity(entry.key)}`}
                id={`hud-option-${index}`}
                className="hud-row"
                role="option"
                aria-selected={isSelected}
                aria-label={rowLabel(row, index, isSelected)}
                aria-disabled={entry.status === 'offline' || undefined}
                aria-invalid={row.candidate.invalidation ? true : undefined}
                data-selected={isSelected ? 'true' : undefined}
                data-demoted={isDemoted(row) ? 'true' : undefined}
                data-detect-only={entry.attachability === 'detectOnly' ? 'true' : undefined}
                data-invalidation={row.candidate.invalidation ?? undefined}
                data-status={entry.status}
                onClick={() => select(index)}
              >
                <span className="hud-row-number">{row.candidate.number ?? ''}</span>
                <span className="hud-row-session">
                  <span className="hud-row-alias" title={shownName(alias)}>
                    {slots.map((s) => (
                      <span key={s} className="hud-badge">{`⌘${s}`}</span>
                    ))}
                    <Name text={alias} />
                  </span>
                  <span className="hud-row-container" title={shownName(location)}>
                    <Name text={location} />
                  </span>
                </span>
                <span className="hud-row-agent">{agentLabel(entry.agent)}</span>
                <span className="hud-row-status" data-status={entry.status}>
                  <StatusGlyph status={entry.status} />
                  {statusLabel(entry.status)}
                </span>
                <span className="hud-row-directory" title={shownName(entry.cwd)}>
                  <Name className="hud-path-parent" text={parent} />
                  <Name className="hud-path-leaf" text={leaf} />
                </span>
                {showReason && <span className="hud-row-reason">{shownSentence(entry.unavailableReason ?? '')}</span>}
              </div>
            );
          })}
        </div>
      ) : (
        <div ref={list} className="hud-band hud-empty" tabIndex={0} onPaste={onPaste}>
          {filter.trim() !== '' ? (
            <>
              <p className="hud-empty-title">{HUD_TEXTS.emptyFiltered[0]}</p>
              <p>{HUD_TEXTS.emptyFiltered[1]}</p>
            </>
          ) : (
            <>
              <p className="hud-empty-title">{HUD_TEXTS.empty[0]}</p>
              <p>{HUD_TEXTS.empty[1]}</p>
              <Hints hints={emptyStateHints()} />
              <p>{HUD_TEXTS.emptySettings}</p>
            </>
          )}
        </div>
      )}
      {settings.vimMode && (
        <p id="hud-vim-keys" className="hud-live">
          {vimKeysDescription()}
        </p>
      )}

      {dropHints.length > 0 && (
        <ul className="hud-band hud-first-hints">
          {dropHints.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}

      <div className="hud-band hud-note">
        <label htmlFor="hud-note-field">{HUD_TEXTS.noteLabel}</label>
        <span className="hud-template">
          <Drawn text={templateLabel} />
        </span>
        <textarea
          id="hud-note-field"
          ref={noteField}
          rows={2}
          placeholder={HUD_TEXTS.notePlaceholder}
          value={note}
          onChange={(event) => setNote(event.target.value)}
          onCompositionStart={() => setComposing(true)}
          onCompositionEnd={() => setComposing(false)}
        />
      </div>

      {bottom}

      <footer className="hud-band hud-status">
        <span>
          <span className="hud-status-label">{HUD_TEXTS.statusTarget}</span>{' '}
          {selection.visible && selectedRow ? <Name text={sessionAlias(selectedRow.entry)} /> : HUD_TEXTS.statusNone}
        </span>
        <span>
          <span className="hud-status-label">{HUD_TEXTS.statusScan}</span> {formatScanPeriod(snapshot.scanPeriodMs)}
        </span>
        <span>
          <span className="hud-status-label">{HUD_TEXTS.statusHotkey}</span>{' '}
          {mode === 'browse' ? HUD_TEXTS.hotkeyBrowse : HUD_TEXTS.hotkeyDrop}
        </span>
      </footer>
    </div>
  );
}
