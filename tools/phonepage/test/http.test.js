// The server's side of the contract as the page relies on it, over plain
// HTTP: the host and origin guards, the token, the body limit, the cookie,
// and which handset texts a phone may send. Against the stand-in now and
// against Telora.exe later, with the same expectations.
'use strict';

const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { request, openStream } = require('./support/http');
const { loadBackend } = require('./support/backend');

const baseUrl = process.env.TELORA_PAGE_URL;
const backend = loadBackend(baseUrl);
const port = new URL(baseUrl).port;

async function pairedCookie() {
  const { code } = await backend.pairing();
  const answer = await request(baseUrl, '/api/pair', { method: 'POST', body: JSON.stringify({ code }) });
  assert.equal(answer.status, 200);
  return answer.headers['set-cookie'][0].split(';')[0];
}

describe('the server', () => {
  beforeEach(async () => { await backend.reset(); });

  test('guards, the token and the body limit come before anything else', async () => {
    const cases = [
      { name: 'a foreign Host', path: '/', headers: { Host: `evil.example:${port}` }, status: 400 },
      { name: 'a loopback Host on another port', path: '/', headers: { Host: '127.0.0.1:1' }, status: 400 },
      { name: 'a foreign Origin', path: '/api/pair', method: 'POST', body: '{"code":"000000"}', headers: { Origin: 'http://evil.example' }, status: 403 },
      { name: 'an Origin of https', path: '/', headers: { Origin: `https://127.0.0.1:${port}` }, status: 403 },
      { name: 'a command without token', path: '/api/command', method: 'POST', body: 'PP11FRAMECLASS:0X27', status: 401 },
      { name: 'a command with a made-up token', path: '/api/command', method: 'POST', body: 'PP11FRAMECLASS:0X27', headers: { Cookie: 'telora=0123456789abcdef0123456789abcdef' }, status: 401 },
      { name: 'the stream without token', path: '/api/events', status: 401 },
      { name: 'a body over 4096 bytes', path: '/api/pair', method: 'POST', body: 'x'.repeat(4097), status: 413 },
      { name: 'an unknown path', path: '/nothing-here', status: 404 },
      { name: 'the page itself needs no token', path: '/', status: 200, type: /^text\/html/ },
      { name: 'the script needs no token', path: '/app.js', status: 200, type: /javascript/ },
      { name: 'the manifest', path: '/manifest.webmanifest', status: 200, type: /^application\/manifest\+json/ },
      { name: 'the icon', path: '/icon.svg', status: 200, type: /^image\/svg\+xml/ },
      { name: 'the pairing view from loopback', path: '/pair', status: 200, type: /^text\/html/ },
      { name: 'the QR encoder', path: '/qrcode.js', status: 200, type: /javascript/ },
    ];
    // From the LAN the page is served, the pairing view and its API are not.
    const lanHost = new URL((await backend.pairing()).address).host;
    if (!/^(127\.0\.0\.1|localhost):/.test(lanHost)) {
      cases.push(
        { name: 'the page by the LAN address', path: '/', headers: { Host: lanHost }, status: 200 },
        { name: 'the pairing view by the LAN address', path: '/pair', headers: { Host: lanHost }, status: 403 },
        { name: 'the pairing state by the LAN address', path: '/api/pairing', headers: { Host: lanHost }, status: 403 },
        { name: 'Unpair by the LAN address', path: '/api/unpair', method: 'POST', body: '', headers: { Host: lanHost }, status: 403 },
      );
    }
    for (const c of cases) {
      const answer = await request(baseUrl, c.path, { method: c.method, body: c.body, headers: c.headers });
      assert.equal(answer.status, c.status, c.name);
      if (c.type) assert.match(answer.headers['content-type'], c.type, c.name);
    }
    // Telora.exe shows no one what reached its reader: the bed's backend has no commands().
    if (backend.commands) assert.equal((await backend.commands()).length, 0, 'no refused request reached the command reader');
  });

  test('pairing sets a fresh HttpOnly, strict token cookie and replaces the old token', async () => {
    const { code } = await backend.pairing();
    const answer = await request(baseUrl, '/api/pair', { method: 'POST', body: JSON.stringify({ code }) });
    assert.equal(answer.status, 200);
    assert.deepEqual(JSON.parse(answer.body), { ok: true });
    const cookie = answer.headers['set-cookie'][0];
    assert.match(cookie, /^telora=[0-9a-f]{32};/);
    for (const attribute of ['HttpOnly', 'SameSite=Strict', 'Path=/', 'Max-Age=31536000']) {
      assert.ok(cookie.split(/;\s*/).includes(attribute), attribute);
    }
    const old = cookie.split(';')[0];
    const fresh = await pairedCookie();
    assert.notEqual(fresh, old);
    const refused = await request(baseUrl, '/api/command', { method: 'POST', body: '<PPT>', headers: { Cookie: old } });
    assert.equal(refused.status, 401, 'the replaced token is refused');
  });

  test('a phone may send what a remote needs and nothing else', async () => {
    const cookie = await pairedCookie();
    const stream = await openStream(baseUrl, cookie);
    assert.equal(stream.status, 200);
    await stream.until((text) => /event: state\r?\ndata: .*"linked": ?true/.test(text));
    const send = (body) => request(baseUrl, '/api/command', { method: 'POST', body, headers: { Cookie: cookie } });

    // Listed paths are the only ones a call may open.
    assert.equal((await send('TYPE:.PPT;.PPTX;.PPS;.PPSX;')).status, 204);
    const listing = await stream.until((text) => text.includes('FILEPATH:END'));
    const listed = /SHAREPATH:[^"]*?FILEPATH:(.*?)(?:FILEPATH:|")/.exec(listing)[1].replace(/\\\\\\\\/g, '\\');

    const cases = [
      ['CURRENTWINDOW:PP11FRAMECLASS', 204],
      ['currentwindow:pp11frameclass', 204],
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
      ['CURRENTWINDOW:' + 'X'.repeat(1020), 403, 'too-long'],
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
    const cookie = await pairedCookie();
    const answer = await request(baseUrl, '/api/command', { method: 'POST', body: 'PP11FRAMECLASS:0X27', headers: { Cookie: cookie } });
    assert.equal(answer.status, 409);
    assert.deepEqual(JSON.parse(answer.body), { error: 'not-linked' });
  });
});
