// The HUD page in Chromium on a bridge the test plays: the test delivers snapshots and
// reads the commands the page invoked. It covers what the Linux lanes and the launcher
// cannot produce against the real program (copy-only rows, browse mode, slot
// replacement, a failed Drop's retarget) and the page's own rules (refusals, undo,
// confirmation, templates, image input, the strip, height reports).
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { drawnInWrittenOrder, FIXTURE_ORIGIN, screenshot, servePages, startChromium, type Browser } from './fixture';
import { drop, entry, settings, slot, snapshot, tmuxEntry } from './hud_snapshots';
import { HUD_TEXTS } from '../src/pages/hud/texts';
import { REFUSAL_TEXTS } from '../src/shared/session_display';
import type { AppSnapshot } from '../src/shared/snapshot';

let browser: Browser;

beforeAll(async () => {
  browser = await startChromium();
  await servePages(browser.context, inject('fixturePages'));
});

afterAll(async () => {
  await browser?.close();
});

interface Opened {
  page: Page;
  console: string[];
}

async function open(first: AppSnapshot): Promise<Opened> {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 700, height: 900 });
  const console: string[] = [];
  page.on('console', (message) => console.push(message.text()));
  await page.goto(`${FIXTURE_ORIGIN}/hud.html`);
  await page.waitForFunction(() => (window as any).fixture !== undefined);
  await page.evaluate((s) => (window as any).fixture.start(s), first);
  await page.locator('.hud-panel').waitFor();
  return { page, console };
}

const deliver = (page: Page, next: AppSnapshot) => page.evaluate((s) => (window as any).fixture.deliver(s), next);
const calls = (page: Page, command: string) => page.evaluate((c) => (window as any).fixture.calls(c), command);
const commands = (page: Page) =>
  page.evaluate(() =>
    (window as any).fixture.invocations
      .map((i: any) => i.command)
      .filter((c: string) => !['get_snapshot', 'resize_hud_to_content', 'get_capture_preview'].includes(c)),
  );
const answer = (page: Page, command: string, ok: boolean, value: unknown) =>
  page.evaluate(([c, o, v]) => (window as any).fixture.answer(c, o, v), [command, ok, value] as const);
const selectedIndex = (page: Page) => page.locator('.hud-list').getAttribute('aria-activedescendant');
const alert = (page: Page) => page.getByRole('alert');

const two = [tmuxEntry('%1', 'api'), tmuxEntry('%2', 'web')];

describe('the initial selection', () => {
  it.each([
    ['one attachable row with autoSelectSoleTarget', [tmuxEntry('%1', 'gone', { status: 'offline' }), tmuxEntry('%2', 'web')], true, 'hud-option-1'],
    ['two attachable rows', two, true, 'hud-option-0'],
    ['the setting off', [tmuxEntry('%1', 'gone', { status: 'offline' }), tmuxEntry('%2', 'web')], false, 'hud-option-0'],
  ])('%s', async (_name, entries, auto, expected) => {
    const { page } = await open(
      snapshot(1, { sessions: entries, activeDrop: drop(entries), settings: settings({ autoSelectSoleTarget: auto }) }),
    );
    expect(await selectedIndex(page)).toBe(expected);
    await page.close();
  });
});

