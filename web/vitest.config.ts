// Tests of the pages' modules: pure functions and components under jsdom.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    // Status 77 when a test was skipped, which CTest reports as such.
    reporters: ['default', './skipped_reporter.ts'],
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'tests/**/*.test.ts'],
  },
});
