// The skip reporter tells CTest of every skip: a run with a skipped test exits 77 also when
// its other tests passed, and lists each skipped test, a suite skipped as a whole once, in
// the launcher's file; a run that skipped nothing, or that failed, keeps its status. Tests
// the run left out because it asked for others by name (-t) are no skips; a run whose
// names asked for match no test fails, saying what it asked for.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { File, Task, Vitest } from 'vitest';
import SkippedReporter from '../skipped_reporter';

type Played = { name: string; mode?: 'run' | 'skip' | 'todo'; state?: 'pass' | 'fail' | 'skip'; tasks?: Played[] };

// A task tree as Vitest hands it to the reporter, with only what the reporter reads.
const task = ({ name, mode = 'run', state, tasks }: Played): Task =>
  ({
    name,
    mode,
    type: tasks ? 'suite' : 'test',
    result: state ? { state } : undefined,
    tasks: tasks?.map(task),
  }) as unknown as Task;
const file = (name: string, tasks: Played[]): File => ({ ...task({ name, tasks }), type: 'suite' }) as unknown as File;

describe('the skip reporter', () => {
  let folder: string;
  let list: string;
  let status: typeof process.exitCode;
  const read = () => {
    try {
      return readFileSync(list, 'utf8');
    } catch {
      return '';
    }
  };

  beforeEach(() => {
    folder = mkdtempSync(join(tmpdir(), 'tarnwick-skips-'));
    list = join(folder, 'skips');
    process.env.TARNWICK_TEST_SKIPS = list;
    status = process.exitCode;
  });
  afterEach(() => {
    process.exitCode = status;
    delete process.env.TARNWICK_TEST_SKIPS;
    rmSync(folder, { recursive: true, force: true });
  });

  const cases: Array<{
    why: string;
    before?: number;
    asked?: string | RegExp;
    files: File[];
    exitCode: number | undefined;
    listed: string;
    said?: string;
  }> = [
    {
      // The case a run passed over: one test skipped beside one that passed.
      why: 'a skipped test beside a passed one',
      files: [file('a.test.ts', [{ name: 'passes', state: 'pass' }, { name: 'needs root', mode: 'skip', state: 'skip' }])],
      exitCode: 77,
      listed: 'a.test.ts > needs root\n',
    },
    {
      // The reason is in the suite's name; its tests are not listed one by one.
      why: 'a suite skipped as a whole',
      files: [
        file('b.test.ts', [
          { name: 'suite (skipped: no root)', mode: 'skip', tasks: [{ name: 'one', mode: 'skip' }, { name: 'two', mode: 'skip' }] },
        ]),
      ],
      exitCode: 77,
      listed: 'b.test.ts > suite (skipped: no root)\n',
    },
    {
      why: 'a test skipped deep in suites that ran',
      files: [file('c.test.ts', [{ name: 'outer', tasks: [{ name: 'inner', tasks: [{ name: 'skips itself', state: 'skip' }] }] }])],
      exitCode: 77,
      listed: 'c.test.ts > outer > inner > skips itself\n',
    },
    {
      why: 'nothing skipped',
      files: [file('d.test.ts', [{ name: 'passes', state: 'pass' }])],
      exitCode: undefined,
      listed: '',
    },
    {
      // A failure's status stays: the skip is no news beside it.
      why: 'a failed run',
      before: 1,
      files: [file('e.test.ts', [{ name: 'fails', state: 'fail' }, { name: 'skipped', mode: 'skip' }])],
      exitCode: 1,
      listed: '',
    },
    {
      // vitest marks the tests -t left out as skipped; only the skips among those asked for
      // count, a suite when a test in it was asked for.
      why: 'tests asked for by name',
      asked: /Capture and Drop/,
      files: [
        file('f.test.ts', [
          {
            name: 'the HUD',
            tasks: [
              { name: 'Capture and Drop, then Enter', state: 'pass' },
              { name: 'Capture and Drop in copy mode', mode: 'skip', state: 'skip' },
              { name: 'Drop Latest Screenshot', mode: 'skip', state: 'skip' },
            ],
          },
          { name: 'two panes', mode: 'skip', tasks: [{ name: 'Drop Latest Screenshot twice', mode: 'skip' }] },
          { name: 'needs root', mode: 'skip', tasks: [{ name: 'Capture and Drop as root', mode: 'skip' }] },
        ]),
      ],
      exitCode: 77,
      listed: 'f.test.ts > the HUD > Capture and Drop in copy mode\nf.test.ts > needs root\n',
    },
    {
      why: 'nothing skipped among the tests asked for by name',
      asked: 'passes',
      files: [file('g.test.ts', [{ name: 'passes', state: 'pass' }, { name: 'left out', mode: 'skip' }])],
      exitCode: undefined,
      listed: '',
    },
    {
      // A name one word off: every test is left out, and the run would pass having run none.
      why: 'a name asked for that no test has',
      asked: 'opens at a first run',
      files: [
        file('h.test.ts', [
          { name: 'onboarding', mode: 'skip', tasks: [{ name: 'opens at the first run', mode: 'skip' }] },
          { name: 'skipped as a whole', mode: 'skip', tasks: [{ name: 'needs root', mode: 'skip' }] },
        ]),
      ],
      exitCode: 1,
      listed: '',
      said: "No test's name matches /opens at a first run/ (-t): no test was run.",
    },
    {
      // The test asked for is there but skipped itself: a skip, not a run of nothing.
      why: 'a name asked for that only a skipped test has',
      asked: /as root/,
      files: [file('i.test.ts', [{ name: 'passes', mode: 'skip' }, { name: 'Drops as root', state: 'skip' }])],
      exitCode: 77,
      listed: 'i.test.ts > Drops as root\n',
    },
  ];
  for (const c of cases) {
    it(c.why, () => {
      process.exitCode = c.before;
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      const reporter = new SkippedReporter();
      reporter.onInit({ config: { testNamePattern: c.asked } } as unknown as Vitest);
      reporter.onFinished(c.files);
      const got = process.exitCode;
      process.exitCode = status;
      const said = errors.mock.calls.map((args) => args.join(' '));
      errors.mockRestore();
      expect(got).toBe(c.exitCode);
      expect(read()).toBe(c.listed);
      expect(said).toEqual(c.said ? [c.said] : []);
    });
  }
});
