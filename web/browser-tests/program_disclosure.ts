// What the built program's usage-sharing section must show, whichever page holds it: the
// notice of a build without a usage service (or the uploading notice of one with it),
// the nine collected rows with the install identifier last, the eight never-collected
// rows, each label with its whole detail.
import { expect } from 'vitest';
import type { Page } from 'playwright-core';

const SENDS_NOTHING =
  'This version of Tarnwick sends nothing. Your choice is saved now and takes effect when usage sharing arrives in a later update.';
const UPLOADS =
  /^When usage sharing is on, this version of Tarnwick uploads the items below to .+\. Raw events are deleted after 90 days and weekly totals after 2 years\. Turning it off deletes the queue and the install identifier on this Mac\.$/;

const COLLECTED: Array<[string, string | null]> = [
  [
    'Capture started',
    'One count each time a capture starts, with the agent kind, the terminal kind and a range for how many sessions were open. Agent kinds: Claude Code, Codex, unknown, other. Terminal kinds: tmux, iTerm2, Terminal.app, Ghostty, other. Session ranges: 0, 1, 2 to 3, 4 to 7, 8 to 15, 16 or more.',
  ],
  ['Capture cancelled', null],
  ['HUD display time', 'How long the HUD stayed open, as a time range. Time ranges: under 0.5 s, 0.5 to 1 s, 1 to 2 s, 2 to 5 s, 5 to 10 s, 10 s or more.'],
  ['Target selection time', null],
  [
    'Attach result',
    'Whether attaching to a terminal succeeded or failed, with the terminal kind. Terminal kinds: tmux, iTerm2, Terminal.app, Ghostty, cmux, Muxy, detect-only terminal, other. Results: succeeded, failed, other.',
  ],
  [
    'Safety check refusal type',
    'Which safety check stopped a Drop, as a category, with the terminal kind. Never the value the check looked at. Terminal kinds: tmux, iTerm2, Terminal.app, Ghostty, cmux, Muxy, detect-only terminal, other. Categories: session missing, agent missing, identity conflict, input blocked, agent state, first-use notice not confirmed, other.',
  ],
  ['Weekly Drop count', 'How many Drops this install completed in a week, as a range. Ranges: 0, 1 to 2, 3 to 5, 6 to 10, 11 to 20, 21 or more.'],
  ['Unexpected quit', 'That the previous run ended unexpectedly. No crash details.'],
  [
    'Anonymous install identifier',
    'A random value used to count installs, not people. It cannot point to you, but it is not fully anonymous. It will be created when you opt in, deleted when you opt out, and replaced by a new value if you opt in again. Every shared event will carry it together with the day (UTC) the event happened.',
  ],
];

const NEVER: Array<[string, string]> = [
  ['Captured images', 'No screenshot, thumbnail or image file name.'],
  ['Prompt contents', 'Nothing you type or paste into a prompt.'],
  ['Full file paths', 'No file or folder path on your Mac.'],
  ['Repository and branch names', 'No repository, project or branch name.'],
  ['Terminal output', 'Nothing a terminal prints.'],
  ['User account names', 'No macOS, shell or service account name.'],
  ['SSH host aliases', 'No host name or alias of a remote session.'],
  ['Remote paths', 'No path on a remote machine.'],
];

async function rows(page: Page, headingId: string): Promise<Array<[string, string]>> {
  return page
    .locator(`[aria-labelledby="${headingId}"] li`)
    .evaluateAll((items) =>
      items.map((item) => [
        item.querySelector('.telemetry-disclosure__label')?.textContent ?? '',
        item.querySelector('.telemetry-disclosure__detail')?.textContent ?? '',
      ]),
    ) as Promise<Array<[string, string]>>;
}

export async function expectProgramDisclosure(page: Page): Promise<void> {
  const notice = (await page.locator('.telemetry-disclosure__notice').textContent()) ?? '';
  if (notice.startsWith('This version')) expect(notice).toBe(SENDS_NOTHING);
  else expect(notice).toMatch(UPLOADS);

  const collected = await rows(page, 'telemetry-disclosure-collected');
  expect(collected.map(([label]) => label)).toEqual(COLLECTED.map(([label]) => label));
  COLLECTED.forEach(([label, detail], index) => {
    if (detail !== null) expect(collected[index], label).toEqual([label, detail]);
  });
  expect(await rows(page, 'telemetry-disclosure-never')).toEqual(NEVER);
}
