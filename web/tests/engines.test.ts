// Every package the pages install must run on Debian 12's own Node.js (18.20), which a
// fresh machine gets from Debian.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import semver from 'semver';
import { describe, expect, it } from 'vitest';

describe('package-lock.json', () => {
  it('admits Node.js 18.20 in every entry that names the engines it needs', () => {
    const lock = JSON.parse(readFileSync(resolve(__dirname, '..', 'package-lock.json'), 'utf8'));
    const refused: string[] = [];
    for (const [path, entry] of Object.entries(lock.packages as Record<string, any>)) {
      const range = entry?.engines?.node;
      if (typeof range === 'string' && !semver.satisfies('18.20.0', range)) {
        refused.push(`${path || 'the pages'} ${entry.version ?? ''} needs node ${range}`);
      }
    }
    expect(refused).toEqual([]);
  });
});
