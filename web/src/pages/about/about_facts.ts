// The about page's facts: what the about window put into `window.__TARNWICK_ABOUT__`,
// checked once. Pure.
export interface AboutFacts {
  name: string;
  version: string;
  copyright: string | null;
}

export const ABOUT_ABSENT =
  'tarnwick/aboutFacts: window.__TARNWICK_ABOUT__ is absent — this document was not opened by the About window, whose initialization script sets it';
export const ABOUT_MALFORMED =
  'tarnwick/aboutFacts: window.__TARNWICK_ABOUT__ is malformed; expected { name, version, copyright }';

export type AboutReading =
  | { facts: AboutFacts }
  | { facts: null; problem: 'absent' }
  | { facts: null; problem: 'malformed'; value: unknown };

const filled = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

export function readAboutFacts(value: unknown): AboutReading {
  if (value === undefined) return { facts: null, problem: 'absent' };
  if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
    const { name, version, copyright } = value as Record<string, unknown>;
    if (filled(name) && filled(version) && (copyright === null || typeof copyright === 'string')) {
      return { facts: { name, version, copyright } };
    }
  }
  return { facts: null, problem: 'malformed', value };
}

// Logs why the page has no facts, as the reading says.
export function reportAboutReading(reading: AboutReading, log: (...items: unknown[]) => void = console.error): void {
  if (reading.facts !== null) return;
  if (reading.problem === 'absent') log(ABOUT_ABSENT);
  else log(ABOUT_MALFORMED, reading.value);
}
