// The page bridge against the loopback shell, in Chromium: a page with its window's
// token invokes commands and receives events; pages without a valid token, of another
// origin or through another host name are refused; the shell, not the page, says which
// window calls; one live page per window; a dropped connection rejects what was pending
// and comes back.
import { request } from 'node:http';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { screenshot, startChromium, startShell, type Browser, type ShellProcess } from './fixture';
import { closeCode, openRawSocket, readFrames, sendText, texts } from './raw_socket';

const SERVER = process.env.TARNWICK_PAGE_TEST_SERVER;

let shell: ShellProcess;
let browser: Browser;

beforeAll(async () => {
  if (!SERVER) throw new Error('TARNWICK_PAGE_TEST_SERVER names the page test server');
  shell = await startShell(SERVER, [inject('fixturePages')]);
  browser = await startChromium();
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
});

async function openWindow(label: string, url = shell.urls.get(label)!): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => (window as any).fixture !== undefined);
  return page;
}

function call(page: Page, command: string, args: Record<string, unknown> = {}) {
  return page.evaluate(
    async ([command, args]) => {
      try {
        return { ok: true, value: await (window as any).fixture.invoke(command, args) };
      } catch (error) {
        return { ok: false, error };
      }
    },
    [command, args] as const,
  );
}

function state(page: Page) {
  return page.evaluate(() => (window as any).fixture.connectionState() as string);
}

// The status of a raw request to the shell's port with the given headers.
function rawStatus(path: string, headers: Record<string, string>): Promise<number> {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port: shell.port, path, headers });
    req.on('upgrade', (response, socket) => {
      socket.destroy();
      resolve(response.statusCode ?? 0);
    });
    req.on('response', (response) => {
      response.resume();
      resolve(response.statusCode ?? 0);
    });
    req.on('error', reject);
    req.end();
  });
}

const UPGRADE = {
  Connection: 'Upgrade',
  Upgrade: 'websocket',
  'Sec-WebSocket-Version': '13',
  'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==',
};

