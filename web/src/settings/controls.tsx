// The building blocks of the settings page: a group with its title and
// summary, a switch row, a list of choices and a segmented choice.
import type { ReactNode } from 'react';
import { ErrorLine } from '../ErrorLine';

export function SettingsGroup({ title, summary, children }: { title: string; summary: string; children: ReactNode }) {
  return (
    <section className="settings-group" aria-label={title}>
      <h2 className="settings-group-title">{title}</h2>
      <p className="settings-summary">{summary}</p>
      {children}
    </section>
  );
}

export interface SwitchRowProps {
  label: string;
  value: boolean | undefined;
  disabled?: boolean;
  line?: string;
  error: string | null;
  onChange: () => void;
}

/** A labelled switch; a value not loaded yet disables it. */
export function SwitchRow({ label, value, disabled, line, error, onChange }: SwitchRowProps) {
  return (
    <div className="desk-stack">
      <div className="desk-row">
        <span>{label}</span>
        <button
          type="button"
          role="switch"
          aria-label={label}
          aria-checked={value === true}
          className={value === true ? 'desk-switch on' : 'desk-switch'}
          disabled={value === undefined || disabled === true}
          onClick={onChange}
        />
      </div>
      {line !== undefined && <span className="desk-meta">{line}</span>}
      <ErrorLine text={error} />
    </div>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: string;
  detail: string;
}

/** One of a few choices, each with a line under it; selecting the chosen one does nothing. */
export function ChoiceList<T extends string>(props: {
  label: string;
  choices: Choice<T>[];
  value: T | undefined;
  onChoose: (value: T) => void;
}) {
  return (
    <div className="desk-choices" role="radiogroup" aria-label={props.label}>
      {props.choices.map((choice) => {
        const on = choice.value === props.value;
        return (
          <button
            key={choice.value}
            type="button"
            role="radio"
            aria-checked={on}
            className={on ? 'desk-choice on' : 'desk-choice'}
            disabled={props.value === undefined}
            onClick={() => {
              if (!on) props.onChoose(choice.value);
            }}
          >
            <span className="desk-choice-mark" aria-hidden="true" />
            <span className="desk-stack">
              <span className="desk-choice-label">{choice.label}</span>
              <span className="desk-meta">{choice.detail}</span>
            </span>
          </button>
        );
      })}
    </div>
  );
}

/** A segmented radio group; none is selected when the value is none of them. */
export function Segments<T extends number>(props: {
  label: string;
  options: Array<{ value: T; label: string }>;
  value: number | undefined;
  disabled: boolean;
  onChoose: (value: T) => void;
}) {
  return (
    <div className="desk-segments" role="radiogroup" aria-label={props.label}>
      {props.options.map((option) => {
        const on = option.value === props.value;
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={on}
            className={on ? 'on' : undefined}
            disabled={props.disabled}
            onClick={() => {
              if (!on) props.onChoose(option.value);
            }}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
