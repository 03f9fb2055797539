// Tests of pages in headless Chromium against a real loopback shell.
import { configDefaults, defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'node',
    include: ['browser-tests/**/*.test.ts'],
    // Run on its own (vitest.hud.config.ts): the built program against real deadlines.
    exclude: [...configDefaults.exclude, 'browser-tests/hud_binary.test.ts', 'browser-tests/toast_binary.test.ts'],
    globalSetup: ['browser-tests/build_fixtures.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
