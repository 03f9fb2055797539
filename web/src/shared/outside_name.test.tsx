import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { Drawn, isolate, Name, shownName, shownSentence } from './outside_name';

describe('shownName', () => {
  it.each([
    // The override that draws "RTL-override" as "edirrevo-LTR".
    ['RTL-\u202Eoverride', 'RTL-<U+202E>override'],
    // Every embedding, override and isolate, and the pop marks that end them.
    ['\u202A\u202B\u202C\u202D', '<U+202A><U+202B><U+202C><U+202D>'],
    ['\u2066a\u2067b\u2068c\u2069', '<U+2066>a<U+2067>b<U+2068>c<U+2069>'],
    // Right-to-left letters are a name's own: only the controls become marks.
    ['שלום api', 'שלום api'],
    // The neighbours of the ranges are left alone (U+2029 ends a paragraph, U+206A is
    // not a control of these).
    ['a\u2029b\u206Ac', 'a\u2029b\u206Ac'],
    ['', ''],
  ])('%j', (name, shown) => {
    expect(shownName(name)).toBe(shown);
  });
});

describe('drawing names', () => {
  it('isolates a name on its own and shows its controls', () => {
    expect(renderToStaticMarkup(<Name text={'RTL-\u202Eoverride'} className="alias" />)).toBe(
      '<bdi class="alias">RTL-&lt;U+202E&gt;override</bdi>',
    );
  });

  it.each([
    // A name in the middle, one at each end, and two.
    [`Delete “${isolate('ab')}”?`, 'Delete “<bdi>ab</bdi>”?'],
    [`${isolate('a.png')} is empty.`, '<bdi>a.png</bdi> is empty.'],
    [`${isolate('old')} → ${isolate('new')}`, '<bdi>old</bdi> → <bdi>new</bdi>'],
    // A name's own isolate marks are shown, so they cannot end the isolation early.
    [`x ${isolate('a\u2069b')} y`, 'x <bdi>a&lt;U+2069&gt;b</bdi> y'],
    // No name: the text as it is.
    ['Nothing to isolate.', 'Nothing to isolate.'],
  ])('%j', (text, markup) => {
    expect(renderToStaticMarkup(<Drawn text={text} />)).toBe(markup);
  });
});

describe('shownSentence', () => {
  it.each([
    // A toast of a Drop to a session named with an override: the words after the name
    // keep their order.
    [
      'Attached to RTL-\u202Eoverride — switch to its tab',
      'Attached to RTL-<U+202E>override — switch to its tab',
    ],
    // A confirmation reason with a name that opens an isolate and never closes it.
    [
      'When Tarnwick paused, it could not tell what the agent in x\u2067y was doing.',
      'When Tarnwick paused, it could not tell what the agent in x<U+2067>y was doing.',
    ],
    // Two names in one sentence, each with its own controls.
    ['The attach to a\u202Bb on h\u202Dst did not complete.', 'The attach to a<U+202B>b on h<U+202D>st did not complete.'],
    // Tarnwick's own words, and right-to-left letters of a name, stay as they are.
    ['Sent to שלום — switch to its tab', 'Sent to שלום — switch to its tab'],
    ['Capture path copied.', 'Capture path copied.'],
  ])('%j', (text, shown) => {
    expect(shownSentence(text)).toBe(shown);
  });
});
