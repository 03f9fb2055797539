// Renders one page of the running program in Debian's Chromium, headless, through
// playwright-core, once `waitFor` shows on it (the page has the program's state, not
// only its first paint), and saves the viewport as a PNG: 1920 x 1080 CSS pixels at
// twice the density.
// node page_screenshot.mjs WEB_FOLDER URL WAIT_FOR_TEXT OUTPUT.png
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [webFolder, url, waitFor, output] = process.argv.slice(2);
const { chromium } = createRequire(join(webFolder, 'package.json'))('playwright-core');
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-sync',
    '--disable-component-update',
    '--disable-background-networking',
  ],
});
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 2 });
  await page.goto(url);
  await page.getByText(waitFor, { exact: true }).first().waitFor({ timeout: 60000 });
  await page.screenshot({ path: output });
} finally {
  await browser.close();
}
