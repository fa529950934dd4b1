'use strict';
// The page tests run on the Node.js that Debian 12 ships, so every package the lock installs must
// accept that version, whichever Node runs this check: a newer one here proves nothing there.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const semver = require('semver');

// bookworm's nodejs (18.20.4+dfsg-1~deb12u2); the archive is asked too, in case it moves on.
const bookwormNodeAtRelease = '18.20.4';

function bookwormNodesInArchive() {
  let table = '';
  try {
    table = execFileSync('apt-cache', ['madison', 'nodejs'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return [];
  }
  return table.split('\n')
    .filter((line) => /debian\.org\/debian(-security)?\s+bookworm/.test(line))
    .map((line) => semver.coerce(line.split('|')[1])?.version)
    .filter(Boolean);
}

function debian12Node() {
  return semver.sort([bookwormNodeAtRelease, ...bookwormNodesInArchive()])[0];
}

// "name@version needs range" for each locked package whose engines leave out the given Node.
function packagesRefusing(lock, node) {
  return Object.entries(lock.packages || {})
    .filter(([, pkg]) => pkg.engines && typeof pkg.engines.node === 'string')
    .filter(([, pkg]) => !semver.satisfies(node, pkg.engines.node, { includePrerelease: true }))
    .map(([where, pkg]) => `${where.replace(/^.*node_modules\//, '') || 'tests/browser'}@${pkg.version} needs node ${pkg.engines.node}`);
}

test('the check names a locked package that refuses the Node given', () => {
  const lock = {
    packages: {
      '': { engines: { node: '>=18' } },
      'node_modules/playwright-core': { version: '1.65.2', engines: { node: '>=20' } },
      'node_modules/selenium-webdriver': { version: '4.33.0', engines: { node: '>= 18.20.5' } },
      'node_modules/get-caller-file': { version: '2.0.5', engines: { node: '6.* || 8.* || >= 10.*' } },
      'node_modules/bare-fs': { version: '4.8.8', engines: { bare: '>=1.28.0' } },
    },
  };
  assert.deepStrictEqual(packagesRefusing(lock, '18.20.4'), [
    'playwright-core@1.65.2 needs node >=20',
    'selenium-webdriver@4.33.0 needs node >= 18.20.5',
  ]);
  assert.deepStrictEqual(packagesRefusing(lock, '20.11.0'), []);
});

test("every locked package accepts Debian 12's Node", () => {
  const node = debian12Node();
  assert.ok(semver.major(node) === 18, `Debian 12's Node should be 18, found ${node}`);
  const lock = JSON.parse(fs.readFileSync(path.join(__dirname, 'package-lock.json'), 'utf8'));
  assert.deepStrictEqual(packagesRefusing(lock, node), [], `refused by packages of tests/browser/package-lock.json`);
});
