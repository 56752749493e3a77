#!/usr/bin/env node
// Runs the phone page's tests against the real Telora.exe on the Wine bed
// (DISPLAY and WINEPREFIX set, as tools/testbed/test.sh sets them for
// ctest). PhoneBed.exe, started once under Wine, plays everything around
// the phone: Telora.exe with a copy of its own, the PowerPoint stand-in with
// mock-server.js's decks in a shared folder, a serial handset on the test's
// cable. Each test file runs in a process of its own and reaches the bed
// through a small control server here (test/support/bed-backend.js).
// The browser engines (TELORA_ENGINES, as in test.sh; Chromium alone by
// default) take their turns on the one bed, so Telora.exe and the stand-in
// start once for all of them; the files that need no browser (*.once.js)
// run with Chromium's turn, as the tests' own checks that run once do. The
// suite gives each engine it runs a bed of its own (PhonePageTest_<engine>:
// Chromium unless TELORA_ENGINES names more as it is configured).
//
//   node bed.js --bed PhoneBed.exe [--loader /usr/lib/wine/wine] [--keep-running] [test args...]
//
// Test arguments go to node's test runner as in test.sh. --keep-running
// runs no test: it prints the page's address and the control's and waits
// for SIGINT or SIGTERM (the demo uses it).
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');
const readline = require('node:readline');
const { DECKS } = require('./mock-server');

const here = __dirname;
const START_WAIT_MS = 60000;

function parseArguments(argv) {
  const options = { bed: null, loader: '/usr/lib/wine/wine', keepRunning: false, testArgs: [] };
  for (let i = 0; i < argv.length; i++) {
    switch (argv[i]) {
      case '--bed': options.bed = argv[++i]; break;
      case '--loader': options.loader = argv[++i]; break;
      case '--keep-running': options.keepRunning = true; break;
      default: options.testArgs.push(argv[i]);
    }
  }
  if (!options.bed) throw new Error('--bed PhoneBed.exe is required');
  return options;
}

// A deck file of the stand-in (tools/pptstub/DeckFile.h) for one of the
// mock's decks: PowerPoint's CR between note paragraphs becomes one
// "notes:" line each.
function deckText(slides) {
  return slides.map(([title, notes]) => {
    let text = 'slide\n';
    if (title !== null) text += `title: ${title}\n`;
    if (notes) for (const paragraph of notes.split('\r')) text += `notes: ${paragraph}\n`;
    return text;
  }).join('');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// PhoneBed.exe: one request line out, one reply line back, in turn.
function startBed(options) {
  const child = spawn(options.loader, [options.bed], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  let queue = Promise.resolve();
  let exited = false;
  const exit = new Promise((resolve) => child.on('exit', (code) => {
    exited = true;
    for (const w of waiting.splice(0)) w.reject(new Error(`PhoneBed.exe ended (${code})`));
    resolve(code);
  }));
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    // Only the bed's answers are JSON objects: a program it starts may
    // print too.
    if (!line.startsWith('{')) return;
    const next = waiting.shift();
    if (next) next.resolve(JSON.parse(line));
  });
  function ask(request) {
    const answer = queue.then(() => new Promise((resolve, reject) => {
      if (exited) return reject(new Error('PhoneBed.exe has ended'));
      waiting.push({ resolve, reject });
      child.stdin.write(`${JSON.stringify(request)}\n`);
    }));
    queue = answer.catch(() => {});
    return answer;
  }
  async function quit() {
    if (exited) return;
    const bound = setTimeout(() => child.kill('SIGKILL'), 20000);
    await ask({ do: 'quit' }).catch(() => {});
    child.stdin.end();
    await exit;
    clearTimeout(bound);
    // Its pipes may live on in Wine's desktop process.
    child.stdout.destroy();
  }
  return { ask, quit, exit };
}

