// The Recent Drops page in the built program, with "history.json", the capture index and
// capture files seeded in a Linux user's private folders: the list, its filters and keys,
// the details, Resend, the deletion flow with its dialog and report, Save as Template,
// and a run whose capture folder cannot be opened. Every fixed text of the page is found
// on it in some state; each state checked is kept as a screenshot.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { rmSync, writeFileSync, mkdirSync } from 'node:fs';
import type { Locator, Page } from 'playwright-core';
import { screenshot, startChromium, type Browser, type ShellProcess } from './fixture';
import { callAs, PNG_BASE64 } from './user_desk';
import { HistoryDesk, openWindow, windowState } from './history_desk';
import { BridgeTap } from './bridge_tap';
import { HISTORY_TEXTS as T } from '../src/pages/history/texts';
import { ATTEMPT_LABELS, AVAILABILITY_TEXTS, DATE_LABELS, RESEND_REASONS, RESULT_LABELS } from '../src/pages/history/history_model';
import { DIALOG_TEXTS } from '../src/shared/deletion_dialog';
import type { RecentDrop } from '../src/shared/history_types';

const PROGRAM = process.env.TARNWICK_BINARY;
const WAIT = 20_000;

const hoursAgo = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString();

function target(title: string, cwd: string, agent = 'claudeCode') {
  return {
    descriptor: { key: { transport: 'tmux', id: `%${title.length}`, generation: 1 }, physical: { tty: '/dev/pts/4', pid: null } },
    display: { title, windowName: 'editor', container: 'main', cwd, agent, locality: 'local', remoteHost: null },
  };
}

// Every attempt kind the history knows, as it stores them.
const ATTEMPTS_STORED = ['delivered', 'attached', 'blocked', 'actFailed', 'actUndispatched', 'misbound', 'declined', 'cancelled'];

// Newest last, as the core appends them; the page lists what get_recent_drops answers.
const TWIN_AT = hoursAgo(30);
const RECORDS = [
  // Two records with one record key: equal time, Drop id and images; their prompts differ.
  { dropId: 'drop-1', captureIds: ['cap-a1'], target: target('twins', '/srv/twins'), at: TWIN_AT, result: 'done', attempts: ['delivered'], prompt: 'first twin' },
  { dropId: 'drop-1', captureIds: ['cap-a1'], target: target('twins', '/srv/twins'), at: TWIN_AT, result: 'done', attempts: ['delivered'], prompt: 'second twin' },
  // Recorded before capture ids were kept.
  { dropId: null, captureIds: [], legacyTarget: { displayText: 'old alias' }, legacyCaptureNames: ['Screen Shot 1.png'], at: 'long ago', result: 'unknown' },
  // Its image is gone from the index; nothing was attempted and no prompt kept.
  { dropId: 'drop-3', captureIds: ['cap-c9'], target: null, at: hoursAgo(20), result: 'cancelled', attempts: [] },
  // Its file is removed while the page shows it: a refused resend.
  { dropId: 'drop-4', captureIds: ['cap-d1'], target: target('docs', '/srv/docs', 'codex'), at: hoursAgo(10), result: 'failed', attempts: [...ATTEMPTS_STORED, 'retried'], prompt: 'Check the docs' },
  // Ready to resend; its folder holds "API".
  { dropId: 'drop-5', captureIds: ['cap-e1', 'cap-e2'], target: target('api-server', '/home/ana/src/API'), at: hoursAgo(2), result: 'done', attempts: ['attached'], prompt: 'Fix the margin\nand the header' },
];

let browser: Browser;

beforeAll(async () => {
  if (!PROGRAM) throw new Error('TARNWICK_BINARY names the built program');
  browser = await startChromium();
});

afterAll(async () => {
  await browser?.close();
});

// Every text the page showed in a kept state: its text as written (hidden descriptions
// and select choices too), the title, accessible labels and placeholders.
const seen = new Set<string>();
async function keep(page: Page, state: string): Promise<void> {
  const texts: string[] = await page.evaluate(() => [
    document.title,
    document.body.textContent ?? '',
    ...Array.from(document.querySelectorAll('[aria-label]')).map((element) => element.getAttribute('aria-label')!),
    ...Array.from(document.querySelectorAll('[placeholder]')).map((element) => element.getAttribute('placeholder')!),
  ]);
  for (const text of texts) seen.add(text);
  await screenshot(page, 'history', state);
}

const rowsOf = (page: Page) => page.getByRole('listbox').getByRole('option');
const details = (page: Page) => page.getByRole('region', { name: T.details });

async function selectRow(page: Page, text: string): Promise<Locator> {
  const row = rowsOf(page).filter({ hasText: text }).first();
  await row.click();
  return row;
}

async function selectedPrompt(page: Page): Promise<string> {
  return (await details(page).locator('.history-prompt').textContent()) ?? '';
}

