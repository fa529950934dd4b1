'use strict';
// A puzzle published to the community site plays, keeps its game across a
// reload and is solved under the site's content policy, in Chromium and in
// Firefox, with no part of it refused; and a script in a published page
// cannot reach the rest of the site.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');
const { startPublishedSite } = require('./published-site');

let published, address, root;
const puzzle = { cols: 3, rows: 3 };

before(async () => {
  published = await startPublishedSite(puzzle.cols, puzzle.rows);
  ({ address, root } = published);
});

after(async () => {
  if (published) await published.stop();
});

// Runs in the page before its own script: notes every refusal of the policy.
function watchPolicy() {
  window.refused = [];
  document.addEventListener('securitypolicyviolation',
    (e) => window.refused.push(`${e.effectiveDirective} ${e.blockedURI}`));
}

// What a hostile page would try, run in the published page; what got through.
async function reachOut(rootUrl) {
  const target = `${rootUrl}/register.html`;
  const attempts = {
    fetch: async () => { await fetch(target); return true; },
    xhr: async () => {
      const request = new XMLHttpRequest();
      request.open('GET', target, false);
      request.send();
      return request.status === 200;
    },
    'window.open': async () => Boolean(window.open(target)),
    frame: async () => {
      const frame = document.createElement('iframe');
      frame.src = target;
      document.body.appendChild(frame);
      // Loaded, or refused by the policy: either ends the attempt.
      await new Promise((r) => {
        frame.addEventListener('load', r);
        document.addEventListener('securitypolicyviolation', r, { once: true });
      });
      const seen = Boolean(frame.contentDocument && frame.contentDocument.title);
      frame.remove();
      return seen;
    },
  };
  const reached = [];
  for (const [name, attempt] of Object.entries(attempts)) {
    try {
      if (await attempt()) reached.push(name);
    } catch (e) { /* refused */ }
  }
  return reached;
}

// Plays one piece, reloads, checks the game came back, reaches out, solves.
async function playUnderPolicy(page, errors) {
  const state = () => page.evaluate(h.readState);
  const readyNow = async () => {
    for (const end = Date.now() + 30000; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
      const s = await state();
      if (s.error || (s.ready && s.pieces.length === puzzle.cols * puzzle.rows)) return s;
    }
    throw new Error('the board is not ready');
  };
  await page.goto(address);
  let s = await readyNow();
  assert.equal(s.error, '');
  const first = h.topLoose(s);
  await h.mouseDrag(page, first, { x: first.homeX + 3, y: first.homeY - 2 });
  s = await state();
  assert.equal(s.pieces.filter((p) => p.locked).length, 1, 'a dropped piece locks');

  await page.reload();
  const resumed = await readyNow();
  assert.deepEqual(resumed.pieces.map((p) => p.locked), s.pieces.map((p) => p.locked), 'the reload resumed the game');
  assert.deepEqual(await page.evaluate(() => window.refused), [], 'nothing of the page is refused');

  assert.deepEqual(await page.evaluate(reachOut, root), [], 'a page script reaches nothing else of the site');

  await h.solve(page, (a, b) => h.mouseDrag(page, a, b));
  s = await state();
  assert.ok(s.pieces.every((p) => p.locked), 'solved');
  assert.deepEqual(errors.filter((e) => !/Content.Security.Policy|sandbox|blocked|Refused/i.test(e)), []);
}

test('Chromium: the published puzzle plays, resumes and is solved under the policy', async () => {
  const browser = await h.launch();
  try {
    const context = await browser.newContext({ viewport: { width: 1000, height: 720 } });
    await context.addInitScript(watchPolicy);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const response = await page.goto(address);
    assert.match(response.headers()['content-security-policy'], /connect-src 'none'/);
    await playUnderPolicy(page, errors);
  } finally {
    await browser.close();
  }
});

test('Firefox: the published puzzle plays, resumes and is solved under the policy', async () => {
  const puppeteer = require('puppeteer-core');
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr', headless: true,
    protocol: 'webDriverBiDi', defaultViewport: { width: 1000, height: 720 },
    extraPrefsFirefox: { 'browser.shell.checkDefaultBrowser': false, 'app.update.enabled': false },
  });
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(watchPolicy);
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await playUnderPolicy(page, errors);
  } finally {
    await browser.close();
  }
});
