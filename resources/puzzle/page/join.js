#!/usr/bin/env node
'use strict';
// Joins the page's markup, style and script modules into the one page
// template the creator fills in (resources/puzzle/puzzle.htm). In page.html
// a line "/* include FILE */" or "// include FILE" stands for FILE, a path
// under this folder, byte for byte.
// Usage: join.js [--write | --check] [TEMPLATE]
//   (no option) prints the joined template; --write writes it to TEMPLATE
//   (the one the program embeds by default); --check exits 1 unless TEMPLATE
//   equals the join.
const fs = require('node:fs');
const path = require('node:path');

const here = __dirname;
const INCLUDE = /^(?:\/\* include (\S+) \*\/|\/\/ include (\S+))$/;

function join(folder = here) {
  const skeleton = fs.readFileSync(path.join(folder, 'page.html'), 'latin1');
  return skeleton.split(/(?<=\n)/).map((line) => {
    const m = line.replace(/\n$/, '').match(INCLUDE);
    if (!m) return line;
    const file = path.resolve(folder, m[1] || m[2]);
    if (!file.startsWith(folder + path.sep)) throw new Error(`${m[1] || m[2]} lies outside ${folder}`);
    return fs.readFileSync(file, 'latin1');
  }).join('');
}

module.exports = { join };

if (require.main === module) {
  const args = process.argv.slice(2);
  const mode = args[0] && args[0].startsWith('--') ? args.shift() : '';
  const template = path.resolve(args[0] || path.join(here, '..', 'puzzle.htm'));
  const joined = join();
  if (mode === '--check') {
    const same = fs.existsSync(template) && fs.readFileSync(template, 'latin1') === joined;
    if (!same) {
      process.stderr.write(`${template} is not the join of ${here}: run ${path.relative(process.cwd(), __filename)} --write\n`);
      process.exit(1);
    }
  } else if (mode === '--write') {
    // Through a file beside it and a rename, so a build never reads half a template.
    const temporary = `${template}.${process.pid}.tmp`;
    fs.writeFileSync(temporary, joined, 'latin1');
    fs.renameSync(temporary, template);
  } else if (mode) {
    process.stderr.write('usage: join.js [--write | --check] [TEMPLATE]\n');
    process.exit(2);
  } else {
    process.stdout.write(joined, 'latin1');
  }
}
