// The live check of a prompt template as the user types it, and its two previews: every
// change of the text asks `check_prompt_template`, and only the answer for the text the
// field holds now counts, whatever order the answers come in.
import { useEffect, useState } from 'react';
import type { Invoke } from '../../shared/recent_drops_source';
import { SETTINGS_TEXTS as T } from './texts';

export interface PromptTemplateCheck {
  issue: { message: string; at: number } | null;
  builtIn: boolean;
  variables: string[];
  withoutNote: string;
  withNote: string;
}

export function useTemplateCheck(invoke: Invoke, text: string, logPrefix: string): PromptTemplateCheck | null {
  const [answered, setAnswered] = useState<{ text: string; check: PromptTemplateCheck } | null>(null);
  useEffect(() => {
    let current = true;
    invoke('check_prompt_template', { source: text === '' ? null : text }).then(
      (check) => {
        if (current) setAnswered({ text, check: check as PromptTemplateCheck });
      },
      (error: unknown) => console.error(`${logPrefix} check_prompt_template failed`, error),
    );
    return () => {
      current = false;
    };
  }, [invoke, text, logPrefix]);
  return answered !== null && answered.text === text ? answered.check : null;
}

export function TemplatePreviews({ check }: { check: PromptTemplateCheck }) {
  return (
    <div className="settings-previews">
      <div>
        <p className="settings-preview-title">{T.withoutNote}</p>
        <pre className="settings-data settings-preview">{check.withoutNote}</pre>
      </div>
      <div>
        <p className="settings-preview-title">{T.withNote}</p>
        <pre className="settings-data settings-preview">{check.withNote}</pre>
      </div>
    </div>
  );
}
