// A Linux user's Recent Drops to open the history and about pages on: the desk of
// user_desk.ts with "history.json", the capture index and capture files seeded before
// the program starts, and a fake xdg-open first on PATH that records each address it is
// handed.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { startShell, type Browser, type ShellProcess } from './fixture';
import { callAs, PNG_BASE64, UserDesk } from './user_desk';

export interface SeedCapture {
  id: string;
  // Written as a file in the captures folder unless false.
  file?: boolean;
  createdAt?: string;
  // The file's bytes; a small PNG unless given.
  bytes?: Buffer;
  // Exported by the user: a deletion keeps it.
  exported?: boolean;
}

export class HistoryDesk extends UserDesk {
  readonly opened = join(this.root, 'opened.txt');

  constructor() {
    super();
    // Each address on a line of its own; arguments reach it as arguments, never as text
    // of a script.
    writeFileSync(join(this.root, 'bin', 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.opened}'\n`);
    chmodSync(join(this.root, 'bin', 'xdg-open'), 0o755);
  }

  private dataFolder(): string {
    const folder = join(this.folders.XDG_DATA_HOME, 'tarnwick');
    mkdirSync(folder, { recursive: true });
    return folder;
  }

  seedHistory(records: unknown[]): void {
    writeFileSync(join(this.dataFolder(), 'history.json'), JSON.stringify({ schemaVersion: 1, records }));
  }

  seedCaptures(captures: SeedCapture[]): void {
    mkdirSync(this.capturesFolder(), { recursive: true });
    const png = Buffer.from(PNG_BASE64, 'base64');
    const records = captures.map((capture) => {
      const path = `${capture.id}.png`;
      const bytes = capture.bytes ?? png;
      if (capture.file !== false) writeFileSync(join(this.capturesFolder(), path), bytes);
      return {
        id: capture.id,
        path,
        createdAt: capture.createdAt ?? new Date().toISOString(),
        byteSize: bytes.length,
        origin: 'Internal',
        refs: { activeDrop: false, userExported: capture.exported ?? false },
      };
    });
    writeFileSync(join(this.dataFolder(), 'captures.json'), JSON.stringify({ schemaVersion: 1, records }));
  }

  captureFile(id: string): string {
    return join(this.capturesFolder(), `${id}.png`);
  }

  // The addresses the fake xdg-open was handed, in order.
  openedAddresses(): string[] {
    return existsSync(this.opened) ? readFileSync(this.opened, 'utf8').split('\n').filter((line) => line !== '') : [];
  }
}

export interface OpenWindow {
  shell: ShellProcess;
  launcher: Page;
  page: Page;
}

// Starts the program on `desk`, chooses `menuRow` on the launcher, and opens the window
// it builds (label `label`) in a tab of its own.
export async function openWindow(
  desk: UserDesk,
  browser: Browser,
  program: string,
  menuRow: string,
  label: string,
  // Runs on the window's page before it opens it.
  prepare: (page: Page) => Promise<unknown> = async () => undefined,
): Promise<OpenWindow> {
  const shell = await startShell(program, [], desk.environment());
  const launcher = await browser.context.newPage();
  await launcher.goto(shell.urls.get('launcher')!);
  // The core is managed once get_snapshot answers.
  await waitForCore(launcher, shell);
  await launcher.getByRole('menuitem', { name: menuRow }).click();
  await launcher.locator(`.launcher-windows li[data-label="${label}"]`).waitFor();
  // The program prints the window's line when it builds the window.
  const until = Date.now() + 10_000;
  while (!shell.urls.has(label)) {
    if (Date.now() > until) throw new Error(`no window line for ${label}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const page = await browser.context.newPage();
  await prepare(page);
  await page.goto(shell.urls.get(label)!);
  return { shell, launcher, page };
}

export async function waitForCore(page: Page, shell: ShellProcess): Promise<void> {
  const until = Date.now() + 30_000;
  for (;;) {
    const reply = await callAs(page, shell.urls.get('main')!, 'get_snapshot');
    if (reply.ok) return;
    if (Date.now() > until) throw new Error(`the core never answered: ${JSON.stringify(reply)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The launcher's word for whether the window `label` is shown.
export async function windowState(launcher: Page, label: string): Promise<string> {
  return (await launcher.locator(`.launcher-windows li[data-label="${label}"]`).textContent()) ?? '';
}
