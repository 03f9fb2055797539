// Names that come from outside Tarnwick (sessions, windows, hosts, templates, files) as
// the pages draw them: isolated from the text around them, and with their bidirectional
// controls shown as visible marks instead of obeyed, so a name cannot reorder itself or
// its neighbours into something it is not. Only what is drawn or spoken changes; stored
// and typed texts keep every character.
import type { ReactNode } from 'react';

// Embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069).
const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;
const FIRST_STRONG_ISOLATE = '\u2068';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

// `name` with each bidirectional control written as its code point ("<U+202E>"). For
// accessible labels, tooltips, choices of a select and spoken texts.
export function shownName(name: string): string {
  return name.replace(BIDI_CONTROLS, (control) => `<U+${control.codePointAt(0)!.toString(16).toUpperCase()}>`);
}

// A text written outside the page (a toast, a confirmation reason, a command's refusal)
// with the names it took in where the page cannot tell them from the words around them.
// Tarnwick's own words carry no bidirectional control, so each one in such a text is a
// name's: it is shown as a mark, and no name can turn the rest of the sentence. For drawn
// and spoken texts alike.
export function shownSentence(text: string): string {
  return shownName(text);
}

// `name` for a sentence the page draws with `Drawn`: shown as `shownName` does, between
// the isolate marks that `Drawn` turns into an isolated element.
export function isolate(name: string): string {
  return `${FIRST_STRONG_ISOLATE}${shownName(name)}${POP_DIRECTIONAL_ISOLATE}`;
}

// One name on its own.
export function Name({ text, className }: { text: string; className?: string }) {
  return <bdi className={className}>{shownName(text)}</bdi>;
}

// A sentence whose names were put in with `isolate`: each of them becomes an isolated
// element, the rest is plain text.
export function Drawn({ text }: { text: string }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (;;) {
    const start = text.indexOf(FIRST_STRONG_ISOLATE, at);
    const end = start < 0 ? -1 : text.indexOf(POP_DIRECTIONAL_ISOLATE, start);
    if (end < 0) break;
    if (start > at) parts.push(text.slice(at, start));
    parts.push(<bdi key={start}>{text.slice(start + 1, end)}</bdi>);
    at = end + 1;
  }
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}
