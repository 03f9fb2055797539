// Sentences that carry a name from outside Tarnwick, on the surfaces that draw them as
// they came (a reason, an error, an issue, a note): a name with a right-to-left override
// must show the override as a visible mark and leave the rest of the sentence in the
// order it is written. The HUD, onboarding and settings pages are played on the test
// pages' bridges; Recent Drops, which has no test page of its own, is the built page on
// a bridge this file plays over its socket. Each state is kept as a screenshot under
// test-artifacts/<page>/.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { drawnInWrittenOrder, FIXTURE_ORIGIN, screenshot, servePages, startChromium, type Browser } from './fixture';
import { drop, entry, settings, snapshot } from './hud_snapshots';
import type { RecentDrop } from '../src/shared/history_types';
import type { AppError, AppSnapshot, PermissionEntry } from '../src/shared/snapshot';
import { HISTORY_TEXTS } from '../src/pages/history/texts';
import { ONBOARDING_TEXTS } from '../src/pages/onboarding/texts';

// The name as the terminal reports it, and as the pages must draw it.
const NAME = 'RTL-\u202Eoverride';
const MARKED = 'RTL-<U+202E>override';

// The application's built pages, as the program serves them.
const BUILT_PAGES = resolve(__dirname, '..', 'dist');

// The test pages, and the built pages: both answer under FIXTURE_ORIGIN, so each has a
// browser of its own.
let played: Browser;
let built: Browser;

beforeAll(async () => {
  played = await startChromium();
  await servePages(played.context, inject('fixturePages'));
  built = await startChromium();
  await servePages(built.context, BUILT_PAGES);
});

afterAll(async () => {
  await played?.close();
  await built?.close();
});

// A test page at `path`, once its fixture is there to be told what to answer.
async function openPlayed(path: string, width: number, height: number): Promise<Page> {
  const page = await played.context.newPage();
  await page.setViewportSize({ width, height });
  await page.goto(`${FIXTURE_ORIGIN}/${path}`);
  await page.waitForFunction(() => (window as any).fixture !== undefined);
  return page;
}

// The HUD on `first`, with `answers` queued for the commands the page makes as it starts.
async function openHud(first: AppSnapshot, answers: Array<[command: string, ok: boolean, value: unknown]> = []): Promise<Page> {
  const page = await openPlayed('hud.html', 700, 900);
  for (const [command, ok, value] of answers) {
    await page.evaluate(([c, o, v]) => (window as any).fixture.answer(c, o, v), [command, ok, value] as const);
  }
  await page.evaluate((s) => (window as any).fixture.start(s), first);
  await page.locator('.hud-panel').waitFor();
  return page;
}

// The settings page answering `answers` from its first call on, showing `shown`.
async function openSettings(shown: AppSnapshot, answers: Record<string, unknown> = {}): Promise<Page> {
  const page = await openPlayed(`settings.html?${new URLSearchParams({ answers: JSON.stringify(answers) })}`, 760, 760);
  await page.evaluate((s) => (window as any).fixture.deliver(s), shown);
  return page;
}

// The built Recent Drops page on a bridge played here: the window's data is empty, each
// command in `answers` gets its answer, any other answers null.
async function openHistory(answers: Record<string, unknown>): Promise<Page> {
  const page = await built.context.newPage();
  await page.setViewportSize({ width: 900, height: 760 });
  await page.routeWebSocket(/\/_tarnwick\/bridge$/, (socket) => {
    socket.onMessage((message) => {
      const sent = JSON.parse(String(message));
      if (sent.type === 'hello') return socket.send(JSON.stringify({ type: 'ready', init: null, attributes: {} }));
      if (sent.type !== 'invoke') return;
      // A subscription is answered with its listener's number.
      const value = sent.cmd === 'plugin:event|listen' ? 1 : (answers[sent.cmd] ?? null);
      socket.send(JSON.stringify({ type: 'reply', id: sent.id, ok: true, value }));
    });
  });
  await page.goto(`${FIXTURE_ORIGIN}/history.html#token=${'7'.repeat(32)}`);
  return page;
}

// A finished Drop whose prompt can be saved as a template; its image is gone.
const RECENT: RecentDrop = {
  key: { dropId: 'drop-9', at: '2026-12-14T10:00:00.000+00:00' },
  at: '2026-12-14T10:00:00.000+00:00',
  result: 'done',
  target: {
    transport: 'tmux',
    display: { title: NAME, windowName: '', container: '', cwd: '/home/user/site', agent: 'claudeCode', remoteHost: null },
  },
  legacyTargetText: null,
  captureIds: ['cap-9'],
  legacyCaptureNames: [],
  items: [{ captureId: 'cap-9', availability: 'missingFile' }],
  attempts: ['delivered'],
  prompt: 'Fix the margin in {image_path}',
  templateDraft: { name: NAME, body: 'Fix the margin in {image_path}' },
  resend: 'imagesUnavailable',
};

