// A suite that runs only where the machine allows it: `refusal` says why it cannot run
// here, null where it can. Refused, the suite is skipped with the refusal in its name,
// which the skip reporter (skipped_reporter.ts) hands on to the run as the reason.
import { describe } from 'vitest';

export function describeUnlessRefused(refusal: string | null, name: string, body: () => void): void {
  if (refusal === null) describe(name, body);
  else describe.skip(`${name} (skipped: ${refusal})`, body);
}
