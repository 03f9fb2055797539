// Screenshot retention as the history and settings pages offer it. Pure.
import { pluralForm } from './plural_form';

export const RETENTION_PRESETS = [1, 3, 7, 14, 30, 90, 365];

export function retentionSentence(days: number): string {
  return `Screenshots are kept for ${pluralForm(days, 'day')}.`;
}

// The presets, plus the current value when it is none of them, in ascending order.
export function retentionChoices(current: number): number[] {
  const choices = RETENTION_PRESETS.includes(current) ? [...RETENTION_PRESETS] : [...RETENTION_PRESETS, current];
  return choices.sort((a, b) => a - b);
}
