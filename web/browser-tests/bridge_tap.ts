// A page's bridge to the program, routed through the test: every message passes
// unchanged, except the invocations of commands the test holds (they reach the program
// only when released), rejects or answers (answered with the test's error or value,
// never reaching the program) or cuts the connection on (the page loses it as when the program goes away,
// and reconnects, unless the test refuses new connections for a while). The test also reads which commands the page invoked, and when, and
// what the program last answered each with.
import type { Page, WebSocketRoute } from 'playwright-core';

export class BridgeTap {
  private readonly held = new Set<string>();
  private readonly waiting: Array<{ command: string; send: () => void }> = [];
  private readonly cuts = new Set<string>();
  private readonly failures = new Map<string, unknown>();
  private readonly played = new Map<string, unknown>();
  readonly invocations: Array<{ command: string; at: number }> = [];
  private readonly commandsById = new Map<number, string>();
  private readonly answers = new Map<string, unknown>();
  private refusing = false;

  // Routes `page`'s bridge through the tap; call before the page is opened.
  static async install(page: Page): Promise<BridgeTap> {
    const tap = new BridgeTap();
    await page.routeWebSocket(/\/_tarnwick\/bridge$/, (socket) => tap.route(socket));
    return tap;
  }

  hold(command: string): void {
    this.held.add(command);
  }

  // Lets the held invocations of `command` reach the program, and later ones at once.
  release(command: string): void {
    this.held.delete(command);
    for (const call of this.waiting.filter((call) => call.command === command)) call.send();
    this.waiting.splice(0, this.waiting.length, ...this.waiting.filter((call) => call.command !== command));
  }

  // The next invocation of `command` never reaches the program: the page's connection
  // is closed instead.
  cutOn(command: string): void {
    this.cuts.add(command);
  }

  // New connections of the page are closed at once, as while the program is away, until
  // `acceptConnections`; the one the page has stays.
  refuseConnections(): void {
    this.refusing = true;
  }

  acceptConnections(): void {
    this.refusing = false;
  }

  // Invocations of `command` are answered with this rejection instead of reaching the
  // program, until `passThrough`.
  reject(command: string, error: unknown): void {
    this.failures.set(command, error);
  }

  // Invocations of `command` are answered with this value instead of reaching the
  // program, until `passThrough`.
  answer(command: string, value: unknown): void {
    this.played.set(command, value);
  }

  passThrough(command: string): void {
    this.failures.delete(command);
    this.played.delete(command);
  }

  // What the program last answered the page's `command` with, when it succeeded.
  lastAnswer(command: string): any {
    return this.answers.get(command);
  }

  calls(command: string): number[] {
    return this.invocations.filter((call) => call.command === command).map((call) => call.at);
  }

  private route(socket: WebSocketRoute): void {
    if (this.refusing) return void socket.close({ code: 1011, reason: 'refused by the test' });
    const program = socket.connectToServer();
    program.onMessage((message) => {
      try {
        const reply = JSON.parse(String(message));
        const command = reply.type === 'reply' ? this.commandsById.get(reply.id) : undefined;
        if (command !== undefined && reply.ok === true) this.answers.set(command, reply.value);
      } catch {
        // Not ours to read: passed on as it is.
      }
      socket.send(message);
    });
    socket.onMessage((message) => {
      let invocation: { type?: string; id?: number; cmd?: string } = {};
      try {
        invocation = JSON.parse(String(message));
      } catch {
        // Not ours to read: passed on as it is.
      }
      const command = invocation.type === 'invoke' ? invocation.cmd : undefined;
      if (command === undefined) return program.send(message);
      this.invocations.push({ command, at: Date.now() });
      if (this.cuts.delete(command)) return void socket.close({ code: 1011, reason: 'cut by the test' });
      if (this.failures.has(command)) {
        return socket.send(JSON.stringify({ type: 'reply', id: invocation.id, ok: false, error: this.failures.get(command) }));
      }
      if (this.played.has(command)) {
        return socket.send(JSON.stringify({ type: 'reply', id: invocation.id, ok: true, value: this.played.get(command) }));
      }
      if (invocation.id !== undefined) this.commandsById.set(invocation.id, command);
      if (this.held.has(command)) return void this.waiting.push({ command, send: () => program.send(message) });
      program.send(message);
    });
  }
}
