// A phone in one of three browser engines, TELORA_ENGINE: "chromium"
// (Debian's Chromium through puppeteer-core, an Android phone with touch),
// "firefox" (Debian's Firefox ESR through puppeteer-core over WebDriver
// BiDi, Firefox on Android) or "webkit" (Debian's WebKitWebDriver and
// MiniBrowser, Safari on an iPhone: webkit-page.js). The page is at a
// phone's size, in a browser context of its own (its own storage), opened
// from the PC's LAN address as a real phone opens it (plain HTTP, so no
// secure context) and with nothing added to what the browser offers there;
// plus the steps every test takes (pairing, waiting for a status or a
// slide). What a test may do in one engine and not in another is in
// `can`: a test says why it leaves a part out, and never a whole flow.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { loadBackend } = require('./backend');
const { startLanProxy } = require('./lan-proxy');
const { launchWebKit } = require('./webkit-page');
const { slideBackground } = require('../../mock-server');

const baseUrl = process.env.TELORA_PAGE_URL;
if (!baseUrl) throw new Error('TELORA_PAGE_URL must name the server, e.g. http://127.0.0.1:8642/');
const backend = loadBackend(baseUrl);
// Screenshots go here when set (docs/ for the README).
const shotFolder = process.env.TELORA_PAGE_SHOTS || '';
const WAIT_MS = 10000;
const engine = process.env.TELORA_ENGINE || 'chromium';

const PHONES = {
  chromium: {
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36',
    browser: 'Chrome on Android',
  },
  firefox: {
    userAgent: 'Mozilla/5.0 (Android 14; Mobile; rv:153.0) Gecko/153.0 Firefox/153.0',
    browser: 'Firefox on Android',
  },
  webkit: {
    userAgent: 'Mozilla/5.0 (iPhone; CPU iPhone OS 18_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.5 Mobile/15E148 Safari/604.1',
    browser: 'Safari on iPhone',
  },
};
if (!PHONES[engine]) throw new Error(`TELORA_ENGINE ${engine}: chromium, firefox or webkit`);
const phoneKind = PHONES[engine];

// What each engine's automation offers a test.
const can = {
  // Touch input (touch events as a finger makes them); WebKitWebDriver
  // offers a mouse pointer only.
  touch: engine !== 'webkit',
  // Chromium's DevTools protocol: the window minimised (the page hidden),
  // the page frozen as a sleeping phone's, the manifest as the browser
  // reads it.
  devTools: engine === 'chromium',
  // A script run before the page's own (the phone's languages, counted
  // vibrations); W3C WebDriver classic has none.
  scriptFirst: engine !== 'webkit',
};

function launchPuppeteer() {
  if (engine === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.TELORA_FIREFOX || '/usr/bin/firefox-esr',
      headless: true,
      extraPrefsFirefox: {
        // As on Android: touch events, and a user agent of its own.
        'dom.w3c_touch_events.enabled': 1,
        'general.useragent.override': phoneKind.userAgent,
      },
    });
  }
  return puppeteer.launch(CHROMIUM);
}

const CHROMIUM = {
  executablePath: process.env.TELORA_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--headless=new', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run'],
};

