// The settings page in the built program, with "settings.json", the capture index and
// capture files seeded in a Linux user's private folders: preference writes reaching the
// core, open at login as an XDG autostart entry, retention and Delete All through the
// dialog, the shortcut table as Linux reports it, the template library (also with a name
// that carries a right-to-left override), the default template, remote hosts added,
// refused and checked, the staging field, usage sharing and diagnostics. Each state
// checked is kept as a screenshot.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { drawnInWrittenOrder, screenshot, startChromium, type Browser, type ShellProcess } from './fixture';
import { callAs } from './user_desk';
import { HistoryDesk, openWindow } from './history_desk';
import { SETTINGS_TEXTS as T } from '../src/pages/settings/texts';
import { DIALOG_TEXTS } from '../src/shared/deletion_dialog';
import { DISCLOSURE_TEXTS } from '../src/shared/telemetry_disclosure';
import { expectProgramDisclosure } from './program_disclosure';
import { PROGRAM_TEXTS } from './settings_fixed_texts';

const PROGRAM = process.env.TARNWICK_BINARY;
const WAIT = 20_000;

const hoursAgo = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString();

let browser: Browser;
let desk: HistoryDesk;
let shell: ShellProcess;
let page: Page;

beforeAll(async () => {
  if (!PROGRAM) throw new Error('TARNWICK_BINARY names the built program');
  browser = await startChromium();
  desk = new HistoryDesk();
  desk.seedCaptures([{ id: 'cap-new' }, { id: 'cap-old', createdAt: hoursAgo(50) }]);
  desk.seedSettings({
    iterm2Activation: 'forcedOn',
    telemetryConsent: 'declined',
    promptLibrary: {
      templates: [
        { id: 1, name: 'Review', body: 'Review {image_path}' },
        { id: 2, name: 'Explain', body: 'Explain {image_path}' },
      ],
      slots: [
        { slot: 1, template: 1 },
        { slot: 2, template: 2 },
      ],
      nextId: 3,
    },
  });
  ({ shell, page } = await openWindow(desk, browser, PROGRAM!, 'Settings…', 'settings'));
  await page.setViewportSize({ width: 760, height: 760 });
  await page.locator('#settings-appearance').waitFor({ timeout: WAIT });
});

afterAll(async () => {
  if (shell) expect(await shell.stop()).toBe(0);
  desk?.remove();
  await browser?.close();
});

// Every text the page showed in a kept state: text as written and accessible labels.
const seen = new Set<string>();
async function keep(state: string): Promise<void> {
  const texts: string[] = await page.evaluate(() => [
    document.body.textContent ?? '',
    ...Array.from(document.querySelectorAll('[aria-label]')).map((element) => element.getAttribute('aria-label')!),
  ]);
  for (const text of texts) seen.add(text);
  await screenshot(page, 'settings', state);
}

const settingsNow = async () => (await callAs(page, shell.urls.get('main')!, 'get_snapshot')).value.settings;
const switchOf = (id: string) => page.locator(`#settings-${id}`);

