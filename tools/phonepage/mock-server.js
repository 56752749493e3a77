#!/usr/bin/env node
// A stand-in for Telora.exe's web server, for driving the phone page in a
// browser before (and beside) the real one: the pairing view's API with its
// key, codes on offer only from the view, wrong codes counted per peer,
// pairing by code and by secret with the token in a header, the event stream
// that is the link, the phone's command rules, the security headers, and a
// pretend PowerPoint with a shared folder of decks. Test-only; plain
// node:http, bound to 127.0.0.1.
//
//   node mock-server.js --root DIR [--port N] [--lan A.B.C.D] [--ping-ms MS]
//
// It prints "mock-server listening http://127.0.0.1:PORT/" once it listens.
// Besides the page's endpoints it answers, from loopback only:
//   GET  /mock/state    what the pretend PowerPoint got, the handset texts
//                       received, the pairing state, the view key, the
//                       pointer's requests and where it is shown
//   POST /mock/control  {"action": ...}: reset, expire-code, serial {on},
//                       powerpoint {...}, forget-listing, network {...},
//                       pictures {ready, edit}, pointer-delay {ms}
'use strict';

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const zlib = require('node:zlib');

const BODY_LIMIT = 4096;
const COMMAND_UNITS_LIMIT = 1024;
const CODE_LIFETIME_MS = 5 * 60 * 1000;
const WRONG_CODES_TO_LOCK = 5;
const WRONG_CODES_BEFORE_LONG_CODES = 20;
const LOCK_MS = 60 * 1000;
const PEER_TABLE_LIMIT = 256;
const TITLE_UNITS = 35;

const SHARE_ROOT = 'C:\\Talks';
const SHARE_NAME = 'Talks';
// The shared folder's decks; null is a slide without a title. PowerPoint
// ends note paragraphs with CR.
const DECKS = [
  {
    path: 'C:\\Talks\\Quarterly review.pptx',
    slides: [
      ['Welcome', 'Good morning everyone.\rIntroduce the team: Anna, Bertrand, Chen.'],
      ['Numbers über alles', 'Revenue up 12 % on last quarter.\rCosts flat – say why.'],
      [null, ''],
      ['Revenue > plan', 'Thank the sales team.\rMention the two new regions.'],
      ['Next steps for the whole organisation and its partners', 'Three steps, one owner each.\rAsk for questions at the end, not now.\rKeep it under five minutes: the board meets at eleven and the room must be free.'],
      ['Questions & <answers>', 'Leave ten minutes.'],
    ],
  },
  {
    path: 'C:\\Talks\\Training\\Safety briefing.ppt',
    slides: [['Exits', 'Point at both doors.'], ['First aid', ''], ['Contacts', 'Hand out the card.']],
  },
  {
    path: 'C:\\Talks\\Archive\\Kickoff 2023.pps',
    slides: [['Kickoff', ''], ['Goals', 'Read them out.']],
  },
  { path: 'C:\\Talks\\Budget.xlsx', slides: [] },
];

// The slide pictures: as wide as Telora's, drawn as the PowerPoint stand-in
// draws them (tools/pptstub/SlidePicture.h): a background that is a
// function of the slide's number, and nothing near the corners.
const PICTURE_WIDTH = 640;
const PICTURE_HEIGHT = 360;
const PICTURES_LIMIT = 1000;

const FRAME_CLASSES = ['PP9FRAMECLASS', 'PP10FRAMECLASS', 'PP11FRAMECLASS', 'PP12FRAMECLASS', 'PPTFRAMECLASS'];
// The types the page lists: a phone may ask for these and no others.
const LISTED_TYPES = ['.PPT', '.PPTX', '.PPS', '.PPSX'];
const FRAME_ALIAS = 'PP11FRAMECLASS';
const SHOW_CLASS = 'SCREENCLASS';
const PRETEND_FRAME = 'PPTFRAMECLASS'; // the pretend PowerPoint is a 2010 or later
const KEYS = ['0X27', '0X25', '0X74', '0X1B', '0X42', '0X57'];
const BIND = 'LIB:TELORADLL.DLL,ZEDU_DIVERIZERAZEVAZ';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};
const PAGE_FILES = ['/app.js', '/app.css', '/i18n.js', '/manifest.webmanifest', '/icon.svg'];
// The pairing view's files: for the PC's own browser only.
const VIEW_FILES = { '/pair': 'pair.html', '/pair.js': 'pair.js', '/qrcode.js': 'qrcode.js' };
// On every answer, as Telora.exe sends them: the page must work under them.
const SECURITY_HEADERS = {
  'Content-Security-Policy': "default-src 'self'; img-src 'self' data: blob:; media-src 'self' data: blob:; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'",
  'X-Frame-Options': 'DENY',
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cache-Control': 'no-store',
};

