// The built program on a user's desk, as the tests that play it as a Linux user share it:
// the program on a clock ten times slower, its launcher page, and the commands and
// snapshots a test reads through the program's hidden window main.
import type { Page } from 'playwright-core';
import { startShell, type Browser, type ShellProcess } from './fixture';
import { callAs, type UserDesk } from './user_desk';

// The application as built, on a clock ten times slower (tests/tarnwick_run): the back
// end's own deadlines (a probe of 100 ms, a pane reading stale after 150 ms) would not
// hold on a busy machine.
const PROGRAM = process.env.TARNWICK_SLOWED_BINARY;
// Scans, captures and deliveries on a busy machine.
export const WAIT = 45_000;

export type Reply = { ok: boolean; value?: any; error?: any };

export function startProgram(desk: UserDesk): Promise<ShellProcess> {
  if (!PROGRAM) throw new Error('TARNWICK_SLOWED_BINARY names the slowed program');
  return startShell(PROGRAM, [], desk.environment());
}

// The launcher page, once it lists the menu-bar item's rows.
export async function openLauncher(browser: Browser, shell: ShellProcess): Promise<Page> {
  const launcher = await browser.context.newPage();
  await launcher.goto(shell.urls.get('launcher')!);
  await launcher.getByRole('menuitem', { name: 'Capture and Drop' }).waitFor();
  return launcher;
}

// Commands as one of the program's windows, from a page of its origin.
export class ProgramCommands {
  constructor(
    private readonly page: Page,
    private readonly shell: ShellProcess,
  ) {}

  call(command: string, args: Record<string, unknown> = {}): Promise<Reply> {
    return this.callAs('main', command, args);
  }

  callAs(label: string, command: string, args: Record<string, unknown> = {}): Promise<Reply> {
    const url = this.shell.urls.get(label);
    if (url === undefined) throw new Error(`the program has no window ${label}`);
    return callAs(this.page, url, command, args);
  }

  async snapshotWhen(ok: (snapshot: any) => boolean): Promise<any> {
    const until = Date.now() + WAIT;
    for (;;) {
      const reply = await this.call('get_snapshot');
      // Until the setup manages the core, commands get the shell's argument error.
      if (reply.ok && ok(reply.value)) return reply.value;
      if (Date.now() > until) throw new Error(`no such snapshot: ${JSON.stringify(reply).slice(0, 2000)}`);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}

export const paneKey = (snapshot: any, pane: string) =>
  snapshot.sessions.find((s: any) => s.key.id.endsWith(`:${pane}`))?.key;