// Recent Drops refusing a Save as Template with `message` on `field`.
async function refusedTemplate(field: 'name' | 'body', message: string): Promise<Page> {
  const page = await openHistory({
    get_snapshot: snapshot(1),
    get_recent_drops: [RECENT],
    edit_prompt_library: { outcome: 'invalid', field, message, ...(field === 'name' ? { taken: 3 } : {}) },
  });
  await page.getByRole('listbox').getByRole('option').first().click();
  const details = page.getByRole('region', { name: HISTORY_TEXTS.details });
  await details.getByRole('button', { name: HISTORY_TEXTS.saveAsTemplate }).click();
  const form = details.getByRole('form', { name: HISTORY_TEXTS.templateForm });
  await form.getByRole('button', { name: HISTORY_TEXTS.save, exact: true }).click();
  return page;
}

const permission = (reason: string): PermissionEntry => ({
  requirement: 'ghosttyAutomation',
  service: 'appleEvents',
  state: 'denied',
  purpose: "Read Ghostty's tabs and type into them.",
  targetApp: 'Ghostty',
  denialResult: 'Ghostty sessions are listed but cannot be driven.',
  reason,
  systemSettingsPath: 'System Settings › Privacy & Security › Automation › Tarnwick',
  prompt: null,
});

// Settings with one library template, "Review", whose text is `body`.
const withLibraryTemplate = (body: string): AppSnapshot =>
  snapshot(1, { settings: settings({ promptLibrary: { templates: [{ id: 1, name: 'Review', body }], slots: [], nextId: 2 } }) });

interface Surface {
  surface: string;
  page: 'hud' | 'history' | 'onboarding' | 'settings';
  state: string;
  // The sentence as it reaches the page, with NAME in it.
  sentence: string;
  // Pieces of the drawn sentence, in the order they must be drawn from left to right.
  order: string[];
  // The one element that draws the sentence.
  drawn: string;
  // Opens the page showing `sentence`.
  show(sentence: string): Promise<Page>;
}