// a to z only, as Telora's command reader folds handset text.
function foldAZ(text) {
  return text.replace(/[a-z]+/g, (s) => s.toUpperCase());
}

function randomHex(bytes) {
  return crypto.randomBytes(bytes).toString('hex');
}

function randomCode(long) {
  const six = () => String(crypto.randomInt(0, 1000000)).padStart(6, '0');
  return long ? six() + six() : six();
}

function cutUnits(text, units) {
  if (text.length <= units) return text;
  let kept = units;
  const last = text.charCodeAt(kept - 1);
  if (last >= 0xd800 && last <= 0xdbff) kept -= 1;
  return text.slice(0, kept);
}

function deckName(deckPath) {
  return deckPath.slice(deckPath.lastIndexOf('\\') + 1);
}

// Decides whether a phone may send the text; null when it may, else the
// reason. listed: the upper-cased paths the listing gave this phone.
function refusalOf(text, listed) {
  if (text.length > COMMAND_UNITS_LIMIT) return 'too-long';
  const upper = foldAZ(text);
  if (upper.includes('KEMUTEST')) return 'not-allowed';
  if (upper.startsWith('CURRENTWINDOW:')) {
    const asked = upper.slice('CURRENTWINDOW:'.length);
    return FRAME_CLASSES.includes(asked) || asked === SHOW_CLASS ? null : 'not-allowed';
  }
  if (upper.startsWith('TYPE:')) return isListedTypes(upper.slice('TYPE:'.length)) ? null : 'not-allowed';
  if (upper === BIND) return null;
  if (upper === '<PPT>' || upper === '<NOPPT>') return null;
  // Split where the plug-in splits, at the first "<": without one it would
  // start PowerPoint without a file.
  const call = /^CALL:POWERPNT\.EXE:([^<]+)(<<PPT>|<PPT>|<)$/s.exec(upper);
  if (call) return listed.has(call[1]) ? null : 'unknown-path';
  const key = /^([^:]+):(.*)$/s.exec(upper);
  if (key && (FRAME_CLASSES.includes(key[1]) || key[1] === SHOW_CLASS)) {
    if (KEYS.includes(key[2]) || /^GOTO[1-9][0-9]{0,3}$/.test(key[2])) return null;
  }
  return 'not-allowed';
}

// ".PPT;.PPTX;" and the like: some of the page's types, each once, each
// ended by ";".
function isListedTypes(list) {
  if (!list.endsWith(';')) return false;
  const types = list.slice(0, -1).split(';');
  return types.length > 0 && types.every((type, i) => LISTED_TYPES.includes(type) && types.indexOf(type) === i);
}

// A short name of the phone's browser, as the pairing view shows it.
function browserName(userAgent) {
  const ua = String(userAgent || '');
  const system = /iPhone/.test(ua) ? 'iPhone' : /iPad/.test(ua) ? 'iPad' : /Android/.test(ua) ? 'Android'
    : /Windows/.test(ua) ? 'Windows' : /Mac OS X/.test(ua) ? 'Mac' : /Linux/.test(ua) ? 'Linux' : '';
  const browser = /EdgA?\//.test(ua) ? 'Edge' : /SamsungBrowser\//.test(ua) ? 'Samsung Internet'
    : /Firefox\/|FxiOS\//.test(ua) ? 'Firefox' : /Chrome\/|CriOS\//.test(ua) ? 'Chrome' : /Safari\//.test(ua) ? 'Safari' : '';
  if (!browser) return system ? `A browser on ${system}` : 'A browser';
  return system ? `${browser} on ${system}` : browser;
}

function slideBackground(n) {
  return [40 + (n * 53) % 176, 40 + (n * 97) % 176, 40 + (n * 151) % 176];
}