describe('refusals in the list', () => {
  it('a letter starts the filter; with the row filtered away Enter refuses and invokes nothing', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    await page.keyboard.press('z');
    expect(await page.locator('#hud-filter-field').inputValue()).toBe('z');
    await page.getByText(HUD_TEXTS.emptyFiltered[0]).waitFor();
    await screenshot(page, 'hud', 'filtered-empty');
    await page.keyboard.press('Enter');
    await page.locator('.hud-refusal').getByText(REFUSAL_TEXTS.noSelection.message).waitFor();
    expect(await commands(page)).toEqual([]);
    await screenshot(page, 'hud', 'refusal-no-selection');
    await page.close();
  });

  it('Shift+Enter with Attach & Send off refuses and invokes nothing', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    await page.keyboard.press('Shift+Enter');
    await page.locator('.hud-refusal').getByText(REFUSAL_TEXTS.attachAndSendOff.message).waitFor();
    expect(await page.locator('.hud-refusal').getByText(REFUSAL_TEXTS.attachAndSendOff.userAction).count()).toBe(1);
    expect(await commands(page)).toEqual([]);
    await page.close();
  });

  it('a refused designation restores the filter and selection it changed and shows the AppError', async () => {
    const slotted = two[1].key;
    const { page } = await open(
      snapshot(1, { sessions: two, activeDrop: drop(two), sessionSlots: [slot(2, slotted, 'web')] }),
    );
    await page.keyboard.press('a'); // "api": row 1 is filtered away
    await page.locator('.hud-list').focus();
    const refusal = { category: 'routing', message: 'The pane is in copy mode.', userAction: 'Leave copy mode and try again.' };
    await answer(page, 'select_session_slot_target', false, refusal);
    await page.keyboard.press('Meta+Digit2');
    await page.locator('.hud-refusal').getByText(refusal.message).waitFor();
    expect(await calls(page, 'select_session_slot_target')).toEqual([
      { shortcut: 2, expectedKey: slotted, expectedDropId: 'drop-1' },
    ]);
    expect(await page.locator('#hud-filter-field').inputValue()).toBe('a');
    expect(await selectedIndex(page)).toBe('hud-option-0');
    await page.close();
  });

  it('Esc with a failure toast up dismisses the toast and keeps the Drop', async () => {
    const toast = { id: 9, outcome: 'failure', message: 'm', userAction: 'u', actions: [], dwell: 'persistent' };
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two), toasts: [toast as any] }));
    await page.keyboard.press('Escape');
    await expect.poll(() => calls(page, 'dismiss_toast')).toEqual([{ id: 9 }]);
    expect(await commands(page)).toEqual(['dismiss_toast']);
    await page.close();
  });
});

describe('copy-only rows', () => {
  const terminal = entry('appleTerminal', 'appleTerminal:w1:1', 'zsh — claude — 80×24', { attachability: 'detectOnly' });
  const rows = [terminal, tmuxEntry('%2', 'web')];

  it('Enter on a Terminal.app row copies the path with the appleTerminal hand-off', async () => {
    const { page } = await open(snapshot(1, { sessions: rows, activeDrop: drop(rows) }));
    expect(await selectedIndex(page)).toBe('hud-option-1'); // the only attachable row
    await page.keyboard.press('ArrowUp');
    const hints = page.locator('.hud-keys');
    await hints.getByText('Copy path').waitFor();
    await page.getByText(HUD_TEXTS.hints.copyPath).waitFor();
    // No unavailable reason under a Terminal.app detect-only row.
    expect(await page.locator('.hud-row-reason').count()).toBe(0);
    await screenshot(page, 'hud', 'copy-only-row');
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'copy_capture_path')).toEqual([{ captureId: 'cap-1', handoff: 'appleTerminal' }]);
    expect(await commands(page)).toEqual(['copy_capture_path']);
    await page.close();
  });

  it('an actUnsupported Ghostty row offers Copy path, shows its reason and hands off to Ghostty', async () => {
    const ghostty = entry('ghostty', 'ghostty:w0:AB-1', 'shell', { attachability: 'actUnsupported', unavailableReason: 'Ghostty is too old.' });
    const { page } = await open(snapshot(1, { sessions: [ghostty], activeDrop: drop([ghostty]) }));
    await page.locator('.hud-keys').getByText('Copy path').waitFor();
    await page.getByText('Ghostty is too old.').waitFor();
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'copy_capture_path')).toEqual([{ captureId: 'cap-1', handoff: 'ghostty' }]);
    await page.close();
  });
});

describe('browse mode', () => {
  const browse = { browseId: 'browse-4', candidates: drop(two).candidates };

  it('Enter jumps, ⌘2 jumps to the slot, and a refusal blocks the seat until the next action', async () => {
    const { page } = await open(
      snapshot(1, { sessions: two, activeBrowse: browse, sessionSlots: [slot(2, two[1].key, 'web')] }),
    );
    expect(await page.locator('.hud-strip').count()).toBe(0);
    await page.locator('.hud-status').getByText(HUD_TEXTS.hotkeyBrowse).waitFor();
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'jump_to_session')).toEqual([{ key: two[0].key }]);
    await answer(page, 'jump_to_session_slot', false, 'not connected');
    await page.keyboard.press('Meta+Digit2');
    await page.locator('.hud-refusal').getByText('Tarnwick could not jump to that session.').waitFor();
    expect(await calls(page, 'jump_to_session_slot')).toEqual([{ shortcut: 2, expectedKey: two[1].key }]);
    await expect.poll(() => calls(page, 'report_browse_seat_blocked')).toEqual([{ browseId: 'browse-4' }]);
    await screenshot(page, 'hud', 'browse-refusal');
    await page.keyboard.press('Meta+r');
    await expect.poll(() => calls(page, 'report_browse_seat_blocked')).toEqual([{ browseId: 'browse-4' }, { browseId: null }]);
    await page.keyboard.press('Escape');
    await expect.poll(() => commands(page)).toContain('cancel_browse');
    await page.close();
  });
});