describe('the settings page in the built program', () => {
  it('opens titled, shows the stored values, and writes two quick changes both', async () => {
    expect(await page.title()).toBe(T.title);
    expect(await page.locator('#settings-scan-iterm2').inputValue()).toBe('auto');
    expect(await switchOf('telemetry-consent').getAttribute('aria-checked')).toBe('false');
    await switchOf('attach-and-send').click();
    await switchOf('vim-mode').click();
    await expect.poll(() => switchOf('vim-mode').getAttribute('aria-checked'), { timeout: WAIT }).toBe('true');
    await expect.poll(() => switchOf('attach-and-send').getAttribute('aria-checked')).toBe('true');
    const settings = await settingsNow();
    expect(settings.attachAndSendEnabled).toBe(true);
    expect(settings.vimMode).toBe(true);

    await page.locator('#settings-scan-iterm2').selectOption('forcedOff');
    await expect.poll(async () => (await settingsNow()).iterm2Activation, { timeout: WAIT }).toBe('forcedOff');
    await expect.poll(() => page.locator('#settings-scan-iterm2').inputValue()).toBe('forcedOff');
    await switchOf('telemetry-consent').click();
    await expect.poll(() => switchOf('telemetry-consent').getAttribute('aria-checked'), { timeout: WAIT }).toBe('true');
    expect((await settingsNow()).telemetryConsent).toBe('granted');
    await switchOf('telemetry-consent').click();
    await expect.poll(async () => (await settingsNow()).telemetryConsent, { timeout: WAIT }).toBe('declined');
    await keep('binary-preferences');
  });

  it('turns open at login on as an autostart entry and off again', async () => {
    const entry = join(desk.folders.XDG_CONFIG_HOME, 'autostart', 'tarnwick.desktop');
    const loginSwitch = switchOf('open-at-login');
    await expect.poll(() => loginSwitch.getAttribute('aria-checked')).toBe('false');
    expect(existsSync(entry)).toBe(false);
    await loginSwitch.click();
    await expect.poll(() => loginSwitch.getAttribute('aria-checked'), { timeout: WAIT }).toBe('true');
    expect(readFileSync(entry, 'utf8')).toContain('[Desktop Entry]');
    // Read back when the window gains focus.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    expect(await loginSwitch.getAttribute('aria-checked')).toBe('true');
    expect(await page.getByText(T.approvalLine).count()).toBe(0);
    await keep('binary-open-at-login');
    await loginSwitch.click();
    await expect.poll(() => loginSwitch.getAttribute('aria-checked'), { timeout: WAIT }).toBe('false');
    expect(existsSync(entry)).toBe(false);
  });

  it('shows the shortcut table as Linux reports it', async () => {
    await page.getByText(T.reservedUnknown, { exact: true }).waitFor({ timeout: WAIT });
    const table = page.locator('table.settings-shortcuts');
    const status = (id: string) => table.locator(`tr[data-row-id="${id}"] td`).nth(3).innerText();
    for (const id of ['CaptureRegion', 'HudToggle', 'MostRecentScreenshot']) expect(await status(id)).toBe('Active');
    for (const id of ['LastTarget', 'SlotExecute1', 'SlotAssign9', 'TemplateApply5']) expect(await status(id)).toBe('Unknown');
    // Vim keys were turned on above.
    expect(await status('VimKeys')).toBe('Active');
    expect(await table.locator('tbody tr').count()).toBe(32);
    await table.scrollIntoViewIfNeeded();
    await keep('binary-shortcuts');
  });

  it('lowers retention through the dialog and deletes everything', async () => {
    const retention = page.locator('#settings-retention');
    expect(await retention.inputValue()).toBe('7');
    await page.getByText(`Screenshots are kept for 7 days. ${T.retentionHelp}`, { exact: true }).waitFor();
    // The oldest capture is two days old: one day deletes it, after asking.
    await retention.selectOption('1');
    const dialog = page.getByRole('dialog', { name: 'Keep screenshots for 1 day?' });
    await dialog.getByText(DIALOG_TEXTS.final).waitFor({ timeout: WAIT });
    await keep('binary-retention-dialog');
    await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.getByRole('status').filter({ hasText: /^Screenshots are kept for 1 day\. Deleted 1 image\.$/ }).waitFor({ timeout: WAIT });
    await expect.poll(() => retention.inputValue()).toBe('1');
    expect(existsSync(desk.captureFile('cap-old'))).toBe(false);
    expect(existsSync(desk.captureFile('cap-new'))).toBe(true);
    await keep('binary-retention-lowered');

    await page.getByRole('button', { name: T.deleteAll }).click();
    const everything = page.getByRole('dialog', { name: 'Delete everything?' });
    await everything.getByText(DIALOG_TEXTS.requestFiles).waitFor({ timeout: WAIT });
    await keep('binary-everything-dialog');
    await everything.getByRole('button', { name: 'Delete everything' }).click();
    await page.getByRole('status').filter({ hasText: /^Deleted 0 Drops and 1 image\.$/ }).waitFor({ timeout: WAIT });
    expect(existsSync(desk.captureFile('cap-new'))).toBe(false);
    // The retention section's lines gave way to the newer deletion's.
    expect(await page.getByText(/^Screenshots are kept for 1 day\. Deleted/).count()).toBe(0);
    await keep('binary-deleted-all');
  });

  it('creates, reorders, assigns, clears and deletes templates', async () => {
    const names = () => page.locator('.settings-template-name').allTextContents();
    expect(await names()).toEqual(['Review', 'Explain']);
    await page.getByRole('button', { name: T.newTemplate }).click();
    const name = page.getByLabel(T.templateName);
    await expect.poll(() => page.evaluate(() => document.activeElement?.id.endsWith('-name'))).toBe(true);
    // The core refuses an empty name; the message goes under the name field.
    await page.getByLabel(T.templateText).fill('Fix {image_path}');
    await page.locator('.settings-template-form').getByText(T.withoutNote, { exact: true }).waitFor({ timeout: WAIT });
    await page.locator('.settings-template-form').getByRole('button', { name: T.save }).click();
    await expect.poll(() => name.getAttribute('aria-invalid'), { timeout: WAIT }).toBe('true');
    await keep('binary-template-invalid');
    await name.fill('Fix');
    await page.locator('.settings-template-form').getByRole('button', { name: T.save }).click();
    await expect.poll(names, { timeout: WAIT }).toEqual(['Review', 'Explain', 'Fix']);
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe(T.newTemplate);

    await page.getByRole('button', { name: 'Move Fix up' }).click();
    await expect.poll(names, { timeout: WAIT }).toEqual(['Review', 'Fix', 'Explain']);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Move Fix up');
    expect(await page.getByRole('button', { name: 'Move Review up' }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Move Explain down' }).isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Edit Fix' }).click();
    await page.getByLabel(T.shortcut, { exact: true }).selectOption('2');
    await page.getByRole('button', { name: T.assign }).click();
    await page.getByText('⌃2 holds ‘Explain’. Replace it with ‘Fix’?', { exact: true }).waitFor({ timeout: WAIT });
    await keep('binary-template-replace');
    await page.getByRole('button', { name: T.replace }).click();
    const fix = page.locator('.settings-template', { hasText: 'Fix' });
    await fix.getByRole('button', { name: 'Clear ⌃2' }).waitFor({ timeout: WAIT });
    await page.locator('.settings-template-form').getByRole('button', { name: T.cancel }).click();

    await page.getByRole('button', { name: 'Clear ⌃1' }).click();
    await expect.poll(async () => (await settingsNow()).promptLibrary.slots, { timeout: WAIT }).toEqual([{ slot: 2, template: 3 }]);

    await page.getByRole('button', { name: 'Delete Fix' }).click();
    await page.getByText('Delete “Fix”? ⌃2 will be cleared.', { exact: true }).waitFor();
    await keep('binary-template-delete');
    await page.getByRole('button', { name: T.deleteTemplate }).click();
    await expect.poll(names, { timeout: WAIT }).toEqual(['Review', 'Explain']);
    expect((await settingsNow()).promptLibrary.slots).toEqual([]);
    // The next template's Edit button has the focus.
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Edit Explain');
    await keep('binary-templates');
  });

  it('shows a name with a right-to-left override in the core\'s refusal as a mark, the sentence in its order', async () => {
    const OVERRIDDEN = 'RTL-\u202Eoverride';
    const form = page.locator('.settings-template-form');
    const names = () => page.locator('.settings-template-name').allTextContents();
    for (const attempt of ['first', 'second']) {
      await page.getByRole('button', { name: T.newTemplate }).click();
      await page.getByLabel(T.templateName).fill(OVERRIDDEN);
      await page.getByLabel(T.templateText).fill('Fix {image_path}');
      await form.getByRole('button', { name: T.save }).click();
      if (attempt === 'first') await expect.poll(names, { timeout: WAIT }).toEqual(['Review', 'Explain', 'RTL-<U+202E>override']);
    }
    const error = form.locator('.settings-field-error').first();
    const refusal = 'Choose another name; “RTL-<U+202E>override” is already a template.';
    await expect.poll(() => error.textContent(), { timeout: WAIT }).toBe(refusal);
    expect(await drawnInWrittenOrder(page, `#${await error.getAttribute('id')}`, ['Choose', 'RTL-', 'override', 'already', 'template.'])).toBe(
      true,
    );
    await keep('binary-template-overridden-name');
    await form.getByRole('button', { name: T.cancel }).click();
    await page.getByRole('button', { name: 'Delete RTL-<U+202E>override' }).click();
    await page.getByRole('button', { name: T.deleteTemplate }).click();
    await expect.poll(names, { timeout: WAIT }).toEqual(['Review', 'Explain']);
  });

  it('saves the default template only when the check accepts it and it differs', async () => {
    const field = page.getByLabel(T.defaultTemplate);
    const section = page.locator('section', { has: page.locator('#settings-prompt-heading') });
    const save = section.getByRole('button', { name: T.save, exact: true });
    await field.fill('No image here');
    await section.locator('.settings-field-error').waitFor({ timeout: WAIT });
    expect(await save.isDisabled()).toBe(true);
    await field.fill('Look at {image_path}\n{user_note}');
    await section.getByText('Look at /path/to/screenshot.png\nThe button overlaps the label.').waitFor({ timeout: WAIT });
    await save.click();
    await expect.poll(async () => (await settingsNow()).defaultPromptTemplate, { timeout: WAIT }).toBe('Look at {image_path}\n{user_note}');
    await section.getByText(T.savedDescription, { exact: true }).waitFor();
    await expect.poll(() => save.isDisabled()).toBe(true);
    await keep('binary-default-template');
    await section.getByRole('button', { name: T.useBuiltIn }).click();
    await expect.poll(async () => (await settingsNow()).defaultPromptTemplate, { timeout: WAIT }).toBeNull();
    await section.getByText(T.builtInDescription, { exact: true }).waitFor();
  });

  it('adds remote hosts, refuses a duplicate and a bad alias, and shows a failed check with its command', async () => {
    const alias = page.getByLabel(T.hostAlias);
    const add = page.getByRole('button', { name: T.add, exact: true });
    await alias.fill('nowhere.invalid');
    await page.getByLabel(T.hostLabel).fill('Nowhere');
    await add.click();
    const host = page.locator('li.settings-host[data-alias="nowhere.invalid"]');
    await host.waitFor({ timeout: WAIT });
    expect(await alias.inputValue()).toBe('');
    await alias.fill('nowhere.invalid');
    await add.click();
    await page.getByText(/^This alias is already in the list\. /).waitFor({ timeout: WAIT });
    await alias.fill('-oProxyCommand=touch');
    await add.click();
    await page.getByText(/^An alias cannot start with -\. /).waitFor({ timeout: WAIT });
    expect(await page.locator('li.settings-host').count()).toBe(1);

    await page.getByRole('button', { name: 'Check connection to Nowhere' }).click();
    const command = host.locator('code');
    await command.waitFor({ timeout: 45_000 });
    const snapshotCommand = (await callAs(page, shell.urls.get('main')!, 'get_snapshot')).value.remoteHostChecks.find(
      (check: any) => check.alias === 'nowhere.invalid',
    ).state.command;
    expect(await command.textContent()).toBe(snapshotCommand);
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
    await page.bringToFront();
    await host.getByRole('button', { name: 'Copy the command for Nowhere' }).click();
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(snapshotCommand);
    await keep('binary-remote-failed');

    const days = page.getByLabel(T.stagingRetention);
    for (const text of ['0', '366', '7.5', '7 days']) {
      await days.fill(text);
      await page.getByRole('button', { name: T.saveStagingLabel }).click();
      await page.getByText(T.stagingInvalid, { exact: true }).waitFor();
    }
    await days.fill(' 30 ');
    await page.getByRole('button', { name: T.saveStagingLabel }).click();
    await expect.poll(async () => (await settingsNow()).remoteStagingRetentionDays, { timeout: WAIT }).toBe(30);
    await expect.poll(() => days.inputValue()).toBe('30');
    await page.getByRole('button', { name: 'Remove Nowhere' }).click();
    await page.getByText(T.noHosts, { exact: true }).waitFor({ timeout: WAIT });
  });

  it("showed the template library's fixed texts", () => {
    const all = [...seen].join('\n');
    const texts = [T.newTemplate, T.templateName, T.templateText, T.cancel, T.shortcut, T.assign, T.replace, T.keep, T.clear];
    texts.push(T.edit, T.moveUp, T.moveDown, T.delete, T.deleteTemplate, T.remove, T.templates, T.templatesDescription);
    expect(texts.filter((text) => !all.includes(text))).toEqual([]);
  });

  it('shows the usage-sharing disclosure and the diagnostics, and shows the log folder', async () => {
    await page.locator('#telemetry-disclosure-collected').waitFor({ timeout: WAIT });
    expect(await page.locator('h3#telemetry-disclosure-collected').textContent()).toBe(DISCLOSURE_TEXTS.collected);
    expect(await page.locator('h3#telemetry-disclosure-never').textContent()).toBe(DISCLOSURE_TEXTS.neverCollected);
    expect(await page.locator('.telemetry-disclosure__notice').textContent()).not.toBe('');
    expect(await page.locator('[aria-labelledby="telemetry-disclosure-collected"] li').count()).toBeGreaterThan(0);
    expect(await page.locator('[aria-labelledby="telemetry-disclosure-never"] li').count()).toBeGreaterThan(0);
    await expectProgramDisclosure(page);
    const location = await page.locator('.settings-section[aria-label="Diagnostic log location"] .settings-data').textContent();
    expect(location).not.toBe(T.locationUnavailable);
    await page.getByRole('button', { name: T.showInFinder }).click();
    await expect.poll(() => desk.openedAddresses().length, { timeout: WAIT }).toBe(1);
    expect(desk.openedAddresses()[0]).toContain('tarnwick');
    await page.locator('#settings-diagnostic-log').scrollIntoViewIfNeeded();
    await keep('binary-usage-and-diagnostics');
  });

  it('showed each fixed text of its states as its users read it', () => {
    const all = [...seen].join('\n');
    expect(PROGRAM_TEXTS.filter((text) => !all.includes(text))).toEqual([]);
  });
});
