// The one way a page reaches Tarnwick: named commands (invoke), events (listen), closing
// its own window, file drags, and the data its window was built with. The page's window
// proves itself with the token in the address's fragment, sent first over the
// WebSocket; the back end answers with the window's data before anything else. Nothing
// the back end sends is ever evaluated as code.
import './connection.css';

export type ConnectionState =
  | 'connecting'
  | 'connected'
  | 'disconnected' // lost; reconnecting
  | 'no-token' // opened without its window's key
  | 'refused' // the key is not valid (any more)
  | 'superseded' // another tab took this window over
  | 'closed'; // the window was closed

export const CONNECTION_TEXTS: Record<Exclude<ConnectionState, 'connected'>, string> = {
  connecting: 'Connecting to Tarnwick…',
  disconnected: 'Tarnwick is not connected. This page reconnects when Tarnwick is back.',
  'no-token':
    'Tarnwick is not connected: this page was opened without its window key. Open the address Tarnwick printed.',
  refused:
    'Tarnwick did not accept this page: its window key is not valid. Open the address Tarnwick printed when it started.',
  superseded: 'This window is now shown in another tab, so this page has stopped.',
  closed: 'This window was closed.',
};

export const NOT_CONNECTED = 'Tarnwick is not connected.';

// One step of a file drag over the page; `paths` only on a drop, the local files its
// text/uri-list names.
export interface FileDrag {
  kind: 'enter' | 'over' | 'leave' | 'drop';
  paths: string[];
}

type Handler = (payload: unknown) => void;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export interface BridgeEnvironment {
  location: { hash: string; host: string };
  document: Document;
  WebSocket: typeof WebSocket;
  globals: Record<string, unknown>;
  // Waits between reconnection attempts, growing to the last one.
  reconnectDelaysMs: number[];
}

// Paths of the local files in a text/uri-list: file: URIs only (on this host), percent
// decoded; comments, other schemes and other hosts are skipped.
export function filePathsFromUriList(text: string): string[] {
  const paths: string[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    let url: URL;
    try {
      url = new URL(line);
    } catch {
      continue;
    }
    if (url.protocol !== 'file:') continue;
    if (url.hostname !== '' && url.hostname !== 'localhost') continue;
    try {
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      continue;
    }
  }
  return paths;
}

const GLOBAL_NAME = /^__TARNWICK_[A-Z0-9_]+__$/;
const DATA_ATTRIBUTE = /^data-[a-z0-9-]+$/;

export class Bridge {
  private state: ConnectionState = 'connecting';
  private socket: WebSocket | null = null;
  private nextId = 1;
  private pending = new Map<number, Pending>();
  private handlers = new Map<string, Set<Handler>>();
  private listenerIds = new Map<string, number>();
  private stateListeners = new Set<(state: ConnectionState) => void>();
  private waitingForReady: Array<() => void> = [];
  private dragListeners = new Set<(drag: FileDrag) => void>();
  private attempts = 0;
  private banner: HTMLElement | null = null;
  private readonly token: string | null;
  private initialised: Promise<unknown>;
  private resolveInitialised!: (data: unknown) => void;