describe('session shortcuts', () => {
  it('⇧⌘2 asks before replacing an occupant, and ⌘Enter replaces it', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    const display = (title: string) => ({ title, windowName: '', container: '', cwd: `/w/${title}`, agent: 'codex', locality: 'local', remoteHost: null });
    await answer(page, 'assign_session_slot', true, {
      outcome: 'needsConfirmation',
      occupant: two[1].key,
      previous: display('old'),
      next: display('api'),
    });
    await page.keyboard.press('Shift+Meta+Digit2');
    await page.getByText('⌘2: old · Codex · /w/old → api · Codex · /w/api').waitFor();
    await screenshot(page, 'hud', 'slot-replacement');
    await page.keyboard.press('Enter'); // only nudges the band
    await expect.poll(() => page.locator('.hud-replace').getAttribute('data-emphasis')).toBe('true');
    await page.keyboard.press('Meta+Enter');
    await expect.poll(() => calls(page, 'assign_session_slot')).toEqual([
      { shortcut: 2, key: two[0].key },
      { shortcut: 2, key: two[0].key, replaceKey: two[1].key },
    ]);
    await page.locator('.hud-replace').waitFor({ state: 'detached' });
    await page.close();
  });

  it('an assignment the run cannot keep shows that it is not kept, and why', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    const notKept = {
      category: 'routing',
      message: 'The session shortcut is not kept: Tarnwick does not use its data folder, so it saves nothing this session.',
      userAction: 'The folder /home/me/.local may be written by every account. Then start Tarnwick again; until then, a change lasts only while Tarnwick runs.',
    };
    await answer(page, 'assign_session_slot', false, notKept);
    await page.keyboard.press('Shift+Meta+Digit3');
    await page.locator('.hud-refusal').getByText(notKept.message).waitFor();
    expect(await page.locator('.hud-refusal').getByText(notKept.userAction).count()).toBe(1);
    await screenshot(page, 'hud', 'shortcut-not-kept');
    expect(await calls(page, 'assign_session_slot')).toEqual([{ shortcut: 3, key: two[0].key }]);
    await page.close();
  });
});

describe('a failed Drop', () => {
  const blocked = { lead: 'Nothing was sent.', reason: 'The pane is in copy mode.', remedy: 'Leave copy mode.' };
  const failed = (extra = {}) =>
    drop(two, { stage: 'failed', attempts: 1, failure: { blocked, partial: false, payloadRetained: true }, ...extra });

  it('shows the blocked band; Enter retargets first, then designates', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: failed() }));
    await page.locator('.hud-blocked').getByText(blocked.lead).waitFor();
    await screenshot(page, 'hud', 'blocked-drop-fake');
    await page.keyboard.press('Enter');
    await expect.poll(() => commands(page)).toEqual(['retarget_drop', 'select_drop_target']);
    expect(await calls(page, 'retarget_drop')).toEqual([{ expectedDropId: 'drop-1' }]);
    await page.close();
  });

  it('a retarget the core refuses shows its two sentences and designates nothing', async () => {
    // The Enter was in doubt: the core will not send the drop's text a second time.
    const inPane = {
      category: 'routing',
      message:
        "This drop's text is already in the pane it was sent to, so sending the drop again would deliver the text a second time.",
      userAction:
        'Check that pane and press Enter yourself if the prompt is still waiting, or cancel this drop and take a new capture to send it somewhere else.',
    };
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: failed() }));
    await answer(page, 'retarget_drop', false, inPane);
    await page.keyboard.press('Enter');
    await page.locator('.hud-refusal').getByText(inPane.message).waitFor();
    expect(await page.locator('.hud-refusal').getByText(inPane.userAction).count()).toBe(1);
    expect(await commands(page)).toEqual(['retarget_drop']);
    await screenshot(page, 'hud', 'retarget-refused-text-in-pane');
    await page.close();
  });

  it('a retarget answered false refuses and designates nothing', async () => {
    const { page, console } = await open(snapshot(1, { sessions: two, activeDrop: failed() }));
    await answer(page, 'retarget_drop', true, false);
    await page.keyboard.press('Enter');
    await page.locator('.hud-refusal').getByText(REFUSAL_TEXTS.dropNotRetargetable.message).waitFor();
    expect(await commands(page)).toEqual(['retarget_drop']);
    expect(console).toContain('tarnwick/HudWindow: retarget_drop was declined; not designating');
    await page.close();
  });
});

