// Tests of pages in headless Chromium against a real loopback shell.
import { configDefaults, defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    // Status 77 when a test was skipped, which CTest reports as such.
    reporters: ['default', './skipped_reporter.ts'],
    environment: 'node',
    include: ['browser-tests/**/*.test.ts'],
    // Run on their own: the built program against real deadlines (vitest.hud.config.ts),
    // and the private sshd, never beside another test that starts it (vitest.sshd.config.ts).
    exclude: [
      ...configDefaults.exclude,
      'browser-tests/hud_binary.test.ts',
      'browser-tests/toast_binary.test.ts',
      'browser-tests/refusals_binary.test.ts',
      'browser-tests/settings_sshd.test.ts',
    ],
    globalSetup: ['browser-tests/build_fixtures.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // A polled condition gets the time a busy machine needs: one look at a starved page
    // can take longer than the default second, which would fail a poll that was about to
    // pass. A poll ends as soon as its condition holds.
    expect: { poll: { timeout: 20_000 } },
  },
});
