// The Drop's images in delivery order: previews of the first three visible ones, buttons
// to remove or move each, Add, Copy capture path, and the feedback of the last import.
// One edit at a time; focus follows the edited image once the snapshot shows the edit.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from 'react';
import { isAppError } from '../../shared/session_display';
import {
  observeVisibleCaptures,
  useCapturePreviews,
  type PreviewLoader,
  type PreviewResult,
} from '../../shared/capture_previews';
import { Drawn, shownSentence } from '../../shared/outside_name';
import type { ActiveDrop } from '../../shared/snapshot';
import { editedOrder, inputFeedbackLines } from './hud_model';
import { HUD_CONSOLE, HUD_TEXTS } from './texts';

export interface StripHandle {
  // The strip's enabled buttons in tab order: Add and Copy capture path in its heading,
  // then each image's.
  buttons(): HTMLButtonElement[];
  // The whole strip, heading included.
  element(): HTMLElement | null;
}

interface Props {
  drop: ActiveDrop;
  locked: boolean;
  copyAllowed: boolean;
  dragActive: boolean;
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
  loadPreview: PreviewLoader;
  onCopyPath: () => void;
  onPaste: (event: React.ClipboardEvent) => void;
  // Speaks in the assertive region and through the panel's accessibility announcement.
  announce: (text: string, key: string) => void;
}

interface PendingEdit {
  order: string[];
  // Where the focus goes once the snapshot shows `order`.
  position: number;
  removed: boolean;
}

const timeOf = (iso: string) => {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleTimeString(undefined, { hour12: false });
};