describe('the confirmation band', () => {
  const confirmation = {
    id: 'confirm-3',
    target: 'api',
    status: 'unknown',
    reason: 'When Tarnwick paused, it could not tell what the agent in api was doing.',
    keys: '⌘Enter send anyway · Esc cancel',
    preview: 'Analyze this screenshot',
    firstUseNotice: null,
  };

  it('a selection change declines it, retried once after a transport error', async () => {
    const { page } = await open(
      snapshot(1, { sessions: two, activeDrop: drop(two, { stage: 'awaitingConfirm', confirmation }) }),
    );
    await page.locator('.hud-confirm').getByText(confirmation.reason).waitFor();
    await page.locator('.hud-confirm').getByText('send anyway').waitFor();
    await answer(page, 'decline_drop', false, 'not connected');
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => calls(page, 'decline_drop')).toEqual([
      { confirmationId: 'confirm-3' },
      { confirmationId: 'confirm-3' },
    ]);
    expect(await calls(page, 'confirm_drop')).toEqual([]);
    await page.close();
  });

  it('⌘Enter confirms it; Enter only nudges', async () => {
    const { page } = await open(
      snapshot(1, { sessions: two, activeDrop: drop(two, { stage: 'awaitingConfirm', confirmation }) }),
    );
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.hud-confirm').getAttribute('data-emphasis')).toBe('true');
    expect(await commands(page)).toEqual([]);
    await page.keyboard.press('Meta+Enter');
    await expect.poll(() => calls(page, 'confirm_drop')).toEqual([{ confirmationId: 'confirm-3' }]);
    await page.close();
  });
});

describe('templates', () => {
  it('⌃3 twice goes back to the previous template and says so; the choice goes with the designation', async () => {
    const library = {
      templates: [{ id: 1, name: 'Bug report', body: '{image_path}' }],
      slots: [{ slot: 3, template: 1 }],
    };
    const { page } = await open(
      snapshot(1, { sessions: two, activeDrop: drop(two), settings: settings({ promptLibrary: library }) }),
    );
    await page.keyboard.press('Control+Digit3');
    await page.getByText('Template: Bug report (⌃3)').waitFor();
    await page
      .getByText(
        'Template “Bug report” will be used for this Drop. Your note is kept. Press ⌃3 again to go back to the default template.',
      )
      .waitFor({ state: 'attached' });
    await page.keyboard.press('Control+Digit3');
    await page.getByText(HUD_TEXTS.templateDefault).waitFor();
    await page.getByText(HUD_TEXTS.templateDefaultUsed).waitFor({ state: 'attached' });
    await page.keyboard.press('Control+Digit3');
    await page.keyboard.press('Control+Digit5');
    await page.locator('.hud-refusal').getByText('No template is assigned to ⌃5.').waitFor();
    await page.keyboard.press('Enter');
    await expect.poll(() => calls(page, 'select_drop_target')).toEqual([
      { key: two[0].key, expectedDropId: 'drop-1', templateId: 1 },
    ]);
    await page.close();
  });
});

