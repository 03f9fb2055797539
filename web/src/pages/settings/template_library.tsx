// The prompt-template library: named templates for the ⌃1–⌃9 chords of the HUD, with
// their slots, order, edit form and deletion. Every change is one `edit_prompt_library`
// edit; the list shows what the snapshot holds. Names and texts are the user's own and
// are rendered as text only.
import { useEffect, useId, useLayoutEffect, useRef, useState, type FormEvent } from 'react';
import type { PromptLibraryEdit, PromptLibraryOutcome } from '../../shared/history_types';
import { asAppError, errorLine, type Answer, type Invoke } from '../../shared/recent_drops_source';
import { isAppError } from '../../shared/session_display';
import { Drawn, isolate, Name, shownName, shownSentence } from '../../shared/outside_name';
import type { PromptLibrary } from '../../shared/snapshot';
import { TemplatePreviews, useTemplateCheck } from './template_check';
import { LOG, REQUEST_FAILED, SETTINGS_TEXTS as T } from './texts';

export const SLOTS = [1, 2, 3, 4, 5, 6, 7, 8, 9];

type Template = PromptLibrary['templates'][number];
type Edit = (edit: PromptLibraryEdit) => Promise<Answer<PromptLibraryOutcome>>;

// Where the focus goes once the list shows the result of an action.
type FocusTarget =
  | { kind: 'new' }
  | { kind: 'edit'; id: number }
  | { kind: 'move'; id: number; direction: 'up' | 'down'; index: number };

interface OpenForm {
  // A new number for each form opened: answers of an earlier form are not applied.
  generation: number;
  id: number | null;
  name: string;
  body: string;
}

interface SlotQuestion {
  slot: number;
  occupant: number;
  occupantName: string;
}

function TemplateForm({
  form,
  invoke,
  edit,
  current,
  onSaved,
  onCancel,
  onFailure,
}: {
  form: OpenForm;
  invoke: Invoke;
  edit: Edit;
  current(): OpenForm | null;
  onSaved(sent: { name: string; body: string }, fieldsKept: boolean, createdId: number | null): void;
  onCancel(): void;
  onFailure(line: string, sentName: string, changedSince: boolean): void;
}) {
  const [name, setName] = useState(form.name);
  const [body, setBody] = useState(form.body);
  const [invalid, setInvalid] = useState<{ field: 'name' | 'body'; message: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [slot, setSlot] = useState(1);
  const [question, setQuestion] = useState<SlotQuestion | null>(null);
  const ids = useId();
  const nameField = useRef<HTMLInputElement>(null);
  const fields = useRef({ name, body });
  fields.current = { name, body };
  const check = useTemplateCheck(invoke, body, LOG.library);

  useEffect(() => nameField.current?.focus(), []);

  const isCurrent = () => current()?.generation === form.generation;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    const sent = { name, body };
    const id = form.id;
    setSaving(true);
    const answer = await edit(id === null ? { kind: 'create', ...sent } : { kind: 'update', id, ...sent });
    const kept = fields.current.name === sent.name && fields.current.body === sent.body;
    if (!isCurrent()) {
      if (!answer.ok) onFailure(errorLine(answer.error), sent.name, true);
      return;
    }
    setSaving(false);
    if (!answer.ok) {
      onFailure(errorLine(answer.error), sent.name, !kept);
      return;
    }
    const outcome = answer.value;
    if (outcome.outcome === 'invalid') {
      setInvalid({ field: outcome.field, message: outcome.message });
      return;
    }
    if (outcome.outcome === 'saved' || outcome.outcome === 'unchanged') {
      setInvalid(null);
      onSaved(sent, kept, id === null && outcome.outcome === 'saved' ? outcome.id : null);
    }
  };

  const assign = async (chosen: number, replace: number | null) => {
    if (form.id === null) return;
    setQuestion(null);
    const answer = await edit({ kind: 'assignSlot', slot: chosen, template: form.id, replace });
    if (!isCurrent()) return;
    if (!answer.ok) {
      onFailure(errorLine(answer.error), name, false);
      return;
    }
    const outcome = answer.value;
    if (outcome.outcome === 'needsConfirmation') {
      setQuestion({ slot: outcome.slot, occupant: outcome.occupant, occupantName: outcome.occupantName });
    } else if (outcome.outcome === 'invalid') {
      onFailure(shownSentence(outcome.message), name, false);
    }
  };

  // The core's sentences quote the name and text they refuse.
  const bodyError = shownSentence(invalid?.field === 'body' ? invalid.message : (check?.issue?.message ?? ''));
  const nameError = shownSentence(invalid?.field === 'name' ? invalid.message : '');
  return (
    <form className="settings-form settings-template-form" onSubmit={(event) => void submit(event)}>
      <div className="settings-field">
        <label htmlFor={`${ids}-name`}>{T.templateName}</label>
        <input
          id={`${ids}-name`}
          ref={nameField}
          value={name}
          autoComplete="off"
          spellCheck={false}
          aria-invalid={nameError !== ''}
          aria-describedby={`${ids}-name-error`}
          onChange={(event) => setName(event.target.value)}
        />
        <p id={`${ids}-name-error`} className="settings-field-error">
          {nameError}
        </p>
      </div>
      <div className="settings-field">
        <label htmlFor={`${ids}-body`}>{T.templateText}</label>
        <textarea
          id={`${ids}-body`}
          rows={4}
          className="settings-data settings-textarea"
          value={body}
          aria-invalid={bodyError !== ''}
          aria-describedby={`${ids}-body-error`}
          onChange={(event) => setBody(event.target.value)}
        />
        <p id={`${ids}-body-error`} className="settings-field-error">
          {bodyError}
        </p>
      </div>
      {check !== null && check.issue === null && !check.builtIn && <TemplatePreviews check={check} />}
      <div className="settings-buttons">
        <button type="submit" className="history-button" aria-disabled={saving}>
          {T.save}
        </button>
        <button type="button" className="history-button" onClick={onCancel}>
          {T.cancel}
        </button>
      </div>
      {form.id !== null && (
        <div className="settings-slot">
          <label htmlFor={`${ids}-slot`}>{T.shortcut}</label>
          <span className="settings-select">
            <select id={`${ids}-slot`} value={slot} onChange={(event) => setSlot(Number(event.target.value))}>
              {SLOTS.map((n) => (
                <option key={n} value={n}>
                  {T.slotBadge(n)}
                </option>
              ))}
            </select>
            <span className="settings-select-caret" aria-hidden="true">
              ▾
            </span>
          </span>
          <button type="button" className="history-button" onClick={() => void assign(slot, null)}>
            {T.assign}
          </button>
          {question !== null && (
            <div className="settings-question">
              <p>
                <Drawn text={T.slotQuestion(question.slot, isolate(question.occupantName), isolate(name))} />
              </p>
              <button type="button" className="history-button" onClick={() => void assign(question.slot, question.occupant)}>
                {T.replace}
              </button>
              <button type="button" className="history-button" onClick={() => setQuestion(null)}>
                {T.keep}
              </button>
            </div>
          )}
        </div>
      )}
    </form>
  );
}

