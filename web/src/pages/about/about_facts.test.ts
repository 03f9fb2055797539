import { describe, expect, it, vi } from 'vitest';
import { ABOUT_ABSENT, ABOUT_MALFORMED, readAboutFacts, reportAboutReading } from './about_facts';

describe('readAboutFacts', () => {
  it.each([
    ['all three', { name: 'Tarnwick', version: '1.2.0', copyright: '© 2026 Tarnwick' }, true],
    ['a null copyright', { name: 'Tarnwick', version: '1.2.0', copyright: null }, true],
    ['a blank name', { name: '  ', version: '1.2.0', copyright: null }, false],
    ['an empty version', { name: 'Tarnwick', version: '', copyright: null }, false],
    ['a number for a version', { name: 'Tarnwick', version: 1, copyright: null }, false],
    // A missing copyright is neither null nor a text.
    ['no copyright key', { name: 'Tarnwick', version: '1.2.0' }, false],
    ['a copyright that is a number', { name: 'Tarnwick', version: '1.2.0', copyright: 2026 }, false],
    ['null', null, false],
    ['an array', ['Tarnwick', '1.2.0', null], false],
    ['a text', 'Tarnwick 1.2.0', false],
  ])('%s', (_why, value, valid) => {
    const reading = readAboutFacts(value);
    expect(reading.facts !== null).toBe(valid);
    if (valid) expect(reading.facts).toEqual(value);
  });

  it('logs the absent and malformed messages, the latter with the value', () => {
    const log = vi.fn();
    reportAboutReading(readAboutFacts(undefined), log);
    const blank = { name: ' ', version: '1', copyright: null };
    reportAboutReading(readAboutFacts(blank), log);
    reportAboutReading(readAboutFacts({ name: 'Tarnwick', version: '1', copyright: null }), log);
    expect(log.mock.calls).toEqual([[ABOUT_ABSENT], [ABOUT_MALFORMED, blank]]);
  });
});
