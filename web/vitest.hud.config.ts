// The HUD and toast pages against the built program, a Linux user's Drops from the
// launcher to the tmux pane and the refusals on the way: apart from the other browser
// tests, so that their run is reported on its own.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    // Status 77 when a test was skipped, which CTest reports as such.
    reporters: ['default', './skipped_reporter.ts'],
    environment: 'node',
    include: [
      'browser-tests/hud_binary.test.ts',
      'browser-tests/toast_binary.test.ts',
      'browser-tests/refusals_binary.test.ts',
    ],
    globalSetup: ['browser-tests/build_fixtures.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // A polled condition gets the time a busy machine needs: one look at a starved page
    // can take longer than the default second, which would fail a poll that was about to
    // pass. A poll ends as soon as its condition holds.
    expect: { poll: { timeout: 20_000 } },
  },
});
