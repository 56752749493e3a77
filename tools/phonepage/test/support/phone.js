// A phone in Debian's Chromium: the page at a phone's size with touch, in a
// browser context of its own (its own storage), opened from the PC's LAN
// address as a real phone opens it (plain HTTP, so no secure context) and
// with nothing added to what the browser offers there; plus the steps every
// test takes (pairing, waiting for a status or a slide).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { loadBackend } = require('./backend');
const { startLanProxy } = require('./lan-proxy');
const { slideBackground } = require('../../mock-server');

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

// The address the QR code and a presenter give the phone.
async function lanAddress() {
  return (await backend.pairing()).address;
}

// A phone that opens the server's LAN address goes there through the LAN
// proxy; url null opens nothing yet.
async function openPhone(browser, { languages = ['en-US', 'en'], url } = {}) {
  if (url === undefined) url = await lanAddress();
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
  // Vibration exists over plain HTTP (on Android): its calls are counted,
  // and still made.
  await page.evaluateOnNewDocument(() => {
    window.vibrations = 0;
    const native = Navigator.prototype.vibrate;
    if (typeof native !== 'function') return;
    Navigator.prototype.vibrate = function (...pattern) {
      window.vibrations += 1;
      return native.apply(this, pattern);
    };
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

// The pairing view as Telora opens it in the PC's browser: with this run's
// view key in the fragment. It offers a code as it opens.
async function openPairView(browser, { languages = ['en-US', 'en'], key, height = 860 } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  await page.setViewport({ width: 560, height, deviceScaleFactor: 1 });
  await page.evaluateOnNewDocument((list) => {
    Object.defineProperty(Navigator.prototype, 'languages', { get: () => list });
    Object.defineProperty(Navigator.prototype, 'language', { get: () => list[0] });
  }, languages);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  const viewKey = key === undefined ? await backend.viewKey() : key;
  await page.goto(new URL(`/pair#k=${viewKey}`, baseUrl).href);
  if (key === undefined) await page.waitForSelector('#qr svg');
  return { context, page, errors };
}

// Resolves once the status line begins with the text.
function waitForStatus(page, text) {
  // Polled on changes: a page back from the freezer may draw no frame.
  return page.waitForFunction((want) => document.getElementById('status').textContent.startsWith(want), { polling: 'mutation' }, text)
    .catch(async (error) => {
      const now = await page.$eval('#status', (el) => el.textContent);
      throw new Error(`status "${now}" never became "${text}…": ${error.message}`);
    });
}

// Resolves once the slide heading shows the title.
function waitForTitle(page, title) {
  return page.waitForFunction((want) => document.querySelector('h1').textContent === want, { polling: 'mutation' }, title)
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

// The code on offer: the presenter opened the pairing view (the server's
// offer) unless one is on offer already.
async function offeredCode() {
  const now = await backend.pairing();
  return (now.offer || (await backend.offer()).offer).code;
}

// Pairs with the code the server shows and waits until the first deck's
// current slide is on the phone.
async function pairByCode(page, { linkedText = 'Linked', firstTitle } = {}) {
  await page.waitForSelector('#code', { visible: true });
  await typeCode(page, await offeredCode());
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

// Every slide picture the page asks for from now on, as the browser sends
// it: [{n, v}].
function pictureRequests(page) {
  const asked = [];
  page.on('request', (r) => {
    const m = /\/api\/slides\/(\d+)\?v=([0-9a-f]{8})$/.exec(r.url());
    if (m) asked.push({ n: Number(m[1]), v: m[2] });
  });
  return asked;
}

// The slide a shown picture is of, told by a pixel near its corner drawn
// into a canvas in the page (the background is a function of the slide's
// number: tools/pptstub/SlidePicture.h, mock-server.js); 0 while none
// shows, -1 for a picture of no slide. Lossy pictures come close.
function slideOfPicture(page, selector) {
  return page.evaluate((sel, colours) => {
    const img = document.querySelector(sel);
    if (!img || img.hidden || !img.complete || !img.naturalWidth || img.closest('[hidden]')) return 0;
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const g = canvas.getContext('2d');
    g.drawImage(img, 0, 0);
    const [r, gr, b] = g.getImageData(3, 3, 1, 1).data;
    const at = colours.findIndex(([cr, cg, cb]) => Math.abs(cr - r) + Math.abs(cg - gr) + Math.abs(cb - b) <= 24);
    return at < 0 ? -1 : at + 1;
  }, selector, Array.from({ length: 60 }, (_, i) => slideBackground(i + 1)));
}

// Resolves once the <img> shows slide n's picture.
async function waitForPicture(page, selector, n) {
  const deadline = Date.now() + 15000;
  let seen;
  while ((seen = await slideOfPicture(page, selector)) !== n) {
    if (Date.now() > deadline) throw new Error(`${selector} shows slide ${seen}'s picture, not slide ${n}'s`);
    await new Promise((resolve) => setTimeout(resolve, 40));
  }
}

function skipUnless(t, ...capabilities) {
  const missing = capabilities.filter((c) => typeof backend[c] !== 'function');
  if (missing.length) t.skip(`the server cannot ${missing.join(', ')}`);
  return missing.length === 0;
}

module.exports = {
  baseUrl, backend, launchBrowser, openPhone, lanNetwork, lanAddress, openPairView, waitForStatus, waitForTitle, shownSlide,
  typeCode, pairByCode, offeredCode, commandAnswer, shoot, noPageErrors, shownTitle, skipUnless, powerPointBecomes, postedCommands,
  pictureRequests, waitForPicture,
};
