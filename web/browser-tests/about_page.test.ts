// The about page in the built program: the facts the about window hands it, read as the
// page receives them (and, for the cases the program never produces, the same connection
// with its window data changed on the way), the icon, Escape, and the two links, whose
// addresses reach a fake xdg-open.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, type Browser, type ShellProcess } from './fixture';
import { HistoryDesk, openWindow, windowState } from './history_desk';

// The page's fixed texts and console lines, as its users and developers read them.
const T = {
  title: 'About Tarnwick',
  unavailable: 'About information is unavailable.',
  version: (version: string) => `Version ${version}`,
  support: 'Support Tarnwick',
  feedback: 'Feedback: ',
};
const ABOUT_ABSENT =
  'tarnwick/aboutFacts: window.__TARNWICK_ABOUT__ is absent — this document was not opened by the About window, whose initialization script sets it';
const ABOUT_MALFORMED = 'tarnwick/aboutFacts: window.__TARNWICK_ABOUT__ is malformed; expected { name, version, copyright }';
const REJECTED = {
  open_donation_page: '[donation] open_donation_page was rejected',
  open_feedback_mail: '[about] open_feedback_mail was rejected',
};

const PROGRAM = process.env.TARNWICK_BINARY;
const WAIT = 20_000;
const PAYLOAD = '__TARNWICK_ABOUT__';

let browser: Browser;
let desk: HistoryDesk;
let shell: ShellProcess;
let launcher: Page;
let first: Page;

beforeAll(async () => {
  if (!PROGRAM) throw new Error('TARNWICK_BINARY names the built program');
  browser = await startChromium();
  desk = new HistoryDesk();
  ({ shell, launcher, page: first } = await openWindow(desk, browser, PROGRAM, 'About Tarnwick', 'about'));
  await first.close();
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
  desk?.remove();
});

interface AboutTab {
  page: Page;
  // The window data as the program sent it.
  sent: Record<string, unknown>;
  console: string[];
  // The commands the page invoked, in order.
  invoked: string[];
}

// Opens the about window's page in a new tab; `change` rewrites the window data the
// program sends before the page sees it, and the `refused` commands are rejected on the
// way without reaching the program.
async function openAbout(
  change: (init: Record<string, unknown>) => void = () => undefined,
  refused: string[] = [],
): Promise<AboutTab> {
  const page = await browser.context.newPage();
  const tab: AboutTab = { page, sent: {}, console: [], invoked: [] };
  let received!: () => void;
  const ready = new Promise<void>((resolve) => (received = resolve));
  page.on('console', (message) => tab.console.push(message.text()));
  await page.routeWebSocket(/\/_tarnwick\/bridge$/, (route) => {
    const server = route.connectToServer();
    route.onMessage((message) => {
      const parsed = JSON.parse(String(message));
      if (parsed.type === 'invoke') tab.invoked.push(parsed.cmd);
      if (parsed.type === 'invoke' && refused.includes(parsed.cmd)) {
        return route.send(JSON.stringify({ type: 'reply', id: parsed.id, ok: false, error: 'refused by the test' }));
      }
      server.send(message);
    });
    server.onMessage((message) => {
      const parsed = JSON.parse(String(message));
      if (parsed.type !== 'ready') return route.send(message);
      tab.sent = structuredClone(parsed.init);
      change(parsed.init);
      route.send(JSON.stringify(parsed));
      received();
    });
  });
  await page.goto(shell.urls.get('about')!);
  await ready;
  await page.getByText(T.support, { exact: true }).waitFor();
  return tab;
}

