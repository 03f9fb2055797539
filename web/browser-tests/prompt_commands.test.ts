// The prompt commands as a page in Chromium calls them from the running program: an edit
// that needs the user's confirmation resolves like any other result, and the template
// check of an empty text answers the built-in previews. The page speaks the bridge's
// protocol itself, with the key of the program's window "main".
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startChromium, startShell, type Browser, type ShellProcess } from './fixture';

const PROGRAM = process.env.TARNWICK_BINARY;

let shell: ShellProcess;
let browser: Browser;

beforeAll(async () => {
  if (!PROGRAM) throw new Error('TARNWICK_BINARY names the built program');
  shell = await startShell(PROGRAM, []);
  browser = await startChromium();
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
});

type Call = [command: string, args: Record<string, unknown>];
type Reply = { ok: boolean; value?: unknown; error?: unknown };

describe('the prompt commands from a page', () => {
  it('resolve a needed confirmation and check an empty template', async () => {
    const page = await browser.context.newPage();
    await page.goto(shell.urls.get('launcher')!);
    const token = /token=([0-9a-f]{32})/.exec(shell.urls.get('main')!)![1];

    // Sends the calls one after another on one connection; each is retried while the
    // program's setup has not yet put the core under management, as at start-up.
    const run = (calls: Call[]) =>
      page.evaluate(
        async ({ token, calls }) => {
          const socket = new WebSocket(`ws://${location.host}/_tarnwick/bridge`);
          const inbox: Array<Record<string, unknown>> = [];
          let wake: (() => void) | null = null;
          socket.onmessage = (message) => {
            inbox.push(JSON.parse(String(message.data)));
            wake?.();
          };
          const next = async (type: string, id?: number) => {
            for (;;) {
              const found = inbox.findIndex((m) => m.type === type && (id === undefined || m.id === id));
              if (found >= 0) return inbox.splice(found, 1)[0];
              await new Promise<void>((resolve) => (wake = resolve));
            }
          };
          await new Promise((resolve) => (socket.onopen = resolve));
          socket.send(JSON.stringify({ type: 'hello', token }));
          await next('ready');
          const replies: Array<{ ok: boolean; value?: unknown; error?: unknown }> = [];
          let id = 0;
          for (const [cmd, args] of calls) {
            for (;;) {
              id += 1;
              socket.send(JSON.stringify({ type: 'invoke', id, cmd, args }));
              const reply = await next('reply', id);
              const error = reply.error as { message?: unknown } | undefined;
              const starting =
                reply.ok === false && typeof error?.message === 'string' && /still starting/.test(error.message);
              if (!starting) {
                replies.push({ ok: reply.ok as boolean, value: reply.value, error: reply.error });
                break;
              }
              await new Promise((resolve) => setTimeout(resolve, 100));
            }
          }
          socket.close();
          return replies;
        },
        { token, calls },
      );

    const created: Reply[] = await run([
      ['edit_prompt_library', { edit: { kind: 'create', name: 'Review', body: '{image_path}' } }],
      ['edit_prompt_library', { edit: { kind: 'create', name: 'Fix', body: '{image_path}' } }],
    ]);
    expect(created.map((reply) => reply.ok)).toEqual([true, true]);
    const [review, fix] = created.map((reply) => (reply.value as { id: string }).id);

    const [assigned, confirm, check] = await run([
      ['edit_prompt_library', { edit: { kind: 'assignSlot', slot: 1, template: review } }],
      ['edit_prompt_library', { edit: { kind: 'assignSlot', slot: 1, template: fix, replace: null } }],
      ['check_prompt_template', { source: '' }],
    ]);
    expect(assigned).toEqual({ ok: true, value: { outcome: 'saved', id: null } });
    expect(confirm).toEqual({
      ok: true,
      value: { outcome: 'needsConfirmation', slot: 1, occupant: review, occupantName: 'Review' },
    });
    expect(check).toEqual({
      ok: true,
      value: {
        issue: null,
        builtIn: true,
        variables: ['image_path', 'alias', 'agent', 'cwd', 'branch', 'timestamp', 'repositoryRoot', 'user_note'],
        withoutNote: 'Analyze this screenshot and help me address the issue:\n/path/to/screenshot.png',
        withNote: 'The button overlaps the label.\n\nScreenshot:\n/path/to/screenshot.png',
      },
    });
    await page.close();
  });
});
