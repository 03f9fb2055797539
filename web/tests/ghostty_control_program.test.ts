// The Ghostty control program's logic, run against a stand-in for its system section: a
// small model of Ghostty that answers the program's Apple events.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const programPath = resolve(__dirname, '..', '..', 'src', 'transports', 'ghostty', 'control_program.js');
const END_OF_SYSTEM = '// ---- end of system ----';

type Value = unknown;
type Descriptor =
  | null
  | { kind: 'string'; value: string }
  | { kind: 'type'; code: string }
  | { kind: 'absolute'; code: string }
  | { kind: 'specifier'; want: string; form: string; seld: Descriptor; from: Descriptor };

interface SentEvent {
  eventClass: string;
  eventId: string;
  direct: Descriptor;
  keyword: string | null;
  target: Descriptor;
  options: number;
  timeoutSeconds: number;
}

interface Term { id: string; name: string; cwd: string; pid: number; tty: string }
interface Tab { id: string; name: string; index: number; terminals: string[] }
interface Win { id: string; name: string; tabs: Tab[] }
interface App { pid: number; launch: number | null; terminated: boolean; info: Record<string, Value> }

const ID_A = '0a1b2c3d-4e5f-6789-abcd-ef0123456789';
const ID_B = '11111111-2222-3333-4444-555555555555';
const LAUNCH = 1700000000.75;
const START = 1700000000;

class FakeGhostty {
  apps: App[] = [
    { pid: 321, launch: LAUNCH, terminated: false,
      info: { CFBundleShortVersionString: '1.4.0', CFBundleVersion: '20000',
              OSAScriptingDefinition: 'Ghostty.sdef' } },
  ];
  // The scripting definition's answer to each of the nine queries (1 each by default),
  // or 'missing', 'invalid' or a query index that fails to evaluate.
  dictionary: { missing?: boolean; invalid?: boolean; counts?: Record<number, number>; failing?: number } = {};
  terminals: Term[] = [
    { id: ID_A, name: 'shell', cwd: '/w', pid: 900, tty: '/dev/ttys003' },
    { id: ID_B, name: 'logs', cwd: '/l', pid: 901, tty: '/dev/ttys004' },
  ];
  windows: Win[] = [
    { id: 'W1', name: 'build', tabs: [
      { id: 'T1', name: 'one', index: 1, terminals: [ID_A] },
      { id: 'T2', name: '', index: 2, terminals: [ID_B] },
    ] },
  ];
  now = 1_000_000;
  eventCost = 1;
  frontmost = false;
  frontWindow = 'W1';
  focusedTerminal = '';
  refuse: Record<string, number> = {};
  sendFailure: { domain: string; code: number } | null = null;
  beforeRead: ((code: string, self: FakeGhostty) => void) | null = null;
  sent: SentEvent[] = [];

  system() {
    return {
      applications: (bundleId: string) => (bundleId === 'com.mitchellh.ghostty' ? this.apps : []),
      terminated: (app: App) => app.terminated,
      launchDate: (app: App) => app.launch,
      pid: (app: App) => app.pid,
      bundleValue: (app: App, key: string) => app.info[key],
      resource: (_app: App, name: string, limit: number) => {
        expect(limit).toBe(1048576);
        return this.dictionary.missing ? null : { name };
      },
      xmlDocument: (bytes: Value) => {
        if (this.dictionary.invalid) throw new Error('not XML');
        return bytes;
      },
      xpathCount: (_doc: Value, query: string) => {
        const index = QUERY_ORDER.indexOf(query);
        expect(index).toBeGreaterThanOrEqual(0);
        if (this.dictionary.failing === index) throw new Error('XPath');
        return this.dictionary.counts?.[index] ?? 1;
      },
      send: (pid: number, event: Omit<SentEvent, 'options' | 'timeoutSeconds'>, options: number,
             timeoutSeconds: number) => {
        expect(pid).toBe(this.apps[0].pid);
        this.sent.push({ ...event, options, timeoutSeconds });
        this.now += this.eventCost;
        if (this.sendFailure) return { ok: false, ...this.sendFailure };
        try {
          return { ok: true, errn: 0, direct: this.answer(event) };
        } catch (errn) {
          return { ok: true, errn: errn as number, direct: undefined };
        }
      },
      now: () => this.now,
      pause: (ms: number) => { this.now += ms; },
    };
  }