describe('the Recent Drops page', () => {
  let desk: HistoryDesk;
  let shell: ShellProcess;
  let launcher: Page;
  let page: Page;
  let tap: BridgeTap;

  beforeAll(async () => {
    desk = new HistoryDesk();
    desk.seedHistory(RECORDS);
    desk.seedCaptures([
      { id: 'cap-a1' },
      { id: 'cap-d1' },
      { id: 'cap-e1' },
      { id: 'cap-e2' },
      // Older than a day, younger than three.
      { id: 'cap-f1', createdAt: hoursAgo(50) },
    ]);
    desk.seedSettings({
      promptLibrary: {
        templates: [
          { id: 1, name: 'Fix the margin', body: 'Old {image_path}' },
          { id: 2, name: 'Review', body: 'Review {image_path}' },
        ],
        slots: [{ slot: 1, template: 2 }],
        nextId: 3,
      },
    });
    ({ shell, launcher, page } = await openWindow(desk, browser, PROGRAM!, 'Recent Drops…', 'history', async (page) => {
      tap = await BridgeTap.install(page);
    }));
    await rowsOf(page).first().waitFor({ timeout: WAIT });
  });

  afterAll(async () => {
    if (shell) expect(await shell.stop()).toBe(0);
    desk?.remove();
  });

  it('lists every Drop, twins as rows of their own, and selects one at a time', async () => {
    expect(await page.title()).toBe(T.title);
    expect(await rowsOf(page).count()).toBe(RECORDS.length);
    await expect.poll(() => details(page).textContent()).toContain(T.chooseDrop);
    const twins = rowsOf(page).filter({ hasText: 'twins · tmux' });
    expect(await twins.count()).toBe(2);
    await twins.nth(0).click();
    const first = await selectedPrompt(page);
    expect(await twins.nth(0).getAttribute('aria-selected')).toBe('true');
    expect(await twins.nth(1).getAttribute('aria-selected')).toBe('false');
    await twins.nth(1).click();
    expect(await twins.nth(0).getAttribute('aria-selected')).toBe('false');
    expect([first, await selectedPrompt(page)].sort()).toEqual(['first twin', 'second twin']);
    // Clicking a row puts the focus on the list box.
    expect(await page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('listbox');
    await keep(page, 'twins-selected');
  });

  it('shows the facts, images, attempts and prompt of a Drop', async () => {
    await selectRow(page, 'api-server');
    const detail = details(page);
    for (const text of [T.target, T.result, T.images, T.attempts, T.prompt, 'api-server · tmux', RESULT_LABELS.done, '2 images']) {
      await detail.getByText(text, { exact: true }).first().waitFor();
    }
    const images = detail.getByRole('list', { name: T.imagesList });
    await images.getByText(T.imageOf(1, 2)).waitFor();
    await images.getByText(T.imageOf(2, 2)).waitFor();
    // Both images are on screen: their previews are fetched and shown.
    await expect.poll(() => images.locator('img.history-thumbnail').count(), { timeout: WAIT }).toBe(2);
    expect(await images.getByText(AVAILABILITY_TEXTS.available, { exact: true }).count()).toBe(2);
    await detail.getByText(T.attempt(1, ATTEMPT_LABELS.attached)).waitFor();
    // Line breaks of the prompt are kept.
    expect(await selectedPrompt(page)).toBe('Fix the margin\nand the header');
    await detail.getByText(T.savesPromptsOff).waitFor();
    expect(await detail.getByRole('button', { name: T.resend }).isEnabled()).toBe(true);
    await keep(page, 'details-ready');

    await selectRow(page, 'old alias');
    await detail.getByText(T.imageOf(1, 1)).waitFor();
    await detail.getByText('Screen Shot 1.png').waitFor();
    await detail.getByText(T.legacyImage, { exact: true }).waitFor();
    await detail.getByText(RESEND_REASONS.legacy!).waitFor();
    await detail.getByText(T.noAttempts).waitFor();
    await detail.getByText(T.promptNotSaved).waitFor();
    await detail.getByText(T.noTemplateDraft).waitFor();
    expect(await detail.getByRole('button', { name: T.resend }).isDisabled()).toBe(true);
    expect(await detail.getByRole('button', { name: T.saveAsTemplate }).isDisabled()).toBe(true);
    await keep(page, 'details-legacy');

    await selectRow(page, RESULT_LABELS.cancelled);
    await detail.getByText('No target', { exact: true }).waitFor();
    await detail.getByText(AVAILABILITY_TEXTS.unknownCapture, { exact: true }).waitFor();
    await detail.getByText(RESEND_REASONS.imagesUnavailable!).waitFor();
    await keep(page, 'details-unknown-capture');

    // Every attempt label, and an attempt this version does not know.
    await selectRow(page, 'docs · tmux');
    const attempts = [...ATTEMPTS_STORED, 'unknown'].map((kind, i) => T.attempt(i + 1, ATTEMPT_LABELS[kind as keyof typeof ATTEMPT_LABELS]));
    expect(await detail.locator('.history-attempts li').allTextContents()).toEqual(attempts);
    await keep(page, 'details-attempts');
  });

  it('filters: blanks do not filter, "api" finds the folder with API, and Clear filters resets', async () => {
    const search = page.getByRole('searchbox', { name: T.searchLabel });
    expect(await search.getAttribute('placeholder')).toBe(T.searchPlaceholder);
    // The whole placeholder shows in the field: its text, typed in, does not overflow the
    // room the field gives text (a clear button of the field's own would take some).
    const overflow = await search.evaluate((field: HTMLInputElement) => {
      const typed = field.value;
      field.value = field.placeholder;
      const over = field.scrollWidth - field.clientWidth;
      field.value = typed;
      return over;
    });
    expect(overflow).toBeLessThanOrEqual(0);
    await search.fill('  ');
    expect(await page.getByRole('button', { name: T.clearFilters }).count()).toBe(0);
    expect(await rowsOf(page).count()).toBe(RECORDS.length);
    await search.fill('api');
    await page.getByText(`Showing 1 of ${RECORDS.length} Drops`).waitFor();
    await expect.poll(() => rowsOf(page).count()).toBe(1);
    expect(await rowsOf(page).first().textContent()).toContain('api-server');
    await page.getByRole('button', { name: T.deleteShown }).waitFor();
    // The two buttons under the "Showing" line stand apart, side by side or one above the
    // other.
    const clearBox = (await page.getByRole('button', { name: T.clearFilters }).boundingBox())!;
    const deleteBox = (await page.getByRole('button', { name: T.deleteShown }).boundingBox())!;
    const apart = Math.max(deleteBox.x - (clearBox.x + clearBox.width), deleteBox.y - (clearBox.y + clearBox.height));
    expect(apart).toBeGreaterThanOrEqual(4);
    await keep(page, 'filtered-api');
    // Delete shown… asks about the shown Drop alone; Keep gives the focus back to it.
    await page.getByRole('button', { name: T.deleteShown }).click();
    const shownDialog = page.getByRole('dialog', { name: 'Delete 1 Drop?' });
    await shownDialog.getByRole('button', { name: DIALOG_TEXTS.keep }).click();
    await shownDialog.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(T.deleteShown);

    await search.fill('no such drop');
    await page.getByText(T.noMatch).waitFor();
    expect(await page.getByRole('button', { name: T.deleteShown }).count()).toBe(0);
    await page.getByRole('button', { name: T.clearFilters }).click();
    expect(await search.inputValue()).toBe('');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('type'))).toBe('search');

    // The selects, with their fixed choices.
    const select = (name: string) => page.getByLabel(name, { exact: true });
    expect(await select(T.date).locator('option').allTextContents()).toEqual(Object.values(DATE_LABELS));
    expect(await select(T.result).locator('option').allTextContents()).toEqual([T.allResults, ...Object.values(RESULT_LABELS)]);
    expect(await select(T.agent).locator('option').allTextContents()).toEqual([
      T.allAgents, 'Claude Code', 'Codex', 'Grok', 'OpenCode', 'Unknown', 'No target',
    ]);
    expect(await select(T.session).locator('option').allTextContents()).toEqual([
      T.allSessions, 'twins · tmux', 'old alias', 'No target', 'docs · tmux', 'api-server · tmux',
    ]);
    await select(T.agent).selectOption({ label: 'Codex' });
    await expect.poll(() => rowsOf(page).count()).toBe(1);
    await select(T.result).selectOption({ label: RESULT_LABELS.done });
    await page.getByText(T.noMatch).waitFor();
    await keep(page, 'filtered-none');
    await page.getByRole('button', { name: T.clearFilters }).click();
    await expect.poll(() => rowsOf(page).count()).toBe(RECORDS.length);
  });

  it('moves with the arrows, ignores j without vim keys, and Escape clears the search before it closes', async () => {
    const list = page.getByRole('listbox');
    await selectRow(page, 'api-server');
    const last = RECORDS.length - 1;
    expect(await rowsOf(page).nth(last).getAttribute('aria-selected')).toBe('true');
    await list.press('ArrowDown');
    expect(await rowsOf(page).nth(last).getAttribute('aria-selected')).toBe('true');
    await list.press('ArrowUp');
    expect(await rowsOf(page).nth(last - 1).getAttribute('aria-selected')).toBe('true');
    expect(await list.getAttribute('aria-activedescendant')).toBe(await rowsOf(page).nth(last - 1).getAttribute('id'));
    // Without vim keys j moves nothing and types nothing.
    await list.press('j');
    expect(await rowsOf(page).nth(last - 1).getAttribute('aria-selected')).toBe('true');
    expect(await page.getByRole('searchbox').inputValue()).toBe('');
    expect(await list.getAttribute('aria-describedby')).toBeNull();
    // A held modifier makes an arrow no move of the list.
    await list.press('Control+ArrowUp');
    expect(await rowsOf(page).nth(last - 1).getAttribute('aria-selected')).toBe('true');

    const search = page.getByRole('searchbox');
    const closes = () => tap.calls('plugin:window|close').length;
    const closesBefore = closes();
    // While an input method composes, Escape belongs to it: the field keeps its text, the
    // text being composed too (a search field would clear itself), and the window stays.
    const input = await page.context().newCDPSession(page);
    await search.fill('docs');
    await search.focus();
    await input.send('Input.imeSetComposition', { text: 'ü', selectionStart: 1, selectionEnd: 1 });
    await page.keyboard.press('Escape');
    expect(await search.inputValue()).toBe('docsü');
    await keep(page, 'search-composing');
    await input.send('Input.insertText', { text: 'ü' });
    await input.detach();
    expect(await search.inputValue()).toBe('docsü');

    await search.fill('docs');
    await search.press('Escape');
    expect(await search.inputValue()).toBe('');
    await keep(page, 'search-cleared');
    await search.press('Escape');
    await expect.poll(() => windowState(launcher, 'history'), { timeout: WAIT }).toContain('hidden');
    // The page sends its requests in order: once the read it asks for as its window gains
    // focus after the keys is seen, a close request of the composing or the clearing
    // Escape would be seen too. Only the last Escape asked to close.
    const reads = tap.calls('get_recent_drops').length;
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect.poll(() => tap.calls('get_recent_drops').length, { timeout: WAIT }).toBeGreaterThan(reads);
    expect(closes()).toBe(closesBefore + 1);
    // Shown again, the page is as it was: the selection stayed.
    await launcher.getByRole('menuitem', { name: 'Recent Drops…' }).click();
    await expect.poll(() => windowState(launcher, 'history'), { timeout: WAIT }).toContain('shown');
    expect(await rowsOf(page).nth(last - 1).getAttribute('aria-selected')).toBe('true');
  });

  it('asks before deleting a Drop; Escape keeps it and gives the focus back to Delete…', async () => {
    await selectRow(page, 'docs · tmux');
    const deleteButton = details(page).getByRole('button', { name: T.deleteOne });
    await deleteButton.click();
    const dialog = page.getByRole('dialog', { name: 'Delete 1 Drop?' });
    await dialog.waitFor();
    await dialog.getByText(DIALOG_TEXTS.files(1, Buffer.from(PNG_BASE64, 'base64').length)).waitFor();
    await dialog.getByText(/^Created .+ to .+$/).waitFor();
    await dialog.getByText(`From ${desk.capturesFolder()}`).waitFor();
    await dialog.getByText(DIALOG_TEXTS.final).waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(DIALOG_TEXTS.keep);
    // The long folder stays inside the dialog, which is no wider than the list column.
    const box = await dialog.evaluate((element) => ({
      width: element.getBoundingClientRect().width,
      overflow: element.scrollWidth - element.clientWidth,
    }));
    expect(box.width).toBeLessThanOrEqual(272);
    expect(box.overflow).toBe(0);
    await keep(page, 'dialog-one-drop');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(T.deleteOne);
    // Escape answered the dialog: the window stays.
    expect(await windowState(launcher, 'history')).toContain('shown');
    expect(await rowsOf(page).count()).toBe(RECORDS.length);
  });

  it('resends a ready Drop with its capture ids, and a Drop in flight refuses deletion', async () => {
    await selectRow(page, 'api-server');
    await details(page).getByRole('button', { name: T.resend }).click();
    const until = Date.now() + WAIT;
    let snapshot: any;
    for (;;) {
      snapshot = (await callAs(launcher, shell.urls.get('main')!, 'get_snapshot')).value;
      if (snapshot?.activeDrop) break;
      if (Date.now() > until) throw new Error('the resend began no Drop');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    expect(snapshot.activeDrop.contextBundle.items.map((item: any) => item.captureId)).toEqual(['cap-e1', 'cap-e2']);

    await details(page).getByRole('button', { name: T.deleteOne }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: 'Nothing was deleted. Finish or cancel the current Drop, then delete.' })
      .waitFor({ timeout: WAIT });
    expect(await page.getByRole('dialog').count()).toBe(0);
    await keep(page, 'refused-during-drop');

    const cancelled = await callAs(launcher, shell.urls.get('hud')!, 'cancel_drop', {
      expectedDropId: snapshot.activeDrop.dropId,
    });
    expect(cancelled.ok).toBe(true);
    // The cancelled resend is a Drop of its own in the list.
    await expect.poll(() => rowsOf(page).count(), { timeout: WAIT }).toBe(RECORDS.length + 1);
  });

  it('shows a refused resend in the detail alert and reads the list again', async () => {
    await selectRow(page, 'docs · tmux');
    const resend = details(page).getByRole('button', { name: T.resend });
    expect(await resend.isEnabled()).toBe(true);
    rmSync(desk.captureFile('cap-d1'));
    await resend.click();
    await details(page)
      .getByRole('alert')
      .filter({ hasText: 'Tarnwick did not resend: image 1 is unavailable. The image file is no longer on disk. This Drop stays in Recent Drops, but it can no longer be re-sent.' })
      .waitFor({ timeout: WAIT });
    // The list read again knows the image is gone.
    await details(page).getByText(RESEND_REASONS.imagesUnavailable!).waitFor({ timeout: WAIT });
    await details(page).getByText(AVAILABILITY_TEXTS.missingFile, { exact: true }).waitFor();
    expect(await resend.isDisabled()).toBe(true);
    await keep(page, 'resend-refused');
  });

  it('saves a prompt as a template, replaces the one with its name, and assigns it ⌃ shortcuts', async () => {
    await selectRow(page, 'api-server');
    const detail = details(page);
    await detail.getByRole('button', { name: T.saveAsTemplate }).click();
    const form = detail.getByRole('form', { name: T.templateForm });
    const name = form.getByLabel(T.name);
    expect(await name.inputValue()).toBe('Fix the margin');
    await expect.poll(() => page.evaluate(() => document.activeElement?.tagName)).toBe('INPUT');
    expect(await form.getByLabel(T.templateText).getAttribute('rows')).toBe('6');
    await form.getByText(T.templateHelp).waitFor();
    await form.getByRole('button', { name: T.save }).click();
    await form.getByText('Choose another name; “Fix the margin” is already a template.').waitFor();
    await keep(page, 'template-name-taken');
    await form.getByRole('button', { name: T.replaceExisting }).click();
    await detail.getByText(T.replaced).waitFor();
    await form.waitFor({ state: 'detached' });

    await detail.getByRole('button', { name: T.assign }).click();
    await detail.getByText('⌃1 holds ‘Review’. Replace it with ‘Fix the margin’?').waitFor();
    await keep(page, 'slot-question');
    await detail.getByRole('button', { name: T.replace }).click();
    await detail.getByText(T.slotAssigned(1)).waitFor();
    await keep(page, 'slot-assigned');
    await detail.getByRole('button', { name: T.assign }).click();
    await detail.getByText(T.slotUnchanged(1)).waitFor();
    await keep(page, 'slot-unchanged');

    const library = (await callAs(launcher, shell.urls.get('main')!, 'get_snapshot')).value.settings.promptLibrary;
    expect(library.templates.find((t: any) => t.id === 1)).toEqual({
      id: 1,
      name: 'Fix the margin',
      body: 'Fix the margin\nand the header\n\nScreenshot:\n{image_path}',
    });
    expect(library.slots).toEqual([{ slot: 1, template: 1 }]);

    // A new name saves a new template; Cancel closes the form and focuses its button.
    await detail.getByRole('button', { name: T.saveAsTemplate }).click();
    await form.getByLabel(T.name).fill('Margin copy');
    await form.getByRole('button', { name: T.save }).click();
    await detail.getByText(T.saved).waitFor();
    await form.waitFor({ state: 'detached' });
    // The ⌃ shortcut row is the new template's: nothing said about the one before stays.
    expect(await detail.locator('.template-slot-line').textContent()).toBe('');
    await detail.getByRole('button', { name: T.saveAsTemplate }).click();
    await form.getByRole('button', { name: T.cancel }).click();
    await form.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(T.saveAsTemplate);
    await keep(page, 'template-saved');
  });

  it('deletes a Drop through the dialog and reports it', async () => {
    await selectRow(page, 'docs · tmux');
    await details(page).getByRole('button', { name: T.deleteOne }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete 1 Drop?' });
    await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
    // Its image file was already gone: it counts as deleted.
    await page.getByRole('status').filter({ hasText: 'Deleted 1 Drop and 1 image.' }).waitFor({ timeout: WAIT });
    await expect.poll(() => rowsOf(page).count()).toBe(RECORDS.length);
    await details(page).getByText(T.chooseDrop).waitFor();
    // Other rows stay: the focus goes to the list box.
    expect(await page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('listbox');
    await keep(page, 'deleted-one');
  });

  it('lowers retention at once when nothing is old enough, and asks when something is', async () => {
    const retention = page.getByLabel(T.keepScreenshotsFor);
    expect(await retention.locator('option').allTextContents()).toEqual([
      '1 day', '3 days', '7 days', '14 days', '30 days', '90 days', '365 days',
    ]);
    await page.getByText(`Screenshots are kept for 7 days. ${T.retentionHelp}`).waitFor();
    await page.getByText(T.deleteAllHelp).waitFor();
    // The oldest capture is two days old: three days deletes nothing.
    await retention.selectOption('3');
    await page.getByRole('status').filter({ hasText: /^Screenshots are kept for 3 days\.$/ }).waitFor({ timeout: WAIT });
    expect(await page.getByRole('dialog').count()).toBe(0);
    await expect.poll(() => retention.inputValue()).toBe('3');
    await keep(page, 'retention-lowered');

    // As a user changes it: with the focus on the select.
    await retention.focus();
    await retention.selectOption('1');
    const dialog = page.getByRole('dialog', { name: 'Keep screenshots for 1 day?' });
    await dialog.getByText(DIALOG_TEXTS.files(1, Buffer.from(PNG_BASE64, 'base64').length)).waitFor();
    await keep(page, 'dialog-retention');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // Kept: nothing changed, and the select has the focus back.
    expect(await retention.inputValue()).toBe('3');
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('SELECT');
  });

  it('asks before deleting everything; Keep changes nothing', async () => {
    await page.getByRole('button', { name: T.deleteAll }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete everything?' });
    await dialog.getByText(DIALOG_TEXTS.requestFiles).waitFor();
    await dialog.getByRole('button', { name: 'Delete everything' }).waitFor();
    await keep(page, 'dialog-everything');
    await dialog.getByRole('button', { name: DIALOG_TEXTS.keep }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe(T.deleteAll);
    expect(await rowsOf(page).count()).toBe(RECORDS.length);
  });
});

describe('the Recent Drops page with vim keys', () => {
  let desk: HistoryDesk;
  let shell: ShellProcess;
  let page: Page;

  beforeAll(async () => {
    desk = new HistoryDesk();
    desk.seedHistory(RECORDS.slice(3));
    desk.seedCaptures([{ id: 'cap-d1' }, { id: 'cap-e1' }, { id: 'cap-e2' }]);
    desk.seedSettings({ vimMode: true, historySavesPrompt: true });
    ({ shell, page } = await openWindow(desk, browser, PROGRAM!, 'Recent Drops…', 'history'));
    await rowsOf(page).first().waitFor({ timeout: WAIT });
  });

  afterAll(async () => {
    if (shell) expect(await shell.stop()).toBe(0);
    desk?.remove();
  });

  it('moves with j, k, G and g g, stays on the last row, and / goes to the search', async () => {
    const list = page.getByRole('listbox');
    const selected = async () => rowsOf(page).evaluateAll((rows) => rows.findIndex((row) => row.getAttribute('aria-selected') === 'true'));
    // The rows come with the list and the vim keys with the settings, which may come later:
    // the list takes the keys once it describes them.
    await page.locator('[role="listbox"][aria-describedby]').waitFor({ timeout: WAIT });
    await list.focus();
    await list.press('j');
    expect(await selected()).toBe(0);
    await list.press('G');
    expect(await selected()).toBe(2);
    await list.press('j');
    expect(await selected()).toBe(2);
    await list.press('k');
    expect(await selected()).toBe(1);
    await list.press('g');
    expect(await selected()).toBe(1);
    await list.press('g');
    expect(await selected()).toBe(0);
    const description = await list.getAttribute('aria-describedby');
    expect(await page.locator(`[id="${description}"]`).textContent()).toBe(T.vimDescription);
    await details(page).getByText(T.savesPromptsOn).waitFor();
    await keep(page, 'vim-keys');
    await list.press('/');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('type'))).toBe('search');
    expect(await page.getByRole('searchbox').inputValue()).toBe('');
  });

  it('keeps screenshots longer, 7 → 14 days, without a question', async () => {
    const retention = page.getByLabel(T.keepScreenshotsFor);
    await retention.selectOption('14');
    await page.getByRole('status').filter({ hasText: /^Screenshots are kept for 14 days\.$/ }).waitFor({ timeout: WAIT });
    expect(await page.getByRole('dialog').count()).toBe(0);
    await expect.poll(() => retention.inputValue()).toBe('14');
    await keep(page, 'retention-raised');
  });
});

describe('the Recent Drops page when the capture folder cannot be opened', () => {
  let desk: HistoryDesk;
  let shell: ShellProcess;
  let page: Page;

  beforeAll(async () => {
    desk = new HistoryDesk();
    desk.seedHistory(RECORDS.slice(0, 2));
    // A file where the capture folder should be.
    mkdirSync(desk.folders.XDG_CACHE_HOME + '/tarnwick', { recursive: true });
    writeFileSync(desk.capturesFolder(), 'not a folder');
    ({ shell, page } = await openWindow(desk, browser, PROGRAM!, 'Recent Drops…', 'history'));
    await rowsOf(page).first().waitFor({ timeout: WAIT });
  });

  afterAll(async () => {
    if (shell) expect(await shell.stop()).toBe(0);
    desk?.remove();
  });

  it('reports two deleted Drops and the unreachable storage in the alert line', async () => {
    await selectRow(page, 'twins');
    await details(page).getByText(AVAILABILITY_TEXTS.validationFailed, { exact: true }).waitFor();
    await details(page).getByRole('button', { name: T.deleteOne }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete 2 Drops?' });
    await dialog.waitFor();
    await dialog.getByText(DIALOG_TEXTS.files(0, 0)).waitFor();
    await keep(page, 'dialog-unreachable');
    await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: 'Deleted 2 Drops. Tarnwick could not reach its screenshot storage, so no images were deleted.' })
      .waitFor({ timeout: WAIT });
    await page.getByText(T.empty).waitFor();
    expect(await page.getByRole('status').filter({ hasText: 'Deleted' }).count()).toBe(0);
    // No row is left: the focus goes to the retention select.
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('SELECT');
    await keep(page, 'deleted-unreachable');
  });
});