describe('the about page', () => {
  it('shows the facts the about window gives it, with the icon at 64 × 64', async () => {
    const { page, sent } = await openAbout();
    const facts = sent[PAYLOAD] as { name: string; version: string; copyright: string | null };
    expect(await page.title()).toBe(T.title);
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe(facts.name);
    await page.getByText(T.version(facts.version), { exact: true }).waitFor();
    if (facts.copyright !== null) await page.getByText(facts.copyright, { exact: true }).waitFor();
    const image = page.locator('img.about-icon');
    // The icon loads after the texts show: wait until it is decoded, or has failed to be.
    await image.evaluate((element: HTMLImageElement) => element.decode().catch(() => undefined));
    const icon = await image.evaluate((image: HTMLImageElement) => ({
      loaded: image.complete,
      natural: [image.naturalWidth, image.naturalHeight],
      shown: [image.getBoundingClientRect().width, image.getBoundingClientRect().height],
      alt: image.getAttribute('alt'),
    }));
    expect(icon).toEqual({ loaded: true, natural: [256, 256], shown: [64, 64], alt: '' });
    expect(await page.getByText(T.unavailable).count()).toBe(0);
    await screenshot(page, 'about', 'facts');
    await page.close();
  });

  it('leaves the copyright line out when it is null', async () => {
    const { page, sent } = await openAbout((init) => {
      (init[PAYLOAD] as Record<string, unknown>).copyright = null;
    });
    const facts = sent[PAYLOAD] as { name: string; version: string };
    await page.getByRole('heading', { level: 1, name: facts.name }).waitFor();
    // Heading, version, support and feedback: nothing else.
    expect(await page.locator('main > *:not(img)').allTextContents()).toEqual([
      facts.name,
      T.version(facts.version),
      T.support,
      `${T.feedback}${await page.locator('.about-link').nth(1).textContent()}`,
    ]);
    await screenshot(page, 'about', 'no-copyright');
    await page.close();
  });

  it.each([
    ['a blank name', (init: Record<string, unknown>) => ((init[PAYLOAD] as Record<string, unknown>).name = '  '), ABOUT_MALFORMED, 'blank-name'],
    ['no payload at all', (init: Record<string, unknown>) => delete init[PAYLOAD], ABOUT_ABSENT, 'absent'],
  ])('says the facts are unavailable for %s, and logs why', async (_why, change, logged, state) => {
    const { page, console } = await openAbout(change);
    await page.getByText(T.unavailable).waitFor();
    expect(await page.getByRole('heading').count()).toBe(0);
    expect(console.filter((line) => line.startsWith(logged))).toHaveLength(1);
    await screenshot(page, 'about', state);
    await page.close();
  });

  it('opens the donation page once, and a mail to the address the feedback link shows', async () => {
    const tab = await openAbout();
    await tab.page.getByRole('button', { name: T.support }).click();
    await expect.poll(() => desk.openedAddresses().length, { timeout: WAIT }).toBe(1);
    expect(tab.invoked.filter((command) => command === 'open_donation_page')).toHaveLength(1);
    expect(desk.openedAddresses()[0]).toMatch(/^https:\/\//);

    const link = tab.page.locator('p', { hasText: T.feedback }).getByRole('button');
    expect(await tab.page.locator('p', { hasText: T.feedback }).textContent()).toBe(`${T.feedback}${await link.textContent()}`);
    await link.click();
    await expect.poll(() => desk.openedAddresses().length, { timeout: WAIT }).toBe(2);
    expect(desk.openedAddresses()[1]).toBe(`mailto:${await link.textContent()}`);
    expect(tab.invoked.filter((command) => command === 'open_feedback_mail')).toHaveLength(1);
    await screenshot(tab.page, 'about', 'links');
    await tab.page.close();
  });

  it('only logs a link whose command is rejected', async () => {
    const { page, console, invoked } = await openAbout(undefined, Object.keys(REJECTED));
    const opened = desk.openedAddresses().length;
    await page.getByRole('button', { name: T.support }).click();
    await page.locator('p', { hasText: T.feedback }).getByRole('button').click();
    for (const line of Object.values(REJECTED)) await expect.poll(() => console.includes(line), { timeout: WAIT }).toBe(true);
    expect(invoked.filter((command) => command in REJECTED)).toEqual(Object.keys(REJECTED));
    // Nothing reached the opener, and the page stays as it was.
    expect(desk.openedAddresses()).toHaveLength(opened);
    await page.getByRole('button', { name: T.support }).waitFor();
    await screenshot(page, 'about', 'links-rejected');
    await page.close();
  });

  it('closes on a bare Escape, and not on ⌘Escape or ⇧Escape', async () => {
    // The feedback link's request, answered by the test, marks the end of the keys' requests.
    const { page, invoked } = await openAbout(undefined, ['open_feedback_mail']);
    await launcher.getByRole('menuitem', { name: 'About Tarnwick' }).click();
    await expect.poll(() => windowState(launcher, 'about'), { timeout: WAIT }).toContain('shown');
    const closeRequests = () => invoked.filter((command) => command === 'plugin:window|close').length;
    await page.keyboard.press('Meta+Escape');
    await page.keyboard.press('Shift+Escape');
    await page.keyboard.press('Escape');
    await expect.poll(() => windowState(launcher, 'about'), { timeout: WAIT }).toContain('hidden');
    // The page sends its requests in the order of the user's acts: once the link's request
    // after the keys is seen, every close request the keys made is seen.
    await page.locator('p', { hasText: T.feedback }).getByRole('button').click();
    await expect.poll(() => invoked.includes('open_feedback_mail'), { timeout: WAIT }).toBe(true);
    expect(closeRequests()).toBe(1);
    await screenshot(page, 'about', 'after-escape');
    await page.close();
  });
});
