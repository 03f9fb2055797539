// The pages as the program carries them inside its executable: the program runs with
// web/dist hidden behind an empty tmpfs in a mount namespace of its own (which needs
// root, as CI has, and a root folder that is a mount, which a chroot's may not be: the
// namespace's mounts must be private, or the tmpfs would show outside), and every page the page build emitted still loads, renders without a
// console error, and gets each script, style sheet and image it asks for with the right
// content type and the built bytes. A file missing from the store would come back as the
// start page, typed as HTML, and break the page's module load without a word: the
// content type and bytes checks catch that. Paths without ".html" and unknown paths take
// the store's fallbacks.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Response } from 'playwright-core';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';
import { describeUnlessRefused } from './unless_refused';

// Pages that render nothing while the application has nothing for them to show.
const PAGES_EMPTY_AT_REST = new Set(['/hud.html', '/toast.html']);
const PROGRAM = process.env.TARNWICK_BINARY;
const DIST = resolve(__dirname, '..', 'dist');
const AS_ROOT = process.getuid?.() === 0;

// Why no mount namespace with private mounts can be made here, or null when one can.
function namespaceRefusal(): string | null {
  if (!AS_ROOT) return 'the mount namespace needs root';
  const tried = spawnSync('unshare', ['--mount', 'true'], { encoding: 'utf8' });
  return tried.status === 0 ? null : `unshare --mount: ${tried.stderr.trim() || tried.error?.message}`;
}
const REFUSED = namespaceRefusal();

// Every file of the page build, as "/path", but the build's own stamp.
function builtFiles(folder = DIST, prefix = ''): string[] {
  const files: string[] = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    if (entry.name.startsWith('.')) continue;
    const path = `${prefix}/${entry.name}`;
    if (entry.isDirectory()) files.push(...builtFiles(join(folder, entry.name), path));
    else files.push(path);
  }
  return files.sort();
}

const builtBytes = (path: string) => readFileSync(join(DIST, path));

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};
const typeOf = (path: string) => TYPES[path.slice(path.lastIndexOf('.'))];

let shell: ShellProcess;
let browser: Browser;

describeUnlessRefused(REFUSED, 'the pages embedded in the program', () => {
  beforeAll(async () => {
    if (!PROGRAM) throw new Error('TARNWICK_BINARY names the built program');
    // The folder and the program reach the shell as arguments, never as script text.
    shell = await startShell('unshare', [
      '--mount',
      '--',
      'sh',
      '-c',
      'mount -t tmpfs tarnwick-no-pages "$0" && exec "$1"',
      DIST,
      PROGRAM,
    ]);
    browser = await startChromium();
  });

  afterAll(async () => {
    await browser?.close();
    if (shell) expect(await shell.stop()).toBe(0);
  });

  it('runs with web/dist hidden from it', () => {
    const mounts = readFileSync(`/proc/${shell.pid}/mountinfo`, 'utf8').split('\n');
    // The mount point is the fifth field, with a blank, tab, line feed or backslash in it
    // written as an octal escape (a clone in "p q").
    const mountPoint = (line: string) =>
      (line.split(' ')[4] ?? '').replace(/\\([0-7]{3})/g, (_, octal: string) =>
        String.fromCharCode(parseInt(octal, 8)),
      );
    expect(mounts.some((line) => mountPoint(line) === DIST && line.includes(' - tmpfs '))).toBe(true);
    expect(readdirSync(`/proc/${shell.pid}/root${DIST}`)).toEqual([]);
  });

  it('loads every page of the build with each file it asks for', async () => {
    const pages = builtFiles().filter((path) => path.endsWith('.html'));
    expect(pages).toContain('/index.html');
    for (const path of pages) {
      const page = await browser.context.newPage();
      const errors: string[] = [];
      page.on('console', (message) => {
        if (message.type() === 'error') errors.push(message.text());
      });
      page.on('pageerror', (error) => errors.push(String(error)));
      const responses: Response[] = [];
      page.on('response', (response) => responses.push(response));
      // A page that is some window's page opens with that window's key.
      const origin = `http://127.0.0.1:${shell.port}`;
      const keyed = [...shell.urls.values()].find((url) => new URL(url).pathname === path);
      const address = keyed ?? `${origin}${path}`;
      await page.goto(address, { waitUntil: 'load' });
      await page.waitForLoadState('networkidle');
      // The HUD and the toast show nothing until there is a Drop, a session list or a
      // toast; every other page shows text once its script has run.
      if (!PAGES_EMPTY_AT_REST.has(path)) {
        await page.waitForFunction(() => document.body.innerText.trim().length > 0);
      }
      // A page whose window is not built yet (the toast's, until the first toast) has no
      // key: its bridge says so, and nothing else may fail.
      const unkeyed = (error: string) => keyed === undefined && error.endsWith('Tarnwick is not connected.');
      expect(errors.filter((error) => !unkeyed(error)), path).toEqual([]);

      const loaded = responses.filter((response) =>
        ['script', 'stylesheet', 'image', 'document'].includes(response.request().resourceType()),
      );
      expect(loaded.length, path).toBeGreaterThan(1);
      for (const response of loaded) {
        const url = new URL(response.url());
        expect(url.origin, path).toBe(origin);
        expect(response.status(), url.pathname).toBe(200);
        expect(response.headers()['content-type'], url.pathname).toBe(typeOf(url.pathname));
        expect((await response.body()).equals(builtBytes(url.pathname)), url.pathname).toBe(true);
      }
      await screenshot(page, 'embedded', path.slice(1).replaceAll('/', '-').replace(/\.html$/, ''));
      await page.close();
    }
  });

  it('serves a page by its path without ".html", a folder by its index, and else the start page', async () => {
    const get = async (path: string) => {
      const response = await fetch(`http://127.0.0.1:${shell.port}${path}`);
      return { type: response.headers.get('content-type'), bytes: Buffer.from(await response.arrayBuffer()) };
    };
    const cases: [string, string][] = [
      ['/', '/index.html'],
      ['/no-such-page', '/index.html'],
      ['/assets/no-such-file.js', '/index.html'],
    ];
    for (const path of builtFiles().filter((file) => file.endsWith('.html'))) {
      cases.push([path, path]);
      if (path.endsWith('/index.html')) {
        const folder = path.slice(0, -'/index.html'.length);
        if (folder) cases.push([folder, path], [`${folder}/`, path]);
      } else {
        cases.push([path.slice(0, -'.html'.length), path]);
      }
    }
    // "/settings" and "/spikes/hud-a11y" are among these once those pages are built.
    for (const [request, served] of cases) {
      const answer = await get(request);
      expect(answer.type, request).toBe('text/html; charset=utf-8');
      expect(answer.bytes.equals(builtBytes(served)), `${request} serves ${served}`).toBe(true);
    }
  });
});
