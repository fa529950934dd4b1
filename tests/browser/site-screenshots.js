'use strict';
// Takes the README's pictures of the makers' forms and the moderation page in Chromium, at a
// desktop's and a phone's size, from a site started here with a few puzzles on it.
// Run: SITE_SERVE=... KV_UPLOAD=... SITE_PUBLISH=... node site-screenshots.js DOCS_FOLDER
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startPublishedSite } = require('./published-site');

const sizes = { desktop: { width: 1280, height: 800 }, phone: { width: 390, height: 844 } };

async function main() {
  const docs = process.argv[2];
  if (!docs) throw new Error('usage: node site-screenshots.js DOCS_FOLDER');
  const site = await startPublishedSite(4, 3);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
  });
  try {
    const setup = await browser.newPage();
    await setup.goto(`${site.root}/register.html`);
    await setup.fill('#name', 'Anna Lindqvist');
    await Promise.all([setup.waitForNavigation(), setup.click('form.panel button')]);
    const key = (await setup.textContent('#key')).trim();
    site.publish(key, 'lighthouse, sea, evening', '5x4');
    site.publish(key, 'harbour, boats', '3x3');
    site.publish('', 'forest', '4x3');
    const names = { desktop: 'Ben Okafor', phone: 'Chiara Russo' };
    for (const [name, viewport] of Object.entries(sizes)) {
      const page = await browser.newPage({ viewport });
      const shot = (file) => page.screenshot({ path: path.join(docs, `${file}-${name}.png`), fullPage: name === 'phone' });
      await page.goto(`${site.root}/register.html`);
      await page.fill('#name', names[name]);
      await shot('site-register');
      await Promise.all([page.waitForNavigation(), page.click('form.panel button')]);
      await shot('site-register-key');
      await page.goto(`${site.root}/maker/`);
      await page.fill('#key', key);
      await Promise.all([page.waitForNavigation(), page.click('form.panel button')]);
      await page.waitForFunction(() => [...document.images].every((img) => img.complete));
      await shot('site-maker-page');
      await page.goto(`${site.root}/moderate`);
      await page.waitForFunction(() => [...document.images].every((img) => img.complete));
      await shot('site-moderation');
      await page.close();
    }
  } finally {
    await browser.close();
    await site.stop();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