describe('image input and the strip', () => {
  const items = ['cap-1', 'cap-2', 'cap-3'].map((captureId) => ({ captureId, availability: 'available' as const }));

  it('files dropped while the Drop waits are imported; on a Drop already sending nothing is', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    await page.evaluate(() => (window as any).fixture.drag('enter'));
    await page.locator('.hud-strip[data-drop-target="active"]').waitFor();
    await page.evaluate(() => (window as any).fixture.drag('drop', ['/tmp/a.png', '/tmp/b.png']));
    await expect.poll(() => calls(page, 'import_image_files')).toEqual([
      { expectedDropId: 'drop-1', paths: ['/tmp/a.png', '/tmp/b.png'] },
    ]);
    await deliver(
      page,
      snapshot(2, {
        sessions: two,
        activeDrop: drop(two, {
          contextBundle: { items },
          inputFeedback: {
            source: 'fileDrop',
            items: [
              { ordinal: 1, displayLabel: 'a.png', outcome: { accepted: { captureId: 'cap-2' } } },
              { ordinal: 2, displayLabel: 'b.png', outcome: { accepted: { captureId: 'cap-3' } } },
              { ordinal: 3, displayLabel: null, outcome: { rejected: { reason: 'unsupportedType' } } },
              { ordinal: 4, displayLabel: 'c.png', outcome: { rejected: { reason: 'storageFull' } } },
            ],
          },
        }),
      }),
    );
    await page.getByText('2 images added.').waitFor();
    await page.getByText('Item 3 is not a supported PNG, JPEG, or TIFF image.').waitFor();
    await page.getByText('c.png could not be copied into Tarnwick storage: the disk is full. Free up space, then add it again.').waitFor();
    await screenshot(page, 'hud', 'import-feedback');
    await deliver(page, snapshot(3, { sessions: two, activeDrop: drop(two, { stage: 'pasted' }) }));
    await page.getByText(HUD_TEXTS.stripLocked).waitFor();
    await page.evaluate(() => (window as any).fixture.drag('drop', ['/tmp/c.png']));
    // The Drop waits again and the next file is imported: the one dropped on the locked
    // strip before it never was.
    await deliver(page, snapshot(4, { sessions: two, activeDrop: drop(two) }));
    await page.evaluate(() => (window as any).fixture.drag('enter'));
    await page.locator('.hud-strip[data-drop-target="active"]').waitFor();
    await page.evaluate(() => (window as any).fixture.drag('drop', ['/tmp/d.png']));
    await expect.poll(() => calls(page, 'import_image_files')).toEqual([
      { expectedDropId: 'drop-1', paths: ['/tmp/a.png', '/tmp/b.png'] },
      { expectedDropId: 'drop-1', paths: ['/tmp/d.png'] },
    ]);
    await page.close();
  });

  it('moves and removes an image, then focuses and announces the result', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two, { contextBundle: { items } }) }));
    await page.locator('[data-position="0"]').getByRole('button', { name: HUD_TEXTS.moveLater }).click();
    await expect.poll(() => calls(page, 'edit_context_image')).toEqual([
      { expectedDropId: 'drop-1', expectedOrder: ['cap-1', 'cap-2', 'cap-3'], fromIndex: 0, toIndex: 1 },
    ]);
    const moved = ['cap-2', 'cap-1', 'cap-3'].map((captureId) => ({ captureId, availability: 'available' as const }));
    await deliver(page, snapshot(2, { sessions: two, activeDrop: drop(two, { contextBundle: { items: moved } }) }));
    await page.getByText('Image moved to position 2 of 3.').waitFor({ state: 'attached' });
    expect(await page.evaluate(() => document.activeElement?.closest('[data-position]')?.getAttribute('data-capture-id'))).toBe(
      'cap-1',
    );
    // This time the snapshot with the edit comes before the command's reply.
    await page.evaluate(() => (window as any).fixture.hold('edit_context_image'));
    await page.locator('[data-position="2"]').getByRole('button', { name: HUD_TEXTS.remove }).click();
    const left = moved.slice(0, 2);
    await deliver(page, snapshot(3, { sessions: two, activeDrop: drop(two, { contextBundle: { items: left } }) }));
    await page.evaluate(() => (window as any).fixture.release('edit_context_image', true, null));
    await page.getByText('Image removed. 2 images remain.').waitFor({ state: 'attached' });
    expect(await calls(page, 'announce_hud_accessibility')).toEqual([
      { message: 'Image moved to position 2 of 3.' },
      { message: 'Image removed. 2 images remain.' },
    ]);
    await page.close();
  });
});

describe('height reports', () => {
  it('reports each distinct height once, with the root em', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    const reports = async () => (await calls(page, 'resize_hud_to_content')) as Array<{ height: number; rootEm: number }>;
    const bottom = () => page.locator('.hud-panel').evaluate((e) => Math.ceil(e.getBoundingClientRect().bottom));
    // Settled: the last report is the panel's bottom, both read afresh at each look.
    await expect.poll(async () => (await reports()).at(-1)?.height === (await bottom())).toBe(true);
    const settled = (await reports()).length;
    // A snapshot that changes nothing on screen, and a key that changes nothing.
    await deliver(page, snapshot(2, { sessions: two, activeDrop: drop(two) }));
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Shift+Enter'); // the refusal band is taller than the key hints
    await page.locator('.hud-refusal').waitFor();
    // The page reports in the order it renders: once the band's height is reported, a
    // report of the snapshot or the key before it would have come first.
    await expect.poll(async () => (await reports()).at(-1)?.height === (await bottom())).toBe(true);
    const all = await reports();
    expect(all).toHaveLength(settled + 1);
    expect(all.at(-1)).toEqual({ height: await bottom(), rootEm: 16 });
    for (let i = 1; i < all.length; i += 1) expect(all[i].height).not.toBe(all[i - 1].height);
    await page.close();
  });
});