  commandsSent() {
    return this.sent.filter((e) => e.eventClass === 'Ghst').map((e) => e.eventId);
  }

  private answer(event: Omit<SentEvent, 'options' | 'timeoutSeconds'>): Value {
    if (event.eventClass === 'core' && event.eventId === 'getd') {
      const spec = event.direct as Extract<Descriptor, { kind: 'specifier' }>;
      const code = (spec.seld as { code: string }).code;
      this.beforeRead?.(code, this);
      const holder = this.resolve(spec.from);
      return Array.isArray(holder) ? holder.map((item) => this.read(item, code)) : this.read(holder, code);
    }
    if (this.refuse[event.eventId] !== undefined) throw this.refuse[event.eventId];
    if (event.eventId === 'Fcus') {
      const id = (this.resolve(event.direct) as { term: Term }).term.id;
      this.frontmost = true;
      this.focusedTerminal = id;
    }
    return undefined;
  }

  private windowOf(id: string) {
    const found = this.windows.find((w) => w.id === id);
    if (!found) throw -1728;
    return found;
  }

  // A container: the application (null), one element, or a list of elements.
  private resolve(d: Descriptor): Value {
    if (d === null) return { app: true };
    if (d.kind !== 'specifier') throw -1700;
    if (d.want === 'prop') {
      const code = (d.seld as { code: string }).code;
      const holder = this.resolve(d.from) as Record<string, unknown>;
      if (code === 'GFWn') return { win: this.windowOf(this.frontWindow) };
      if (code === 'GWsT') return { tab: (holder.win as Win).tabs[0], win: holder.win };
      if (code === 'GTfT') return { term: this.terminals.find((t) => t.id === this.focusedTerminal) };
      throw -1728;
    }
    const container = this.resolve(d.from) as Record<string, unknown>;
    const all = d.form === 'indx';
    const id = all ? '' : (d.seld as { value: string }).value;
    if (d.want === 'Gwnd') return all ? this.windows.map((win) => ({ win })) : { win: this.windowOf(id) };
    if (d.want === 'Gtab') {
      const tabs = (container.win as Win).tabs;
      if (all) return tabs.map((tab) => ({ tab, win: container.win }));
      const tab = tabs.find((t) => t.id === id);
      if (!tab) throw -1728;
      return { tab, win: container.win };
    }
    if (d.want === 'Gtrm') {
      let ids: string[];
      if (container.tab) ids = (container.tab as Tab).terminals;
      else if (container.win) ids = (container.win as Win).tabs.flatMap((t) => t.terminals);
      else ids = this.terminals.map((t) => t.id);
      const terms = ids.map((tid) => this.terminals.find((t) => t.id === tid)!);
      if (all) return terms.map((term) => ({ term }));
      const term = this.terminals.find((t) => t.id === id);
      if (!term || (container.app === undefined && !ids.includes(id))) throw -1728;
      return { term };
    }
    throw -1728;
  }

  private read(holder: Value, code: string): Value {
    const h = holder as { app?: boolean; win?: Win; tab?: Tab; term?: Term };
    if (h.app) {
      if (code === 'pisf') return this.frontmost;
      throw -1728;
    }
    if (h.term) {
      const t = h.term;
      const fields: Record<string, Value> = { 'ID  ': t.id, pnam: t.name, Gwdr: t.cwd, Gpid: t.pid, Gtty: t.tty };
      if (code === 'pALL') return fields;
      return fields[code];
    }
    if (h.tab) return { 'ID  ': h.tab.id, pnam: h.tab.name, pidx: h.tab.index }[code];
    if (h.win) return { 'ID  ': h.win.id, pnam: h.win.name }[code];
    throw -1728;
  }
}

