// Builds the test pages once for the whole run into a temporary folder.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import type { GlobalSetupContext } from 'vitest/node';

export default async function setup({ provide }: GlobalSetupContext) {
  const outDir = mkdtempSync(join(tmpdir(), 'tarnwick-fixtures-'));
  await build({
    configFile: resolve(__dirname, '..', 'vite.fixtures.config.ts'),
    logLevel: 'warn',
    build: { outDir },
  });
  provide('fixturePages', outDir);
  return () => rmSync(outDir, { recursive: true, force: true });
}

declare module 'vitest' {
  export interface ProvidedContext {
    fixturePages: string;
  }
}
