import { describe, expect, it } from 'vitest';
import {
  applyTemplate,
  attachingReadout,
  bottomBand,
  editedOrder,
  inputFeedbackLines,
  NO_TEMPLATE_CHOICE,
  pruneTemplateChoice,
} from './hud_model';
import type { ActiveDrop, DropStage } from '../../shared/snapshot';
import { isolate } from '../../shared/outside_name';

const dropAt = (stage: DropStage, uploadingTo: string | null = null) =>
  ({ dropId: 'drop-1', stage, uploadingTo }) as ActiveDrop;

describe('attachingReadout', () => {
  it.each([
    [dropAt('captured'), null, null],
    [dropAt('captured'), { alias: 'api' }, `Attaching to ${isolate('api')} — checking the session is still there.`],
    [
      dropAt('validated1', 'build-box'),
      null,
      `Attaching to ${isolate('web')} — uploading the screenshots to ${isolate('build-box')}.`,
    ],
    [dropAt('validated2'), null, `Attaching to ${isolate('web')} — checking again before sending the text.`],
    [dropAt('validated3'), null, `Attaching to ${isolate('web')} — confirming the text arrived.`],
    [dropAt('focusing'), { alias: null }, `Attaching to ${isolate('web')} — bringing that pane to the front.`],
    [dropAt('awaitingConfirm'), null, null],
    [dropAt('failed'), null, null],
  ])('%o with pending %o', (drop, pending, expected) => {
    expect(attachingReadout(drop, pending, 'web')).toBe(expected);
  });

  it('names nobody without a pending alias or selection', () => {
    expect(attachingReadout(dropAt('pasted'), null, null)).toBe('Attaching — sending the text.');
  });
});

describe('template choice', () => {
  const bug = { id: 1, name: 'Bug', slot: 3 };
  const review = { id: 2, name: 'Review', slot: 4 };

  it('toggles back to the previous choice on the same slot', () => {
    const first = applyTemplate(NO_TEMPLATE_CHOICE, bug);
    expect(first.announcement).toBe(
      'Template “Bug” will be used for this Drop. Your note is kept. Press ⌃3 again to go back to the default template.',
    );
    const second = applyTemplate(first.choice, review);
    expect(second.announcement).toContain('Press ⌃4 again to go back to “Bug”.');
    const back = applyTemplate(second.choice, review);
    expect(back).toEqual({ choice: { current: bug, previous: review }, announcement: 'Template “Bug” will be used for this Drop.' });
  });

  it('keeps the older previous when the same template is chosen from another slot', () => {
    const chosen = applyTemplate(applyTemplate(NO_TEMPLATE_CHOICE, review).choice, bug).choice;
    const again = applyTemplate(chosen, { ...bug, slot: 5 });
    expect(again.choice).toEqual({ current: { ...bug, slot: 5 }, previous: review });
  });

  it('drops a deleted current template and says so', () => {
    const choice = { current: bug, previous: review };
    const pruned = pruneTemplateChoice(choice, { templates: [{ id: 2, name: 'Review', body: '' }], slots: [] });
    expect(pruned).toEqual({
      choice: { current: null, previous: review },
      announcement: 'Template “Bug” was deleted; the default template will be used.',
    });
    expect(pruneTemplateChoice(pruned.choice, { templates: [{ id: 2, name: 'Review', body: '' }], slots: [] }).choice).toBe(
      pruned.choice,
    );
  });
});

describe('inputFeedbackLines', () => {
  it('counts the accepted items and names each refused one', () => {
    expect(
      inputFeedbackLines({
        source: 'clipboard',
        items: [
          { ordinal: 1, displayLabel: null, outcome: { accepted: { captureId: 'c' } } },
          { ordinal: 2, displayLabel: 'huge.tiff', outcome: { rejected: { reason: 'dimensionLimitExceeded' } } },
          { ordinal: 3, displayLabel: null, outcome: { rejected: { reason: 'batchLimitExceeded' } } },
          { ordinal: 4, displayLabel: null, outcome: { rejected: { reason: 'storageFull' } } },
          { ordinal: 5, displayLabel: null, outcome: { rejected: { reason: 'captureListFull' } } },
        ],
      }),
    ).toEqual([
      '1 image added.',
      `${isolate('huge.tiff')} has a side longer than 16,384 pixels.`,
      'Item 3 is beyond the 32-image batch limit.',
      'Item 4 could not be copied into Tarnwick storage: the disk is full. Free up space, then add it again.',
      "Item 5 could not be added: Tarnwick's list of captures is as large as it can read back. Delete older Drops in Recent Drops, or use Delete All there, then add it again.",
    ]);
  });
});

describe('bottomBand', () => {
  it('takes the first that applies', () => {
    const none = { confirmation: false, replacement: false, attaching: false, blocked: false, refusal: false };
    expect(bottomBand(none)).toBe('hints');
    expect(bottomBand({ ...none, refusal: true, blocked: true })).toBe('blocked');
    expect(bottomBand({ ...none, refusal: true, attaching: true, replacement: true })).toBe('replacement');
    expect(bottomBand({ ...none, confirmation: true, replacement: true })).toBe('confirmation');
  });
});

describe('editedOrder', () => {
  it('moves or removes one capture', () => {
    expect(editedOrder(['a', 'b', 'c'], 0, 2)).toEqual(['b', 'c', 'a']);
    expect(editedOrder(['a', 'b', 'c'], 1, null)).toEqual(['a', 'c']);
  });
});