const QUERY_ORDER = [
  "/dictionary/suite/class[@code='Gtrm' and @name='terminal']",
  "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='ID  ' and @type='text' and @access='r']",
  "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='pnam' and @type='text' and @access='r']",
  "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='Gwdr' and @type='text' and @access='r']",
  "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='Gtty' and @type='text' and @access='r']",
  "/dictionary/suite/class[@code='Gtrm' and @name='terminal']/property[@code='Gpid' and @type='integer' and @access='r']",
  "/dictionary/suite/command[@code='GhstInTx'][direct-parameter[@type='text']][parameter[@code='GItT' and @type='terminal']]",
  "/dictionary/suite/command[@code='GhstSKey'][direct-parameter[@type='text']][parameter[@code='GKeT' and @type='terminal']]",
  "/dictionary/suite/command[@code='GhstFcus'][direct-parameter[@type='specifier']]",
];

// The program with its system section replaced by the fake's.
function load(fake: FakeGhostty): (argv: string[]) => string {
  const text = readFileSync(programPath, 'utf8');
  const cut = text.indexOf(END_OF_SYSTEM);
  expect(cut).toBeGreaterThan(0);
  const body = text.slice(cut + END_OF_SYSTEM.length);
  return new Function('system', `${body}\nreturn run;`)(fake.system()) as (argv: string[]) => string;
}

function runProgram(fake: FakeGhostty, args: string[], expiry = fake.now + 60_000) {
  return load(fake)([...args, String(expiry)]);
}

function measuredBuild(fake: FakeGhostty) {
  fake.apps[0].info = { CFBundleShortVersionString: '1.3.1', CFBundleVersion: '15212' };
}

const session = (id: string, pid = 321, start = START) =>
  `ghostty:com.mitchellh.ghostty:${pid}-${start}:${id}`;

describe('the preamble', () => {
  const cases: Array<[string, (f: FakeGhostty) => void, string[], string]> = [
    ['no Ghostty', (f) => { f.apps = []; }, ['scan'], 'Ghostty app identity unavailable'],
    ['two instances', (f) => { f.apps.push({ ...f.apps[0], pid: 322 }); }, ['scan'],
     'Ghostty app identity unavailable'],
    ['a terminated instance', (f) => { f.apps[0].terminated = true; }, ['identity'],
     'Ghostty lifetime unavailable'],
    ['no launch date', (f) => { f.apps[0].launch = null; }, ['identity'], 'Ghostty lifetime unavailable'],
    ['a dictionary name with a slash', (f) => { f.apps[0].info.OSAScriptingDefinition = '../x.sdef'; },
     ['identity'], 'Ghostty dictionary identity unavailable'],
    ['a dictionary name that is not text', (f) => { f.apps[0].info.OSAScriptingDefinition = {}; },
     ['identity'], 'Ghostty dictionary identity unavailable'],
    ['a missing dictionary', (f) => { f.dictionary.missing = true; }, ['identity'],
     'Ghostty dictionary unavailable'],
    ['a dictionary that is not XML', (f) => { f.dictionary.invalid = true; }, ['identity'],
     'Ghostty dictionary invalid'],
    ['a query that fails', (f) => { f.dictionary.failing = 4; }, ['identity'],
     'Ghostty dictionary query failed'],
    ['an unsupported build', (f) => { f.dictionary.counts = { 4: 2 }; }, ['scan'],
     'Required Ghostty native API unavailable'],
    ['an unknown operation', () => {}, ['type'], 'Unsupported native act'],
  ];
  it.each(cases)('%s fails the run', (_why, arrange, args, message) => {
    const fake = new FakeGhostty();
    arrange(fake);
    expect(() => runProgram(fake, args)).toThrow(message);
    expect(fake.sent).toEqual([]);
  });

  it('refuses an expiry that is not a safe integer', () => {
    for (const expiry of ['soon', '9007199254740993', '1.5', '']) {
      const fake = new FakeGhostty();
      expect(() => load(fake)(['scan', expiry])).toThrow('Native deadline unavailable');
    }
  });

  it('answers identity without any event, leaving out what it could not read', () => {
    const fake = new FakeGhostty();
    delete fake.apps[0].info.CFBundleVersion;
    expect(runProgram(fake, ['identity'])).toBe(
      '{"pid":321,"start":1700000000,"version":"1.4.0","native_api":true,"terminals":[]}');
    expect(fake.sent).toEqual([]);
  });
});

