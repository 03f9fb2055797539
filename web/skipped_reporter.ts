// A reporter for CTest: when a test was skipped (it lacked a right or a tool this run does
// not have, such as root) and none failed, the run exits with status 77, which CTest
// reports as "Skipped" (every test's SKIP_RETURN_CODE), so that a run shows what it did not
// check instead of "Passed", also when the other tests passed. Each skipped test (a suite
// skipped as a whole counts once) goes with its full name, which carries the reason
// (browser-tests/unless_refused.ts), a line each, to the file that the test launcher names
// in TARNWICK_TEST_SKIPS (tests/launch/with_own_home), which tells the run about them.
// A test left out because the run asked for others by name (vitest's -t) was not skipped:
// the run never asked for it. A run that asked by name for tests none of which it has fails
// (status 1), naming what it asked for: it would otherwise pass having run nothing.
import { appendFileSync } from 'node:fs';
import type { File, Reporter, Task, Vitest } from 'vitest';

const isSkipped = (task: Task) => task.mode === 'skip' || task.mode === 'todo' || task.result?.state === 'skip';

// Whether the run asked for `task`, whose name within its file (its suites' names and its
// own, separated by spaces, as vitest matches -t) is `fullName`: a suite when it asked for
// a test in it.
const askedFor = (task: Task, fullName: string, pattern: RegExp | undefined): boolean => {
  if (!pattern) return true;
  if (task.type !== 'suite') return pattern.test(fullName);
  return task.tasks.some((inner) => askedFor(inner, `${fullName} ${inner.name}`, pattern));
};

// How many tests among `tasks` the run asked for.
const askedCount = (tasks: Task[], fullName: string, pattern: RegExp | undefined): number =>
  tasks.reduce((count, task) => {
    const full = fullName ? `${fullName} ${task.name}` : task.name;
    if (task.type === 'suite') return count + askedCount(task.tasks, full, pattern);
    return count + (askedFor(task, full, pattern) ? 1 : 0);
  }, 0);

// The full names of the skipped tasks among `tasks`, under `path` (shown) and `fullName`
// (matched against the names the run asked for).
const skippedOf = (tasks: Task[], path: string, fullName: string, pattern: RegExp | undefined): string[] =>
  tasks.flatMap((task) => {
    const name = `${path} > ${task.name}`;
    const full = fullName ? `${fullName} ${task.name}` : task.name;
    if (!askedFor(task, full, pattern)) return [];
    if (isSkipped(task)) return [name];
    return task.type === 'suite' ? skippedOf(task.tasks, name, full, pattern) : [];
  });

export default class SkippedReporter implements Reporter {
  private pattern: RegExp | undefined;

  onInit(ctx: Vitest): void {
    const pattern = ctx.config.testNamePattern;
    this.pattern = typeof pattern === 'string' ? new RegExp(pattern) : pattern;
  }

  onFinished(files: File[] = []): void {
    if (this.pattern && files.reduce((count, file) => count + askedCount(file.tasks, '', this.pattern), 0) === 0) {
      console.error(`No test's name matches ${this.pattern} (-t): no test was run.`);
      process.exitCode = 1;
      return;
    }
    const skipped = files.flatMap((file) => skippedOf(file.tasks, file.name, '', this.pattern));
    // A failure has already set the status.
    if (process.exitCode || skipped.length === 0) return;
    console.log(`skipped, reporting status 77:\n${skipped.map((name) => `  ${name}\n`).join('')}`);
    const list = process.env.TARNWICK_TEST_SKIPS;
    if (list) appendFileSync(list, skipped.map((name) => `${name}\n`).join(''));
    process.exitCode = 77;
  }
}
