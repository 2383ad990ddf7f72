// Opens a page in Debian's Chromium, driven by playwright-core, and waits
// until the page sets its title to "done".
//
//   node chromium_page.mjs <chromium> <address> [<address that must answer 403>]
//
// Chromium runs headless in a fresh profile, with its background traffic
// off (the machine reaches nothing beyond 127.0.0.1). Its sandbox stays on
// unless we run as root, where it cannot start.
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {chromium} from 'playwright-core';

const [executablePath, address, refusedAddress] = process.argv.slice(2);
if (!executablePath || !address) {
  console.error('usage: node chromium_page.mjs <chromium> <address> [<refused address>]');
  process.exit(2);
}

const profile = mkdtempSync(join(tmpdir(), 'zs-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath,
  headless: true,
  chromiumSandbox: process.getuid?.() !== 0,
  args: [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync',
  ],
});
let failure = null;
try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('console', (message) => console.log(`page: ${message.text()}`));
  page.on('pageerror', (error) => console.log(`page error: ${error.message}`));
  if (refusedAddress) {
    const refused = await page.goto(refusedAddress);
    if (refused.status() !== 403) throw new Error(`${refusedAddress} answered ${refused.status()}, not 403`);
  }
  await page.goto(address);
  await page.waitForFunction(() => document.title === 'done', null, {timeout: 30000});
  console.log('done');
} catch (error) {
  failure = error;
} finally {
  await context.close();
  rmSync(profile, {recursive: true, force: true});
}
if (failure) {
  console.error(String(failure && failure.stack || failure));
  process.exit(1);
}