describe('keyboard reach of the strip', () => {
  // What has the focus, in words a reader can follow.
  const focused = (page: Page) =>
    page.evaluate(() => {
      const active = document.activeElement as HTMLElement | null;
      if (!active) return 'nothing';
      if (active.id) return `#${active.id}`;
      if (active.classList.contains('hud-list')) return 'list';
      return active.getAttribute('aria-label') ?? active.textContent ?? active.tagName;
    });

  it('Tab walks through Add and Copy capture path; Shift+Tab comes back through them', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    const walk: string[] = [];
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Tab');
      walk.push(await focused(page));
    }
    expect(walk).toEqual([
      '#hud-filter-field',
      '#hud-note-field',
      HUD_TEXTS.add,
      HUD_TEXTS.copyCapturePath,
      HUD_TEXTS.remove, // the only image: it cannot move
      'list',
    ]);
    const back: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focused(page));
    }
    expect(back).toEqual([HUD_TEXTS.remove, HUD_TEXTS.copyCapturePath, HUD_TEXTS.add, '#hud-note-field']);
    await page.keyboard.press('Tab');
    await screenshot(page, 'hud', 'strip-add-focused');
    await page.close();
  });

  it('with a confirmation band up every strip button is off: Tab and Shift+Tab pass the strip by', async () => {
    const confirmation = {
      id: 'confirm-4',
      target: 'api',
      status: 'unknown',
      reason: 'When Tarnwick paused, it could not tell what the agent in api was doing.',
      keys: '⌘Enter send anyway · Esc cancel',
      preview: null,
      firstUseNotice: null,
    };
    const { page } = await open(
      snapshot(1, { sessions: two, activeDrop: drop(two, { stage: 'awaitingConfirm', confirmation }) }),
    );
    await page.locator('.hud-confirm').waitFor();
    expect(await page.locator('.hud-strip button:enabled').count()).toBe(0);
    const walk: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      walk.push(await focused(page));
    }
    // From the note on to the list, and round again.
    expect(walk).toEqual(['#hud-filter-field', '#hud-note-field', 'list', '#hud-filter-field']);
    await page.locator('.hud-list').focus();
    const back: string[] = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focused(page));
    }
    expect(back).toEqual(['#hud-note-field', '#hud-filter-field', 'list']);
    // Focus moves are not selection changes: the pause still waits for its answer.
    expect(await commands(page)).toEqual([]);
    await page.locator('#hud-note-field').focus();
    await page.keyboard.press('Tab');
    expect(await focused(page)).toBe('list');
    await screenshot(page, 'hud', 'confirmation-tab-to-list');
    await page.close();
  });

  it('after the last image is removed the focus goes to Add', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    await page.getByRole('button', { name: HUD_TEXTS.remove }).click();
    await expect.poll(() => calls(page, 'edit_context_image')).toHaveLength(1);
    await deliver(page, snapshot(2, { sessions: two, activeDrop: drop(two, { contextBundle: { items: [] } }) }));
    await page.getByText('Image removed. 0 images remain.').waitFor({ state: 'attached' });
    expect(await focused(page)).toBe(HUD_TEXTS.add);
    await page.close();
  });
});