describe('probe', () => {
  it('reads one terminal with one all-properties event', () => {
    const fake = new FakeGhostty();
    expect(runProgram(fake, ['probe', session(ID_A)])).toBe(
      '{"pid":321,"start":1700000000,"version":"1.4.0","build":"20000","native_api":true,' +
      `"terminals":[{"id":"${ID_A}","name":"","cwd":"","pid":900,"tty":"/dev/ttys003"}]}`);
    expect(fake.sent).toHaveLength(1);
    expect(fake.sent[0].options).toBe(131091);
    expect((fake.sent[0].direct as { seld: { code: string } }).seld.code).toBe('pALL');
  });

  it('returns an empty inventory without an event for another launch or a malformed id', () => {
    for (const id of [session(ID_A, 321, START + 1), session(ID_A, 320), session(ID_A.slice(1)),
                      session(ID_A.replace('-', 'x')), 'ghostty:other']) {
      const fake = new FakeGhostty();
      expect(JSON.parse(runProgram(fake, ['probe', id])).terminals).toEqual([]);
      expect(fake.sent).toEqual([]);
    }
  });

  it('answers the identity inventory on an unsupported build', () => {
    const fake = new FakeGhostty();
    fake.apps[0].info = { CFBundleShortVersionString: '1.2.0', CFBundleVersion: '1' };
    expect(runProgram(fake, ['probe', session(ID_A)])).toBe(
      '{"pid":321,"start":1700000000,"version":"1.2.0","build":"1","native_api":false,"terminals":[]}');
    expect(fake.sent).toEqual([]);
  });

  it('reads only the id on the measured build', () => {
    const fake = new FakeGhostty();
    measuredBuild(fake);
    expect(JSON.parse(runProgram(fake, ['probe', session(ID_A)])).terminals).toEqual([
      { id: ID_A, name: '', cwd: '' }]);
    expect((fake.sent[0].direct as { seld: { code: string } }).seld.code).toBe('ID  ');
  });

  const errors: Array<[string, (f: FakeGhostty) => void, number, number?]> = [
    ['no Ghostty', (f) => { f.apps = []; }, -600],
    ['two instances', (f) => { f.apps.push({ ...f.apps[0], pid: 322 }); }, 0],
    ['a terminal that is gone', (f) => { f.terminals = f.terminals.slice(1); }, -1728],
    ['a refused send', (f) => { f.sendFailure = { domain: 'NSOSStatusErrorDomain', code: -1743 }; }, -1743],
    ['a send failure of another domain', (f) => { f.sendFailure = { domain: 'NSCocoaErrorDomain', code: 5 }; }, 0],
    ['Ghostty ending meanwhile', (f) => { f.beforeRead = (_c, self) => { self.apps[0].terminated = true; }; }, 0],
    ['an expiry in the past', () => {}, 0, -1],
  ];
  it.each(errors)('answers the error record for %s', (_why, arrange, code, expiresIn = 60_000) => {
    const fake = new FakeGhostty();
    arrange(fake);
    expect(runProgram(fake, ['probe', session(ID_A)], fake.now + expiresIn)).toBe(`{"error":${code}}`);
  });
});

