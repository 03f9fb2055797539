import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { Drawn, isolate, Name, shownName } from './outside_name';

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