  constructor(private readonly env: BridgeEnvironment) {
    this.initialised = new Promise((resolve) => (this.resolveInitialised = resolve));
    const match = /(?:^#|&)token=([0-9a-f]{32})(?:&|$)/.exec(env.location.hash);
    this.token = match ? match[1] : null;
    this.installFileDrags();
    if (this.token === null) {
      this.setState('no-token');
    } else {
      this.connect();
    }
  }

  connectionState(): ConnectionState {
    return this.state;
  }

  onConnectionChange(listener: (state: ConnectionState) => void): () => void {
    this.stateListeners.add(listener);
    return () => this.stateListeners.delete(listener);
  }

  // File drags over this page, as the window shell is told of them.
  onFileDrag(listener: (drag: FileDrag) => void): () => void {
    this.dragListeners.add(listener);
    return () => this.dragListeners.delete(listener);
  }

  // The data the window was built with (null for none), once the page is connected.
  initialisationData(): Promise<unknown> {
    return this.initialised;
  }

  invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    if (this.state === 'connecting') {
      return new Promise<void>((resolve) => this.waitingForReady.push(resolve)).then(() =>
        this.invoke<T>(command, args),
      );
    }
    const socket = this.socket;
    if (this.state !== 'connected' || socket === null) return Promise.reject(NOT_CONNECTED);
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      socket.send(JSON.stringify({ type: 'invoke', id, cmd: command, args }));
    });
  }

  async listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
    let set = this.handlers.get(event);
    const first = set === undefined;
    if (set === undefined) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(handler as Handler);
    if (first) {
      try {
        await this.subscribe(event);
      } catch (error) {
        set.delete(handler as Handler);
        if (set.size === 0) this.handlers.delete(event);
        throw error;
      }
    }
    return () => this.unlisten(event, handler as Handler);
  }

  // Asks Tarnwick to close this page's window; Tarnwick's close handling decides.
  closeCurrentWindow(): Promise<void> {
    return this.invoke<void>('plugin:window|close');
  }

  private async subscribe(event: string): Promise<void> {
    const id = await this.invoke<number>('plugin:event|listen', { event });
    this.listenerIds.set(event, id);
  }

  private unlisten(event: string, handler: Handler): void {
    const set = this.handlers.get(event);
    if (!set || !set.delete(handler) || set.size > 0) return;
    this.handlers.delete(event);
    const id = this.listenerIds.get(event);
    this.listenerIds.delete(event);
    if (id !== undefined && this.state === 'connected') {
      this.invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => undefined);
    }
  }

  private connect(): void {
    const socket = new this.env.WebSocket(`ws://${this.env.location.host}/_tarnwick/bridge`);
    this.socket = socket;
    socket.onopen = () => socket.send(JSON.stringify({ type: 'hello', token: this.token }));
    socket.onmessage = (message) => this.receive(String(message.data));
    socket.onclose = () => this.lost(socket);
  }

  private receive(text: string): void {
    let message: Record<string, unknown>;
    try {
      message = JSON.parse(text) as Record<string, unknown>;
    } catch {
      return;
    }
    switch (message.type) {
      case 'ready':
        return this.ready(message);
      case 'reply': {
        const pending = this.pending.get(message.id as number);
        if (!pending) return;
        this.pending.delete(message.id as number);
        if (message.ok === true) pending.resolve(message.value);
        else pending.reject(message.error);
        return;
      }
      case 'event': {
        const set = this.handlers.get(message.event as string);
        if (set) for (const handler of [...set]) handler(message.payload);
        return;
      }
      case 'attribute':
        return this.setAttribute(message.name, message.value);
      case 'closing':
        return this.closing(message.reason);
    }
  }

  private ready(message: Record<string, unknown>): void {
    const init = message.init;
    if (init !== null && typeof init === 'object' && !Array.isArray(init)) {
      for (const [name, value] of Object.entries(init as Record<string, unknown>)) {
        if (GLOBAL_NAME.test(name)) this.env.globals[name] = value;
      }
    }
    const attributes = message.attributes;
    if (attributes !== null && typeof attributes === 'object') {
      for (const [name, value] of Object.entries(attributes as Record<string, unknown>)) {
        this.setAttribute(name, value);
      }
    }
    this.attempts = 0;
    this.setState('connected');
    this.resolveInitialised(init ?? null);
    // Subscriptions belong to a connection: a new one needs those of the last one again.
    // One asked for before the first connection is still waiting to go out below.
    for (const event of this.handlers.keys()) {
      if (this.listenerIds.has(event)) this.subscribe(event).catch(() => undefined);
    }
    const waiting = this.waitingForReady;
    this.waitingForReady = [];
    for (const resume of waiting) resume();
    this.afterLoad(() => this.socket?.send(JSON.stringify({ type: 'loaded' })));
  }

  private afterLoad(then: () => void): void {
    if (this.env.document.readyState === 'complete') then();
    else this.env.document.defaultView?.addEventListener('load', then, { once: true });
  }

  private setAttribute(name: unknown, value: unknown): void {
    if (typeof name !== 'string' || !DATA_ATTRIBUTE.test(name)) return;
    const root = this.env.document.documentElement;
    if (typeof value === 'string') root.setAttribute(name, value);
    else if (value === null) root.removeAttribute(name);
  }

  private closing(reason: unknown): void {
    if (reason === 'superseded') this.stop('superseded');
    else if (reason === 'refused') this.stop('refused');
    else if (reason === 'window-closed') this.stop('closed');
  }

  private stop(state: ConnectionState): void {
    this.setState(state);
    const socket = this.socket;
    this.socket = null;
    socket?.close();
    this.rejectEverything();
  }

  private lost(socket: WebSocket): void {
    if (this.socket !== socket) return;
    this.socket = null;
    this.rejectEverything();
    this.setState('disconnected');
    const delays = this.env.reconnectDelaysMs;
    const delay = delays[Math.min(this.attempts, delays.length - 1)];
    this.attempts += 1;
    setTimeout(() => {
      if (this.state === 'disconnected') this.connect();
    }, delay);
  }

  private rejectEverything(): void {
    const pending = [...this.pending.values()];
    this.pending.clear();
    for (const call of pending) call.reject(NOT_CONNECTED);
    if (this.state !== 'connecting') {
      const waiting = this.waitingForReady;
      this.waitingForReady = [];
      for (const resume of waiting) resume();
    }
  }

  private setState(state: ConnectionState): void {
    if (this.state === state) return;
    this.state = state;
    if (state !== 'connecting' && state !== 'connected') {
      const waiting = this.waitingForReady;
      this.waitingForReady = [];
      for (const resume of waiting) resume();
    }
    this.showState();
    for (const listener of [...this.stateListeners]) listener(state);
  }

  // A plain-text line at the top of the page while the page is not connected.
  private showState(): void {
    const document = this.env.document;
    if (this.state === 'connected') {
      this.banner?.remove();
      this.banner = null;
      return;
    }
    if (this.banner === null) {
      this.banner = document.createElement('div');
      this.banner.className = 'tarnwick-connection';
      this.banner.setAttribute('role', 'status');
    }
    this.banner.dataset.state = this.state;
    this.banner.textContent = CONNECTION_TEXTS[this.state];
    if (!this.banner.isConnected) {
      if (document.body) document.body.prepend(this.banner);
      else document.addEventListener('DOMContentLoaded', () => document.body.prepend(this.banner!));
    }
  }

  private installFileDrags(): void {
    const send = (kind: FileDrag['kind'], event: DragEvent, paths: string[] = []) => {
      for (const listener of [...this.dragListeners]) listener({ kind, paths });
      const socket = this.socket;
      if (this.state !== 'connected' || socket === null) return;
      socket.send(JSON.stringify({ type: 'drag', kind, x: event.clientX, y: event.clientY, paths }));
    };
    const carriesFiles = (event: DragEvent) => {
      const types = event.dataTransfer?.types ?? [];
      return Array.from(types).some((type) => type === 'Files' || type === 'text/uri-list');
    };
    const document = this.env.document;
    document.addEventListener('dragenter', (event) => {
      if (carriesFiles(event)) send('enter', event);
    });
    document.addEventListener('dragover', (event) => {
      if (!carriesFiles(event)) return;
      // Without this the browser would open the dropped file in place of the page.
      event.preventDefault();
      send('over', event);
    });
    document.addEventListener('dragleave', (event) => {
      if (carriesFiles(event)) send('leave', event);
    });
    document.addEventListener('drop', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      send('drop', event, filePathsFromUriList(event.dataTransfer?.getData('text/uri-list') ?? ''));
    });
  }
}

let shared: Bridge | null = null;

function bridge(): Bridge {
  if (shared === null) {
    shared = new Bridge({
      location: window.location,
      document: window.document,
      WebSocket: window.WebSocket,
      globals: window as unknown as Record<string, unknown>,
      reconnectDelaysMs: [250, 500, 1000, 2000, 5000],
    });
  }
  return shared;
}

// Calls a command; settles with its JSON reply, or rejects with its JSON error (an
// AppError object, or a string).
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke<T>(command, args);
}

// Calls `handler` with each payload of `event`; the result removes the handler.
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return bridge().listen<T>(event, handler);
}

export function closeCurrentWindow(): Promise<void> {
  return bridge().closeCurrentWindow();
}

export function onFileDrag(listener: (drag: FileDrag) => void): () => void {
  return bridge().onFileDrag(listener);
}

export function initialisationData(): Promise<unknown> {
  return bridge().initialisationData();
}

export function connectionState(): ConnectionState {
  return bridge().connectionState();
}

export function onConnectionChange(listener: (state: ConnectionState) => void): () => void {
  return bridge().onConnectionChange(listener);
}
