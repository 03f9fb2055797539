// The settings page's remote hosts against the built program on the private test sshd:
// apart from the other browser tests, because the sshd adds system accounts and must
// never run beside another test that starts it.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['browser-tests/settings_sshd.test.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