describe('scan', () => {
  it('lists every terminal with its window and tab on a native build', () => {
    const fake = new FakeGhostty();
    const inventory = JSON.parse(runProgram(fake, ['scan']));
    expect(inventory.terminals).toEqual([
      { id: ID_A, name: 'shell', cwd: '/w', pid: 900, tty: '/dev/ttys003',
        parent: { windowId: 'W1', windowName: 'build', windowIndex: 1, tabId: 'T1', tabName: 'one', tabIndex: 1 } },
      { id: ID_B, name: 'logs', cwd: '/l', pid: 901, tty: '/dev/ttys004',
        parent: { windowId: 'W1', windowName: 'build', windowIndex: 1, tabId: 'T2', tabName: '', tabIndex: 2 } },
    ]);
    // One event reads every terminal's fields.
    expect(fake.sent.filter((e) => (e.direct as { seld: { code: string } }).seld.code === 'pALL')).toHaveLength(1);
  });

  it('reads names and directories per terminal without the native interface', () => {
    const fake = new FakeGhostty();
    measuredBuild(fake);
    const inventory = JSON.parse(runProgram(fake, ['scan']));
    expect(inventory.native_api).toBe(false);
    expect(inventory.terminals.map((t: { id: string; name: string; cwd: string; pid?: number }) =>
      [t.id, t.name, t.cwd, t.pid])).toEqual([[ID_A, 'shell', '/w', undefined], [ID_B, 'logs', '/l', undefined]]);
  });

  it('gives no parent to a terminal shown in two tabs', () => {
    const fake = new FakeGhostty();
    fake.windows.push({ id: 'W2', name: 'other', tabs: [{ id: 'T9', name: '', index: 1, terminals: [ID_A] }] });
    const terminals = JSON.parse(runProgram(fake, ['scan'])).terminals;
    expect(terminals[0].parent).toBeUndefined();
    expect(terminals[1].parent.windowIndex).toBe(1);
  });

  it('drops every parent but keeps the rows when the tab walk changes', () => {
    const fake = new FakeGhostty();
    let tabIdReads = 0;
    fake.beforeRead = (code, self) => {
      if (code === 'pidx') tabIdReads += 1;
      if (tabIdReads === 1 && code === 'ID  ') self.windows[0].tabs[1].id = 'T2-renamed';
    };
    const terminals = JSON.parse(runProgram(fake, ['scan'])).terminals;
    expect(terminals.map((t: { id: string }) => t.id)).toEqual([ID_A, ID_B]);
    expect(terminals.every((t: { parent?: unknown }) => t.parent === undefined)).toBe(true);
  });

  // The walk reads ids in this order: windows (1, 2), the tabs (3, 4), each tab's
  // terminals twice (5 to 8), the tabs again (9), each tab's terminals again (10, 11),
  // the windows last (12). A change just before any re-read drops every parent.
  const changes: Array<[string, number, (f: FakeGhostty) => void]> = [
    ['a tab renamed after its terminals were read', 9, (f) => { f.windows[0].tabs[0].id = 'T1b'; }],
    ['a terminal moved between tabs', 11, (f) => {
      f.windows[0].tabs[1].terminals = [ID_B, ID_A];
    }],
    ['a window renamed at the end', 12, (f) => { f.windows[0].id = 'W1b'; }],
  ];
  it.each(changes)('drops every parent for %s', (_why, before, change) => {
    const fake = new FakeGhostty();
    let idReads = 0;
    fake.beforeRead = (code, self) => {
      if (code === 'ID  ' && ++idReads === before) change(self);
    };
    const terminals = JSON.parse(runProgram(fake, ['scan'])).terminals;
    expect(idReads).toBeGreaterThanOrEqual(before);
    expect(terminals.map((t: { id: string }) => t.id)).toEqual([ID_A, ID_B]);
    expect(terminals.every((t: { parent?: unknown }) => t.parent === undefined)).toBe(true);
  });

  it('keeps the rows without parents when the walk runs out of time', () => {
    const fake = new FakeGhostty();
    fake.eventCost = 600; // the terminal read leaves less than the walk's reserve
    const terminals = JSON.parse(runProgram(fake, ['scan'])).terminals;
    expect(terminals).toHaveLength(2);
    expect(terminals[0].parent).toBeUndefined();
  });

  it('sends no event with less than 50 ms left', () => {
    for (const expiresIn of [-1, 49]) {
      const fake = new FakeGhostty();
      expect(() => runProgram(fake, ['scan'], fake.now + expiresIn)).toThrow('Native request deadline expired');
      expect(fake.sent).toEqual([]);
    }
    const fake = new FakeGhostty();
    fake.eventCost = 0;
    expect(JSON.parse(runProgram(fake, ['scan'], fake.now + 50)).terminals).toHaveLength(2);
  });
});

