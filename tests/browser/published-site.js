'use strict';
// The community site started here (site/serve with lighttpd on a free port) with one puzzle
// published to it through the program's own upload client.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

function program(name) {
  const file = process.env[name];
  if (!file || !fs.existsSync(file)) throw new Error(`${name} must name the built program (got ${file})`);
  return file;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child) {
  for (let k = 0; k < 200; k++) {
    if (child.exitCode !== null) throw new Error(`the site stopped (exit ${child.exitCode})`);
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the site does not answer');
}

// Starts a site in a new temporary folder and publishes a cols x rows puzzle to it. Answers the
// site's root address, the published page's address, `publish` for more puzzles and `stop`,
// which stops the site and removes the folder.
async function startPublishedSite(cols, rows) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pictavia-site-'));
  let site;
  const stop = async () => {
    if (site && site.exitCode === null) {
      const stopped = new Promise((r) => site.once('exit', r));
      site.kill('SIGTERM');
      await stopped;
    }
    fs.rmSync(work, { recursive: true, force: true });
  };
  try {
    const port = await freePort();
    const root = `http://127.0.0.1:${port}`;
    site = spawn(program('SITE_SERVE'), ['--receiver', program('KV_UPLOAD'), '--port', String(port),
      '--data', path.join(work, 'data')], { stdio: 'ignore' });
    await waitForPort(port, site);
    let made = 0;
    // Publishes one more puzzle, as the program does with that user id and those tags.
    const publish = (userId = 'tester', tags = 'sea, boats', size = `${cols}x${rows}`) => {
      const out = path.join(work, `out${made++}`);
      fs.mkdirSync(out);
      return execFileSync(program('SITE_PUBLISH'), [`${root}/cgi-bin/kv-upload.pl`, out, size, userId, tags],
        { env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } }).toString().trim();
    };
    const address = publish();
    return { root, address, stop, publish };
  } catch (e) {
    await stop();
    throw e;
  }
}

module.exports = { startPublishedSite };