// A PNG of slide n: its background, a light band where the title goes and
// darker ones for the body's lines. Written with zlib, as the format asks.
function slidePng(n) {
  const [r, g, b] = slideBackground(n);
  const row = 1 + PICTURE_WIDTH * 3;
  const raw = Buffer.alloc(row * PICTURE_HEIGHT);
  const margin = PICTURE_WIDTH / 20;
  // [top, bottom, right end, lighter (+) or darker (-)]
  const bands = [[40, 84, PICTURE_WIDTH - 2 * margin, 0.75], [124, 140, PICTURE_WIDTH - 3 * margin, -0.35],
    [160, 176, PICTURE_WIDTH - 5 * margin, -0.35], [196, 212, PICTURE_WIDTH - 8 * margin, -0.35]];
  for (let y = 0; y < PICTURE_HEIGHT; y++) {
    const band = bands.find(([top, bottom]) => y >= top && y < bottom);
    for (let x = 0; x < PICTURE_WIDTH; x++) {
      const shade = band && x >= margin && x < band[2] ? band[3] : 0;
      const mix = (c) => Math.round(shade > 0 ? c + (255 - c) * shade : c * (1 + shade));
      raw.set([mix(r), mix(g), mix(b)], y * row + 1 + x * 3);
    }
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(PICTURE_WIDTH, 0);
  header.writeUInt32BE(PICTURE_HEIGHT, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// A fraction of the slide, as the pointer takes it.
function isFraction(value) {
  return typeof value === 'number' && value >= 0 && value <= 1;
}

// {"x":..,"y":..} or {"hide":true}; null for anything else.
function pointerRequestOf(body) {
  let asked;
  try {
    asked = JSON.parse(body);
  } catch (e) {
    return null;
  }
  if (asked === null || typeof asked !== 'object' || Array.isArray(asked)) return null;
  const keys = Object.keys(asked).sort().join(',');
  if (keys === 'hide' && asked.hide === true) return { hide: true };
  if (keys === 'x,y' && isFraction(asked.x) && isFraction(asked.y)) return { x: asked.x, y: asked.y };
  return null;
}

class PretendPowerPoint {
  constructor() {
    this.running = true;
    this.deck = DECKS[0];
    this.slide = 1;
    this.show = false;
    this.screen = 'normal';
    // A running custom show's slides, in its order; empty: the whole deck.
    this.custom = [];
  }

  get count() {
    return this.deck ? this.deck.slides.length : 0;
  }

  // The slide a step (+1 or -1) away in the show, which stops at its ends.
  step(by) {
    if (!this.custom.length) return Math.min(Math.max(this.slide + by, 1), this.count);
    const at = this.custom.indexOf(this.slide);
    return this.custom[Math.min(Math.max(at + by, 0), this.custom.length - 1)];
  }

  titleList() {
    if (!this.deck) return '<TITLES><><0>';
    let text = `<TITLES><${deckName(this.deck.path)}><${this.count}>`;
    this.deck.slides.forEach(([title], i) => {
      text += title === null ? `< ${i + 1}. >` : `< ${i + 1}.${cutUnits(title, TITLE_UNITS)}>`;
    });
    return text;
  }

  report() {
    if (!this.deck || this.slide < 1) return '0:';
    return `${this.slide}:${this.deck.slides[this.slide - 1][1]}`;
  }

  snapshot() {
    return {
      running: this.running,
      presentation: this.deck ? this.deck.path : null,
      slide: this.deck ? this.slide : 0,
      show: this.show,
      screen: this.screen,
    };
  }
}

class MockTelora {
  constructor(options) {
    this.root = options.root;
    this.lan = options.lan;
    this.pingMs = options.pingMs;
    this.port = 0;
    this.stream = null;
    // One per run, as Telora.exe makes one: the pairing view gets it in its
    // address's fragment.
    this.viewKey = randomHex(16);
    this.reset();
  }

  reset() {
    if (this.stream) this.stream.end();
    this.stream = null;
    this.token = null;
    this.offer = null;
    this.offerEnded = null;
    this.wrongCodes = 0;
    this.longCodes = false;
    this.peers = new Map();
    this.phone = null;
    this.lastContactAt = null;
    this.network = { category: null, firewallRule: null, addresses: [] };
    this.serial = false;
    this.listed = new Set();
    this.commands = [];
    this.bound = false;
    this.following = false;
    this.ppt = new PretendPowerPoint();
    // Slide pictures: whether they are exported, and how often each slide
    // of a deck was edited (a new picture each time).
    this.picturesReady = true;
    this.edits = new Map();
    this.pngs = new Map();
    // The pointer: every request's body, where it is shown (null: hidden),
    // and how many requests were on their way at once at most.
    this.pointer = { requests: [], shown: null, inFlight: 0, mostInFlight: 0, delayMs: 0 };
  }

  get address() {
    return `http://${this.lan}:${this.port}/`;
  }

  get linked() {
    return this.stream !== null && !this.serial;
  }

  // ---- HTTP -----------------------------------------------------------

  allowedHosts() {
    return new Set([`127.0.0.1:${this.port}`, `localhost:${this.port}`, `${this.lan}:${this.port}`]);
  }

  isLoopback(req) {
    const remote = req.socket.remoteAddress;
    const host = req.headers.host;
    return (remote === '127.0.0.1' || remote === '::ffff:127.0.0.1') &&
      (host === `127.0.0.1:${this.port}` || host === `localhost:${this.port}`);
  }

  // The peer as the pair rules count it: its address.
  peerOf(req) {
    return String(req.socket.remoteAddress || '').replace(/^::ffff:/, '');
  }

  // Cookies count for nothing: the token comes in its header alone.
  hasToken(req) {
    const m = /^Bearer ([0-9a-f]{32})$/.exec(req.headers.authorization || '');
    return this.token !== null && m !== null && m[1] === this.token;
  }

  handle(req, res) {
    for (const [name, value] of Object.entries(SECURITY_HEADERS)) res.setHeader(name, value);
    const host = req.headers.host;
    if (!host || !this.allowedHosts().has(host)) return this.json(res, 400, { error: 'bad-host' });
    const origin = req.headers.origin;
    if (origin !== undefined && origin !== `http://${host}`) return this.json(res, 403, { error: 'bad-origin' });
    // A peer that came by the LAN address (the test phone's proxy) is what
    // "a phone last reached Telora" counts.
    if (host === `${this.lan}:${this.port}` && this.lan !== '127.0.0.1') this.lastContactAt = Date.now();
    const url = new URL(req.url, `http://${host}`);
    this.readBody(req, (tooLarge, body) => {
      if (tooLarge) return this.json(res, 413, { error: 'too-large' }, { Connection: 'close' });
      this.route(req, res, url, body);
    });
  }

  readBody(req, done) {
    const declared = Number(req.headers['content-length'] || 0);
    if (declared > BODY_LIMIT) {
      req.resume();
      return done(true);
    }
    const chunks = [];
    let size = 0;
    let over = false;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > BODY_LIMIT) over = true;
      else chunks.push(chunk);
    });
    req.on('end', () => done(over, Buffer.concat(chunks).toString('utf8')));
  }

  // The pairing view's own: loopback, and the key of this run.
  viewRefusal(req) {
    if (!this.isLoopback(req)) return 'loopback-only';
    if (req.headers['x-telora-view'] !== this.viewKey) return 'view-key';
    return null;
  }

  route(req, res, url, body) {
    const pathname = url.pathname;
    const method = req.method;
    const is = (m, p) => method === m && pathname === p;
    if (is('GET', '/')) return this.file(res, 'index.html', { 'Set-Cookie': 'telora=; Max-Age=0; Path=/' });
    if (method === 'GET' && PAGE_FILES.includes(pathname)) return this.file(res, pathname.slice(1));
    if (method === 'GET' && VIEW_FILES[pathname]) {
      return this.isLoopback(req) ? this.file(res, VIEW_FILES[pathname]) : this.json(res, 403, { error: 'loopback-only' });
    }
    const view = ['/api/pairing', '/api/pairing/offer', '/api/pairing/withdraw', '/api/unpair'];
    if (view.includes(pathname)) {
      const refusal = this.viewRefusal(req);
      if (refusal) return this.json(res, 403, { error: refusal });
      if (is('GET', '/api/pairing')) return this.json(res, 200, this.pairing());
      if (is('POST', '/api/pairing/offer')) return this.newOffer(res);
      if (is('POST', '/api/pairing/withdraw')) return this.withdraw(res);
      if (is('POST', '/api/unpair')) return this.unpair(res);
    }
    if (is('POST', '/api/pair')) return this.pair(req, res, body);
    if (is('GET', '/mock/state') && this.isLoopback(req)) return this.json(res, 200, this.state());
    if (is('POST', '/mock/control') && this.isLoopback(req)) return this.control(res, body);
    if (pathname.startsWith('/api/')) {
      if (!this.hasToken(req)) return this.json(res, 401, { error: 'unpaired' });
      if (is('GET', '/api/events')) return this.events(req, res);
      if (is('POST', '/api/command')) return this.command(res, body);
      if (pathname.startsWith('/api/slides/')) return this.picture(req, res, pathname, url);
      if (is('POST', '/api/pointer')) return this.movePointer(res, body);
    }
    return this.json(res, 404, { error: 'not-found' });
  }

  file(res, name, extra = {}) {
    fs.readFile(path.join(this.root, name), (error, data) => {
      if (error) return this.json(res, 404, { error: 'not-found' });
      res.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(name)] || 'text/html; charset=utf-8', ...extra });
      res.end(data);
    });
  }

  json(res, status, value, extra = {}) {
    res.writeHead(status, { 'Content-Type': 'application/json', ...extra });
    res.end(JSON.stringify(value));
  }

  // ---- Pairing --------------------------------------------------------

  // An offer past its time ends when anyone looks.
  liveOffer() {
    if (this.offer && Date.now() - this.offer.born > CODE_LIFETIME_MS) this.endOffer('expired');
    return this.offer;
  }

  endOffer(why) {
    this.offer = null;
    this.offerEnded = why;
  }

  pairing() {
    const offer = this.liveOffer();
    const extra = this.network.addresses.map((a) => `http://${a}:${this.port}/`);
    return {
      address: this.address,
      addresses: [this.address, ...extra],
      port: this.port,
      offer: offer && {
        code: offer.code, secret: offer.secret, expiresIn: Math.max(0, Math.ceil((offer.born + CODE_LIFETIME_MS - Date.now()) / 1000)),
      },
      offerEnded: offer ? null : this.offerEnded,
      guessedAt: !!this.longCodes,
      paired: this.token !== null,
      linked: this.linked,
      handset: this.serial ? 'serial' : this.stream ? 'phone' : 'none',
      phone: this.token !== null ? this.phone : null,
      lastContact: this.lastContactAt === null ? null : Math.floor((Date.now() - this.lastContactAt) / 1000),
      network: { category: this.network.category, firewallRule: this.network.firewallRule },
    };
  }

  newOffer(res) {
    this.offer = { code: randomCode(this.longCodes), secret: randomHex(16), born: Date.now() };
    this.offerEnded = null;
    this.json(res, 200, this.pairing());
  }

  withdraw(res) {
    if (this.liveOffer()) this.endOffer('withdrawn');
    this.json(res, 200, this.pairing());
  }

  // Wrong codes count per peer: one that guesses is locked out alone.
  peer(address) {
    let entry = this.peers.get(address);
    if (!entry) {
      if (this.peers.size >= PEER_TABLE_LIMIT) this.peers.delete(this.peers.keys().next().value);
      entry = { wrongInRow: 0, lockedUntil: 0 };
      this.peers.set(address, entry);
    }
    return entry;
  }

  pair(req, res, body) {
    let asked;
    try {
      asked = JSON.parse(body);
    } catch (e) {
      return this.json(res, 400, { ok: false, error: 'bad-request' });
    }
    if (asked === null || typeof asked !== 'object') return this.json(res, 400, { ok: false, error: 'bad-request' });
    const now = Date.now();
    const address = this.peerOf(req);
    const peer = this.peer(address);
    if (now < peer.lockedUntil) {
      return this.json(res, 429, { ok: false, error: 'locked', retryAfter: Math.ceil((peer.lockedUntil - now) / 1000) });
    }
    // Nothing on offer answers as a wrong guess, and costs as much.
    const offer = this.liveOffer();
    const bySecret = typeof asked.secret === 'string';
    const right = offer && (bySecret ? asked.secret.toLowerCase() === offer.secret
      : typeof asked.code === 'string' && asked.code === offer.code);
    if (!right) {
      if (!bySecret) {
        peer.wrongInRow += 1;
        this.wrongCodes = (this.wrongCodes || 0) + 1;
        if (!this.longCodes && this.wrongCodes >= WRONG_CODES_BEFORE_LONG_CODES) {
          // The short code met its guesses: a long one takes its place, the secret stays.
          this.longCodes = true;
          if (offer) offer.code = randomCode(true);
        }
      }
      if (peer.wrongInRow >= WRONG_CODES_TO_LOCK) {
        peer.wrongInRow = 0;
        peer.lockedUntil = now + LOCK_MS;
        return this.json(res, 429, { ok: false, error: 'locked', retryAfter: LOCK_MS / 1000 });
      }
      return this.json(res, 401, { ok: false, error: bySecret ? 'wrong-secret' : 'wrong-code' });
    }
    peer.wrongInRow = 0;
    this.endStream();
    this.token = randomHex(16);
    this.listed = new Set();
    this.endOffer('paired');
    this.phone = { address, browser: browserName(req.headers['user-agent']) };
    this.json(res, 200, { ok: true, token: this.token });
  }

  unpair(res) {
    this.token = null;
    this.phone = null;
    this.listed = new Set();
    this.endStream();
    res.writeHead(204);
    res.end();
  }

  // ---- The event stream -----------------------------------------------

  events(req, res) {
    this.endStream();
    res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'X-Accel-Buffering': 'no' });
    const ping = setInterval(() => res.write(': ping\n\n'), this.pingMs);
    const stream = {
      send: (name, value) => res.write(`event: ${name}\ndata: ${JSON.stringify(value)}\n\n`),
      end: () => res.end(),
      destroy: () => res.destroy(),
    };
    // Telora tells a phone that another handset holds the link, and closes.
    if (this.serial) {
      stream.send('state', { linked: false, busy: 'serial' });
      clearInterval(ping);
      stream.end();
      return;
    }
    this.stream = stream;
    res.on('close', () => {
      clearInterval(ping);
      if (this.stream === stream) {
        this.stream = null;
        this.following = false;
      }
    });
    this.sendState();
    this.sendPictures();
  }

  sendState() {
    if (this.stream) this.stream.send('state', { linked: this.linked, busy: this.serial ? 'serial' : null });
  }

  endStream() {
    const stream = this.stream;
    this.stream = null;
    this.following = false;
    if (stream) stream.end();
  }

  emit(name, value) {
    if (this.linked) this.stream.send(name, value);
  }

  // ---- Slide pictures and the pointer ---------------------------------

  // Eight hex digits that change with the deck, the slide and its edits.
  pictureVersion(n) {
    const deck = this.ppt.deck;
    const edits = this.edits.get(`${deck.path}#${n}`) || 0;
    return crypto.createHash('sha256').update(`${deck.path}#${n}#${edits}`).digest('hex').slice(0, 8);
  }

  picturesEvent() {
    const deck = this.ppt.running ? this.ppt.deck : null;
    if (!deck) return { count: 0, versions: [] };
    const versions = deck.slides.slice(0, PICTURES_LIMIT).map((_, i) => (this.picturesReady ? this.pictureVersion(i + 1) : ''));
    // As Telora tells it: a custom show's order while one runs.
    if (this.ppt.show && this.ppt.custom.length) return { count: deck.slides.length, versions, order: this.ppt.custom };
    return { count: deck.slides.length, versions };
  }

  sendPictures() {
    this.emit('pictures', this.picturesEvent());
  }

  picture(req, res, pathname, url) {
    if (req.method !== 'GET') return this.json(res, 405, { error: 'method-not-allowed' }, { Allow: 'GET' });
    if (!this.linked) return this.json(res, 409, { error: 'not-linked' });
    const m = /^\/api\/slides\/([1-9][0-9]{0,3})$/.exec(pathname);
    const n = m ? Number(m[1]) : 0;
    const versions = this.picturesEvent().versions;
    const v = url.searchParams.get('v');
    if (!n || n > versions.length || !versions[n - 1] || v !== versions[n - 1]) return this.json(res, 404, { error: 'no-picture' });
    const key = `${n}:${v}`;
    if (!this.pngs.has(key)) this.pngs.set(key, slidePng(n));
    res.writeHead(200, {
      'Content-Type': 'image/png',
      'Cache-Control': 'private, max-age=31536000, immutable',
      ETag: `"${v}"`,
    });
    res.end(this.pngs.get(key));
  }

  movePointer(res, body) {
    if (!this.linked) return this.json(res, 409, { error: 'not-linked' });
    const asked = pointerRequestOf(body);
    if (!asked) return this.json(res, 400, { error: 'bad-request' });
    const pointer = this.pointer;
    pointer.requests.push(asked);
    if (!this.ppt.show) {
      pointer.shown = null;
      return this.json(res, 409, { error: 'no-show' });
    }
    pointer.shown = asked.hide ? null : asked;
    pointer.inFlight += 1;
    pointer.mostInFlight = Math.max(pointer.mostInFlight, pointer.inFlight);
    setTimeout(() => {
      pointer.inFlight -= 1;
      res.writeHead(204);
      res.end();
    }, pointer.delayMs);
  }

  // ---- Commands -------------------------------------------------------

  command(res, body) {
    if (!this.linked) return this.json(res, 409, { error: 'not-linked' });
    const reason = refusalOf(body, this.listed);
    if (reason) {
      this.emit('refused', { text: body, reason });
      return this.json(res, 403, { error: 'refused', reason });
    }
    this.commands.push(body);
    res.writeHead(204);
    res.end();
    setImmediate(() => this.run(foldAZ(body)));
  }

  // What Telora's reader and plug-in do with an allowed text.
  run(text) {
    const ppt = this.ppt;
    if (text.startsWith('LIB:')) {
      this.bound = true;
      return;
    }
    if (text.startsWith('CURRENTWINDOW:')) {
      const asked = text.slice('CURRENTWINDOW:'.length).split(';')[0];
      let yes = false;
      if (this.bound && ppt.running) {
        if (asked === FRAME_ALIAS) yes = ppt.deck !== null;
        else if (asked === SHOW_CLASS) yes = ppt.show;
        else yes = asked === PRETEND_FRAME;
      }
      this.emit('text', { text: `CURRENTWINDOW:${yes ? 'TRUE' : 'FALSE'}` });
      return;
    }
    if (text.startsWith('TYPE:')) return this.list(text.slice('TYPE:'.length));
    if (!this.bound) return;
    if (text.startsWith('CALL:POWERPNT.EXE:')) {
      const call = /^CALL:POWERPNT\.EXE:(.*?)(<<?PPT>|<)?$/s.exec(text);
      const deck = DECKS.find((d) => d.path.toUpperCase() === call[1]);
      if (deck && deck.slides.length) {
        ppt.running = true;
        ppt.deck = deck;
        ppt.slide = 1;
        ppt.show = false;
        ppt.screen = 'normal';
        this.pointer.shown = null;
        this.sendPictures();
      }
      if (call[2]) this.follow();
      return;
    }
    if (text === '<PPT>') return this.follow();
    if (text === '<NOPPT>') {
      this.following = false;
      return;
    }
    const [, keys] = /^[^:]+:(.*)$/s.exec(text);
    this.press(keys);
  }

  follow() {
    this.following = true;
    // Following anew, the plug-in lists the deck's pictures afresh: for a
    // moment none.
    this.emit('pictures', { count: 0, versions: [] });
    this.sendPictures();
    this.emit('slide', { text: this.ppt.titleList() });
    if (this.ppt.deck) this.emit('slide', { text: this.ppt.report() });
  }

  press(keys) {
    const ppt = this.ppt;
    if (!ppt.running || !ppt.deck) return;
    const before = ppt.slide;
    const jump = /^GOTO(\d+)$/.exec(keys);
    if (jump) {
      const n = Number(jump[1]);
      // A custom show goes to none of the slides it leaves out.
      if (n >= 1 && n <= ppt.count && (!ppt.show || !ppt.custom.length || ppt.custom.includes(n))) ppt.slide = n;
    } else if (keys === '0X27') {
      ppt.slide = ppt.step(1);
    } else if (keys === '0X25') {
      ppt.slide = ppt.step(-1);
    } else if (keys === '0X74' || keys === '0X1B') {
      // The plug-in turns either key into whichever the show needs.
      ppt.show = !ppt.show;
      ppt.screen = 'normal';
      ppt.custom = [];
      if (ppt.show) ppt.slide = 1;
      else this.pointer.shown = null;
    } else if (keys === '0X42' || keys === '0X57') {
      const colour = keys === '0X42' ? 'black' : 'white';
      if (!ppt.show) {
        ppt.show = true;
        ppt.slide = 1;
      }
      ppt.screen = ppt.screen === colour ? 'normal' : colour;
    }
    if (this.following && ppt.slide !== before) this.emit('slide', { text: ppt.report() });
  }

  list(typeList) {
    const tokens = typeList.split(';').slice(0, -1).filter((token, i, all) => all.indexOf(token) === i);
    const matching = DECKS.map((d) => d.path).filter((p) => tokens.some((token) => foldAZ(p).endsWith(token)));
    for (const p of matching) this.listed.add(p.toUpperCase());
    const entries = matching.map((p) => 'FILEPATH:' + p.replace(/\\/g, '\\\\')).join('');
    this.emit('text', { text: 'KEMUTEST' });
    this.emit('text', { text: `SHAREPATH:${SHARE_NAME}${entries}` });
    this.emit('text', { text: 'FILEPATH:END' });
  }

  // ---- Test control ---------------------------------------------------

  state() {
    return {
      powerPoint: this.ppt.snapshot(),
      commands: this.commands,
      following: this.following,
      pointer: { requests: this.pointer.requests, shown: this.pointer.shown, mostInFlight: this.pointer.mostInFlight },
      pairing: this.pairing(),
      viewKey: this.viewKey,
      shareRoot: SHARE_ROOT,
      decks: DECKS.filter((d) => d.slides.length).map((d) => ({
        path: d.path,
        titles: d.slides.map(([title]) => title),
        notes: d.slides.map(([, notes]) => notes),
      })),
    };
  }

  control(res, body) {
    let asked;
    try {
      asked = JSON.parse(body);
    } catch (e) {
      return this.json(res, 400, { error: 'bad-request' });
    }
    switch (asked.action) {
      case 'reset':
        this.reset();
        break;
      case 'expire-code':
        if (this.offer) this.offer.born = Date.now() - CODE_LIFETIME_MS - 1;
        break;
      case 'network':
        // What Windows tells of the network, as the view shows it.
        for (const key of ['category', 'firewallRule', 'addresses']) if (key in asked) this.network[key] = asked[key];
        if ('lastContact' in asked) this.lastContactAt = asked.lastContact === null ? null : Date.now() - asked.lastContact * 1000;
        break;
      case 'serial':
        this.serial = !!asked.on;
        if (this.serial) this.following = false;
        this.sendState();
        break;
      case 'forget-listing':
        this.listed = new Set();
        break;
      case 'powerpoint': {
        // What a presenter at the PC does: the phone hears of it only while
        // it follows the show.
        const ppt = this.ppt;
        if ('running' in asked) ppt.running = !!asked.running;
        if ('presentation' in asked) ppt.deck = DECKS.find((d) => d.path === asked.presentation) || null;
        if (!ppt.running) ppt.deck = null;
        if ('slide' in asked) ppt.slide = asked.slide;
        if ('show' in asked) ppt.show = !!asked.show;
        // A custom show of these slides, from its first.
        ppt.custom = ppt.show && Array.isArray(asked.custom) ? asked.custom : [];
        if (ppt.custom.length) ppt.slide = ppt.custom[0];
        if (!ppt.show) this.pointer.shown = null;
        if ('running' in asked || 'presentation' in asked || 'show' in asked) this.sendPictures();
        if (this.following && ppt.deck) this.emit('slide', { text: ppt.report() });
        break;
      }
      case 'pictures':
        // Exported or not yet; an edited slide gets a new picture.
        if ('ready' in asked) this.picturesReady = !!asked.ready;
        if (asked.edit && this.ppt.deck) {
          const key = `${this.ppt.deck.path}#${asked.edit}`;
          this.edits.set(key, (this.edits.get(key) || 0) + 1);
        }
        this.sendPictures();
        break;
      case 'pointer-delay':
        this.pointer.delayMs = Number(asked.ms) || 0;
        break;
      default:
        return this.json(res, 400, { error: 'unknown-action' });
    }
    this.json(res, 200, this.state());
  }
}

function parseArguments(argv) {
  const options = { root: null, port: 0, lan: '127.0.0.1', pingMs: 15000 };
  for (let i = 0; i < argv.length; i += 2) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--root': options.root = path.resolve(value); break;
      case '--port': options.port = Number(value); break;
      case '--lan': options.lan = value; break;
      case '--ping-ms': options.pingMs = Number(value); break;
      default: throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!options.root) throw new Error('--root DIR is required');
  return options;
}

function start(options) {
  const mock = new MockTelora(options);
  const server = http.createServer((req, res) => mock.handle(req, res));
  return new Promise((resolve) => {
    server.listen(options.port, '127.0.0.1', () => {
      mock.port = server.address().port;
      resolve({ server, mock, url: `http://127.0.0.1:${mock.port}/` });
    });
  });
}

if (require.main === module) {
  start(parseArguments(process.argv.slice(2))).then(({ url }) => {
    process.stdout.write(`mock-server listening ${url}\n`);
  });
}

module.exports = { start, refusalOf, browserName, slideBackground, DECKS };
