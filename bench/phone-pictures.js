#!/usr/bin/env node
// The presenter view as a phone meets it, in each browser engine the page
// tests drive (Chromium, Firefox, WebKit: tools/phonepage/test/support/phone.js),
// phone-sized, on loopback, paired with Telora.exe on the Wine bed (tools/phonepage/bed.js plays the
// PC and the PowerPoint stand-in) and showing a running show. Measures a
// tap on "Next slide" until the page shows the new slide's title and notes,
// until it shows the new slide's picture (decoded) and until it shows the
// next slide's preview (decoded), inside the page from the tap's click, and
// gives p50 and p99 of each per engine. Rounds go through
// the deck from slide 1; "fresh" rounds use a new browser context, whose
// page has no picture yet beyond the ones it prefetches, "seen" rounds the
// same page again, which has them all. The engines take turns on one bed,
// each in a process of its own. Judges nothing.
//
//   fresh-prefix.sh --own-display node bench/phone-pictures.js --bed PhoneBed.exe [--rounds N] [--pause MS] [--engines "chromium webkit"]
//
// (inside a started bed; tools/testbed/bench.sh runs it so.)
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const here = __dirname;
const phonepage = path.join(here, '../tools/phonepage');

function parseArguments(argv) {
  // A presenter speaks longer than the plug-in's pause in the keys
  // (plugin/SlidePictureRules.h, 3 s) before the rest of the deck is
  // exported; --pause 500 taps as fast as a presenter skipping ahead.
  const options = { bed: null, rounds: 6, pauseMs: 3500, engines: 'chromium firefox webkit', measure: false };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--bed') options.bed = argv[++i];
    else if (argv[i] === '--engines') options.engines = argv[++i];
    else if (argv[i] === '--measure') options.measure = true;
    else if (argv[i] === '--rounds') options.rounds = Number(argv[++i]);
    else if (argv[i] === '--pause') options.pauseMs = Number(argv[++i]);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (!options.bed && !options.measure) throw new Error('--bed PhoneBed.exe is required');
  return options;
}

// bed.js kept running: the page's address and its control's.
function startBed(bed) {
  const child = spawn(process.execPath, [path.join(phonepage, 'bed.js'), '--bed', bed, '--keep-running'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error(`bed.js ended (${code})`)));
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      const m = /^phone-bed page (\S+) control (\S+)$/.exec(line);
      if (m) resolve({ child, page: m[1], control: m[2] });
    });
  });
}

// The nearest rank: with fewer than a hundred taps p99 is the slowest.
function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil((p / 100) * sorted.length) - 1)];
}

function report(name, values) {
  if (!values.length) return console.log(`${name}: n=0`);
  const f = (v) => v.toFixed(1);
  console.log(`${name}: n=${values.length} p50=${f(percentile(values, 50))} ms p90=${f(percentile(values, 90))} ms p99=${f(percentile(values, 99))} ms`);
}

// In the page: when the stream's bytes carrying a slide event came, so the
// page's own share of a tap is told from Telora's. Added once the page runs
// (WebKit's WebDriver runs no script before the page's own): the read that
// waits already goes unwatched, the reads after it are watched.
function watchStream() {
  const read = ReadableStreamDefaultReader.prototype.read;
  ReadableStreamDefaultReader.prototype.read = function () {
    return read.call(this).then((chunk) => {
      if (chunk.value && window.benchSlideAt === 0 && new TextDecoder().decode(chunk.value).includes('event: slide')) {
        window.benchSlideAt = performance.now();
      }
      return chunk;
    });
  };
}