describe('the page bridge', () => {
  it('invokes commands with the window token and receives events', async () => {
    const page = await openWindow('hud');
    expect(await call(page, 'get_snapshot', { echo: { id: 42, text: 'a "b"' } })).toEqual({
      ok: true,
      value: { window: 'hud', echo: { id: 42, text: 'a "b"' } },
    });
    expect(await call(page, 'check_prompt_template')).toEqual({ ok: true, value: 'hud' });

    await page.evaluate(() => (window as any).fixture.listen('state-snapshot'));
    await page.evaluate(() => (window as any).fixture.listen('toast-shown'));
    expect(await call(page, 'dismiss_toast')).toEqual({ ok: true, value: true });
    await page.waitForFunction(() =>
      (window as any).fixture.events.some((e: any) => e.event === 'toast-shown'),
    );
    const snapshots: Array<{ revision: number }> = await page.evaluate(() =>
      (window as any).fixture.events
        .filter((e: any) => e.event === 'state-snapshot')
        .map((e: any) => e.payload),
    );
    // Newer snapshots may replace older ones that were not sent yet; the newest arrives.
    expect(snapshots.at(-1)).toEqual({ revision: 50 });
    const revisions = snapshots.map((s) => s.revision);
    expect(revisions).toEqual([...revisions].sort((a, b) => a - b));
    await screenshot(page, 'bridge', 'connected-with-events');
    await page.close();
  });

  it('rejects with an AppError object, plain text as a string, an unknown name with the shell error', async () => {
    const page = await openWindow('hud');
    expect(await call(page, 'cancel_drop')).toEqual({
      ok: false,
      error: {
        category: 'capture',
        message: 'The "shot" was not kept.\nIt was removed.',
        userAction: 'Capture it again.',
      },
    });
    expect(await call(page, 'update_action')).toEqual({ ok: false, error: 'The update was withdrawn.' });
    for (const name of ['get_snap', 'Get_snapshot', 'get_snapshot ']) {
      expect(await call(page, name)).toEqual({ ok: false, error: `command ${name} not found` });
    }
    const missing = await call(page, 'get_snapshot');
    expect(missing.ok).toBe(false);
    expect(missing.error).toMatch(/^invalid args `echo` for command `get_snapshot`/);
    await page.close();
  });

  it('takes the window from the token, whatever the page claims', async () => {
    const page = await openWindow('hud');
    const settingsToken = new URL(shell.urls.get('settings')!).hash.slice('#token='.length);
    const answers = await page.evaluate(async (hudUrl) => {
      const token = new URL(hudUrl).hash.slice('#token='.length);
      const socket = new WebSocket(`ws://${location.host}/_tarnwick/bridge`);
      const received: any[] = [];
      await new Promise<void>((resolve) => {
        socket.onopen = () => {
          socket.send(JSON.stringify({ type: 'hello', token, label: 'settings', window: 'settings' }));
          socket.send(
            JSON.stringify({
              type: 'invoke',
              id: 1,
              cmd: 'check_prompt_template',
              label: 'settings',
              window: 'settings',
              args: { window: 'settings', label: 'settings' },
            }),
          );
        };
        socket.onmessage = (message) => {
          received.push(JSON.parse(message.data));
          if (received.some((m) => m.type === 'reply')) resolve();
        };
      });
      socket.close();
      return received;
    }, shell.urls.get('hud')!);
    expect(answers[0]).toMatchObject({ type: 'ready', label: 'hud' });
    expect(answers.find((m) => m.type === 'reply')).toEqual({ type: 'reply', id: 1, ok: true, value: 'hud' });
    expect(settingsToken).not.toBe('');
    await page.close();
  });

  it('gives the window its initialisation data first', async () => {
    const page = await openWindow('settings');
    expect(await page.evaluate(() => (window as any).fixture.initialisationData())).toEqual({
      __TARNWICK_ABOUT__: { name: 'Tarnwick' },
    });
    expect(await page.evaluate(() => (window as any).__TARNWICK_ABOUT__)).toEqual({ name: 'Tarnwick' });
    await page.close();
  });

  it('refuses pages without a valid token, of another origin or through another host', async () => {
    const base = `http://127.0.0.1:${shell.port}`;
    const page = await openWindow('none', `${base}/bridge.html`);
    expect(await state(page)).toBe('no-token');
    expect(await call(page, 'check_prompt_template')).toEqual({ ok: false, error: 'Tarnwick is not connected.' });
    expect(await page.getByRole('status').textContent()).toContain('without its window key');
    await screenshot(page, 'bridge', 'no-token');

    const wrong = await openWindow('wrong', `${base}/bridge.html#token=${'0'.repeat(32)}`);
    await wrong.waitForFunction(() => (window as any).fixture.connectionState() === 'refused');
    await screenshot(wrong, 'bridge', 'refused-token');

    const host = `127.0.0.1:${shell.port}`;
    const origin = `http://${host}`;
    expect(await rawStatus('/bridge.html', { Host: host })).toBe(200);
    expect(await rawStatus('/bridge.html', { Host: `localhost:${shell.port}` })).toBe(200);
    expect(await rawStatus('/bridge.html', { Host: `evil.example:${shell.port}` })).toBe(403);
    expect(await rawStatus('/bridge.html', { Host: '127.0.0.1:1' })).toBe(403);
    expect(await rawStatus('/_tarnwick/bridge', { ...UPGRADE, Host: host, Origin: origin })).toBe(101);
    expect(await rawStatus('/_tarnwick/bridge', { ...UPGRADE, Host: host, Origin: 'http://evil.example' })).toBe(403);
    expect(await rawStatus('/_tarnwick/bridge', { ...UPGRADE, Host: host })).toBe(403);
    expect(
      await rawStatus('/_tarnwick/bridge', { ...UPGRADE, Host: `evil.example:${shell.port}`, Origin: origin }),
    ).toBe(403);
    await page.close();
    await wrong.close();
  });

  it('lets a newer page take the window over and stops the older one', async () => {
    const older = await openWindow('hud');
    const newer = await openWindow('hud');
    await older.waitForFunction(() => (window as any).fixture.connectionState() === 'superseded');
    expect(await older.getByRole('status').textContent()).toContain('another tab');
    expect(await call(newer, 'check_prompt_template')).toEqual({ ok: true, value: 'hud' });
    await screenshot(older, 'bridge', 'superseded');
    await older.close();
    await newer.close();
  });

  it('rejects pending calls when the connection drops, then reconnects with its token', async () => {
    const page = await openWindow('hud');
    const other = await openWindow('settings');
    await page.evaluate(() => {
      (window as any).slow = (window as any).fixture.invoke('rescan_sessions').then(
        (value: unknown) => ({ ok: true, value }),
        (error: unknown) => ({ ok: false, error }),
      );
    });
    expect(await call(other, 'open_donation_page')).toEqual({ ok: false, error: 'Tarnwick is not connected.' });
    expect(await page.evaluate(() => (window as any).slow)).toEqual({ ok: false, error: 'Tarnwick is not connected.' });
    await screenshot(page, 'bridge', 'disconnected');
    await page.waitForFunction(() => (window as any).fixture.connectionState() === 'connected');
    expect(await call(page, 'check_prompt_template')).toEqual({ ok: true, value: 'hud' });
    await page.close();
    await other.close();
  });

  it('dispatches nothing before the token', async () => {
    const socket = await openRawSocket(shell.port);
    const frames = readFrames(socket);
    sendText(socket, JSON.stringify({ type: 'invoke', id: 1, cmd: 'check_prompt_template', args: {} }));
    const received = await frames;
    expect(texts(received)).toEqual([{ type: 'closing', reason: 'refused' }]);
  });

  it('disconnects a page that falls too far behind, keeping other pages served', async () => {
    const token = new URL(shell.urls.get('hud')!).hash.slice('#token='.length);
    const socket = await openRawSocket(shell.port);
    sendText(socket, JSON.stringify({ type: 'hello', token }));
    sendText(socket, JSON.stringify({ type: 'invoke', id: 1, cmd: 'plugin:event|listen', args: { event: 'burst' } }));
    socket.pause();
    sendText(socket, JSON.stringify({ type: 'invoke', id: 2, cmd: 'resolve_session', args: {} }));
    // Read only once the shell has given up on the page: read earlier, the burst would flow.
    await expect
      .poll(() => shell.errorOutput.includes('tarnwick: a page fell too far behind its messages and was disconnected'))
      .toBe(true);
    const frames = readFrames(socket);
    socket.resume();
    const received = await frames;
    const bursts = texts(received).filter((m) => m.type === 'event' && m.event === 'burst');
    expect(bursts.length).toBeLessThan(2000);
    expect(closeCode(received)).toBe(1008);

    const page = await openWindow('settings');
    expect(await call(page, 'check_prompt_template')).toEqual({ ok: true, value: 'settings' });
    await page.close();
  });

  it('closes its window through the shell', async () => {
    const page = await openWindow('settings');
    expect(await call(page, 'plugin:window|close')).toEqual({ ok: true, value: null });
    await page.waitForFunction(() => (window as any).fixture.connectionState() === 'closed');
    await screenshot(page, 'bridge', 'window-closed');
    await page.close();
  });
});

describe('starting the shell', () => {
  // A start that hung instead of failing would end at the test's own time limit.
  it('fails, naming the program, when the program cannot be started', async () => {
    const cases = [
      // No such file.
      { program: '/nonexistent/tarnwick', error: /ENOENT/ },
      // A folder is no program.
      { program: '/tmp', error: /EACCES/ },
    ];
    for (const { program, error } of cases) {
      const attempt = startShell(program, []);
      await expect(attempt).rejects.toThrow(`the shell could not be started from ${program}`);
      await expect(attempt).rejects.toThrow(error);
    }
  });
});