export function TemplateLibrary({ invoke, library }: { invoke: Invoke; library: PromptLibrary }) {
  const templates = library.templates ?? [];
  const slots = library.slots ?? [];
  const [form, setForm] = useState<OpenForm | null>(null);
  const [deleting, setDeleting] = useState<number | null>(null);
  const [status, setStatus] = useState('');
  const generations = useRef(0);
  const formRef = useRef(form);
  formRef.current = form;
  const focusTarget = useRef<FocusTarget | null>(null);
  const list = useRef<HTMLUListElement>(null);
  const newButton = useRef<HTMLButtonElement>(null);

  // A rejection that is not the command's own error is logged before it is shown.
  const edit: Edit = async (change) => {
    try {
      return { ok: true, value: (await invoke('edit_prompt_library', { edit: change })) as PromptLibraryOutcome };
    } catch (rejection) {
      if (!isAppError(rejection)) console.error(`${LOG.library} unexpected rejection of edit_prompt_library`, rejection);
      return { ok: false, error: asAppError(rejection, REQUEST_FAILED) };
    }
  };

  useLayoutEffect(() => {
    const target = focusTarget.current;
    if (target === null) return;
    let element: HTMLElement | null | undefined = null;
    if (target.kind === 'new') element = newButton.current;
    else {
      const entry = list.current?.querySelector<HTMLElement>(`[data-template-id="${target.id}"]`);
      if (target.kind === 'edit') element = entry?.querySelector<HTMLElement>('.settings-template-edit');
      else {
        // Kept until the list shows the move, so the move does not take the focus away.
        if (templates.findIndex((template) => template.id === target.id) !== target.index) return;
        const same = entry?.querySelector<HTMLButtonElement>(`.settings-template-${target.direction}`);
        const other = entry?.querySelector<HTMLButtonElement>(`.settings-template-${target.direction === 'up' ? 'down' : 'up'}`);
        element = same && !same.disabled ? same : other;
      }
    }
    if (element === null || element === undefined) return;
    focusTarget.current = null;
    element.focus();
  });

  const fail = (line: string, sentName: string | null, changedSince: boolean) =>
    setStatus(changedSince && sentName !== null ? `${T.notSaved(isolate(sentName))}${line}` : line);

  const act = async (change: PromptLibraryEdit, after?: () => void) => {
    setStatus('');
    const answer = await edit(change);
    if (!answer.ok) {
      fail(errorLine(answer.error), null, false);
      return;
    }
    if (answer.value.outcome === 'invalid') {
      setStatus(shownSentence(answer.value.message));
      return;
    }
    after?.();
  };

  const open = (template: Template | null) => {
    setStatus('');
    setDeleting(null);
    generations.current += 1;
    setForm({
      generation: generations.current,
      id: template?.id ?? null,
      name: template?.name ?? '',
      body: template?.body ?? '',
    });
  };

  const close = () => {
    setForm(null);
    focusTarget.current = { kind: 'new' };
  };

  const move = (index: number, direction: 'up' | 'down') => {
    const other = direction === 'up' ? index - 1 : index + 1;
    const ids = templates.map((template) => template.id);
    [ids[index], ids[other]] = [ids[other], ids[index]];
    const id = templates[index].id;
    void act({ kind: 'reorder', ids }, () => {
      focusTarget.current = { kind: 'move', id, direction, index: other };
    });
  };

  const remove = (index: number) => {
    const id = templates[index].id;
    const next = templates[index + 1] ?? templates[index - 1] ?? null;
    void act({ kind: 'delete', id }, () => {
      setDeleting(null);
      if (formRef.current?.id === id) setForm(null);
      focusTarget.current = next === null ? { kind: 'new' } : { kind: 'edit', id: next.id };
    });
  };

  const slotsOf = (id: number) =>
    slots
      .filter((binding) => binding.template === id)
      .map((binding) => binding.slot)
      .sort((a, b) => a - b);

  return (
    <section className="settings-section" aria-labelledby="settings-templates-heading">
      <h3 id="settings-templates-heading" className="settings-section-heading">
        {T.templates}
      </h3>
      <p className="settings-row-description">{T.templatesDescription}</p>
      {templates.length === 0 ? (
        <p>{T.noTemplates}</p>
      ) : (
        <ul ref={list} className="settings-templates">
          {templates.map((template, index) => {
            const bound = slotsOf(template.id);
            return (
              <li key={template.id} className="settings-template" data-template-id={template.id}>
                <p className="settings-data settings-template-name">
                  <Name text={template.name} />
                </p>
                <div className="settings-buttons">
                  {bound.map((slot) => (
                    <span key={slot} className="settings-badge">
                      <span className="settings-data">{T.slotBadge(slot)}</span>
                      <button
                        type="button"
                        className="history-button"
                        aria-label={T.clearLabel(slot)}
                        onClick={() => void act({ kind: 'clearSlot', slot })}
                      >
                        {T.clear}
                      </button>
                    </span>
                  ))}
                  <button
                    type="button"
                    className="history-button settings-template-edit"
                    aria-label={T.editLabel(shownName(template.name))}
                    onClick={() => open(template)}
                  >
                    {T.edit}
                  </button>
                  <button
                    type="button"
                    className="history-button settings-template-up"
                    aria-label={T.moveUpLabel(shownName(template.name))}
                    disabled={index === 0}
                    onClick={() => move(index, 'up')}
                  >
                    {T.moveUp}
                  </button>
                  <button
                    type="button"
                    className="history-button settings-template-down"
                    aria-label={T.moveDownLabel(shownName(template.name))}
                    disabled={index === templates.length - 1}
                    onClick={() => move(index, 'down')}
                  >
                    {T.moveDown}
                  </button>
                  <button
                    type="button"
                    className="history-button history-button-danger"
                    aria-label={T.deleteLabel(shownName(template.name))}
                    onClick={() => setDeleting(template.id)}
                  >
                    {T.delete}
                  </button>
                </div>
                {deleting === template.id && (
                  <div className="settings-question">
                    <p>
                      <Drawn text={T.deleteQuestion(isolate(template.name))} />
                      {bound.length > 0 && T.slotsCleared(bound)}
                    </p>
                    <button type="button" className="history-button history-button-danger" onClick={() => remove(index)}>
                      {T.deleteTemplate}
                    </button>
                    <button type="button" className="history-button" onClick={() => setDeleting(null)}>
                      {T.keep}
                    </button>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {form === null ? (
        <button ref={newButton} type="button" className="history-button" onClick={() => open(null)}>
          {T.newTemplate}
        </button>
      ) : (
        <TemplateForm
          key={form.generation}
          form={form}
          invoke={invoke}
          edit={edit}
          current={() => formRef.current}
          onSaved={(sent, kept, createdId) => {
            if (kept) close();
            else if (createdId !== null) setForm({ ...form, id: createdId, ...sent });
          }}
          onCancel={close}
          onFailure={(line, sentName, changedSince) => fail(line, sentName, changedSince)}
        />
      )}
      <p className="settings-status" role="status">
        <Drawn text={status} />
      </p>
    </section>
  );
}