// The browser of a test file: newContext(options) gives {page, close()}.
async function launchBrowser() {
  if (engine === 'webkit') {
    const webkit = await launchWebKit();
    return {
      engine,
      async newContext({ proxyServer, viewport, userAgent }) {
        const page = await webkit.newPage({ proxy: proxyServer, userAgent, viewport });
        return { page, close: () => page.close() };
      },
      close: async () => {
        await webkit.close();
        if (pcBrowser) await (await pcBrowser).close();
        pcBrowser = null;
      },
    };
  }
  const browser = await launchPuppeteer();
  return {
    engine,
    async newContext({ proxyServer, viewport, userAgent, mobile }) {
      // Firefox takes the proxy as host:port alone.
      const proxy = engine === 'firefox' ? proxyServer?.replace(/^http:\/\//, '') : proxyServer;
      const context = await browser.createBrowserContext(proxy ? { proxyServer: proxy } : {});
      const page = await context.newPage();
      if (mobile && engine === 'chromium') {
        await page.emulate({ userAgent, viewport: { ...viewport, isMobile: true, hasTouch: true } });
      } else {
        await page.setViewport(viewport);
      }
      return { page, close: () => context.close() };
    },
    createBrowserContext: (options) => browser.createBrowserContext(options),
    close: async () => {
      await browser.close();
      if (pcBrowser) await (await pcBrowser).close();
      pcBrowser = null;
    },
  };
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
  const options = {
    userAgent: phoneKind.userAgent,
    mobile: true,
    viewport: { width: 390, height: 844, deviceScaleFactor: shotFolder ? 2 : 1 },
  };
  if (url && !isLoopbackUrl(url)) {
    options.proxyServer = (await lanNetwork()).url;
  }
  const context = await browser.newContext(options);
  const { page } = context;
  page.setDefaultTimeout(WAIT_MS);
  const errors = [];
  if (can.scriptFirst) {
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
  } else if (languages[0] !== 'en-US') {
    throw new Error(`${engine}: the phone's languages cannot be set before the page runs`);
  }
  page.on('pageerror', (error) => errors.push(error));
  if (engine === 'webkit') {
    // WebKit's page hands over its errors, its content security policy's
    // refusals among them, when asked (webkit-page.js).
    errors.collect = () => page.collectErrors();
  } else {
    // The server's content security policy refusing something the page does.
    page.on('console', (message) => {
      if (message.type() === 'error' && /Content Security Policy/.test(message.text())) errors.push(new Error(message.text()));
    });
  }
  if (url) await page.goto(url);
  return { context, page, errors };
}

// The PC's browser, where Telora opens the pairing view: Chromium, whatever
// engine the phone has.
let pcBrowser = null;

// The pairing view as Telora opens it in the PC's browser: with this run's
// view key in the fragment. It offers a code as it opens.
async function openPairView(phoneBrowser, { languages = ['en-US', 'en'], key, height = 860 } = {}) {
  let browser = phoneBrowser;
  if (engine !== 'chromium') {
    pcBrowser = pcBrowser || puppeteer.launch(CHROMIUM);
    browser = await pcBrowser;
  }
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

// A finger on the screen: a touch where the engine's automation has touch
// input, else the mouse pointer (the page's Pointer Events see both).
function finger(page) {
  if (can.touch) {
    return {
      down: (x, y) => page.touchscreen.touchStart(x, y),
      move: (x, y) => page.touchscreen.touchMove(x, y),
      up: () => page.touchscreen.touchEnd(),
    };
  }
  return page.pointer;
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
// posts meanwhile (seen at the LAN proxy, the same in every engine).
async function commandAnswer(page, text, action) {
  const exchange = await answerTo(
    (seen) => seen.method === 'POST' && seen.path === '/api/command' && seen.body === text, action, `the command ${text}`);
  return exchange.status;
}

// Does the action and resolves with the phone's first exchange that
// matches, once its answer came.
async function answerTo(match, action, what = 'the request') {
  const watch = (await lanNetwork()).watch();
  try {
    let timer;
    const late = new Promise((resolve, reject) => { timer = setTimeout(() => reject(new Error(`${what} was not answered`)), WAIT_MS); });
    const [exchange] = await Promise.all([Promise.race([watch.answer(match), late]), action()]);
    clearTimeout(timer);
    return exchange;
  } finally {
    watch.stop();
  }
}

// The screenshots the README shows of every engine beside Chromium's.
const SHOTS_OF_EVERY_ENGINE = ['phone-remote', 'phone-presentations', 'phone-titles', 'phone-remote-pictures'];

async function shoot(page, name, element) {
  if (!shotFolder) return;
  if (engine !== 'chromium' && !SHOTS_OF_EVERY_ENGINE.includes(name)) return;
  fs.mkdirSync(shotFolder, { recursive: true });
  const file = path.join(shotFolder, engine === 'chromium' ? `${name}.png` : `${name}-${engine}.png`);
  if (element) await (await page.$(element)).screenshot({ path: file });
  else await page.screenshot({ path: file });
}

async function noPageErrors(errors) {
  if (errors.collect) await errors.collect();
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

// The handset texts the phones post from now on, in order.
function postedCommands() {
  return watchRequests((seen) => (seen.method === 'POST' && seen.path === '/api/command' ? seen.body : undefined));
}

// Every slide picture the phones ask for from now on, as the browser sends
// it: [{n, v, seen}].
function pictureRequests() {
  return watchRequests((seen) => {
    const m = /^\/api\/slides\/(\d+)\?v=([0-9a-f]{8})$/.exec(seen.path);
    // seen.status comes with the answer: a request that failed shows as such.
    return m ? { n: Number(m[1]), v: m[2], seen } : undefined;
  });
}

// The requests the phones send from now on that pick() makes something of,
// as a live array; the LAN proxy is started at once.
function watchRequests(pick) {
  const found = [];
  const started = lanNetwork().then((proxy) => {
    const watch = proxy.watch();
    const push = watch.list.push.bind(watch.list);
    watch.list.push = (seen) => {
      const made = pick(seen);
      if (made !== undefined) found.push(made);
      return push(seen);
    };
  });
  Object.defineProperty(found, 'ready', { value: started });
  return found;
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

// A sheet's list is open to the eye: it is on screen and as tall as two of
// its items at least (all of them when they are fewer), so the presenter
// sees what to tap without scrolling a sliver.
async function listShows(page, selector) {
  await page.waitForFunction((sel) => document.querySelector(sel).children.length > 0, {}, selector);
  const seen = await page.$eval(selector, (list) => {
    const box = list.getBoundingClientRect();
    const items = [...list.children].map((item) => item.getBoundingClientRect().height);
    const wanted = items.slice(0, 2).reduce((a, b) => a + b, 0);
    return { top: box.top, bottom: box.bottom, height: box.height, wanted, view: innerHeight };
  });
  assert.ok(seen.height >= seen.wanted && seen.top >= 0 && seen.bottom <= seen.view + 1,
    `${selector} is ${Math.round(seen.height)} px high from ${Math.round(seen.top)} to ${Math.round(seen.bottom)} of ${seen.view}: its first items take ${Math.round(seen.wanted)} px`);
}

function skipUnless(t, ...capabilities) {
  const missing = capabilities.filter((c) => typeof backend[c] !== 'function');
  if (missing.length) t.skip(`the server cannot ${missing.join(', ')}`);
  return missing.length === 0;
}

module.exports = {
  engine, can, phoneKind, finger, answerTo, baseUrl, backend, launchBrowser, openPhone, lanNetwork, lanAddress, openPairView, waitForStatus, waitForTitle, shownSlide,
  typeCode, pairByCode, offeredCode, commandAnswer, shoot, noPageErrors, shownTitle, skipUnless, powerPointBecomes, postedCommands,
  pictureRequests, waitForPicture, listShows, watchRequests,
};