// Resolves once the server answers the page; Telora.exe listens before its
// dialog shows, but a restart may still be on its way.
async function serverAnswers(url) {
  const deadline = Date.now() + START_WAIT_MS;
  for (;;) {
    const ok = await new Promise((resolve) => {
      const req = http.get(url, (res) => { res.resume(); resolve(res.statusCode === 200); });
      req.on('error', () => resolve(false));
    });
    if (ok) return;
    if (Date.now() > deadline) throw new Error(`${url} does not answer`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function checked(answer) {
  const reply = await answer;
  if (!reply.ok) throw new Error(reply.error);
  return reply;
}

function startControl(bed, pageUrl, decks) {
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      try {
        const action = req.url.slice(1);
        const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString('utf8')) : {};
        let reply;
        if (action === 'decks') {
          reply = { ok: true, decks };
        } else {
          reply = await checked(bed.ask({ ...body, do: action }));
          if (action === 'reset') await serverAnswers(pageUrl);
        }
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(reply));
      } catch (error) {
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ ok: false, error: error.message }));
      }
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}

function runNodeTests(args, env) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['--test', '--test-concurrency=1', ...args],
      { cwd: path.join(here, 'test'), stdio: 'inherit', env: { ...process.env, ...env } });
    const stop = () => child.kill('SIGTERM');
    process.on('SIGTERM', stop);
    child.on('exit', (code) => {
      process.off('SIGTERM', stop);
      resolve(code === null ? 1 : code);
    });
  });
}

async function runTests(args, env) {
  // puppeteer-core and selenium-webdriver, from the lock file, as test.sh
  // installs them.
  const stamp = path.join(here, 'test/node_modules/.package-lock.json');
  const lock = path.join(here, 'test/package-lock.json');
  if (!fs.existsSync(stamp) || fs.statSync(lock).mtimeMs > fs.statSync(stamp).mtimeMs) {
    execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'],
      { cwd: path.join(here, 'test'), stdio: 'inherit', env: { ...process.env, PUPPETEER_SKIP_DOWNLOAD: '1' } });
  }
  const options = args.filter((a) => a.startsWith('-'));
  let files = args.filter((a) => !a.startsWith('-'));
  let failed = false;
  const inTest = fs.readdirSync(path.join(here, 'test'));
  const engines = (process.env.TELORA_ENGINES || 'chromium').split(/\s+/).filter(Boolean);
  if (!files.length) {
    if (engines.includes('chromium')) {
      failed = (await runNodeTests([...options, ...inTest.filter((f) => f.endsWith('.once.js'))], env)) !== 0;
    }
    files = inTest.filter((f) => f.endsWith('.test.js'));
  }
  for (const engine of engines) {
    const started = Date.now();
    process.stdout.write(`# engine: ${engine}\n`);
    if ((await runNodeTests([...options, ...files], { ...env, TELORA_ENGINE: engine })) !== 0) failed = true;
    process.stdout.write(`# engine: ${engine} took ${Math.round((Date.now() - started) / 1000)} s\n`);
  }
  return failed ? 1 : 0;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  if (!process.env.WINEPREFIX) throw new Error('WINEPREFIX must name the bed\'s prefix');
  const bed = startBed(options);
  let code = 1;
  const stop = async () => { await bed.quit(); process.exit(code); };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  try {
    const phonePort = await freePort();
    const pageUrl = `http://127.0.0.1:${phonePort}/`;
    const files = DECKS.map((d) => ({ path: d.path.replace(/^C:\\Talks\\/, ''), text: deckText(d.slides) }));
    const started = await checked(bed.ask({ do: 'start', phonePort, decks: files }));
    await serverAnswers(pageUrl);
    // What decks() tells: the presentations, by their paths on the bed.
    const decks = DECKS.map((d, i) => ({ path: started.decks[i], titles: d.slides.map(([t]) => t), notes: d.slides.map(([, n]) => n) }))
      .filter((d) => d.titles.length);
    const control = await startControl(bed, pageUrl, decks);
    if (options.keepRunning) {
      process.stdout.write(`phone-bed page ${pageUrl} control ${control.url}\n`);
      await new Promise(() => {});
    }
    code = await runTests(options.testArgs, {
      TELORA_PAGE_URL: pageUrl,
      TELORA_PAGE_BACKEND: path.join(here, 'test/support/bed-backend.js'),
      TELORA_BED_CONTROL: control.url,
    });
    control.server.close();
  } catch (error) {
    process.stderr.write(`bed.js: ${error.stack || error}\n`);
    code = 1;
  }
  await bed.quit();
  process.exit(code);
}

main();