// Drops whose images other Drops share, or the user exported; one image file that is no
// image; a template already holding one Drop's prompt.
const SHARED_RECORDS = [
  { dropId: 'drop-11', captureIds: ['cap-s1'], target: target('alpha', '/srv/alpha'), at: hoursAgo(5), result: 'done', attempts: ['delivered'], prompt: 'Alpha prompt' },
  { dropId: 'drop-12', captureIds: ['cap-s1', 'cap-bad'], target: target('beta', '/srv/beta'), at: hoursAgo(4), result: 'done', attempts: ['delivered'], prompt: 'Beta prompt' },
  { dropId: 'drop-13', captureIds: ['cap-x1', 'cap-x2'], target: target('gamma <i>eu</i> \u202Eorp', '/srv/gamma'), at: hoursAgo(3), result: 'done', attempts: ['delivered'], prompt: 'Gamma prompt' },
];

describe('the Recent Drops page on a slow or lost connection, with kept images and a known template', () => {
  let desk: HistoryDesk;
  let shell: ShellProcess;
  let launcher: Page;
  let page: Page;
  let tap: BridgeTap;

  beforeAll(async () => {
    desk = new HistoryDesk();
    desk.seedHistory(SHARED_RECORDS);
    desk.seedCaptures([
      { id: 'cap-s1' },
      { id: 'cap-bad', bytes: Buffer.from('not an image at all') },
      { id: 'cap-x1', exported: true },
      { id: 'cap-x2', exported: true },
    ]);
    desk.seedSettings({
      promptLibrary: {
        templates: [
          { id: 1, name: 'Gamma prompt', body: 'Gamma prompt\n\nScreenshot:\n{image_path}' },
          { id: 2, name: 'Review', body: 'Review {image_path}' },
        ],
        slots: [{ slot: 1, template: 2 }],
        nextId: 3,
      },
    });
    ({ shell, launcher, page } = await openWindow(desk, browser, PROGRAM!, 'Recent Drops…', 'history', async (page) => {
      tap = await BridgeTap.install(page);
      // The first reading waits; the one after it loses the connection.
      tap.hold('get_recent_drops');
    }));
  });

  afterAll(async () => {
    if (shell) expect(await shell.stop()).toBe(0);
    desk?.remove();
  });

  it('shows the list loading, then the default sentences when the connection is lost while reading', async () => {
    await page.getByText(T.loading, { exact: true }).waitFor({ timeout: WAIT });
    expect(await rowsOf(page).count()).toBe(0);
    await keep(page, 'list-loading');
    tap.release('get_recent_drops');
    await expect.poll(() => rowsOf(page).count(), { timeout: WAIT }).toBe(SHARED_RECORDS.length);
    // A title from a terminal is text: its markup shows as written, and its right-to-left
    // override as a mark, the label isolated from what stands beside it.
    const gamma = rowsOf(page).filter({ hasText: 'gamma <i>eu</i> <U+202E>orp · tmux' });
    expect(await gamma.count()).toBe(1);
    expect(await gamma.locator('bdi.history-row-target').count()).toBe(1);
    expect(await page.locator('.history-window i').count()).toBe(0);

    // Reading again as the window gains focus; the connection goes away meanwhile, and
    // stays away until the page was looked at.
    tap.cutOn('get_recent_drops');
    tap.refuseConnections();
    const alert = page.getByRole('alert').filter({ hasText: 'Tarnwick could not read Recent Drops. Close and reopen Recent Drops.' });
    try {
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await alert.waitFor({ timeout: WAIT });
      // The list read before stays.
      expect(await rowsOf(page).count()).toBe(SHARED_RECORDS.length);
      // The line that says the page is not connected takes its room inside the window.
      await page.locator('.tarnwick-connection').waitFor({ timeout: WAIT });
      const [bottom, height] = await page.evaluate(() => [
        document.querySelector('.history-window')!.getBoundingClientRect().bottom,
        window.innerHeight,
      ]);
      expect(bottom).toBeLessThanOrEqual(height);
      await keep(page, 'list-read-failed');
    } finally {
      tap.acceptConnections();
    }
    // Connected again, the next reading clears the alert.
    await expect
      .poll(async () => {
        await page.evaluate(() => window.dispatchEvent(new Event('focus')));
        return alert.count();
      }, { timeout: WAIT, interval: 500 })
      .toBe(0);
  });

  it('shows each preview loading, then the image, or the reason it cannot be shown', async () => {
    tap.hold('get_capture_preview');
    await selectRow(page, 'beta');
    const images = details(page).getByRole('list', { name: T.imagesList });
    await expect.poll(() => images.getByText(T.previewLoading, { exact: true }).count(), { timeout: WAIT }).toBe(2);
    await keep(page, 'previews-loading');
    tap.release('get_capture_preview');
    await images.locator('img.history-thumbnail').waitFor({ timeout: WAIT });
    await images
      .getByText('Tarnwick could not read the capture to show it: the capture file is not a readable PNG, JPEG, TIFF, or PDF.', { exact: true })
      .waitFor({ timeout: WAIT });
    // Both still count as available: the file is there.
    expect(await images.getByText(AVAILABILITY_TEXTS.available, { exact: true }).count()).toBe(2);
    await keep(page, 'preview-failed');
  });

  it('says which images did not answer in time, and that the Drop can be re-sent once they do', async () => {
    // The program's own reading, as it answers while beta's second image lies on a share
    // that stopped answering.
    const read: RecentDrop[] = tap.lastAnswer('get_recent_drops');
    const silent = read.map((drop) =>
      drop.captureIds.includes('cap-bad')
        ? {
            ...drop,
            items: drop.items.map((item) => (item.captureId === 'cap-bad' ? { ...item, availability: 'unreachable' } : item)),
            resend: 'imagesUnreachable',
          }
        : drop,
    );
    tap.answer('get_recent_drops', silent);
    const detail = details(page);
    try {
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await selectRow(page, 'beta');
      await detail.getByText(AVAILABILITY_TEXTS.unreachable, { exact: true }).waitFor({ timeout: WAIT });
      await detail.getByText(RESEND_REASONS.imagesUnreachable!).waitFor();
      expect(await detail.getByRole('button', { name: T.resend }).isDisabled()).toBe(true);
      await keep(page, 'image-unreachable');
    } finally {
      tap.passThrough('get_recent_drops');
    }
    // Read again once the share answers: the image is there.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await detail.getByText(AVAILABILITY_TEXTS.unreachable, { exact: true }).waitFor({ state: 'detached', timeout: WAIT });
  });

  it('says which images a deletion keeps, and why', async () => {
    const cases = [
      // Beta also uses alpha's image.
      { row: 'alpha', line: '1 image stays because other Drops use them.', state: 'dialog-shared-kept' },
      // Gamma's two images were exported.
      { row: 'gamma', line: '2 images stay because they are in use or were exported.', state: 'dialog-exported-kept' },
    ];
    for (const { row, line, state } of cases) {
      await selectRow(page, row);
      await details(page).getByRole('button', { name: T.deleteOne }).click();
      const dialog = page.getByRole('dialog', { name: 'Delete 1 Drop?' });
      await dialog.getByText(line, { exact: true }).waitFor({ timeout: WAIT });
      await dialog.getByText(DIALOG_TEXTS.files(0, 0)).waitFor();
      await keep(page, state);
      await dialog.getByRole('button', { name: DIALOG_TEXTS.keep }).click();
      await dialog.waitFor({ state: 'detached' });
    }
    expect(await rowsOf(page).count()).toBe(SHARED_RECORDS.length);
  });

  it('knows a template it already has, refuses text without the screenshot, and Keep leaves a ⌃ shortcut alone', async () => {
    const detail = details(page);
    const form = detail.getByRole('form', { name: T.templateForm });
    // The template "Gamma prompt" already holds this Drop's prompt as its text: replacing
    // it changes nothing.
    await selectRow(page, 'gamma');
    await detail.getByRole('button', { name: T.saveAsTemplate }).click();
    await form.getByRole('button', { name: T.save }).click();
    await form.getByRole('button', { name: T.replaceExisting }).click();
    await detail.getByText(T.unchanged, { exact: true }).waitFor({ timeout: WAIT });
    await form.waitFor({ state: 'detached' });
    await keep(page, 'template-unchanged');

    await selectRow(page, 'beta');
    await detail.getByRole('button', { name: T.saveAsTemplate }).click();
    const body = form.getByLabel(T.templateText);
    await body.fill('   ');
    await form.getByRole('button', { name: T.save }).click();
    await form.getByText('Write the template text; it must include {image_path} once.', { exact: true }).waitFor({ timeout: WAIT });
    expect(await body.getAttribute('aria-invalid')).toBe('true');
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('TEXTAREA');
    await keep(page, 'template-text-invalid');

    await body.fill('Beta prompt\n{image_path}');
    await form.getByRole('button', { name: T.save }).click();
    await detail.getByText(T.saved, { exact: true }).waitFor({ timeout: WAIT });
    await detail.getByRole('button', { name: T.assign }).click();
    const question = detail.getByText('⌃1 holds ‘Review’. Replace it with ‘Beta prompt’?');
    await question.waitFor({ timeout: WAIT });
    await detail.getByRole('button', { name: T.keep, exact: true }).click();
    await question.waitFor({ state: 'detached' });
    expect(await detail.getByRole('button', { name: T.replace }).count()).toBe(0);
    await keep(page, 'slot-kept');
    const library = (await callAs(launcher, shell.urls.get('main')!, 'get_snapshot')).value.settings.promptLibrary;
    expect(library.slots).toEqual([{ slot: 1, template: 2 }]);
    expect(library.templates.map((t: any) => t.name)).toEqual(['Gamma prompt', 'Review', 'Beta prompt']);
  });

  // The two report lines under the list, as shown.
  const reportLines = () =>
    page.evaluate(() => ({
      status: document.querySelector('.history-list-section > .history-status')?.textContent ?? '',
      alert: document.querySelector('.history-list-section > .history-status + .history-alert')?.textContent ?? '',
    }));

  it('reports each outcome of a deletion in the status line, or in the alert line when something failed', async () => {
    const result = (change: Record<string, unknown>) => ({
      recordsDeleted: 1,
      imagesDeleted: 0,
      imagesFailed: 0,
      imagesSkipped: 0,
      historySaved: true,
      indexSaveFailed: false,
      storeReachable: true,
      ...change,
    });
    const INDEX = 'Tarnwick could not update its screenshot list, so deleted images may still be counted until the next deletion.';
    const RETURN = 'The deleted Drops may return after Tarnwick restarts.';
    // The results the core could give; the program sees the plans, the test answers the deletions.
    const cases = [
      { state: 'report-skipped-one', by: 'records', result: result({ imagesDeleted: 2, imagesSkipped: 1 }), status: 'Deleted 1 Drop and 2 images. 1 image stays because it came into use or was exported after the preview.' },
      { state: 'report-skipped-two', by: 'records', result: result({ recordsDeleted: 3, imagesSkipped: 2 }), status: 'Deleted 3 Drops and 0 images. 2 images stay because they came into use or were exported after the preview.' },
      { state: 'report-failed-and-skipped', by: 'records', result: result({ imagesDeleted: 1, imagesFailed: 1, imagesSkipped: 1 }), alert: 'Deleted 1 Drop. Deleted 1 of 2 images. 1 could not be deleted and stay in Tarnwick. 1 more image was not deleted and stays in Tarnwick.' },
      { state: 'report-everything-failed', by: 'records', result: result({ recordsDeleted: 2, imagesDeleted: 3, imagesFailed: 1, imagesSkipped: 2, indexSaveFailed: true, historySaved: false }), alert: `Deleted 2 Drops. Deleted 3 of 4 images. 1 could not be deleted and stay in Tarnwick. 2 more images were not deleted and stay in Tarnwick. ${INDEX} ${RETURN}` },
      { state: 'report-index-one', by: 'records', result: result({ imagesDeleted: 1, imagesSkipped: 1, indexSaveFailed: true }), alert: `Deleted 1 Drop and 1 image. 1 image was not deleted and stays in Tarnwick. ${INDEX}` },
      { state: 'report-index-three', by: 'records', result: result({ imagesSkipped: 3, indexSaveFailed: true }), alert: `Deleted 1 Drop and 0 images. 3 images were not deleted and stay in Tarnwick. ${INDEX}` },
      { state: 'report-retention-images', by: 'retention', result: result({ recordsDeleted: 0, imagesDeleted: 2 }), status: 'Screenshots are kept for 14 days. Deleted 2 images.' },
      { state: 'report-retention-failed', by: 'retention', result: result({ recordsDeleted: 0, imagesDeleted: 1, imagesFailed: 2 }), alert: 'Screenshots are kept for 14 days. Deleted 1 of 3 images. 2 could not be deleted and stay in Tarnwick.' },
      { state: 'report-retention-unsaved', by: 'retention', result: result({ recordsDeleted: 0, historySaved: false }), alert: `Screenshots are kept for 14 days. ${RETURN}` },
    ];
    for (const { state, by, result: answered, status = '', alert = '' } of cases) {
      tap.answer('delete_history', answered);
      if (by === 'records') {
        await selectRow(page, 'alpha');
        await details(page).getByRole('button', { name: 'Delete…' }).click();
        await page.getByRole('dialog', { name: 'Delete 1 Drop?' }).getByRole('button', { name: 'Delete', exact: true }).click();
      } else {
        await page.getByLabel('Keep screenshots for').selectOption('14');
      }
      await expect.poll(reportLines, { timeout: WAIT }).toEqual({ status, alert });
      expect(await page.getByRole('dialog').count(), state).toBe(0);
      await keep(page, state);
    }
    tap.passThrough('delete_history');
    // Nothing reached the program: every Drop is still there.
    await expect.poll(() => rowsOf(page).count(), { timeout: WAIT }).toBe(SHARED_RECORDS.length);
  });

  it('shows the default sentences for rejections without an error of their own, and reads the list again', async () => {
    const reads = () => tap.calls('get_recent_drops').length;
    const detailAlert = () => details(page).getByRole('alert').textContent();
    await selectRow(page, 'alpha');

    tap.reject('resend_recent_drop', 'the connection was reset');
    let before = reads();
    await details(page).getByRole('button', { name: 'Resend' }).click();
    await expect.poll(detailAlert, { timeout: WAIT }).toBe('Tarnwick did not resend this Drop. Try Resend again.');
    await expect.poll(reads, { timeout: WAIT }).toBeGreaterThan(before);
    await keep(page, 'resend-default-error');
    tap.passThrough('resend_recent_drop');

    // A plan refused with an error of its own, then with none.
    const plans = [
      [{ category: 'storage', message: 'History is being written.', userAction: 'Wait a moment, then delete.' }, 'History is being written. Wait a moment, then delete.'],
      ['the connection was reset', 'Tarnwick could not finish the deletion. Try again.'],
    ] as const;
    for (const [rejection, line] of plans) {
      tap.reject('plan_history_deletion', rejection);
      await details(page).getByRole('button', { name: 'Delete…' }).click();
      await expect.poll(reportLines, { timeout: WAIT }).toEqual({ status: '', alert: line });
      expect(await page.getByRole('dialog').count()).toBe(0);
    }
    tap.passThrough('plan_history_deletion');

    // The program plans; the deletion itself is lost on the way.
    tap.reject('delete_history', 'the connection was reset');
    await details(page).getByRole('button', { name: 'Delete…' }).click();
    before = reads();
    await page.getByRole('dialog', { name: 'Delete 1 Drop?' }).getByRole('button', { name: 'Delete', exact: true }).click();
    await expect.poll(reportLines, { timeout: WAIT }).toEqual({ status: '', alert: 'Tarnwick could not finish the deletion. Try again.' });
    await expect.poll(reads, { timeout: WAIT }).toBeGreaterThan(before);
    await keep(page, 'deletion-default-error');
    tap.passThrough('delete_history');

    tap.reject('edit_prompt_library', 'the connection was reset');
    await details(page).getByRole('button', { name: 'Save as Template…' }).click();
    const form = details(page).getByRole('form', { name: 'Save as Template' });
    await form.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(detailAlert, { timeout: WAIT }).toBe('Tarnwick did not save the template. Try again.');
    // The form stays open with what was typed.
    expect(await form.getByLabel('Name', { exact: true }).inputValue()).toBe('Alpha prompt');
    await keep(page, 'template-default-error');
    tap.passThrough('edit_prompt_library');
    await form.getByRole('button', { name: 'Cancel' }).click();
    expect(await rowsOf(page).count()).toBe(SHARED_RECORDS.length);
  });

  it('keeps its filters, selection and open form while the window is hidden and shown again', async () => {
    const search = page.getByRole('searchbox', { name: T.searchLabel });
    const select = (name: string) => page.getByLabel(name, { exact: true });
    const detail = details(page);
    const form = detail.getByRole('form', { name: T.templateForm });
    await search.fill('prompt');
    await select(T.result).selectOption({ label: RESULT_LABELS.done });
    await select(T.date).selectOption({ label: DATE_LABELS.last7Days });
    await selectRow(page, 'beta');
    await detail.getByRole('button', { name: T.saveAsTemplate }).click();
    await form.getByLabel(T.name).fill('Beta, typed before hiding');
    const body = await form.getByLabel(T.templateText).inputValue();
    expect(body).toContain('Beta prompt');
    await page.getByText(`Showing ${SHARED_RECORDS.length} of ${SHARED_RECORDS.length} Drops`).waitFor();
    // The same document must come back: no reload, no second page.
    await page.evaluate(() => ((window as any).openedBeforeHiding = true));
    await keep(page, 'state-before-hiding');

    // Escape from the form's field closes the window, which only hides it.
    await form.getByLabel(T.name).press('Escape');
    await expect.poll(() => windowState(launcher, 'history'), { timeout: WAIT }).toContain('hidden');

    // Meanwhile a Drop starts and ends: the hidden page reads its list again.
    const reads = tap.calls('get_recent_drops').length;
    const resent = await callAs(launcher, shell.urls.get('main')!, 'resend_recent_drop', { captureIds: ['cap-s1'] });
    expect(resent.ok).toBe(true);
    let snapshot: any;
    await expect
      .poll(async () => (snapshot = (await callAs(launcher, shell.urls.get('main')!, 'get_snapshot')).value)?.activeDrop ?? null, { timeout: WAIT })
      .not.toBeNull();
    expect((await callAs(launcher, shell.urls.get('hud')!, 'cancel_drop', { expectedDropId: snapshot.activeDrop.dropId })).ok).toBe(true);
    // The cancelled Drop counts among all Drops; the Done filter leaves it out.
    await page.getByText(`Showing ${SHARED_RECORDS.length} of ${SHARED_RECORDS.length + 1} Drops`).waitFor({ timeout: WAIT });
    expect(tap.calls('get_recent_drops').length).toBeGreaterThan(reads);

    // Shown again, and focused as a window that comes forward: it reads once more.
    await launcher.getByRole('menuitem', { name: 'Recent Drops…' }).click();
    await expect.poll(() => windowState(launcher, 'history'), { timeout: WAIT }).toContain('shown');
    const shownReads = tap.calls('get_recent_drops').length;
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect.poll(() => tap.calls('get_recent_drops').length, { timeout: WAIT }).toBeGreaterThan(shownReads);
    await expect.poll(() => tap.lastAnswer('get_recent_drops')?.length, { timeout: WAIT }).toBe(SHARED_RECORDS.length + 1);

    expect(await page.evaluate(() => (window as any).openedBeforeHiding)).toBe(true);
    expect(await search.inputValue()).toBe('prompt');
    expect(await select(T.result).inputValue()).toBe('done');
    expect(await select(T.date).inputValue()).toBe('last7Days');
    await page.getByText(`Showing ${SHARED_RECORDS.length} of ${SHARED_RECORDS.length + 1} Drops`).waitFor();
    expect(await rowsOf(page).filter({ hasText: 'beta' }).getAttribute('aria-selected')).toBe('true');
    expect(await form.getByLabel(T.name).inputValue()).toBe('Beta, typed before hiding');
    expect(await form.getByLabel(T.templateText).inputValue()).toBe(body);
    await keep(page, 'state-after-showing');

    // The kept form still saves what was typed in it.
    await form.getByRole('button', { name: T.save }).click();
    await detail.getByText(T.saved, { exact: true }).waitFor({ timeout: WAIT });
    const library = (await callAs(launcher, shell.urls.get('main')!, 'get_snapshot')).value.settings.promptLibrary;
    expect(library.templates.map((t: any) => t.name)).toContain('Beta, typed before hiding');
    await page.getByRole('button', { name: T.clearFilters }).click();
  });
});

