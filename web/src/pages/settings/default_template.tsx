// The default prompt template: the text every Drop renders, checked as it is typed, saved
// with the settings write (null stands for the built-in template).
import { useEffect, useId, useRef, useState } from 'react';
import { shownSentence } from '../../shared/outside_name';
import type { Invoke } from '../../shared/recent_drops_source';
import type { WritePreference } from './preference_write';
import { TemplatePreviews, useTemplateCheck } from './template_check';
import { LOG, SETTINGS_TEXTS as T } from './texts';

export function DefaultTemplate({ invoke, saved, write }: { invoke: Invoke; saved: string | null; write: WritePreference }) {
  const [text, setText] = useState(saved ?? '');
  const field = useRef<HTMLTextAreaElement>(null);
  const ids = useId();
  // What this page wrote last: its arrival in the snapshot must not reset the field.
  const written = useRef<{ value: string | null } | null>(null);
  const check = useTemplateCheck(invoke, text, LOG.window);

  useEffect(() => {
    if (written.current !== null && written.current.value === saved) return;
    written.current = null;
    setText(saved ?? '');
  }, [saved]);

  const toSave = check === null ? null : check.builtIn ? null : text;
  const canSave = check !== null && check.issue === null && toSave !== saved;

  const save = () => {
    written.current = { value: toSave };
    write('defaultPromptTemplate', toSave);
    field.current?.focus();
  };
  const useBuiltIn = () => {
    setText('');
    written.current = { value: null };
    write('defaultPromptTemplate', null);
    field.current?.focus();
  };

  return (
    <section className="settings-section" aria-labelledby="settings-prompt-heading">
      <h3 id="settings-prompt-heading" className="settings-section-heading">
        {T.promptHeading}
      </h3>
      <label htmlFor={`${ids}-template`} className="settings-row-label">
        {T.defaultTemplate}
      </label>
      <p id={`${ids}-description`} className="settings-row-description">
        {saved === null ? T.builtInDescription : T.savedDescription}
      </p>
      <textarea
        id={`${ids}-template`}
        ref={field}
        rows={4}
        spellCheck={false}
        className="settings-data settings-textarea"
        value={text}
        aria-invalid={check?.issue != null}
        aria-describedby={`${ids}-description${check?.issue ? ` ${ids}-issue` : ''}`}
        onChange={(event) => setText(event.target.value)}
      />
      {check !== null && (
        <>
          <p className="settings-variables">
            {T.variables}
            <span className="settings-data">{check.variables.join(' ')}</span>
          </p>
          {check.issue !== null ? (
            <p id={`${ids}-issue`} className="settings-alert settings-field-error">
              {shownSentence(check.issue.message)}
            </p>
          ) : (
            <TemplatePreviews check={check} />
          )}
        </>
      )}
      <div className="settings-buttons">
        <button type="button" className="history-button" disabled={!canSave} onClick={save}>
          {T.save}
        </button>
        <button type="button" className="history-button" disabled={saved === null} onClick={useBuiltIn}>
          {T.useBuiltIn}
        </button>
      </div>
    </section>
  );
}
