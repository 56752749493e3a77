// WebKit, the engine of every iPhone's browsers: Debian's WebKitWebDriver
// driving its MiniBrowser through npm's selenium-webdriver. A page here
// answers the part of puppeteer's Page that the tests use, so that a test
// is written once for every engine:
//   goto, reload, url, viewport, setViewport, evaluate, waitForFunction,
//   waitForSelector, $, $eval, $$eval, locator(selector).click/fill,
//   screenshot; elements with evaluate, boundingBox, screenshot, click.
// ARIA selectors (::-p-aria(Name), ::-p-aria([name="…"][role="…"])) are
// found by the accessible name and role the browser itself computes
// (WebDriver's Get Computed Label and Get Computed Role).
// A W3C WebDriver session shows no network and runs no script before the
// page's own: the tests read the phone's traffic at the LAN proxy, and what
// needs a script first is left out here (the tests say where).
// Page errors: WebKitWebDriver 2.50 offers no log and no WebDriver BiDi (a
// session asked for "webSocketUrl" is refused), MiniBrowser writes no console
// messages under automation, and its inspector server cannot run beside
// automation. So each page the adapter opens gets listeners once it has
// loaded: the uncaught errors, unhandled rejections and content security
// policy refusals from then on are the page's errors ('pageerror'). What
// goes wrong while the page loads, before its load event, is not seen
// (WebKit's ReportingObserver keeps no refusals for later).
'use strict';

const fs = require('node:fs');
const net = require('node:net');
const { spawn } = require('node:child_process');
const { Builder, By } = require('selenium-webdriver');

const MINIBROWSER = process.env.TELORA_MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const POLL_MS = 25;

