// The settings page's remote hosts against the built program on the private test sshd:
// apart from the other browser tests, because the sshd adds system accounts and must
// never run beside another test that starts it.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    // Status 77 when a test was skipped, which CTest reports as such.
    reporters: ['default', './skipped_reporter.ts'],
    environment: 'node',
    include: ['browser-tests/settings_sshd.test.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // A polled condition gets the time a busy machine needs: one look at a starved page
    // can take longer than the default second, which would fail a poll that was about to
    // pass. A poll ends as soon as its condition holds.
    expect: { poll: { timeout: 20_000 } },
  },
});
