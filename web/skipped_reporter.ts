// A reporter for CTest: when a test was skipped (it lacked a right or a tool this run does
// not have, such as root) and none failed, the run exits with status 77, which CTest
// reports as "Skipped" (every test's SKIP_RETURN_CODE), so that a run shows what it did not
// check instead of "Passed", also when the other tests passed. Each skipped test (a suite
// skipped as a whole counts once) goes with its full name, which carries the reason
// (browser-tests/unless_refused.ts), a line each, to the file that the test launcher names
// in TARNWICK_TEST_SKIPS (tests/launch/with_own_home), which tells the run about them.
import { appendFileSync } from 'node:fs';
import type { File, Reporter, Task } from 'vitest';

const isSkipped = (task: Task) => task.mode === 'skip' || task.mode === 'todo' || task.result?.state === 'skip';

// The full names of the skipped tasks among `tasks`, under `path`.
const skippedOf = (tasks: Task[], path: string): string[] =>
  tasks.flatMap((task) => {
    const name = `${path} > ${task.name}`;
    if (isSkipped(task)) return [name];
    return task.type === 'suite' ? skippedOf(task.tasks, name) : [];
  });

export default class SkippedReporter implements Reporter {
  onFinished(files: File[] = []): void {
    const skipped = files.flatMap((file) => skippedOf(file.tasks, file.name));
    // A failure has already set the status.
    if (process.exitCode || skipped.length === 0) return;
    console.log(`skipped, reporting status 77:\n${skipped.map((name) => `  ${name}\n`).join('')}`);
    const list = process.env.TARNWICK_TEST_SKIPS;
    if (list) appendFileSync(list, skipped.map((name) => `${name}\n`).join(''));
    process.exitCode = 77;
  }
}
