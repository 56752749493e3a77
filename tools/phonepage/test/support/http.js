// Plain HTTP requests with every header under the test's control (fetch
// would set Host and Origin itself); from localAddress when a test plays
// another peer.
'use strict';

const http = require('node:http');

function request(baseUrl, pathname, options = {}) {
  const url = new URL(pathname, baseUrl);
  const headers = { Host: url.host, ...(options.headers || {}) };
  if (options.body !== undefined && headers['Content-Length'] === undefined) headers['Content-Length'] = Buffer.byteLength(options.body);
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: url.hostname, port: url.port, path: url.pathname + url.search, method: options.method || 'GET', headers,
      localAddress: options.localAddress,
      // A connection per request, closed after it: the server bounds the
      // connections it holds, and idle ones would count.
      agent: false,
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    if (options.body !== undefined) req.write(options.body);
    req.end();
  });
}

// Opens the event stream and hands back the response once its head came;
// the caller ends it with close().
function openStream(baseUrl, headers) {
  const url = new URL('/api/events', baseUrl);
  return new Promise((resolve, reject) => {
    const req = http.get({ host: url.hostname, port: url.port, path: url.pathname, headers: { Host: url.host, ...headers } }, (res) => {
      let text = '';
      const waiters = [];
      res.setEncoding('utf8');
      res.on('data', (chunk) => {
        text += chunk;
        for (const w of waiters.splice(0)) if (!w(text)) waiters.push(w);
      });
      resolve({
        status: res.statusCode,
        // Resolves once the stream's text so far satisfies the test; fails
        // with the text when it does not within the wait.
        until: (test, waitMs = 10000) => new Promise((done, fail) => {
          const bound = setTimeout(() => fail(new Error(`the stream never got there: ${text.slice(-400)}`)), waitMs);
          const check = (all) => (test(all) ? (clearTimeout(bound), done(all), true) : false);
          if (!check(text)) waiters.push(check);
        }),
        close: () => req.destroy(),
      });
    });
    req.on('error', reject);
  });
}

module.exports = { request, openStream };
