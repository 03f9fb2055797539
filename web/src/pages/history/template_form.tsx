// Save as Template: the form under a Drop's actions that saves the Drop's prompt as a
// named prompt template, or replaces the template that already has the name.
import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import type { PromptLibraryOutcome } from '../../shared/history_types';
import { shownSentence } from '../../shared/outside_name';
import { errorLine, type RecentDropsSource } from '../../shared/recent_drops_source';
import { HISTORY_TEXTS as T } from './texts';

type Field = 'name' | 'body';

export interface SavedTemplate {
  id: number;
  name: string;
}

export interface TemplateFormProps {
  draft: { name: string; body: string };
  edit: RecentDropsSource['editPromptLibrary'];
  onClose(): void;
  // The result line of a save, and the template it saved when it saved one.
  onSaved(line: string, template: SavedTemplate | null): void;
  // A failed command, for the detail's alert line.
  onError(line: string): void;
}

export function TemplateForm({ draft, edit, onClose, onSaved, onError }: TemplateFormProps) {
  const [name, setName] = useState(draft.name);
  const [body, setBody] = useState(draft.body);
  const [invalid, setInvalid] = useState<{ field: Field; message: string } | null>(null);
  const [taken, setTaken] = useState<number | null>(null);
  const saving = useRef(false);
  const fieldIds = useId();
  const nameField = useRef<HTMLInputElement>(null);
  const bodyField = useRef<HTMLTextAreaElement>(null);
  const current = useRef({ name, body });
  current.current = { name, body };

  useEffect(() => nameField.current?.focus(), []);

  const send = async (kind: 'create' | 'update') => {
    if (saving.current) return;
    saving.current = true;
    const sent = { name, body };
    const replacing = taken;
    const answer = await edit(
      kind === 'create' ? { kind: 'create', ...sent } : { kind: 'update', id: taken ?? 0, ...sent },
    );
    saving.current = false;
    if (!answer.ok) {
      onError(errorLine(answer.error));
      return;
    }
    const outcome: PromptLibraryOutcome = answer.value;
    const unchangedSince = current.current.name === sent.name && current.current.body === sent.body;
    switch (outcome.outcome) {
      case 'saved':
      case 'unchanged': {
        setInvalid(null);
        setTaken(null);
        if (outcome.outcome === 'unchanged') {
          onSaved(T.unchanged, null);
        } else {
          const id = outcome.id ?? (kind === 'update' ? replacing : null);
          onSaved(kind === 'create' ? T.saved : T.replaced, id === null ? null : { id, name: sent.name });
        }
        if (unchangedSince) onClose();
        return;
      }
      case 'invalid': {
        // A field the user changed since the save was sent is not marked with an old message.
        if (current.current[outcome.field] !== sent[outcome.field]) return;
        setInvalid({ field: outcome.field, message: outcome.message });
        setTaken(outcome.field === 'name' && typeof outcome.taken === 'number' ? outcome.taken : null);
        (outcome.field === 'name' ? nameField.current : bodyField.current)?.focus();
        return;
      }
      case 'needsConfirmation':
        return;
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void send('create');
  };

  const fieldClass = (field: Field) => (invalid?.field === field ? 'template-field template-field-invalid' : 'template-field');

  return (
    <form className="template-form" aria-label={T.templateForm} onSubmit={submit}>
      <div className={fieldClass('name')}>
        <label htmlFor={`${fieldIds}-name`}>{T.name}</label>
        <input
          id={`${fieldIds}-name`}
          ref={nameField}
          value={name}
          aria-invalid={invalid?.field === 'name'}
          onChange={(event) => setName(event.target.value)}
        />
      </div>
      {invalid?.field === 'name' && <p className="template-error">{shownSentence(invalid.message)}</p>}
      {taken !== null && (
        <button type="button" className="history-button" onClick={() => void send('update')}>
          {T.replaceExisting}
        </button>
      )}
      <div className={fieldClass('body')}>
        <label htmlFor={`${fieldIds}-templateText`}>{T.templateText}</label>
        <textarea
          id={`${fieldIds}-templateText`}
          ref={bodyField}
          rows={6}
          value={body}
          aria-invalid={invalid?.field === 'body'}
          onChange={(event) => setBody(event.target.value)}
        />
      </div>
      {invalid?.field === 'body' && <p className="template-error">{shownSentence(invalid.message)}</p>}
      <p className="template-help">{T.templateHelp}</p>
      <div className="template-buttons">
        <button type="submit" className="history-button">
          {T.save}
        </button>
        <button type="button" className="history-button" onClick={onClose}>
          {T.cancel}
        </button>
      </div>
    </form>
  );
}