// In the page: starts noting its errors (once per document) and hands over
// those noted since the last call.
function takePageErrors() {
  if (!window.__teloraErrors) {
    const noted = [];
    window.__teloraErrors = noted;
    const text = (value) => (value && value.message) || String(value);
    addEventListener('error', (event) => noted.push(text(event.error || event.message)));
    addEventListener('unhandledrejection', (event) => noted.push(`Unhandled rejection: ${text(event.reason)}`));
    document.addEventListener('securitypolicyviolation', (event) => {
      noted.push(`Content Security Policy refused ${event.blockedURI} (${event.violatedDirective})`);
    });
  }
  return window.__teloraErrors.splice(0);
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

async function driverAnswers(url) {
  const deadline = Date.now() + 10000;
  for (;;) {
    try {
      const answer = await fetch(`${url}/status`);
      if (answer.ok) return;
    } catch { /* not listening yet */ }
    if (Date.now() > deadline) throw new Error(`WebKitWebDriver at ${url} does not answer`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Each phone is a session of a driver of its own (WebKitWebDriver holds one
// session at a time), so a MiniBrowser of its own with its own storage.
async function launchWebKit() {
  if (!process.env.DISPLAY) throw new Error('WebKit\'s MiniBrowser needs an X display: DISPLAY is not set');
  const pages = new Set();
  return {
    engine: 'webkit',
    async newPage({ proxy, userAgent, viewport, autoplay = 'allow-without-sound' }) {
      const port = await freePort();
      // No pipe for its output: MiniBrowser inherits it and would outlive
      // the driver holding it open.
      const driver = spawn(process.env.TELORA_WEBKITDRIVER || 'WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
      const url = `http://127.0.0.1:${port}`;
      try {
        await driverAnswers(url);
        const capabilities = {
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': {
            binary: MINIBROWSER,
            // An iPhone plays a muted inline video without a tap, and one
            // with sound only after one.
            args: ['--automation', `--autoplay-policy=${autoplay}`, ...(userAgent ? [`--user-agent=${userAgent}`] : [])],
          },
        };
        if (proxy) capabilities.proxy = { proxyType: 'manual', httpProxy: proxy.replace(/^http:\/\//, '') };
        const session = await new Builder().usingServer(url).withCapabilities(capabilities).build();
        const page = new WebKitPage(session);
        pages.add(page);
        page.closed = () => {
          pages.delete(page);
          driver.kill();
        };
        if (viewport) await page.setViewport(viewport);
        return page;
      } catch (error) {
        driver.kill();
        throw error;
      }
    },
    async close() {
      await Promise.all([...pages].map((p) => p.close()));
    },
  };
}

// A function and its arguments as a WebDriver script: WebDriver waits for a
// promise the script returns.
function script(fn) {
  return `return (${fn}).apply(null, arguments);`;
}

const ROLE_CANDIDATES = {
  button: 'button, [role="button"], summary, input[type="button"], input[type="submit"]',
  heading: 'h1, h2, h3, h4, h5, h6, [role="heading"]',
  region: 'section, [role="region"]',
  textbox: 'input:not([type]), input[type="text"], input[type="tel"], input[type="number"], textarea, [role="textbox"]',
  status: 'output, [role="status"]',
  alert: '[role="alert"]',
};
const ANY_NAMED = 'button, [role], h1, h2, h3, section, input, textarea, a, output, dialog, img';

function parseAria(selector) {
  const m = /^::-p-aria\((.*)\)$/.exec(selector);
  if (!m) return null;
  const inner = m[1];
  const attrs = {};
  const re = /\[(name|role)="((?:[^"\\]|\\.)*)"\]/g;
  let a;
  while ((a = re.exec(inner))) attrs[a[1]] = a[2].replace(/\\(.)/g, '$1');
  if (!inner.startsWith('[')) attrs.name = inner;
  return attrs;
}

class WebKitElement {
  constructor(page, element) {
    this.page = page;
    this.element = element;
  }

  evaluate(fn, ...args) {
    return this.page.session.executeScript(script(fn), this.element, ...args);
  }

  async boundingBox() {
    // Viewport coordinates, as puppeteer gives them.
    return this.evaluate((el) => {
      const box = el.getBoundingClientRect();
      return { x: box.x, y: box.y, width: box.width, height: box.height };
    });
  }

  async screenshot({ path }) {
    fs.writeFileSync(path, Buffer.from(await this.element.takeScreenshot(), 'base64'));
  }

  $(selector) {
    return this.page.$(selector, this.element);
  }

  click() {
    return this.element.click();
  }
}

class WebKitPage {
  constructor(session) {
    this.session = session;
    this.errorListeners = [];
    this.view = null;
    this.timeout = 10000;
    this.touchscreen = null; // WebKitWebDriver has no touch input
    // A pointer (Pointer Events only, pointerType "mouse") where a test
    // needs a finger on a pad.
    this.pointer = {
      down: (x, y) => this.actions().move({ x: Math.round(x), y: Math.round(y) }).press().perform(),
      move: (x, y) => this.actions().move({ x: Math.round(x), y: Math.round(y) }).perform(),
      up: () => this.actions().release().perform(),
    };
  }

  actions() {
    return this.session.actions({ async: true });
  }

  setDefaultTimeout(ms) {
    this.timeout = ms;
  }

  // As puppeteer's Page.on, for 'pageerror' alone.
  on(event, listener) {
    if (event !== 'pageerror') throw new Error(`${event}: the WebKit page tells only of page errors`);
    this.errorListeners.push(listener);
  }

  // Hands the errors the page noted to the 'pageerror' listeners; starts
  // the noting in a document that has none yet.
  async collectErrors() {
    const taken = await this.session.executeScript(script(takePageErrors));
    for (const message of taken || []) {
      for (const listener of this.errorListeners) listener(new Error(message));
    }
  }

  // The document that goes gives up its errors first.
  async goto(url) {
    if (this.address) await this.collectErrors().catch(() => {});
    this.address = url;
    await this.session.get(url);
    await this.collectErrors();
  }

  async reload() {
    await this.collectErrors().catch(() => {});
    await this.session.navigate().refresh();
    await this.collectErrors();
  }

  url() {
    return this.address;
  }

  viewport() {
    return this.view;
  }

  // MiniBrowser's window holds a toolbar: its size is the wanted view plus
  // what the toolbar takes, and no narrower than the toolbar allows.
  async setViewport(view) {
    this.view = { ...view };
    const window = this.session.manage().window();
    await window.setRect({ width: view.width, height: view.height });
    const inner = await this.evaluate(() => ({ width: innerWidth, height: innerHeight }));
    await window.setRect({ width: view.width, height: view.height + (view.height - inner.height) });
    const now = await this.evaluate(() => ({ width: innerWidth, height: innerHeight }));
    this.view.width = now.width;
    this.view.height = now.height;
  }

  evaluate(fn, ...args) {
    return this.session.executeScript(script(fn), ...args);
  }

  async waitForFunction(fn, options = {}, ...args) {
    const deadline = Date.now() + (options.timeout ?? this.timeout);
    for (;;) {
      const value = await this.evaluate(fn, ...args);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`waiting for ${String(fn).slice(0, 120)} timed out`);
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  }

  // The elements the selector finds, as WebElements, in document order.
  async find(selector, within) {
    const aria = parseAria(selector);
    const root = within || this.session;
    if (!aria) return root.findElements(By.css(selector));
    const candidates = await root.findElements(By.css(ROLE_CANDIDATES[aria.role] || ANY_NAMED));
    // What the accessibility tree leaves out: hidden elements.
    const shown = await this.session.executeScript(
      'return Array.from(arguments).map((el) => !el.closest("[hidden]") && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden");',
      ...candidates);
    const found = [];
    for (let i = 0; i < candidates.length; i++) {
      if (!shown[i]) continue;
      if (aria.name !== undefined && (await candidates[i].getAccessibleName()).trim() !== aria.name) continue;
      if (aria.role !== undefined && (await candidates[i].getAriaRole()) !== aria.role) continue;
      found.push(candidates[i]);
    }
    return found;
  }

  async $(selector, within) {
    const [first] = await this.find(selector, within);
    return first ? new WebKitElement(this, first) : null;
  }

  async $eval(selector, fn, ...args) {
    const element = await this.$(selector);
    if (!element) throw new Error(`no element matches ${selector}`);
    return element.evaluate(fn, ...args);
  }

  async $$eval(selector, fn, ...args) {
    const elements = await this.find(selector);
    // WebKitWebDriver finds no element inside an array argument: they go
    // one by one, their count first.
    return this.session.executeScript(
      `const n = arguments[0]; const all = Array.from(arguments);
       return (${fn}).apply(null, [all.slice(1, n + 1), ...all.slice(n + 1)]);`, elements.length, ...elements, ...args);
  }

  async waitForSelector(selector, { visible = false } = {}) {
    const deadline = Date.now() + this.timeout;
    for (;;) {
      const element = await this.$(selector);
      if (element && (!visible || (await element.element.isDisplayed()))) return element;
      if (Date.now() > deadline) throw new Error(`waiting for ${selector} timed out`);
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  }

  // As puppeteer's locator: waits until the element is there, shown and
  // enabled.
  locator(selector) {
    const ready = async () => {
      const deadline = Date.now() + this.timeout;
      for (;;) {
        const element = await this.$(selector);
        if (element && (await element.element.isDisplayed()) && (await element.element.isEnabled())) return element;
        if (Date.now() > deadline) throw new Error(`waiting for ${selector} to be shown and enabled timed out`);
        await new Promise((resolve) => setTimeout(resolve, POLL_MS));
      }
    };
    return {
      click: async () => (await ready()).element.click(),
      fill: async (text) => {
        const { element } = await ready();
        await element.clear();
        await element.sendKeys(text);
      },
    };
  }

  async screenshot({ path }) {
    fs.writeFileSync(path, Buffer.from(await this.session.takeScreenshot(), 'base64'));
  }

  async close() {
    // Ending the session ends its MiniBrowser.
    await this.session.quit().catch(() => {});
    this.closed?.();
  }
}

module.exports = { launchWebKit };
