import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Bridge, CONNECTION_TEXTS, NOT_CONNECTED, filePathsFromUriList } from './bridge';

// A WebSocket that records what the page sends and lets the test answer.
class FakeSocket {
  static all: FakeSocket[] = [];
  sent: Record<string, unknown>[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((message: { data: string }) => void) | null = null;
  onclose: (() => void) | null = null;
  closed = false;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close() {
    this.closed = true;
  }
  open() {
    this.onopen?.();
  }
  deliver(message: unknown) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  drop() {
    this.onclose?.();
  }
  lastInvoke() {
    return [...this.sent].reverse().find((m) => m.type === 'invoke') as Record<string, unknown>;
  }
}

const TOKEN = '0123456789abcdef0123456789abcdef';

function makeBridge(hash = `#token=${TOKEN}`) {
  const globals: Record<string, unknown> = {};
  const bridge = new Bridge({
    location: { hash, host: '127.0.0.1:4000' },
    document,
    WebSocket: FakeSocket as unknown as typeof WebSocket,
    globals,
    reconnectDelaysMs: [10, 20],
  });
  return { bridge, globals, socket: () => FakeSocket.all[FakeSocket.all.length - 1] };
}

function ready(socket: FakeSocket, extra: Record<string, unknown> = {}) {
  socket.open();
  socket.deliver({ type: 'ready', label: 'hud', init: null, attributes: {}, ...extra });
}

beforeEach(() => {
  FakeSocket.all = [];
  document.body.innerHTML = '';
  document.documentElement.removeAttribute('data-reduced-transparency');
});
afterEach(() => vi.useRealTimers());

describe('filePathsFromUriList', () => {
  it.each([
    ['one local file', 'file:///home/ann/shot.png', ['/home/ann/shot.png']],
    ['percent-encoded', 'file:///tmp/a%20b%C3%A9.png', ['/tmp/a bé.png']],
    ['localhost is this host', 'file://localhost/tmp/x.png', ['/tmp/x.png']],
    ['comments and blank lines', '# dragged\r\n\r\nfile:///a.png\r\nfile:///b.png', ['/a.png', '/b.png']],
    ['web addresses are no files', 'https://example.org/x.png\nfile:///c.png', ['/c.png']],
    ['another host is not this one', 'file://server/share/x.png', []],
    ['broken escapes are skipped', 'file:///bad%zz.png', []],
    ['not a URI', 'just text', []],
  ])('%s', (_why, text, paths) => {
    expect(filePathsFromUriList(text)).toEqual(paths);
  });
});

describe('Bridge', () => {
  it('tells the page and the window shell of a file drag, with the dropped paths', () => {
    const { bridge, socket } = makeBridge();
    ready(socket());
    const drags: unknown[] = [];
    const stop = bridge.onFileDrag((drag) => drags.push(drag));
    const fire = (type: string, uris: string) => {
      const event = new Event(type, { cancelable: true });
      const types = ['text/uri-list'];
      Object.defineProperty(event, 'dataTransfer', { value: { types, getData: () => uris } });
      document.dispatchEvent(event);
      return event;
    };
    fire('dragenter', '');
    expect(fire('drop', 'file:///tmp/a%20b.png\r\nhttps://x/y.png').defaultPrevented).toBe(true);
    expect(drags).toEqual([
      { kind: 'enter', paths: [] },
      { kind: 'drop', paths: ['/tmp/a b.png'] },
    ]);
    expect(socket().sent.filter((m) => m.type === 'drag').map((m) => [m.kind, m.paths])).toEqual([
      ['enter', []],
      ['drop', ['/tmp/a b.png']],
    ]);
    stop();
    fire('dragleave', '');
    expect(drags).toHaveLength(2);
  });

  it('sends the token first and answers commands with their JSON replies', async () => {
    const { bridge, socket } = makeBridge();
    const early = bridge.invoke('get_snapshot', { a: 1 });
    expect(socket().url).toBe('ws://127.0.0.1:4000/_tarnwick/bridge');
    ready(socket());
    expect(socket().sent[0]).toEqual({ type: 'hello', token: TOKEN });
    // The early call goes out once the page is connected.
    await Promise.resolve();
    await Promise.resolve();
    const call = socket().lastInvoke();
    expect(call).toMatchObject({ cmd: 'get_snapshot', args: { a: 1 } });
    socket().deliver({ type: 'reply', id: call.id, ok: true, value: { revision: 3 } });
    await expect(early).resolves.toEqual({ revision: 3 });

    const failing = bridge.invoke('cancel_drop');
    const error = { category: 'routing', message: 'A "b"\nc.', userAction: 'd.' };
    socket().deliver({ type: 'reply', id: socket().lastInvoke().id, ok: false, error });
    await expect(failing).rejects.toEqual(error);

    const text = bridge.invoke('update_action');
    socket().deliver({ type: 'reply', id: socket().lastInvoke().id, ok: false, error: 'withdrawn' });
    await expect(text).rejects.toBe('withdrawn');
  });

  it('applies initialisation data and root attributes as data only', async () => {
    const { bridge, globals, socket } = makeBridge();
    ready(socket(), {
      init: { __TARNWICK_ABOUT__: { name: 'Tarnwick' }, onload: 'alert(1)' },
      attributes: { 'data-reduced-transparency': 'reduce', onclick: 'x()' },
    });
    await expect(bridge.initialisationData()).resolves.toMatchObject({ onload: 'alert(1)' });
    expect(globals).toEqual({ __TARNWICK_ABOUT__: { name: 'Tarnwick' } });
    expect(document.documentElement.getAttribute('data-reduced-transparency')).toBe('reduce');
    expect(document.documentElement.hasAttribute('onclick')).toBe(false);
    socket().deliver({ type: 'attribute', name: 'data-reduced-transparency', value: null });
    expect(document.documentElement.hasAttribute('data-reduced-transparency')).toBe(false);
  });

  it('listens through the shell and removes the listener', async () => {
    const { bridge, socket } = makeBridge();
    ready(socket());
    const seen: unknown[] = [];
    const listening = bridge.listen('state-snapshot', (payload) => seen.push(payload));
    const subscribe = socket().lastInvoke();
    expect(subscribe).toMatchObject({ cmd: 'plugin:event|listen', args: { event: 'state-snapshot' } });
    socket().deliver({ type: 'reply', id: subscribe.id, ok: true, value: 9 });
    const remove = await listening;
    socket().deliver({ type: 'event', event: 'state-snapshot', payload: { revision: 5 } });
    socket().deliver({ type: 'event', event: 'other', payload: 1 });
    expect(seen).toEqual([{ revision: 5 }]);
    remove();
    expect(socket().lastInvoke()).toMatchObject({
      cmd: 'plugin:event|unlisten',
      args: { event: 'state-snapshot', eventId: 9 },
    });
  });

  it('subscribes once to an event listened for before the page is connected', async () => {
    const { bridge, socket } = makeBridge();
    const listening = bridge.listen('state-snapshot', () => undefined);
    ready(socket());
    await Promise.resolve();
    await Promise.resolve();
    const listens = () => socket().sent.filter((m) => m.type === 'invoke' && m.cmd === 'plugin:event|listen');
    expect(listens()).toHaveLength(1);
    socket().deliver({ type: 'reply', id: socket().lastInvoke().id, ok: true, value: 4 });
    await listening;
    expect(listens()).toHaveLength(1);
  });

  it('closes its window through the shell, never by itself', () => {
    const close = vi.spyOn(window, 'close');
    const { bridge, socket } = makeBridge();
    ready(socket());
    void bridge.closeCurrentWindow();
    expect(socket().lastInvoke()).toMatchObject({ cmd: 'plugin:window|close', args: {} });
    expect(close).not.toHaveBeenCalled();
  });

  it('rejects pending calls when the connection drops, says so and reconnects', async () => {
    vi.useFakeTimers();
    const { bridge, socket } = makeBridge();
    ready(socket());
    const listened = bridge.listen('state-snapshot', () => undefined);
    socket().deliver({ type: 'reply', id: socket().lastInvoke().id, ok: true, value: 1 });
    await listened;
    const pending = bridge.invoke('rescan_sessions');
    const first = socket();
    first.drop();
    await expect(pending).rejects.toBe(NOT_CONNECTED);
    await expect(bridge.invoke('get_snapshot')).rejects.toBe(NOT_CONNECTED);
    expect(bridge.connectionState()).toBe('disconnected');
    expect(document.querySelector('[role=status]')?.textContent).toBe(CONNECTION_TEXTS.disconnected);

    vi.advanceTimersByTime(10);
    expect(socket()).not.toBe(first);
    ready(socket());
    expect(socket().sent[0]).toEqual({ type: 'hello', token: TOKEN });
    // The subscription is made again on the new connection.
    expect(socket().lastInvoke()).toMatchObject({ cmd: 'plugin:event|listen' });
    expect(document.querySelector('[role=status]')).toBeNull();
  });

  it('stops when another tab takes the window over', async () => {
    vi.useFakeTimers();
    const { bridge, socket } = makeBridge();
    ready(socket());
    const pending = bridge.invoke('rescan_sessions');
    socket().deliver({ type: 'closing', reason: 'superseded' });
    socket().drop();
    await expect(pending).rejects.toBe(NOT_CONNECTED);
    vi.advanceTimersByTime(1000);
    expect(FakeSocket.all).toHaveLength(1);
    expect(bridge.connectionState()).toBe('superseded');
    expect(document.querySelector('[role=status]')?.textContent).toBe(CONNECTION_TEXTS.superseded);
  });

  it('does not connect without a token', async () => {
    const { bridge } = makeBridge('');
    expect(FakeSocket.all).toHaveLength(0);
    await expect(bridge.invoke('get_snapshot')).rejects.toBe(NOT_CONNECTED);
    expect(bridge.connectionState()).toBe('no-token');
  });
});