// The page's fixed texts as its users read them, each found verbatim in some kept state
// above; texts with numbers in them are here as the states above show them.
const FIXED_TEXTS = [
  // The list, its filters and the storage controls.
  'Recent Drops',
  'Loading Recent Drops…',
  'No Drops yet. Drops you finish appear here.',
  'Tarnwick could not read Recent Drops. Close and reopen Recent Drops.',
  'Search Recent Drops',
  'Search prompts, targets, folders, agents',
  'Date', 'All dates', 'Today', 'Last 7 days', 'Last 30 days',
  'Result', 'All results', 'Done', 'Failed', 'Cancelled', 'Abandoned', 'Unknown',
  'Agent', 'All agents', 'Claude Code', 'Codex', 'Grok', 'OpenCode', 'No target',
  'Session', 'All sessions',
  'Showing 1 of 6 Drops',
  'Clear filters',
  'Delete shown…',
  'No Drops match these filters.',
  'Vim keys are on: j moves down, k moves up, g g goes to the first Drop, G goes to the last Drop, slash and i move to the search field.',
  'Keep screenshots for', '1 day', '3 days', '7 days', '14 days', '30 days', '90 days', '365 days',
  'Screenshots are kept for 7 days.',
  'Delete All…',
  // The details.
  'Drop details',
  'Choose a Drop to see its images.',
  'Target', 'Images', '1 image', '2 images',
  'Images in bundle order', 'Image 1 of 2', 'Image 2 of 2',
  'Preview loading', 'Available',
  'Tarnwick no longer keeps this image. Retention or deletion removed it.',
  'The image file is no longer on disk.',
  'Tarnwick could not check this image.',
  'The image file did not answer in time. Its disk or network share may have stopped answering.',
  'Recorded before Tarnwick kept image IDs.',
  'Attempts', 'No attempts were recorded.',
  'Attempt 1: Delivered', 'Attempt 2: Attached', 'Attempt 3: Blocked', 'Attempt 4: Act failed',
  'Attempt 5: Not dispatched', 'Attempt 6: Misbound', 'Attempt 7: Declined', 'Attempt 8: Cancelled', 'Attempt 9: Unknown',
  'Prompt', 'Prompt not saved', 'History saves prompts: on', 'History saves prompts: off',
  'Resend', 'Delete…', 'Save as Template…',
  'Recorded before Tarnwick kept image IDs. This Drop cannot be re-sent.',
  'Some images of this Drop are no longer available, so it cannot be re-sent.',
  'Some images of this Drop did not answer in time, so it cannot be re-sent now. Try again once their disk or network share answers.',
  'This Drop has no saved prompt to save as a template.',
  'Tarnwick did not resend this Drop. Try Resend again.',
  // Save as Template and the ⌃ shortcut.
  'Save as Template', 'Name', 'Template text', '{image_path} marks where the screenshots go.', 'Save', 'Cancel',
  'Saved as a template. It has no ⌃ shortcut yet.',
  'That template already has this name and text.',
  'Replace existing',
  'Replaced the existing template. Its ⌃ shortcuts did not change.',
  'Tarnwick did not save the template. Try again.',
  '⌃ shortcut', '⌃1', '⌃2', '⌃3', '⌃4', '⌃5', '⌃6', '⌃7', '⌃8', '⌃9', 'Assign',
  '⌃1 now selects this template.', '⌃1 already selects this template.',
  '⌃1 holds ‘Review’. Replace it with ‘Fix the margin’?', 'Replace', 'Keep',
  // The deletion dialog.
  'Delete 1 Drop?', 'Delete 2 Drops?', 'Delete everything?', 'Keep screenshots for 1 day?',
  '0 image files, 0 bytes',
  'Request text files are removed by retention.',
  '1 image stays because other Drops use them.',
  '2 images stay because they are in use or were exported.',
  'This cannot be undone.',
  'Delete', 'Delete everything',
  // The deletion reports and errors.
  'Screenshots are kept for 3 days.',
  'Screenshots are kept for 14 days.',
  'Deleted 1 Drop and 1 image.',
  'Deleted 2 Drops. Tarnwick could not reach its screenshot storage, so no images were deleted.',
  'Nothing was deleted. Finish or cancel the current Drop, then delete.',
  'Tarnwick could not finish the deletion. Try again.',
  'Deleted 2 images.',
  'Deleted 1 of 2 images. 1 could not be deleted and stay in Tarnwick.',
  '1 image stays because it came into use or was exported after the preview.',
  '2 images stay because they came into use or were exported after the preview.',
  '1 more image was not deleted and stays in Tarnwick.',
  '2 more images were not deleted and stay in Tarnwick.',
  '1 image was not deleted and stays in Tarnwick.',
  '3 images were not deleted and stay in Tarnwick.',
  'Tarnwick could not update its screenshot list, so deleted images may still be counted until the next deletion.',
  'The deleted Drops may return after Tarnwick restarts.',
];

describe('the Recent Drops page’s texts', () => {
  it('showed every fixed text in some kept state', () => {
    const all = [...seen].join('\n');
    expect(FIXED_TEXTS.filter((text) => !all.includes(text))).toEqual([]);
  });
});
