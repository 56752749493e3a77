// The server's side of the contract as the page relies on it, over plain
// HTTP: the host and origin guards, the security headers, the token header,
// the pairing view's key, the body limit, wrong codes counted per peer, and
// which handset texts a phone may send. Against the stand-in and against
// Telora.exe, with the same expectations.
'use strict';

const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { request, openStream } = require('./support/http');
const { loadBackend } = require('./support/backend');

const baseUrl = process.env.TELORA_PAGE_URL;
const backend = loadBackend(baseUrl);
const port = new URL(baseUrl).port;

// A stranger on the LAN: another peer address, naming the PC's LAN address.
const STRANGER = '127.0.0.66';

const SECURITY_HEADERS = {
  'content-security-policy': "default-src 'self'; img-src 'self' data: blob:; media-src 'self' data: blob:; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'",
  'x-frame-options': 'DENY',
  'x-content-type-options': 'nosniff',
  'referrer-policy': 'no-referrer',
  'cache-control': 'no-store',
};

async function offeredCode() {
  return (await backend.offer()).offer.code;
}

function pair(body, options = {}) {
  return request(baseUrl, '/api/pair', { method: 'POST', body: JSON.stringify(body), ...options });
}

// The headers of a paired phone's requests.
async function pairedPhone() {
  const answer = await pair({ code: await offeredCode() });
  assert.equal(answer.status, 200);
  return { Authorization: `Bearer ${JSON.parse(answer.body).token}` };
}

