// A reporter for CTest: when no test of the run passed and some were skipped (each lacked
// a right this run does not have, such as root), the run exits with status 77, which CTest
// reports as "Skipped" (every test's SKIP_RETURN_CODE), so that a run without those rights
// shows what it did not check instead of "Passed".
import type { File, Reporter, Task } from 'vitest';

const testsOf = (tasks: Task[]): Task[] => tasks.flatMap((task) => (task.type === 'suite' ? testsOf(task.tasks) : [task]));

export default class AllSkippedReporter implements Reporter {
  onFinished(files: File[] = []): void {
    const tests = testsOf(files);
    const passed = tests.some((test) => test.result?.state === 'pass');
    const skipped = tests.some((test) => test.mode === 'skip' || test.result?.state === 'skip');
    // A failure has already set the status.
    if (!process.exitCode && !passed && skipped) {
      console.log('every test was skipped: reporting status 77 (skipped)');
      process.exitCode = 77;
    }
  }
}