const SURFACES: Surface[] = [
  {
    surface: 'the reason under a HUD row that cannot be acted on',
    page: 'hud',
    state: 'override-row-reason',
    sentence: `Ghostty in ${NAME} is too old to be driven.`,
    order: ['Ghostty in', 'RTL-', 'override', 'is too old'],
    drawn: '#hud-option-0 .hud-row-reason',
    show(sentence) {
      const row = entry('ghostty', 'ghostty:w0:AB-1', 'shell', { attachability: 'actUnsupported', unavailableReason: sentence });
      return openHud(snapshot(1, { sessions: [row], activeDrop: drop([row]) }));
    },
  },
  {
    surface: 'a preview the HUD’s image strip could not read',
    page: 'hud',
    state: 'override-strip-error',
    sentence: `The capture from ${NAME} is gone. Capture it again.`,
    order: ['The capture from', 'RTL-', 'override', 'is gone'],
    drawn: '.hud-strip-item[data-capture-id="cap-1"] .hud-strip-error',
    show(sentence) {
      // The preview's error is a message and a user action; the strip joins them.
      const [message, userAction] = sentence.split(/(?<=\.) /);
      const unreadable: AppError = { category: 'capture', message, userAction };
      const row = entry('tmux', 'tmux:default:%1', 'api');
      return openHud(snapshot(1, { sessions: [row], activeDrop: drop([row]) }), [['get_capture_preview', false, unreadable]]);
    },
  },
  {
    surface: 'a template name Recent Drops was refused',
    page: 'history',
    state: 'override-template-name-error',
    sentence: `Choose another name; “${NAME}” is already a template.`,
    order: ['Choose another', 'RTL-', 'override', 'is already'],
    drawn: 'form.template-form .template-error',
    show: (sentence) => refusedTemplate('name', sentence),
  },
  {
    surface: 'a template text Recent Drops was refused',
    page: 'history',
    state: 'override-template-text-error',
    sentence: `The text of “${NAME}” must include {image_path} once.`,
    order: ['The text of', 'RTL-', 'override', 'must include'],
    drawn: 'form.template-form .template-error',
    show: (sentence) => refusedTemplate('body', sentence),
  },
  {
    surface: 'the reason on an onboarding permission card',
    page: 'onboarding',
    state: 'override-permission-reason',
    sentence: `macOS denied this permission for ${NAME}. You can change it in System Settings.`,
    order: ['macOS denied', 'RTL-', 'override', 'You can change'],
    drawn: `main[data-view="permissions"] article[data-requirement="ghosttyAutomation"] dt:text-is("${ONBOARDING_TEXTS.permissions.facts.reason}") + dd`,
    async show(sentence) {
      // No report and no consent question: the page shows the permission requests.
      const page = await openPlayed('onboarding.html', 620, 640);
      const shown = snapshot(1, { permissions: { ghosttyAutomation: permission(sentence) } });
      await page.evaluate((s) => (window as any).fixture.deliver(s), shown);
      return page;
    },
  },
  {
    surface: 'the issue Settings found in the default template',
    page: 'settings',
    state: 'override-template-issue',
    sentence: `Unknown variable {${NAME}} in the template.`,
    order: ['Unknown variable', 'RTL-', 'override', 'in the template'],
    drawn: 'section[aria-labelledby="settings-prompt-heading"] .settings-field-error',
    show(sentence) {
      const check = { issue: { message: sentence, at: 8 }, builtIn: false, variables: ['image_path', 'user_note'], withoutNote: '', withNote: '' };
      const shown = snapshot(1, { settings: settings({ defaultPromptTemplate: `Look at {${NAME}}` }) });
      return openSettings(shown, { check_prompt_template: check });
    },
  },
  {
    surface: 'the issue Settings found in the text of a library template',
    page: 'settings',
    state: 'override-library-template-issue',
    sentence: `Unknown variable {${NAME}} in the template.`,
    order: ['Unknown variable', 'RTL-', 'override', 'in the template'],
    drawn: 'form.settings-template-form .settings-field-error[id$="-body-error"]',
    async show(sentence) {
      const check = { issue: { message: sentence, at: 8 }, builtIn: false, variables: ['image_path', 'user_note'], withoutNote: '', withNote: '' };
      const page = await openSettings(withLibraryTemplate(`Look at {${NAME}}`), { check_prompt_template: check });
      await page.getByRole('button', { name: 'Edit Review' }).click();
      return page;
    },
  },
  {
    surface: 'a shortcut Settings could not give a library template',
    page: 'settings',
    state: 'override-slot-refusal',
    sentence: `Tarnwick could not give ⌃1 to “${NAME}”: the library changed.`,
    order: ['Tarnwick could not', 'RTL-', 'override', 'the library changed'],
    drawn: 'section[aria-labelledby="settings-templates-heading"] > .settings-status',
    async show(sentence) {
      const page = await openSettings(withLibraryTemplate('Review {image_path}'), {
        edit_prompt_library: { outcome: 'invalid', field: 'name', message: sentence },
      });
      await page.getByRole('button', { name: 'Edit Review' }).click();
      await page.getByRole('button', { name: 'Assign', exact: true }).click();
      return page;
    },
  },
  {
    surface: 'the note of a remote host Settings checked',
    page: 'settings',
    state: 'override-host-note',
    sentence: `Connected through the jump host ${NAME} as configured.`,
    order: ['Connected through', 'RTL-', 'override', 'as configured'],
    drawn: 'li.settings-host[data-alias="prod"] > p.settings-data',
    show(sentence) {
      const shown = snapshot(1, {
        settings: settings({ remoteHosts: [{ alias: 'prod', label: null, addedAt: '2026-01-01T00:00:00.000+00:00' }] }),
        remoteHostChecks: [
          { alias: 'prod', state: { state: 'connected', hostname: 'prod.example', user: 'ana', port: '22', multiplex: 'shared', note: sentence } },
        ],
      });
      return openSettings(shown);
    },
  },
];

describe('a name with a right-to-left override inside a sentence from outside', () => {
  it.each(SURFACES)('$surface shows the override as a mark', async ({ page: pageName, state, sentence, order, drawn, show }) => {
    const page = await show(sentence);
    const element = page.locator(drawn);
    await element.waitFor();
    expect(await element.count()).toBe(1);
    // The text as the page wrote it: a control left as it came would still be in it.
    const text = await element.textContent();
    expect(text).toBe(sentence.split(NAME).join(MARKED));
    expect(text).not.toContain('\u202E');
    // Nothing after the name is turned around: each piece is drawn after the one before.
    expect(await drawnInWrittenOrder(page, drawn, order)).toBe(true);
    await screenshot(page, pageName, state);
    await page.close();
  });
});
