'use strict';
// The page template's contract with the creator and the script compressor,
// checked on the template text itself.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');
const h = require('./helpers');

// The template the program embeds, as the build joined it from resources/puzzle/page/.
const template = fs.readFileSync(h.tool('PICTAVIA_PAGE_TEMPLATE'), 'latin1');
const start = '//compactra_start', end = '//compactra_end';

function count(text, word) {
  return text.split(word).length - 1;
}

test('every placeholder appears as often as the creator replaces it, and no other "$" does', () => {
  for (const [word, times] of Object.entries(h.placeholders)) {
    const n = count(template, '$' + word);
    if (times === 0) assert.ok(n >= 1, `$${word} appears`);
    else assert.equal(n, times, `$${word} appears ${times} times`);
  }
  assert.equal(count(template, '$'), h.placeholdersIn(template).length, 'no "$" outside the placeholders');
});

test('the preview row stands where a table row is allowed', () => {
  assert.match(template, /<table[^>]*>\s*<tbody>\s*\$thumbimg\s*<\/tbody>\s*<\/table>/);
});

test('the markers start line comments around one stretch inside one script element', () => {
  assert.equal(count(template, start), 1);
  assert.equal(count(template, end), 1);
  const a = template.indexOf(start), b = template.indexOf(end);
  assert.ok(a < b);
  assert.match(template, /\n[ \t]*\/\/compactra_start\r?\n/);
  assert.match(template, /\n[ \t]*\/\/compactra_end\r?\n/);
  const opened = template.lastIndexOf('<script', a);
  assert.ok(opened >= 0 && template.lastIndexOf('</script', a) < opened, 'the start lies inside a script element');
  assert.ok(template.indexOf('</script', a) > b, 'the end lies inside the same script element');
});

test('the compressed stretch is plain ASCII script that runs when evaluated where it stands', () => {
  const stretch = template.slice(template.indexOf(start) + start.length, template.indexOf(end));
  assert.ok(/^[\x09\x0a\x0d\x20-\x7e]*$/.test(stretch), 'ASCII only (non-ASCII must be written as \\u escapes)');
  assert.deepEqual(h.placeholdersIn(stretch), [], 'the stretch takes its values from the page, not from placeholders');
  assert.ok(!/<\/script|<!--/i.test(stretch));
  assert.ok(!/use strict/.test(template), 'the loader assigns undeclared names: no strict mode');
  assert.match(stretch.trim(), /^\(function \(\) \{[\s\S]*\}\)\(\);$/, 'one function expression, no global names');
  assert.doesNotThrow(() => new vm.Script(stretch));
});

test('the compressed stretch spells no placeholder by chance', () => {
  // The creator's output must hold no placeholder word anywhere, and the
  // coded stream can happen to spell one; a changed name in the script avoids it.
  const { execFileSync } = require('node:child_process');
  const cli = process.env.PICTAVIA_CLI;
  assert.ok(cli && fs.existsSync(cli), 'PICTAVIA_CLI names the command line program');
  const stretch = template.slice(template.indexOf(start) + start.length, template.indexOf(end));
  const coded = execFileSync(cli, ['compress'], { input: Buffer.from(stretch, 'latin1'),
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } }).toString('latin1');
  assert.ok(coded.length > 1000);
  assert.deepEqual(h.placeholdersIn(coded), []);
});
