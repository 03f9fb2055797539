// A settings row: its label and description on the left, its switch or select on the
// right. The control has the id "settings-{id}", the label and description the same id
// with "-label" and "-description". The control shows the value it is given, never one
// of its own: a change shows once the core publishes it.
import type { ReactNode } from 'react';
import type { Settings } from '../../shared/snapshot';
import type { WritePreference } from './preference_write';
import { shownValue, writtenValue, type PreferenceRow, type SelectOption } from './settings_model';
import { SETTINGS_TEXTS as T } from './texts';

function RowFrame({ id, label, description, children }: { id: string; label: string; description: string; children: ReactNode }) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <label id={`settings-${id}-label`} htmlFor={`settings-${id}`} className="settings-row-label">
          {label}
        </label>
        <p id={`settings-${id}-description`} className="settings-row-description">
          {description}
        </p>
      </div>
      <div className="settings-row-control">{children}</div>
    </div>
  );
}

export interface PreferenceSwitchProps {
  id: string;
  label: string;
  description: string;
  on: boolean;
  onFlip(): void;
}

export function PreferenceSwitch({ id, label, description, on, onFlip }: PreferenceSwitchProps) {
  return (
    <RowFrame id={id} label={label} description={description}>
      <button
        type="button"
        role="switch"
        id={`settings-${id}`}
        className="settings-switch"
        aria-checked={on}
        aria-labelledby={`settings-${id}-label`}
        aria-describedby={`settings-${id}-description`}
        onClick={onFlip}
      >
        <span className="settings-switch-word">{on ? T.on : T.off}</span>
        <span className="settings-switch-track" aria-hidden="true">
          <span className="settings-switch-knob" />
        </span>
      </button>
    </RowFrame>
  );
}

interface PreferenceSelectProps {
  id: string;
  label: string;
  description: string;
  value: string;
  options: SelectOption[];
  onChoose(value: string): void;
}

function PreferenceSelect({ id, label, description, value, options, onChoose }: PreferenceSelectProps) {
  return (
    <RowFrame id={id} label={label} description={description}>
      <span className="settings-select">
        <select
          id={`settings-${id}`}
          value={value}
          aria-labelledby={`settings-${id}-label`}
          aria-describedby={`settings-${id}-description`}
          onChange={(event) => {
            if (event.target.value !== value) onChoose(event.target.value);
          }}
        >
          {options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        <span className="settings-select-caret" aria-hidden="true">
          ▾
        </span>
      </span>
    </RowFrame>
  );
}

export function PreferenceRowView({ row, settings, write }: { row: PreferenceRow; settings: Settings; write: WritePreference }) {
  const shown = shownValue(row, settings);
  if (row.control.kind === 'switch') {
    return (
      <PreferenceSwitch
        id={row.id}
        label={row.label}
        description={row.description}
        on={shown === true}
        onFlip={() => write(row.key, writtenValue(row, shown !== true))}
      />
    );
  }
  return (
    <PreferenceSelect
      id={row.id}
      label={row.label}
      description={row.description}
      value={String(shown)}
      options={row.control.options}
      onChoose={(value) => write(row.key, writtenValue(row, value))}
    />
  );
}