describe('the server', () => {
  beforeEach(async () => { await backend.reset(); });

  test('guards, the token and the body limit come before anything else, and every answer carries the security headers', async () => {
    const viewKey = await backend.viewKey();
    const view = { 'X-Telora-View': viewKey };
    const cases = [
      { name: 'a foreign Host', path: '/', headers: { Host: `evil.example:${port}` }, status: 400 },
      { name: 'a loopback Host on another port', path: '/', headers: { Host: '127.0.0.1:1' }, status: 400 },
      { name: 'a foreign Origin', path: '/api/pair', method: 'POST', body: '{"code":"000000"}', headers: { Origin: 'http://evil.example' }, status: 403 },
      { name: 'an Origin of https', path: '/', headers: { Origin: `https://127.0.0.1:${port}` }, status: 403 },
      { name: 'a command without token', path: '/api/command', method: 'POST', body: 'PP11FRAMECLASS:0X27', status: 401, error: 'unpaired' },
      { name: 'a command with a made-up token', path: '/api/command', method: 'POST', body: 'PP11FRAMECLASS:0X27', headers: { Authorization: 'Bearer 0123456789abcdef0123456789abcdef' }, status: 401, error: 'unpaired' },
      { name: 'the stream without token', path: '/api/events', status: 401, error: 'unpaired' },
      { name: 'a body over 4096 bytes', path: '/api/pair', method: 'POST', body: 'x'.repeat(4097), status: 413 },
      { name: 'an unknown path', path: '/nothing-here', status: 404 },
      { name: 'the page itself needs no token', path: '/', status: 200, type: /^text\/html/ },
      { name: 'the script needs no token', path: '/app.js', status: 200, type: /javascript/ },
      { name: 'the manifest', path: '/manifest.webmanifest', status: 200, type: /^application\/manifest\+json/ },
      { name: 'the icon', path: '/icon.svg', status: 200, type: /^image\/svg\+xml/ },
      { name: 'the pairing view from loopback', path: '/pair', status: 200, type: /^text\/html/ },
      { name: 'the pairing view\'s script', path: '/pair.js', status: 200, type: /javascript/ },
      { name: 'the QR encoder', path: '/qrcode.js', status: 200, type: /javascript/ },
      { name: 'the pairing state with the view key', path: '/api/pairing', headers: view, status: 200 },
      { name: 'the pairing state without the view key', path: '/api/pairing', status: 403, error: 'view-key' },
      { name: 'the pairing state with a wrong view key', path: '/api/pairing', headers: { 'X-Telora-View': '0'.repeat(32) }, status: 403, error: 'view-key' },
      { name: 'an offer without the view key', path: '/api/pairing/offer', method: 'POST', body: '', status: 403, error: 'view-key' },
      { name: 'a withdrawal without the view key', path: '/api/pairing/withdraw', method: 'POST', body: '', status: 403, error: 'view-key' },
      { name: 'Unpair without the view key', path: '/api/unpair', method: 'POST', body: '', status: 403, error: 'view-key' },
    ];
    // From the LAN the page is served, the pairing view and its API are
    // not, not even with the key.
    const lanHost = new URL((await backend.pairing()).address).host;
    if (!/^(127\.0\.0\.1|localhost):/.test(lanHost)) {
      cases.push(
        { name: 'the page by the LAN address', path: '/', headers: { Host: lanHost }, status: 200 },
        { name: 'the pairing view by the LAN address', path: '/pair', headers: { Host: lanHost }, status: 403 },
        { name: 'the pairing state by the LAN address', path: '/api/pairing', headers: { Host: lanHost, ...view }, status: 403, error: 'loopback-only' },
        { name: 'an offer by the LAN address', path: '/api/pairing/offer', method: 'POST', body: '', headers: { Host: lanHost, ...view }, status: 403, error: 'loopback-only' },
        { name: 'Unpair by the LAN address', path: '/api/unpair', method: 'POST', body: '', headers: { Host: lanHost, ...view }, status: 403, error: 'loopback-only' },
        { name: 'the pairing state from a stranger\'s address', path: '/api/pairing', headers: { Host: lanHost, ...view }, localAddress: STRANGER, status: 403, error: 'loopback-only' },
      );
    }
    for (const c of cases) {
      const answer = await request(baseUrl, c.path, { method: c.method, body: c.body, headers: c.headers, localAddress: c.localAddress });
      assert.equal(answer.status, c.status, c.name);
      if (c.type) assert.match(answer.headers['content-type'], c.type, c.name);
      if (c.error) assert.equal(JSON.parse(answer.body).error, c.error, c.name);
      for (const [name, value] of Object.entries(SECURITY_HEADERS)) assert.equal(answer.headers[name], value, `${c.name}: ${name}`);
    }
    // A phone paired under the old scheme drops its cookie.
    const page = await request(baseUrl, '/');
    assert.ok(page.headers['set-cookie'].some((c) => /^telora=;/.test(c) && /Max-Age=0/i.test(c)), page.headers['set-cookie']);
    // Telora.exe shows no one what reached its reader: the bed's backend has no commands().
    if (backend.commands) assert.equal((await backend.commands()).length, 0, 'no refused request reached the command reader');
  });

  test('the pairing answer carries a fresh token for the Authorization header; cookies count for nothing', async () => {
    const code = await offeredCode();
    const answer = await pair({ code });
    assert.equal(answer.status, 200);
    const body = JSON.parse(answer.body);
    assert.equal(body.ok, true);
    assert.match(body.token, /^[0-9a-f]{32}$/);
    assert.equal(answer.headers['set-cookie'], undefined, 'no cookie');
    const old = { Authorization: `Bearer ${body.token}` };
    const fresh = await pairedPhone();
    assert.notDeepEqual(fresh, old);
    const cases = [
      { name: 'the replaced token', headers: old, status: 401 },
      { name: 'the token as a cookie', headers: { Cookie: `telora=${fresh.Authorization.slice(7)}` }, status: 401 },
      { name: 'the token without "Bearer"', headers: { Authorization: fresh.Authorization.slice(7) }, status: 401 },
      { name: 'the token', headers: fresh, status: 409 },
    ];
    for (const c of cases) {
      const refused = await request(baseUrl, '/api/command', { method: 'POST', body: '<PPT>', headers: c.headers });
      assert.equal(refused.status, c.status, c.name);
    }
  });

  test('a code is on offer only from the view\'s offer until a pairing, a withdrawal or its time; reading makes none', async (t) => {
    const before = await backend.pairing();
    assert.equal(before.offer, null, 'no offer before the view asks');
    assert.equal((await backend.pairing()).offer, null, 'reading twice makes none');
    const none = await pair({ code: '123456' });
    assert.equal(none.status, 401);
    assert.equal(JSON.parse(none.body).error, 'wrong-code', 'nothing on offer is told as a wrong guess');

    const first = (await backend.offer()).offer;
    assert.match(first.code, /^\d{6}$/);
    assert.match(first.secret, /^[0-9a-f]{32}$/);
    assert.ok(first.expiresIn > 280 && first.expiresIn <= 300, `expires in ${first.expiresIn}`);
    const second = (await backend.offer()).offer;
    assert.notEqual(second.secret, first.secret);
    assert.equal((await pair({ secret: first.secret })).status, 401, 'a new offer voids the old');
    assert.equal((await backend.pairing()).offer.secret, second.secret, 'reading keeps the offer');

    const paired = await pair({ secret: second.secret });
    assert.equal(paired.status, 200);
    let now = await backend.pairing();
    assert.deepEqual({ offer: now.offer, offerEnded: now.offerEnded }, { offer: null, offerEnded: 'paired' });
    const again = await pair({ secret: second.secret });
    assert.equal(JSON.parse(again.body).error, 'wrong-secret', 'a used secret pairs no second phone');

    await backend.offer();
    const withdrawn = await request(baseUrl, '/api/pairing/withdraw', { method: 'POST', body: '', headers: { 'X-Telora-View': await backend.viewKey() } });
    assert.equal(withdrawn.status, 200);
    now = await backend.pairing();
    assert.deepEqual({ offer: now.offer, offerEnded: now.offerEnded }, { offer: null, offerEnded: 'withdrawn' });

    // The checks above ran: only the expiry's needs a server that can age its code.
    if (!backend.expireCode) return t.diagnostic('the server cannot age its code: its expiry is not checked');
    const code = await offeredCode();
    await backend.expireCode();
    assert.equal(JSON.parse((await pair({ code })).body).error, 'wrong-code');
    assert.equal((await backend.pairing()).offerEnded, 'expired');
  });

  test('a stranger\'s wrong codes lock the stranger alone, and twenty in all make the code long, the QR secret kept', async () => {
    const lanHost = new URL((await backend.pairing()).address).host;
    const code = await offeredCode();
    const wrong = code === '000000' ? '111111' : '000000';
    const stranger = { localAddress: STRANGER, headers: { Host: lanHost } };
    const answers = [];
    for (let i = 0; i < 6; i++) answers.push(await pair({ code: wrong }, stranger));
    assert.deepEqual(answers.map((a) => a.status), [401, 401, 401, 401, 429, 429]);
    assert.equal(JSON.parse(answers[0].body).error, 'wrong-code');
    const locked = JSON.parse(answers[5].body);
    assert.equal(locked.error, 'locked');
    assert.ok(locked.retryAfter > 0 && locked.retryAfter <= 60, `retry after ${locked.retryAfter}`);
    assert.equal((await pair({ code }, stranger)).status, 429, 'the locked peer\'s right code waits too');
    // The presenter's phone, another peer, pairs with the right code meanwhile.
    const presenter = await pair({ code });
    assert.equal(presenter.status, 200, presenter.body);

    // Guesses from many addresses: after twenty in all the code is long,
    // the offer and its secret live on.
    const next = (await backend.offer()).offer;
    const guess = next.code === '000000' ? '111111' : '000000';
    for (let i = 0; i < 20; i++) {
      const answer = await pair({ code: guess }, { localAddress: `127.0.0.${100 + i}`, headers: { Host: lanHost } });
      assert.equal(answer.status, 401, `guess ${i + 1}`);
    }
    const now = await backend.pairing();
    assert.ok(now.offer, 'the guessers ended the offer');
    assert.match(now.offer.code, /^\d{12}$/);
    assert.equal(now.offer.secret, next.secret);
    assert.equal(now.guessedAt, true);
    assert.equal(JSON.parse((await pair({ code: next.code })).body).error, 'wrong-code', 'the short code is gone');
    assert.equal((await pair({ code: now.offer.code })).status, 200, 'the long code pairs');
  });

  test('a phone may send what a remote needs and nothing else', async () => {
    const phone = await pairedPhone();
    const stream = await openStream(baseUrl, phone);
    assert.equal(stream.status, 200);
    await stream.until((text) => /event: state\r?\ndata: .*"linked": ?true/.test(text));
    const send = (body) => request(baseUrl, '/api/command', { method: 'POST', body, headers: phone });
    // Listed paths are the only ones a call may open.
    assert.equal((await send('TYPE:.PPT;.PPTX;.PPS;.PPSX;')).status, 204);
    const listing = await stream.until((text) => text.includes('FILEPATH:END'));
    const listed = /SHAREPATH:[^"]*?FILEPATH:(.*?)(?:FILEPATH:|")/.exec(listing)[1].replace(/\\\\\\\\/g, '\\');

    const cases = [
      ['CURRENTWINDOW:PP11FRAMECLASS', 204],
      ['currentwindow:pp11frameclass', 204],
      ['CURRENTWINDOW:PP9FRAMECLASS', 204],
      ['CURRENTWINDOW:PP10FRAMECLASS', 204],
      ['CURRENTWINDOW:PP12FRAMECLASS', 204],
      ['CURRENTWINDOW:PPTFRAMECLASS', 204],
      ['CURRENTWINDOW:SCREENCLASS', 204],
      ['CURRENTWINDOW:NOTEPAD', 403, 'not-allowed'],
      ['CURRENTWINDOW:Chrome_WidgetWin_1', 403, 'not-allowed'],
      ['LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ', 204],
      ['<PPT>', 204],
      ['<NOPPT>', 204],
      ['PP11FRAMECLASS:0X27', 204],
      ['PPTFRAMECLASS:0X25', 204],
      ['SCREENCLASS:0X1B', 204],
      ['PP9FRAMECLASS:0X42', 204],
      ['PP12FRAMECLASS:0X57', 204],
      ['PP11FRAMECLASS:0X74', 204],
      ['PP11FRAMECLASS:GOTO1', 204],
      ['PP11FRAMECLASS:GOTO9999', 204],
      [`CALL:POWERPNT.EXE:${listed}<PPT>`, 204],
      [`CALL:POWERPNT.EXE:${listed}<<PPT>`, 204],
      ['PP11FRAMECLASS:GOTO0', 403, 'not-allowed'],
      ['PP11FRAMECLASS:GOTO10000', 403, 'not-allowed'],
      ['PP11FRAMECLASS:0X11+0X50', 403, 'not-allowed'],
      ['PP11FRAMECLASS:0X0D', 403, 'not-allowed'],
      ['OS:0X27', 403, 'not-allowed'],
      ['NOTEPAD:0X27', 403, 'not-allowed'],
      ['LIB:other.dll,ZEDU_DIVERIZERAZEVAZ', 403, 'not-allowed'],
      ['LIB:TeloraDll.dll,OtherExport', 403, 'not-allowed'],
      ['KEMUTEST', 403, 'not-allowed'],
      ['CURRENTWINDOW:KEMUTEST', 403, 'not-allowed'],
      ['CALL:CMD.EXE:/c calc', 403, 'not-allowed'],
      ['CALL:POWERPNT.EXE:C:\\Windows\\evil.ppt<PPT>', 403, 'unknown-path'],
      [`CALL:POWERPNT.EXE:${listed}\\..\\..\\Windows\\evil.ppt<PPT>`, 403, 'unknown-path'],
      // Without "<" the plug-in would start PowerPoint without a file.
      [`CALL:POWERPNT.EXE:${listed}`, 403, 'not-allowed'],
      ['PP11FRAMECLASS:' + 'X'.repeat(1020), 403, 'too-long'],
      // Last: a listing replaces the paths a call may open.
      ['TYPE:.PPT;.PPTX;.PPS;.PPSX;', 204],
      ['type:.pptx;.ppt;', 204],
      ['TYPE:.PPSX;', 204],
      ['TYPE:;', 403, 'not-allowed'],
      ['TYPE:', 403, 'not-allowed'],
      ['TYPE:.KDBX;', 403, 'not-allowed'],
      ['TYPE:.PPT;.KDBX;', 403, 'not-allowed'],
    ];
    for (const [text, status, reason] of cases) {
      const answer = await send(text);
      assert.equal(answer.status, status, text.slice(0, 60));
      if (reason) assert.deepEqual(JSON.parse(answer.body), { error: 'refused', reason }, text.slice(0, 60));
    }
    // A refusal is told on the stream too.
    await stream.until((text) => text.includes('event: refused') && text.includes('"reason":"too-long"'));
    if (backend.commands) {
      const reached = await backend.commands();
      for (const [text, status] of cases) {
        assert.equal(reached.includes(text), status === 204, `${text.slice(0, 60)} reached the reader`);
      }
    }

    stream.close();
  });

  test('without a stream the phone is not linked and its commands get 409', async () => {
    const answer = await request(baseUrl, '/api/command', { method: 'POST', body: 'PP11FRAMECLASS:0X27', headers: await pairedPhone() });
    assert.equal(answer.status, 409);
    assert.deepEqual(JSON.parse(answer.body), { error: 'not-linked' });
  });
});