// In the page: from the click on Next until the heading shows the slide's
// title and the notes its notes, and until each picture is new and decoded.
// The result lands in window.benchResult: a WebDriver script that waits
// would hold the session, and the tap with it.
function armTap(page, slide) {
  return page.evaluate((want) => {
    window.benchResult = null;
    const resolve = (result) => { window.benchResult = result; };
    const heading = document.querySelector('h1');
    const notes = document.getElementById('notes-text');
    const spaced = (text) => text.replace(/\s+/g, ' ').trim();
    const current = document.getElementById('slide-picture');
    const next = document.getElementById('next-picture');
    const was = { current: current.getAttribute('src'), next: next.getAttribute('src') };
    let tapped = 0;
    const times = {};
    const pending = new Set(['text', 'current', 'next']);
    const decoding = new Set();
    function done(what) {
      if (!pending.delete(what)) return;
      times[what] = performance.now() - tapped;
      if (!pending.size) {
        observer.disconnect();
        // When Telora answered the tap's POST, from the browser's timing.
        const post = performance.getEntriesByType('resource')
          .filter((e) => e.name.endsWith('/api/command') && e.startTime >= tapped).at(0);
        resolve({
          answered: post ? post.responseEnd - tapped : null,
          heard: window.benchSlideAt > tapped ? window.benchSlideAt - tapped : null,
          text: times.text,
          current: times.current,
          next: times.next,
        });
      }
    }
    function check() {
      if (!tapped) return;
      if (heading.textContent === want.title && spaced(notes.textContent) === spaced(want.notes)) done('text');
      for (const [what, img] of [['current', current], ['next', next]]) {
        const src = img.getAttribute('src');
        if (pending.has(what) && src && src !== was[what] && !decoding.has(src)) {
          decoding.add(src);
          img.decode().then(() => done(what), () => decoding.delete(src));
        }
      }
    }
    const observer = new MutationObserver(check);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['src'] });
    document.getElementById('next').addEventListener('click', () => {
      tapped = performance.now();
      window.benchSlideAt = 0;
      check();
    }, { capture: true, once: true });
  }, slide);
}

// The page tests' packages, from their lock file, as bed.js installs them.
function ensurePuppeteer() {
  const tests = path.join(phonepage, 'test');
  const stamp = path.join(tests, 'node_modules/.package-lock.json');
  if (fs.existsSync(stamp) && fs.statSync(stamp).mtimeMs >= fs.statSync(path.join(tests, 'package-lock.json')).mtimeMs) return;
  execFileSync('npm', ['ci', '--no-audit', '--no-fund', '--loglevel=error'],
    { cwd: tests, stdio: 'inherit', env: { ...process.env, PUPPETEER_SKIP_DOWNLOAD: '1' } });
}

