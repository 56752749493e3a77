// A phone in Debian's Chromium: the page at a phone's size with touch, in a
// browser context of its own (its own cookies), plus the steps every test
// takes (pairing, waiting for a status or a slide).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { loadBackend } = require('./backend');
const { startLanProxy } = require('./lan-proxy');

const baseUrl = process.env.TELORA_PAGE_URL;
if (!baseUrl) throw new Error('TELORA_PAGE_URL must name the server, e.g. http://127.0.0.1:8642/');
const backend = loadBackend(baseUrl);
// Screenshots go here when set (docs/ for the README).
const shotFolder = process.env.TELORA_PAGE_SHOTS || '';
const WAIT_MS = 10000;

function launchBrowser() {
  return puppeteer.launch({
    executablePath: process.env.TELORA_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--headless=new', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'],
  });
}

let lanProxy = null;

function isLoopbackUrl(url) {
  const host = new URL(url).hostname;
  return host === '127.0.0.1' || host === 'localhost';
}

// The network between the phones on the LAN and the server (lan-proxy.js):
// drop() breaks it, restore() mends it.
function lanNetwork() {
  lanProxy = lanProxy || startLanProxy(baseUrl);
  return lanProxy;
}

// A phone that opens the server's LAN address goes there through the LAN
// proxy.
async function openPhone(browser, { languages = ['en-US', 'en'], url = baseUrl } = {}) {
  const options = {};
  if (url && !isLoopbackUrl(url)) {
    options.proxyServer = (await lanNetwork()).url;
  }
  const context = await browser.createBrowserContext(options);
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  await page.emulate({
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36',
    viewport: { width: 390, height: 844, deviceScaleFactor: shotFolder ? 2 : 1, isMobile: true, hasTouch: true },
  });
  await page.evaluateOnNewDocument((list) => {
    Object.defineProperty(Navigator.prototype, 'languages', { get: () => list });
    Object.defineProperty(Navigator.prototype, 'language', { get: () => list[0] });
  }, languages);
  // The screen's wake lock and the vibration, as a phone would offer them,
  // counted in window.deviceCalls.
  await page.evaluateOnNewDocument(() => {
    const calls = { vibrations: 0, wakeLocks: 0, released: 0 };
    window.deviceCalls = calls;
    Object.defineProperty(navigator, 'vibrate', { value: () => { calls.vibrations += 1; return true; } });
    Object.defineProperty(navigator, 'wakeLock', {
      value: {
        request: async (type) => {
          if (type !== 'screen') throw new TypeError(type);
          calls.wakeLocks += 1;
          const lock = new EventTarget();
          lock.release = async () => { calls.released += 1; lock.dispatchEvent(new Event('release')); };
          return lock;
        },
      },
    });
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  // The server's content security policy refusing something the page does.
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy/.test(message.text())) errors.push(new Error(message.text()));
  });
  if (url) await page.goto(url);
  return { context, page, errors };
}

async function openPairView(browser) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  await page.setViewport({ width: 560, height: 860 });
  await page.goto(new URL('/pair', baseUrl).href);
  await page.waitForSelector('#qr svg');
  return { context, page };
}

// Resolves once the status line begins with the text.
function waitForStatus(page, text) {
  return page.waitForFunction((want) => document.getElementById('status').textContent.startsWith(want), {}, text)
    .catch(async (error) => {
      const now = await page.$eval('#status', (el) => el.textContent);
      throw new Error(`status "${now}" never became "${text}…": ${error.message}`);
    });
}

// Resolves once the slide heading shows the title.
function waitForTitle(page, title) {
  return page.waitForFunction((want) => document.querySelector('h1').textContent === want, {}, title)
    .catch(async (error) => {
      const now = await page.$eval('h1', (el) => el.textContent);
      throw new Error(`heading "${now}" never became "${title}": ${error.message}`);
    });
}

async function shownSlide(page) {
  return page.evaluate(() => ({
    number: document.getElementById('slide-number').textContent,
    title: document.querySelector('h1').textContent,
    notes: document.getElementById('notes-text').textContent,
  }));
}

// By id: the field's and the button's names follow the phone's language.
async function typeCode(page, code) {
  await page.locator('#code').fill(code);
  await page.locator('#pair').click();
}

// Pairs with the code the server shows and waits until the first deck's
// current slide is on the phone.
async function pairByCode(page, { linkedText = 'Linked', firstTitle } = {}) {
  await page.waitForSelector('#code', { visible: true });
  const { code } = await backend.pairing();
  await typeCode(page, code);
  await waitForStatus(page, linkedText);
  if (firstTitle) await waitForTitle(page, firstTitle);
}

// Does the action and returns the server's answer to the command the page
// posts meanwhile.
async function commandAnswer(page, text, action) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/api/command') && r.request().postData() === text),
    action(),
  ]);
  return response.status();
}

async function shoot(page, name, element) {
  if (!shotFolder) return;
  fs.mkdirSync(shotFolder, { recursive: true });
  const file = path.join(shotFolder, `${name}.png`);
  if (element) await (await page.$(element)).screenshot({ path: file });
  else await page.screenshot({ path: file });
}

function noPageErrors(errors) {
  assert.deepEqual(errors.map((e) => e.message), []);
}

// Titles as the host sends them: cut to 35 units.
function shownTitle(title) {
  return title === null ? '(no title)' : title.slice(0, 35);
}

// PowerPoint's state once it has the wanted fields: the server answers a
// command once it is handed on, and PowerPoint takes it a moment later.
// The last state seen when it never does.
async function powerPointBecomes(want) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const now = await backend.powerPoint();
    if (Object.keys(want).every((k) => now[k] === want[k]) || Date.now() > deadline) return now;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The handset texts the page posts from now on, in order.
function postedCommands(page) {
  const sent = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().endsWith('/api/command')) sent.push(r.postData());
  });
  return sent;
}

function skipUnless(t, ...capabilities) {
  const missing = capabilities.filter((c) => typeof backend[c] !== 'function');
  if (missing.length) t.skip(`the server cannot ${missing.join(', ')}`);
  return missing.length === 0;
}

module.exports = {
  baseUrl, backend, launchBrowser, openPhone, lanNetwork, openPairView, waitForStatus, waitForTitle, shownSlide,
  typeCode, pairByCode, commandAnswer, shoot, noPageErrors, shownTitle, skipUnless, powerPointBecomes, postedCommands,
};
