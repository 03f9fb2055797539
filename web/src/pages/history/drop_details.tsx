// The details of the selected Drop: its facts, images with previews, attempts, prompt
// and its actions (Resend, Delete…, Save as Template…). Titles, names and prompts come
// from terminals and files: they are rendered as text only.
import { useEffect, useId, useRef, useState } from 'react';
import { observeVisibleCaptures, useCapturePreviews, type PreviewLoader } from '../../shared/capture_previews';
import { dropTime } from '../../shared/drop_time';
import type { RecentDrop } from '../../shared/history_types';
import { Name, shownSentence } from '../../shared/outside_name';
import { errorLine, type RecentDropsSource } from '../../shared/recent_drops_source';
import { ATTEMPT_LABELS, AVAILABILITY_TEXTS, imageCount, RESEND_REASONS, RESULT_LABELS, targetLabel } from './history_model';
import { SlotAssignment } from './slot_assignment';
import { TemplateForm, type SavedTemplate } from './template_form';
import { HISTORY_TEXTS as T } from './texts';

export interface DropDetailsProps {
  drop: RecentDrop;
  rowKey: string;
  savesPrompt: boolean;
  source: RecentDropsSource;
  loadPreview?: PreviewLoader;
  onDelete(): void;
}

function DropImages({ drop, rowKey, loadPreview }: { drop: RecentDrop; rowKey: string; loadPreview?: PreviewLoader }) {
  const strip = useRef<HTMLOListElement>(null);
  const [visibleIds, setVisibleIds] = useState<string[]>([]);
  const previews = useCapturePreviews(rowKey, visibleIds, true, loadPreview);
  useEffect(() => (strip.current ? observeVisibleCaptures(strip.current, setVisibleIds) : undefined), []);
  const count = drop.captureIds.length + drop.legacyCaptureNames.length;

  return (
    <ol ref={strip} className="history-images" aria-label={T.imagesList}>
      {drop.items.map((item, index) => {
        const available = item.availability === 'available';
        const result = previews.get(item.captureId);
        return (
          <li
            key={`${index}-${item.captureId}`}
            className="history-image"
            tabIndex={0}
            {...(available ? { 'data-capture-id': item.captureId } : {})}
          >
            <span className="history-image-ordinal">{T.imageOf(index + 1, count)}</span>
            {available ? (
              <>
                {result?.error ? (
                  <span className="history-image-error">{shownSentence(result.error.message)}</span>
                ) : result?.preview ? (
                  <img
                    className="history-thumbnail"
                    src={`data:${result.preview.mediaType};base64,${result.preview.bytesBase64}`}
                    alt=""
                  />
                ) : (
                  <span className="history-image-loading">{T.previewLoading}</span>
                )}
                <span>{AVAILABILITY_TEXTS.available}</span>
              </>
            ) : (
              <span>{AVAILABILITY_TEXTS[item.availability]}</span>
            )}
          </li>
        );
      })}
      {drop.legacyCaptureNames.map((name, index) => (
        <li key={`legacy-${index}`} className="history-image">
          <span className="history-image-ordinal">{T.imageOf(drop.items.length + index + 1, count)}</span>
          <Name className="history-image-name" text={name} />
          <span>{T.legacyImage}</span>
        </li>
      ))}
    </ol>
  );
}

export function DropDetails({ drop, rowKey, savesPrompt, source, loadPreview, onDelete }: DropDetailsProps) {
  const [alert, setAlert] = useState('');
  const [resending, setResending] = useState(false);
  const [formOpen, setFormOpen] = useState(false);
  const [resultLine, setResultLine] = useState('');
  const [saved, setSaved] = useState<SavedTemplate | null>(null);
  const templateButton = useRef<HTMLButtonElement>(null);
  const resendReason = useId();
  const templateReason = useId();
  const reason = RESEND_REASONS[drop.resend];

  const resend = async () => {
    setAlert('');
    setResending(true);
    const error = await source.resend(drop.captureIds);
    setResending(false);
    if (error) setAlert(errorLine(error));
  };

  const closeForm = () => {
    setFormOpen(false);
    queueMicrotask(() => templateButton.current?.focus());
  };

  return (
    <article className="history-detail">
      <h2 className="history-detail-time">{dropTime(drop.at)}</h2>
      <dl className="history-facts">
        <dt>{T.target}</dt>
        <dd>
          <Name text={targetLabel(drop)} />
        </dd>
        <dt>{T.result}</dt>
        <dd>{RESULT_LABELS[drop.result] ?? RESULT_LABELS.unknown}</dd>
        <dt>{T.images}</dt>
        <dd>{imageCount(drop)}</dd>
      </dl>

      <h3>{T.images}</h3>
      <DropImages drop={drop} rowKey={rowKey} loadPreview={loadPreview} />

      <h3>{T.attempts}</h3>
      {drop.attempts.length === 0 ? (
        <p>{T.noAttempts}</p>
      ) : (
        <ol className="history-attempts">
          {drop.attempts.map((attempt, index) => (
            <li key={index}>{T.attempt(index + 1, ATTEMPT_LABELS[attempt] ?? ATTEMPT_LABELS.unknown)}</li>
          ))}
        </ol>
      )}

      <h3>{T.prompt}</h3>
      {drop.prompt !== null ? <p className="history-prompt">{drop.prompt}</p> : <p>{T.promptNotSaved}</p>}
      <p className="history-meta">{savesPrompt ? T.savesPromptsOn : T.savesPromptsOff}</p>

      <div className="history-actions">
        <button
          type="button"
          className="history-button"
          disabled={drop.resend !== 'ready' || resending}
          aria-describedby={reason ? resendReason : undefined}
          onClick={() => void resend()}
        >
          {T.resend}
        </button>
        <button type="button" className="history-button history-button-danger" onClick={onDelete}>
          {T.deleteOne}
        </button>
        <button
          ref={templateButton}
          type="button"
          className="history-button"
          disabled={drop.templateDraft === null}
          aria-describedby={drop.templateDraft === null ? templateReason : undefined}
          onClick={() => setFormOpen(true)}
        >
          {T.saveAsTemplate}
        </button>
      </div>
      {reason && (
        <p id={resendReason} className="history-meta">
          {reason}
        </p>
      )}
      {drop.templateDraft === null && (
        <p id={templateReason} className="history-meta">
          {T.noTemplateDraft}
        </p>
      )}
      <p className="history-alert" role="alert">
        {alert}
      </p>
      {formOpen && drop.templateDraft && (
        <TemplateForm
          draft={drop.templateDraft}
          edit={source.editPromptLibrary}
          onClose={closeForm}
          onSaved={(line, template) => {
            setResultLine(line);
            if (template) setSaved(template);
          }}
          onError={setAlert}
        />
      )}
      <p className="template-result" role="status">
        {resultLine}
      </p>
      {/* A row of its own for each saved template: a line about an earlier one does not stay. */}
      {saved && <SlotAssignment key={saved.id} template={saved} edit={source.editPromptLibrary} onError={setAlert} />}
    </article>
  );
}
