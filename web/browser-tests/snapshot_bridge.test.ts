// The snapshot bridge to a page in Chromium: a burst of revisions published faster than
// the page takes them arrives in increasing order, never an older one after a newer one,
// and the newest always arrives.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { startChromium, startShell, type Browser, type ShellProcess } from './fixture';

const SERVER = process.env.TARNWICK_SNAPSHOT_BRIDGE_SERVER;

let shell: ShellProcess;
let browser: Browser;

beforeAll(async () => {
  if (!SERVER) throw new Error('TARNWICK_SNAPSHOT_BRIDGE_SERVER names the snapshot bridge server');
  shell = await startShell(SERVER, [inject('fixturePages')]);
  browser = await startChromium();
});

afterAll(async () => {
  await browser?.close();
  if (shell) expect(await shell.stop()).toBe(0);
});

describe('the snapshot bridge', () => {
  it('delivers increasing revisions and the newest one', async () => {
    const page = await browser.context.newPage();
    await page.goto(shell.urls.get('hud')!);
    await page.waitForFunction(() => (window as any).fixture !== undefined);
    await page.evaluate(() => (window as any).fixture.listen('state-snapshot'));

    let newest = 0;
    for (let burst = 0; burst < 3; burst++) {
      newest = await page.evaluate(() => (window as any).fixture.invoke('rescan_sessions', {}));
      await page.waitForFunction(
        (newest) =>
          (window as any).fixture.events.at(-1)?.payload.revision === newest,
        newest,
      );
    }
    const revisions: number[] = await page.evaluate(() =>
      (window as any).fixture.events
        .filter((e: any) => e.event === 'state-snapshot')
        .map((e: any) => e.payload.revision),
    );
    expect(revisions.at(-1)).toBe(newest);
    for (let i = 1; i < revisions.length; i++) {
      expect(revisions[i]).toBeGreaterThan(revisions[i - 1]);
    }
  });
});
