// The built program on a user's desk, as the tests that play it as a Linux user share it:
// the program they play, its launcher page, and the commands and snapshots a test reads
// through the program's hidden window main.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import type { Page } from 'playwright-core';
import { startShell, type Browser, type ShellProcess } from './fixture';
import { callAs, type UserDesk } from './user_desk';

// The program played: the application as built, on the real clock with one busy loop per
// core beside it (TARNWICK_BUSY_LOOPS=1), as a user on a busy machine meets it; or the
// application on a clock ten times slower (tests/tarnwick_run), for a test that needs
// time to act between the back end's steps.
const PROGRAM = process.env.TARNWICK_PLAYED_BINARY;
const BUSY_LOOPS = process.env.TARNWICK_BUSY_LOOPS === '1';
// Scans, captures and deliveries on a busy machine.
export const WAIT = 45_000;

export type Reply = { ok: boolean; value?: any; error?: any };

// One busy loop per CPU this test may use, each a process of its own, until `stop`: the
// program TARNWICK_USABLE_CPUS counts them from the run's affinity and its cgroup's CPU
// quota (a run pinned to two cores of a larger machine, or held to a quota of two, gets
// two).
function startBusyLoops(): ChildProcess[] {
  const counter = process.env.TARNWICK_USABLE_CPUS;
  if (!counter) throw new Error('TARNWICK_USABLE_CPUS names the program that counts the usable CPUs');
  const cpus = Number(execFileSync(counter, { encoding: 'utf8' }).trim());
  return Array.from({ length: cpus }, () =>
    spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }),
  );
}

export async function startProgram(desk: UserDesk): Promise<ShellProcess> {
  if (!PROGRAM) throw new Error('TARNWICK_PLAYED_BINARY names the program to play');
  const shell = await startShell(PROGRAM, [], desk.environment());
  if (!BUSY_LOOPS) return shell;
  const loops = startBusyLoops();
  const stop = shell.stop;
  return {
    ...shell,
    stop: () => {
      for (const loop of loops) loop.kill('SIGKILL');
      return stop();
    },
  };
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
      // Until the setup manages the core, commands answer that Tarnwick is still starting.
      if (reply.ok && ok(reply.value)) return reply.value;
      if (Date.now() > until) {
        const told = reply.ok ? describeDrop(reply.value) : `the last reply: ${JSON.stringify(reply)}`;
        throw new Error(`no such snapshot; ${told}; the snapshot: ${JSON.stringify(reply.value).slice(0, 2000)}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
}

// What a failed wait says first: the active Drop's stage, failure and the text of its band
// (a confirmation, or why it is blocked), and the toasts on screen, which a snapshot cut
// short would leave out.
export function describeDrop(snapshot: any): string {
  const drop = snapshot?.activeDrop;
  const toasts = JSON.stringify((snapshot?.toasts ?? []).map((toast: any) => toast.message));
  if (!drop) return `no active Drop; toasts: ${toasts}`;
  const blocked = drop.failure?.blocked;
  const band = drop.confirmation
    ? `${drop.confirmation.status} ${drop.confirmation.reason}`
    : blocked
      ? `${blocked.lead} ${blocked.reason} ${blocked.remedy}`
      : null;
  return (
    `the active Drop ${drop.dropId}: stage ${JSON.stringify(drop.stage)}, failure ${JSON.stringify(drop.failure)}, ` +
    `band ${JSON.stringify(band)}, attempts ${drop.attempts}; toasts: ${toasts}`
  );
}

export const paneKey = (snapshot: any, pane: string) =>
  snapshot.sessions.find((s: any) => s.key.id.endsWith(`:${pane}`))?.key;
