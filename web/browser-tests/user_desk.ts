// The desk of a Linux user running the built program: private XDG folders, a tmux folder
// (TMUX_TMPDIR) with one server whose panes run cat and which a client from an outer
// server outside that folder is attached to, a fake area tool (maim) first on PATH that
// saves a small PNG, and a pictures folder with a "Screenshots" folder in it.
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';

// An 8 × 8 opaque PNG.
export const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGM4EaCBFTEMLQkAaplQAc/OcKAAAAAASUVORK5CYII=';

export class UserDesk {
  readonly root = mkdtempSync(join(tmpdir(), 'tw-hud-'));
  readonly tmuxFolder = join(this.root, 'tmux');
  readonly inner: string;
  readonly outer = join(this.root, 'outer');
  readonly pictures = join(this.root, 'pictures');
  readonly folders: Record<string, string> = {};
  private noSessionBus = false;

  constructor() {
    const uid = process.getuid?.() ?? 0;
    const sockets = join(this.tmuxFolder, `tmux-${uid}`);
    mkdirSync(sockets, { recursive: true, mode: 0o700 });
    this.inner = join(sockets, 'desk');
    for (const name of ['XDG_RUNTIME_DIR', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) {
      this.folders[name] = join(this.root, name.toLowerCase());
      mkdirSync(this.folders[name], { mode: 0o700 });
    }
    mkdirSync(join(this.pictures, 'Screenshots'), { recursive: true });
    writeFileSync(
      join(this.folders.XDG_CONFIG_HOME, 'user-dirs.dirs'),
      `XDG_PICTURES_DIR="${this.pictures}"\n`,
    );
    const bin = join(this.root, 'bin');
    mkdirSync(bin);
    writeFileSync(join(this.root, 'area.png'), Buffer.from(PNG_BASE64, 'base64'));
    // maim -s -f png FILE: the last argument is where the capture goes.
    writeFileSync(join(bin, 'maim'), `#!/bin/sh\nfor last; do :; done\ncp '${join(this.root, 'area.png')}' "$last"\n`);
    chmodSync(join(bin, 'maim'), 0o755);
  }

  // An X11 clipboard the program can reach: xclip keeps what it is given in
  // `clipboard.txt` and offers nothing to read. Before the program starts.
  // While `hideClipboardTool(true)` holds, xclip answers as the shell does for a program
  // that is not installed.
  useClipboard(): void {
    const hidden = join(this.root, 'no-xclip');
    this.program(
      'xclip',
      `if [ -e '${hidden}' ]; then echo 'xclip: not found' >&2; exit 127; fi\n` +
        `case " $* " in *" -in "*) cat > '${join(this.root, 'clipboard.txt')}' ;; *) exit 1 ;; esac\n`,
    );
  }

  hideClipboardTool(hide: boolean): void {
    const marker = join(this.root, 'no-xclip');
    if (hide) writeFileSync(marker, '');
    else rmSync(marker, { force: true });
  }

  clipboard(): string | null {
    try {
      return readFileSync(join(this.root, 'clipboard.txt'), 'utf8');
    } catch {
      return null;
    }
  }

  // tmux as installed, except that while `refusePaste(true)` holds it cannot set a paste
  // buffer, as a tmux that has lost its buffers would answer (the command may come as a
  // word of its own, or as the command text a guard runs). Before the program starts: the
  // program looks tmux up on PATH once.
  useRefusableTmux(): void {
    const real = spawnSync('sh', ['-c', 'command -v tmux'], { encoding: 'utf8' }).stdout.trim();
    if (real === '') throw new Error('tmux is not installed');
    const marker = join(this.root, 'refuse-paste');
    this.program(
      'tmux',
      `if [ -e '${marker}' ]; then\n` +
        `  for word; do case "$word" in load-buffer|'load-buffer '*) echo 'no buffer space left' >&2; exit 1;; esac; done\n` +
        `fi\n` +
        `exec '${real}' "$@"\n`,
    );
  }

  // A desktop where no file manager can show a folder: no session bus to ask one on, and
  // an xdg-open that finds no program. Before the program starts.
  useNoFileManager(): void {
    this.noSessionBus = true;
    this.program('xdg-open', 'echo "xdg-open: no method available for opening $1" >&2\nexit 3\n');
  }

  refusePaste(refuse: boolean): void {
    const marker = join(this.root, 'refuse-paste');
    if (refuse) writeFileSync(marker, '');
    else rmSync(marker, { force: true });
  }

  private program(name: string, body: string): void {
    const path = join(this.root, 'bin', name);
    writeFileSync(path, `#!/bin/sh\n${body}`);
    chmodSync(path, 0o755);
  }

  // Writes "settings.json" before the program starts: `settings` over the defaults.
  seedSettings(settings: Record<string, unknown>): void {
    const folder = join(this.folders.XDG_DATA_HOME, 'tarnwick');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'settings.json'), JSON.stringify({ schemaVersion: 1, ...settings }));
  }

  environment(): Record<string, string> {
    return {
      ...this.folders,
      TMUX_TMPDIR: this.tmuxFolder,
      PATH: `${join(this.root, 'bin')}:${process.env.PATH ?? '/usr/bin:/bin'}`,
      DISPLAY: ':97',
      WAYLAND_DISPLAY: '',
      ...(this.noSessionBus ? { DBUS_SESSION_BUS_ADDRESS: '' } : {}),
    };
  }

  // Sessions and windows start in "/": a pane's folder is a column the HUD's filter
  // matches, and the checkout's own path (a random folder name, say) must not decide
  // what a typed letter leaves listed.
  tmux(socket: string, args: string[]): { ok: boolean; out: string } {
    const env = { ...process.env };
    delete env.TMUX;
    const result = spawnSync('tmux', ['-f', '/dev/null', '-S', socket, ...args], {
      env,
      cwd: '/',
      encoding: 'utf8',
      timeout: 10_000,
    });
    return { ok: result.status === 0, out: result.stdout ?? '' };
  }

  // The server with session "main" running cat in `panes` windows, and an attached
  // client. Answers the pane ids in window order.
  startServer(panes: number): string[] {
    if (!this.tmux(this.inner, ['new-session', '-d', '-s', 'main', '-x', '100', '-y', '30', 'cat']).ok) {
      throw new Error('tmux did not start');
    }
    for (let i = 1; i < panes; i += 1) this.addPane();
    // Attached from a pane of an outer server the scan does not look at.
    this.tmux(this.outer, [
      'new-session', '-d', '-x', '100', '-y', '30',
      'env', '-u', 'TMUX', 'tmux', '-f', '/dev/null', '-S', this.inner, 'attach-session', '-t', 'main',
    ]);
    return this.panes();
  }

  // One more session running cat, named `name`, with a client of its own attached from
  // the outer server. Answers its pane id.
  addSession(name: string): string {
    if (!this.tmux(this.inner, ['new-session', '-d', '-s', name, '-x', '100', '-y', '30', 'cat']).ok) {
      throw new Error(`tmux did not start the session ${JSON.stringify(name)}`);
    }
    this.tmux(this.outer, [
      'new-session', '-d', '-x', '100', '-y', '30',
      'env', '-u', 'TMUX', 'tmux', '-f', '/dev/null', '-S', this.inner, 'attach-session', '-t', `=${name}`,
    ]);
    return this.tmux(this.inner, ['list-panes', '-s', '-t', `=${name}`, '-F', '#{pane_id}']).out.trim();
  }

  // A new window of session "main" running cat, behind the current one.
  addPane(): void {
    this.tmux(this.inner, ['new-window', '-d', '-t', 'main', 'cat']);
  }

  // The pane ids of session "main", in window order.
  panes(): string[] {
    return this.tmux(this.inner, ['list-panes', '-s', '-t', 'main', '-F', '#{pane_id}']).out.trim().split('\n');
  }

  // Drops what waits on the pane's input line and clears its screen and history.
  clearPane(pane: string): void {
    this.tmux(this.inner, ['send-keys', '-t', pane, 'C-u']);
    this.tmux(this.inner, ['send-keys', '-R', '-t', pane]);
    this.tmux(this.inner, ['clear-history', '-t', pane]);
  }

  screen(pane: string): string {
    return this.tmux(this.inner, ['capture-pane', '-p', '-J', '-t', pane]).out;
  }

  history(): unknown[] {
    try {
      const document = JSON.parse(readFileSync(join(this.folders.XDG_DATA_HOME, 'tarnwick', 'history.json'), 'utf8'));
      return Array.isArray(document.records) ? document.records : [];
    } catch {
      return [];
    }
  }

  capturesFolder(): string {
    return join(this.folders.XDG_CACHE_HOME, 'tarnwick', 'captures');
  }

  remove(): void {
    this.tmux(this.inner, ['kill-server']);
    this.tmux(this.outer, ['kill-server']);
    rmSync(this.root, { recursive: true, force: true });
  }
}

// Calls a command as the window whose address `url` is, from a page of the program's
// origin, on a connection of its own; answers the bridge's reply {ok, value | error}.
export function callAs(
  page: Page,
  url: string,
  command: string,
  args: Record<string, unknown> = {},
): Promise<{ ok: boolean; value?: any; error?: any }> {
  const token = /#token=([0-9a-f]{32})/.exec(url)![1];
  return page.evaluate(
    ([token, command, args]) =>
      new Promise<{ ok: boolean; value?: unknown; error?: unknown }>((resolve, reject) => {
        const socket = new WebSocket(`ws://${location.host}/_tarnwick/bridge`);
        socket.onopen = () => socket.send(JSON.stringify({ type: 'hello', token }));
        socket.onmessage = (message) => {
          const reply = JSON.parse(String(message.data));
          if (reply.type === 'ready') socket.send(JSON.stringify({ type: 'invoke', id: 1, cmd: command, args }));
          if (reply.type === 'reply' && reply.id === 1) {
            socket.close();
            resolve({ ok: reply.ok, value: reply.value, error: reply.error });
          }
        };
        socket.onerror = () => reject(new Error('the bridge connection failed'));
      }),
    [token, command, args] as const,
  );
}