describe('what the HUD says', () => {
  it('says a preview that cannot be read, in the alert region and to the panel', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    // Of two images, one cannot be read.
    const unreadable = { category: 'capture', message: 'The capture file is gone.', userAction: 'Capture it again.' };
    await answer(page, 'get_capture_preview', false, unreadable);
    const items = ['cap-1', 'cap-2'].map((captureId) => ({ captureId, availability: 'available' as const }));
    await deliver(page, snapshot(2, { sessions: two, activeDrop: drop(two, { contextBundle: { items } }) }));
    const text = `${unreadable.message} ${unreadable.userAction}`;
    await page.locator('.hud-strip-error').getByText(text).waitFor();
    await expect.poll(() => alert(page).textContent()).toBe(text);
    expect(await calls(page, 'announce_hud_accessibility')).toEqual([{ message: text }]);
    await screenshot(page, 'hud', 'preview-error');
    await page.close();
  });

  it('says why each image of the strip cannot be delivered, and a preview whose file did not answer', async () => {
    const { page } = await open(snapshot(1, { sessions: two, activeDrop: drop(two) }));
    const silent = {
      category: 'capture',
      message: 'Tarnwick could not show a preview because the capture file did not answer in time. It may be on a disk or network share that stopped answering.',
      userAction: 'Continue only if you recognize the capture from the other Drop details; otherwise leave the current choice.',
    };
    await answer(page, 'get_capture_preview', false, silent);
    // The one that did not answer comes first, so that the kept screenshot shows it.
    const reasons = ['unreachable', 'unknownCapture', 'missingFile', 'validationFailed'] as const;
    const items = [
      { captureId: 'cap-0', availability: 'available' as const },
      ...reasons.map((availability, i) => ({ captureId: `cap-${i + 1}`, availability })),
    ];
    const asked = (await calls(page, 'get_capture_preview')).length;
    await deliver(page, snapshot(2, { sessions: two, activeDrop: drop(two, { contextBundle: { items } }) }));
    for (const reason of reasons) {
      await page.locator('.hud-strip-unavailable').getByText(HUD_TEXTS.unavailableImage[reason], { exact: true }).waitFor();
    }
    await page.locator('.hud-strip-error').getByText(`${silent.message} ${silent.userAction}`).waitFor();
    // Only the available image was asked for.
    expect((await calls(page, 'get_capture_preview')).slice(asked)).toEqual([{ captureId: 'cap-0' }]);
    await screenshot(page, 'hud', 'strip-unavailable-images');
    await page.close();
  });

  it('speaks every nudge of a confirmation band, also after keys between them', async () => {
    const confirmation = {
      id: 'confirm-5',
      target: 'api',
      status: 'busy',
      reason: 'The agent in api is busy.',
      keys: '⌘Enter send anyway · Esc cancel',
      preview: 'Analyze this screenshot',
      firstUseNotice: null,
    };
    const { page } = await open(
      snapshot(1, { sessions: two, activeDrop: drop(two, { stage: 'awaitingConfirm', confirmation }) }),
    );
    await page.locator('.hud-confirm').waitFor();
    // Every text the alert region is given, in order.
    await page.evaluate(() => {
      const region = document.querySelector('[role="alert"]')!;
      const spoken: string[] = ((window as any).spoken = []);
      new MutationObserver(() => {
        if (region.textContent) spoken.push(region.textContent);
      }).observe(region, { childList: true, characterData: true, subtree: true });
    });
    // The band's own text may be spoken first, as it opens.
    const nudges = () =>
      page.evaluate((keys) => (window as any).spoken.filter((text: string) => text === keys), confirmation.keys);
    // Each nudge is spoken after the key that made it, as a person types.
    await page.keyboard.press('Enter');
    await expect.poll(nudges).toEqual([confirmation.keys]);
    for (const key of ['Tab', 'Shift+Tab', 'Enter']) await page.keyboard.press(key);
    await expect.poll(nudges).toEqual([confirmation.keys, confirmation.keys]);
    expect(await calls(page, 'decline_drop')).toEqual([]);
    await screenshot(page, 'hud', 'confirmation-nudged');
    await page.close();
  });
});

describe('names inside the core’s sentences', () => {
  it('a confirmation band whose target is named with an override keeps Tarnwick’s sentence in its order', async () => {
    const name = 'RTL-\u202Eoverride';
    const tricky = [tmuxEntry('%1', name), tmuxEntry('%2', 'web')];
    const confirmation = {
      id: 'confirm-8',
      target: name,
      status: 'unknown',
      reason: `When Tarnwick paused, it could not tell what the agent in ${name} was doing.`,
      keys: '⌘Enter send anyway · Esc cancel',
      preview: `Analyze this screenshot: /home/user/\u2067shots/cap.png`,
      firstUseNotice: null,
    };
    const { page } = await open(
      snapshot(1, { sessions: tricky, activeDrop: drop(tricky, { stage: 'awaitingConfirm', confirmation }) }),
    );
    const reason = page.locator('.hud-confirm-reason');
    await reason.waitFor();
    expect(await reason.textContent()).toBe(
      'When Tarnwick paused, it could not tell what the agent in RTL-<U+202E>override was doing.',
    );
    expect(await drawnInWrittenOrder(page, '.hud-confirm-reason', ['When', 'RTL-', 'override', 'was doing'])).toBe(true);
    expect(await page.locator('.hud-confirm-preview').textContent()).toBe(
      'Analyze this screenshot: /home/user/<U+2067>shots/cap.png',
    );
    await expect.poll(() => alert(page).textContent()).toContain('the agent in RTL-<U+202E>override was doing.');
    await screenshot(page, 'hud', 'bidi-confirmation-reason');
    await page.close();
  });

  it('a blocked Drop and a refused command name the session the same way', async () => {
    const name = 'RTL-\u202Eoverride';
    const tricky = [tmuxEntry('%1', name), tmuxEntry('%2', 'web')];
    const blocked = {
      lead: 'Nothing was sent.',
      reason: `The pane of ${name} is in copy mode.`,
      remedy: `Leave copy mode in ${name}, then try again.`,
    };
    const failed = drop(tricky, { stage: 'failed', attempts: 1, failure: { blocked, partial: false, payloadRetained: false } });
    const { page } = await open(snapshot(1, { sessions: tricky, activeDrop: failed }));
    await page.locator('.hud-blocked').waitFor();
    expect(await page.locator('.hud-blocked p').allTextContents()).toEqual([
      'Nothing was sent.',
      'The pane of RTL-<U+202E>override is in copy mode.',
      'Leave copy mode in RTL-<U+202E>override, then try again.',
    ]);
    await screenshot(page, 'hud', 'bidi-blocked');

    const refusal = { category: 'routing', message: `The terminal session ${name} is gone.`, userAction: 'Rescan and choose again.' };
    await answer(page, 'select_drop_target', false, refusal);
    await page.keyboard.press('Enter');
    await page.locator('.hud-refusal-message').waitFor();
    expect(await page.locator('.hud-refusal-message').textContent()).toBe('The terminal session RTL-<U+202E>override is gone.');
    expect(await drawnInWrittenOrder(page, '.hud-refusal-message', ['The terminal', 'RTL-', 'override', 'is gone'])).toBe(true);
    await page.close();
  });
});