export const ImageStrip = forwardRef<StripHandle, Props>(function ImageStrip(props, ref) {
  const { drop, locked, invoke, announce } = props;
  const items = drop.contextBundle.items;
  const order = items.map((item) => item.captureId);
  const section = useRef<HTMLElement | null>(null);
  // The list of images: what the preview observer watches.
  const strip = useRef<HTMLElement | null>(null);
  const [visibleIds, setVisibleIds] = useState<string[]>([]);
  const [editing, setEditing] = useState(false);
  const pending = useRef<PendingEdit | null>(null);
  const announcements = useRef(0);
  // Only an available image has a preview to show: the others' files are not asked for.
  const availableIds = new Set(items.filter((item) => item.availability === 'available').map((item) => item.captureId));
  const previews = useCapturePreviews(
    drop.dropId,
    visibleIds.filter((id) => availableIds.has(id)),
    true,
    props.loadPreview,
  );

  useImperativeHandle(ref, () => ({
    buttons: () =>
      Array.from(section.current?.querySelectorAll<HTMLButtonElement>('button') ?? []).filter((b) => !b.disabled),
    element: () => section.current,
  }));

  useEffect(() => {
    if (!strip.current) return;
    return observeVisibleCaptures(strip.current, setVisibleIds);
  }, []);

  const say = (text: string) => announce(text, `strip-${++announcements.current}`);

  // A preview that could not be read is said once, when the strip shows its error (a
  // later fetch that fails again is a new result, and is said again).
  const spokenErrors = useRef(new WeakSet<PreviewResult>());
  useEffect(() => {
    for (const item of items) {
      const result = item.availability === 'available' ? previews.get(item.captureId) : undefined;
      if (!result?.error || spokenErrors.current.has(result)) continue;
      spokenErrors.current.add(result);
      say(shownSentence(`${result.error.message} ${result.error.userAction}`));
    }
  });

  // Once the snapshot shows the accepted edit: focus and announce it.
  const orderKey = JSON.stringify(order);
  const shownOrder = useRef(orderKey);
  shownOrder.current = orderKey;
  const complete = (edit: PendingEdit) => {
    const n = edit.order.length;
    const target = strip.current?.querySelector<HTMLElement>(`[data-position="${edit.position}"]`);
    const button = target ? Array.from(target.querySelectorAll('button')).find((b) => !b.disabled) : null;
    (button ?? section.current?.querySelector<HTMLButtonElement>('.hud-strip-add'))?.focus();
    say(edit.removed ? HUD_TEXTS.imageRemoved(n) : HUD_TEXTS.imageMoved(edit.position + 1, n));
  };
  useEffect(() => {
    const edit = pending.current;
    if (!edit || JSON.stringify(edit.order) !== orderKey) return;
    pending.current = null;
    complete(edit);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [orderKey]);

  const edit = (fromIndex: number, toIndex: number | null) => {
    if (editing || locked) return;
    setEditing(true);
    const dropId = drop.dropId;
    const expected = editedOrder(order, fromIndex, toIndex);
    invoke('edit_context_image', { expectedDropId: dropId, expectedOrder: order, fromIndex, toIndex })
      .then(() => {
        const accepted: PendingEdit = {
          order: expected,
          position: toIndex ?? Math.min(fromIndex, expected.length - 1),
          removed: toIndex === null,
        };
        // The snapshot with the edit may have come before the reply.
        if (shownOrder.current === JSON.stringify(expected)) complete(accepted);
        else pending.current = accepted;
      })
      .catch((error: unknown) => {
        console.error(HUD_CONSOLE.failed('edit_context_image'), error);
        say(isAppError(error) ? shownSentence(`${error.message} ${error.userAction}`) : HUD_TEXTS.editRefused);
      })
      .finally(() => setEditing(false));
  };

  const add = () => {
    invoke('add_context_capture', { expectedDropId: drop.dropId }).catch((error: unknown) => {
      console.error(HUD_CONSOLE.failed('add_context_capture'), error);
      say(isAppError(error) ? shownSentence(`${error.message} ${error.userAction}`) : HUD_TEXTS.addFailed);
    });
  };

  const n = items.length;
  const feedback = inputFeedbackLines(drop.inputFeedback);
  return (
    <section
      ref={section}
      className="hud-band hud-strip"
      aria-label={HUD_TEXTS.imageCount(n)}
      data-drop-target={props.dragActive ? 'active' : undefined}
      onPaste={props.onPaste}
    >
      <div className="hud-strip-head">
        <h2 className="hud-strip-count">{HUD_TEXTS.imageCount(n)}</h2>
        <button type="button" className="hud-strip-add" disabled={locked} onClick={add}>
          {HUD_TEXTS.add}
        </button>
        <button type="button" className="hud-strip-copy" disabled={!props.copyAllowed} onClick={props.onCopyPath}>
          {HUD_TEXTS.copyCapturePath}
        </button>
      </div>
      {locked && <p className="hud-strip-locked">{HUD_TEXTS.stripLocked}</p>}
      <span id="hud-already-first" hidden>
        {HUD_TEXTS.alreadyFirst}
      </span>
      <span id="hud-already-last" hidden>
        {HUD_TEXTS.alreadyLast}
      </span>
      <ol className="hud-strip-items" ref={(element) => void (strip.current = element)}>
        {items.map((item, i) => {
          const available = item.availability === 'available';
          const result = available ? previews.get(item.captureId) : undefined;
          const shown = visibleIds.includes(item.captureId);
          return (
            <li key={item.captureId} className="hud-strip-item" data-capture-id={item.captureId} data-position={i}>
              <span className="hud-strip-ordinal">{HUD_TEXTS.imageOf(i + 1, n)}</span>
              {!available && (
                <span className="hud-strip-unavailable">{HUD_TEXTS.unavailableImage[item.availability]}</span>
              )}
              {available &&
                (result?.preview ? (
                  <figure className="hud-strip-preview">
                    <img
                      className="hud-thumb"
                      src={`data:${result.preview.mediaType};base64,${result.preview.bytesBase64}`}
                      alt={HUD_TEXTS.imageOf(i + 1, n)}
                    />
                    <figcaption>
                      {timeOf(result.preview.createdAt)} · {`${result.preview.width} × ${result.preview.height}`}
                    </figcaption>
                  </figure>
                ) : result?.error ? (
                  <span className="hud-strip-error">{shownSentence(`${result.error.message} ${result.error.userAction}`)}</span>
                ) : (
                  <span className="hud-strip-loading">{shown ? HUD_TEXTS.previewLoading : HUD_TEXTS.previewNotLoaded}</span>
                ))}
              <span className="hud-strip-buttons">
                <button
                  type="button"
                  aria-label={HUD_TEXTS.remove}
                  disabled={locked || editing}
                  onClick={() => edit(i, null)}
                >
                  ×
                </button>
                <button
                  type="button"
                  aria-label={HUD_TEXTS.moveEarlier}
                  aria-describedby={i === 0 ? 'hud-already-first' : undefined}
                  title={i === 0 ? HUD_TEXTS.alreadyFirst : undefined}
                  disabled={locked || editing || i === 0}
                  onClick={() => edit(i, i - 1)}
                >
                  ◀
                </button>
                <button
                  type="button"
                  aria-label={HUD_TEXTS.moveLater}
                  aria-describedby={i === n - 1 ? 'hud-already-last' : undefined}
                  title={i === n - 1 ? HUD_TEXTS.alreadyLast : undefined}
                  disabled={locked || editing || i === n - 1}
                  onClick={() => edit(i, i + 1)}
                >
                  ▶
                </button>
              </span>
            </li>
          );
        })}
      </ol>
      {feedback.length > 0 && (
        <ul className="hud-strip-feedback">
          {feedback.map((line, i) => (
            <li key={i}>
              <Drawn text={line} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
});