// One engine's rounds, in a process of its own (phone.js reads its engine
// as it loads), against the bed the parent started.
async function measure(options) {
  const {
    backend, launchBrowser, openPhone, pairByCode, waitForStatus, waitForTitle, shownTitle, powerPointBecomes, engine,
  } = require(path.join(phonepage, 'test/support/phone'));
  const pageUrl = process.env.TELORA_PAGE_URL;
  const browser = await launchBrowser();
  const samples = {};
  for (const kind of ['fresh', 'seen']) samples[kind] = { answered: [], heard: [], text: [], current: [], next: [], page: [] };
  const post = (page, text) => page.evaluate((body) => fetch('/api/command', {
    method: 'POST', body, headers: { Authorization: `Bearer ${localStorage.getItem('telora.token')}` },
  }).then((r) => r.status), text);
  try {
    await backend.reset();
    const deck = (await backend.decks())[0];
    const count = deck.titles.length;
    // On loopback, as the goals are set: no LAN proxy between.
    let phone = await openPhone(browser, { url: pageUrl });
    await pairByCode(phone.page, { firstTitle: shownTitle(deck.titles[0]) });
    const token = await phone.page.evaluate(() => localStorage.getItem('telora.token'));
    if ((await post(phone.page, 'PP11FRAMECLASS:0X74')) !== 204) throw new Error('Start show refused');
    await powerPointBecomes({ show: true, slide: 1 });
    // Every picture exported once before the rounds.
    await phone.page.waitForFunction(() => !document.getElementById('next-picture').hidden);

    for (let round = 0; round < options.rounds; round++) {
      const kind = round % 2 === 0 ? 'fresh' : 'seen';
      if (kind === 'fresh') {
        // A new page with the phone's token and no picture.
        await phone.context.close();
        phone = await openPhone(browser, { url: pageUrl });
        await phone.page.evaluate((t) => localStorage.setItem('telora.token', t), token);
        await phone.page.reload();
        await waitForStatus(phone.page, 'Linked');
        await phone.page.evaluate(watchStream);
      }
      const page = phone.page;
      const sent = await post(page, 'PP11FRAMECLASS:GOTO1');
      if (sent !== 204) throw new Error(`Go to slide 1: ${sent}`);
      await waitForTitle(page, shownTitle(deck.titles[0]));
      await page.waitForFunction(() => !document.getElementById('slide-picture').hidden && !document.getElementById('next-picture').hidden);
      // The last slide has no next picture: up to the one before it.
      for (let n = 2; n < count; n++) {
        // A presenter speaks a while between two taps.
        await new Promise((resolve) => setTimeout(resolve, options.pauseMs));
        // The notes as the page shows them: PowerPoint's paragraphs on lines.
        const notes = deck.notes[n - 1] || 'No notes for this slide.';
        await armTap(page, { title: shownTitle(deck.titles[n - 1]), notes });
        await page.locator('#next').click();
        await page.waitForFunction(() => window.benchResult, { timeout: 15000 });
        const { answered, heard, text, current, next } = await page.evaluate(() => window.benchResult);
        // null where the browser could not tell.
        if (answered !== null) samples[kind].answered.push(answered);
        if (heard !== null) {
          samples[kind].heard.push(heard);
          samples[kind].page.push(text - heard);
        }
        samples[kind].text.push(text);
        samples[kind].current.push(current);
        samples[kind].next.push(next);
      }
    }
  } finally {
    await browser.close();
  }
  for (const [kind, label] of [['fresh', 'fresh page'], ['seen', 'pictures seen before']]) {
    const got = samples[kind];
    report(`${engine}: Next tap -> Telora answered the POST (${label})`, got.answered);
    if (got.heard.length) {
      report(`${engine}: Next tap -> the slide event's bytes reached the page (${label})`, got.heard);
      report(`${engine}: slide event -> title and notes shown: the page's share (${label})`, got.page);
    }
    report(`${engine}: Next tap -> title and notes shown (${label})`, got.text);
    report(`${engine}: Next tap -> the slide's picture shown (${label})`, got.current);
    report(`${engine}: Next tap -> the next slide's preview shown (${label})`, got.next);
  }
  const all = (what) => [...samples.fresh[what], ...samples.seen[what]];
  report(`${engine}: every Next tap -> title and notes shown`, all('text'));
  report(`${engine}: every Next tap -> the slide's picture shown`, all('current'));
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  if (options.measure) return measure(options);
  ensurePuppeteer();
  const bed = await startBed(options.bed);
  let failed = false;
  try {
    for (const engine of options.engines.split(/\s+/).filter(Boolean)) {
      const code = await new Promise((resolve) => {
        const child = spawn(process.execPath, [__filename, '--measure', '--rounds', String(options.rounds), '--pause', String(options.pauseMs)], {
          stdio: 'inherit',
          env: {
            ...process.env,
            TELORA_ENGINE: engine,
            TELORA_PAGE_URL: bed.page,
            TELORA_PAGE_BACKEND: path.join(phonepage, 'test/support/bed-backend.js'),
            TELORA_BED_CONTROL: bed.control,
          },
        });
        child.on('exit', (c) => resolve(c));
      });
      if (code !== 0) failed = true;
    }
  } finally {
    bed.child.kill('SIGTERM');
  }
  if (failed) process.exitCode = 1;
}

main().catch((error) => {
  console.error(`phone-pictures: ${error.stack || error}`);
  process.exit(1);
});