describe('text and enter', () => {
  const textArgs = (fgPid: string, tty = '/dev/ttys003') =>
    ['text', '321', String(START), ID_A, 'hello', fgPid, tty];

  it('types the text into the terminal once the foreground process matches', () => {
    const fake = new FakeGhostty();
    expect(runProgram(fake, textArgs('900'))).toBe('ok');
    const input = fake.sent.find((e) => e.eventId === 'InTx')!;
    expect(input.direct).toEqual({ kind: 'string', value: 'hello' });
    expect(input.keyword).toBe('GItT');
    expect(input.options).toBe(131091);
  });

  it('sends nothing when the foreground process or tty changed', () => {
    for (const args of [textArgs('901'), textArgs('900', '/dev/ttys009')]) {
      const fake = new FakeGhostty();
      expect(() => runProgram(fake, args)).toThrow('Foreground process changed before input');
      expect(fake.commandsSent()).toEqual([]);
    }
  });

  it('sends nothing to another launch of Ghostty', () => {
    const fake = new FakeGhostty();
    expect(() => runProgram(fake, ['enter', '321', String(START + 1), ID_A])).toThrow('Ghostty lifetime changed');
    expect(fake.sent).toEqual([]);
  });

  it('presses Return through the send-key command', () => {
    const fake = new FakeGhostty();
    expect(runProgram(fake, ['enter', '321', String(START), ID_A])).toBe('ok');
    expect(fake.sent.at(-1)).toMatchObject({ eventId: 'SKey', keyword: 'GKeT', direct: { kind: 'string', value: 'enter' } });
  });
});

describe('focus', () => {
  const focusArgs = ['focus', '321', String(START), ID_A];

  it('selects the tab, activates the window, focuses the terminal and reads it back', () => {
    const fake = new FakeGhostty();
    expect(runProgram(fake, focusArgs)).toBe('ok');
    expect(fake.commandsSent()).toEqual(['SlTb', 'AcWn', 'Fcus']);
    for (const e of fake.sent.filter((s) => s.eventClass === 'Ghst')) {
      expect(e.options).toBe(131171);
      expect(e.timeoutSeconds).toBeLessThanOrEqual(0.15);
    }
  });

  it('answers unconfirmed without sending a command outside exactly one tab', () => {
    const inTwo = (f: FakeGhostty) => { f.windows[0].tabs[1].terminals.push(ID_A); };
    const inNone = (f: FakeGhostty) => { f.windows[0].tabs[0].terminals = []; };
    for (const arrange of [inTwo, inNone]) {
      const fake = new FakeGhostty();
      arrange(fake);
      expect(runProgram(fake, focusArgs)).toBe('unconfirmed');
      expect(fake.commandsSent()).toEqual([]);
    }
  });

  it('still focuses the terminal when the window commands are not handled', () => {
    const fake = new FakeGhostty();
    fake.refuse = { SlTb: -1708, AcWn: -1708 };
    expect(runProgram(fake, focusArgs)).toBe('ok');
    expect(fake.commandsSent()).toEqual(['SlTb', 'AcWn', 'Fcus']);
  });

  it('fails on any other refusal of a window command', () => {
    const fake = new FakeGhostty();
    fake.refuse = { SlTb: -1743 };
    expect(() => runProgram(fake, focusArgs)).toThrow('Apple event refused: -1743');
  });

  it('answers unconfirmed when the read-back never shows the terminal in front', () => {
    const fake = new FakeGhostty();
    fake.frontWindow = 'W1';
    // Focus is accepted, yet Ghostty never comes forward.
    fake.beforeRead = (code, self) => { if (code === 'pisf') self.frontmost = false; };
    expect(runProgram(fake, focusArgs)).toBe('unconfirmed');
    // It kept trying until less than 100 ms were left.
    expect(fake.sent.filter((e) => (e.direct as { seld?: { code: string } }).seld?.code === 'pisf').length)
      .toBeGreaterThan(5);
  });
});
