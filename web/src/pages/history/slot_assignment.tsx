// The ⌃ shortcut row shown once a Drop's prompt was saved as a template: assigns one of
// the nine prompt slots to it, asking first when the slot holds another template.
import { useId, useState } from 'react';
import { Drawn, isolate, shownSentence } from '../../shared/outside_name';
import { errorLine, type RecentDropsSource } from '../../shared/recent_drops_source';
import type { SavedTemplate } from './template_form';
import { HISTORY_TEXTS as T } from './texts';

export const SLOTS = [1, 2, 3, 4, 5, 6, 7, 8, 9];

interface SlotQuestion {
  slot: number;
  occupant: number;
  occupantName: string;
}

export interface SlotAssignmentProps {
  template: SavedTemplate;
  edit: RecentDropsSource['editPromptLibrary'];
  onError(line: string): void;
}

export function SlotAssignment({ template, edit, onError }: SlotAssignmentProps) {
  const [slot, setSlot] = useState(1);
  const [line, setLine] = useState('');
  const [question, setQuestion] = useState<SlotQuestion | null>(null);
  const slotId = useId();

  const assign = async (chosen: number, replace: number | null) => {
    setQuestion(null);
    setLine('');
    const answer = await edit({ kind: 'assignSlot', slot: chosen, template: template.id, replace });
    if (!answer.ok) {
      onError(errorLine(answer.error));
      return;
    }
    const outcome = answer.value;
    if (outcome.outcome === 'saved') setLine(T.slotAssigned(chosen));
    else if (outcome.outcome === 'unchanged') setLine(T.slotUnchanged(chosen));
    else if (outcome.outcome === 'invalid') setLine(shownSentence(outcome.message));
    else setQuestion({ slot: outcome.slot, occupant: outcome.occupant, occupantName: outcome.occupantName });
  };

  return (
    <div className="template-slot">
      <div className="history-field">
        <label htmlFor={slotId}>{T.slotLabel}</label>
        <select id={slotId} value={slot} onChange={(event) => setSlot(Number(event.target.value))}>
          {SLOTS.map((n) => (
            <option key={n} value={n}>
              ⌃{n}
            </option>
          ))}
        </select>
      </div>
      <button type="button" className="history-button" onClick={() => void assign(slot, null)}>
        {T.assign}
      </button>
      <p role="status" className="template-slot-line">
        {line}
      </p>
      {question && (
        <div className="template-question">
          <p>
            <Drawn text={T.slotQuestion(question.slot, isolate(question.occupantName), isolate(template.name))} />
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
  );
}
