// What every browser test uses: Debian's Chromium, headless, with a fresh profile and no
// background traffic; a loopback shell in a program of its own; and screenshots of the
// states a test drives, kept under the build tree's test-artifacts/<page>/.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll } from 'vitest';

export const CHROMIUM = '/usr/bin/chromium';

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

export async function startChromium(): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'tarnwick-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-sync',
      '--disable-component-update',
      '--disable-background-networking',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const ARTIFACTS = process.env.TARNWICK_TEST_ARTIFACTS ?? resolve(__dirname, '..', 'test-artifacts');

// Saves the page as test-artifacts/{pageName}/{state}.png and says where.
export async function screenshot(page: Page, pageName: string, state: string): Promise<string> {
  const folder = join(ARTIFACTS, pageName);
  mkdirSync(folder, { recursive: true });
  const path = join(folder, `${state}.png`);
  await page.screenshot({ path, fullPage: true });
  console.log(`screenshot: ${path}`);
  return path;
}

// The origin under which `servePages` answers; nothing is resolved or listened on.
export const FIXTURE_ORIGIN = 'http://fixtures.tarnwick.test';

// Answers every request of `context` to FIXTURE_ORIGIN with the file of that path in
// `folder`: for pages that need no shell, only a bridge they play themselves.
export async function servePages(context: BrowserContext, folder: string): Promise<void> {
  await context.route(`${FIXTURE_ORIGIN}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    return route.fulfill({ path: join(folder, decodeURIComponent(path)) });
  });
}

export interface ShellProcess {
  // Every window line so far, by label; later lines are added as they come.
  urls: Map<string, string>;
  // Every line of standard output so far.
  output: string[];
  // Every line of standard error so far.
  errorOutput: string[];
  port: number;
  pid: number;
  // Settles with the exit status once the program ended by itself or was stopped.
  exited: Promise<number | null>;
  stop(): Promise<number | null>;
}

// The programs started and not yet ended, each with its end. A hook that timed out never
// got to stop its program: whatever still runs when the test file is done is ended then,
// so that it does not load the machine for the files after it.
const running = new Map<ChildProcess, Promise<number | null>>();
afterAll(async () => {
  const left = [...running];
  for (const [child] of left) child.kill('SIGKILL');
  await Promise.all(left.map(([, exited]) => exited));
});

// Starts `program` with `args`, private XDG folders (unless `extra` names them) and the
// `extra` environment; resolves once it printed the launcher's window line. Window lines
// must come on standard output only.
export async function startShell(
  program: string,
  args: string[],
  extra: Record<string, string> = {},
): Promise<ShellProcess> {
  const home = mkdtempSync(join(tmpdir(), 'tarnwick-shell-'));
  const env: NodeJS.ProcessEnv = { ...process.env };
  delete env.TARNWICK_TRAY_PREVIEW;
  Object.assign(env, extra);
  for (const name of ['XDG_RUNTIME_DIR', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
    // A folder the caller chose is the caller's to make and remove.
    if (name in extra) continue;
    const folder = join(home, name.toLowerCase());
    mkdirSync(folder);
    env[name] = folder;
  }
  const child: ChildProcess = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  // A program that cannot be started (a wrong path, not executable) emits 'error' and
  // never 'exit': without this the wait for the launcher line below would never end.
  const failedToStart = new Promise<Error>((resolveFailed) => child.on('error', resolveFailed));
  const exited = new Promise<number | null>((resolveExited) => {
    const settle = (code: number | null) => {
      running.delete(child);
      rmSync(home, { recursive: true, force: true });
      resolveExited(code);
    };
    child.on('exit', settle);
    void failedToStart.then(() => settle(null));
  });
  running.set(child, exited);
  let errors = '';
  const errorOutput: string[] = [];
  child.stderr!.on('data', (chunk) => (errors += String(chunk)));
  createInterface({ input: child.stderr! }).on('line', (line) => errorOutput.push(line));
  const urls = new Map<string, string>();
  const output: string[] = [];
  await new Promise<void>((resolveStarted, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.on('line', (line) => {
      output.push(line);
      const match = /^tarnwick: window (\S+) (\S+)$/.exec(line);
      if (!match) return;
      urls.set(match[1], match[2]);
      if (match[1] === 'launcher') resolveStarted();
    });
    child.on('exit', (code) => reject(new Error(`the shell ended (${code}): ${errors}`)));
    void failedToStart.then((error) => reject(new Error(`the shell could not be started from ${program}: ${error.message}`)));
  });
  if (/http:\/\//.test(errors)) throw new Error(`a window address reached standard error: ${errors}`);
  const port = Number(new URL(urls.get('launcher')!).port);
  return {
    urls,
    output,
    errorOutput,
    port,
    pid: child.pid!,
    exited,
    stop: () => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return exited;
    },
  };
}

// Whether the element's text is drawn in the order it is written: each of `texts`, found
// in turn in its first text node, starts after the one before it, further right on the
// same line or on a later line. A text not found counts as out of order.
export function drawnInWrittenOrder(page: Page, selector: string, texts: string[]): Promise<boolean> {
  return page.locator(selector).evaluate((element, texts) => {
    const node = element.firstChild;
    if (node === null || node.nodeType !== Node.TEXT_NODE) return false;
    const content = node.textContent ?? '';
    let from = 0;
    let previous: { top: number; left: number } | null = null;
    for (const text of texts) {
      const at = content.indexOf(text, from);
      if (at < 0) return false;
      from = at + text.length;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const box = range.getBoundingClientRect();
      const place = { top: Math.round(box.top), left: box.left };
      if (previous !== null && !(place.top > previous.top || (place.top === previous.top && place.left > previous.left))) {
        return false;
      }
      previous = place;
    }
    return true;
  }, texts);
}