describe('names as they are', () => {
  it('keeps the leaf of a long folder in view and shows whole names on hover and to screen readers', async () => {
    const name = 'a-session-with-a-very-long-name-that-cannot-fit-its-column';
    const cwd = '/home/user/projects/client-work/some/deep/nested/folders/tarnwick-billing';
    const long = [tmuxEntry('%1', name, { cwd }), tmuxEntry('%2', 'web')];
    const { page } = await open(snapshot(1, { sessions: long, activeDrop: drop(long) }));
    const row = page.locator('#hud-option-0');
    const directory = row.locator('.hud-row-directory');
    const leaf = directory.locator('.hud-path-leaf');
    expect(await leaf.textContent()).toBe('tarnwick-billing');
    // The whole leaf is drawn inside its cell; the parent gives up its end instead.
    const [leafBox, cellBox] = [(await leaf.boundingBox())!, (await directory.boundingBox())!];
    expect(leafBox.x + leafBox.width).toBeLessThanOrEqual(cellBox.x + cellBox.width + 0.5);
    expect(await leaf.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
    expect(await directory.locator('.hud-path-parent').evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
    expect(await directory.getAttribute('title')).toBe(cwd);
    // The cut name is whole in its tooltip and in the row's accessible name.
    const alias = row.locator('.hud-row-alias');
    expect(await alias.evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
    expect(await alias.getAttribute('title')).toBe(name);
    const label = await row.getAttribute('aria-label');
    expect(label).toContain(name);
    expect(label).toContain(cwd);
    await screenshot(page, 'hud', 'long-names');
    await page.close();
  });

  it('draws a name with a right-to-left override as it is written, isolated from its neighbours', async () => {
    const title = 'RTL-\u202Eoverride';
    const shown = 'RTL-<U+202E>override';
    const tricky = [
      tmuxEntry('%1', title, { cwd: '/home/user/\u2067evil', windowName: 'w\u202Bin' }),
      tmuxEntry('%2', 'web'),
    ];
    const { page } = await open(snapshot(1, { sessions: tricky, activeDrop: drop(tricky) }));
    const row = page.locator('#hud-option-0');
    const alias = row.locator('.hud-row-alias bdi');
    expect(await alias.textContent()).toBe(shown);
    expect(await row.locator('.hud-row-container bdi').textContent()).toContain('w<U+202B>in');
    expect(await row.locator('.hud-path-leaf').evaluate((e) => [e.tagName, e.textContent])).toEqual([
      'BDI',
      '<U+2067>evil',
    ]);
    expect(await page.locator('.hud-status bdi').textContent()).toBe(shown);
    expect(await row.getAttribute('aria-label')).toContain(shown);
    expect(await row.locator('.hud-row-alias').getAttribute('title')).toBe(shown);
    // Drawn in the order it is written: the "o" of "override" left of its last "e".
    const inOrder = await alias.evaluate((e) => {
      const text = e.firstChild!;
      const from = text.textContent!.indexOf('override');
      const left = (at: number) => {
        const range = document.createRange();
        range.setStart(text, at);
        range.setEnd(text, at + 1);
        return range.getBoundingClientRect().left;
      };
      return left(from) < left(from + 'override'.length - 1);
    });
    expect(inOrder).toBe(true);
    await screenshot(page, 'hud', 'bidi-names');
    await page.close();
  });
});
