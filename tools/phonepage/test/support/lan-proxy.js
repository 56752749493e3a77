// How a test phone reaches the PC's LAN address: its browser context uses
// this forward proxy, which hands every request unchanged (Host, Origin,
// headers) to the server on 127.0.0.1 from a loopback address of its own,
// PHONE_ADDRESS, so the server counts the phone as a peer apart from the
// test's own requests. The server sees what a phone on the LAN sends, and
// nothing leaves the machine. The proxy is also the phone's network: a test
// can break it, mend it, or let it go silent as a sleeping phone's does.
// It also keeps what the phone sent and what it got, the same for every
// browser engine (a W3C WebDriver session shows a test no network).
'use strict';

const http = require('node:http');

const PHONE_ADDRESS = '127.0.0.23';

function startLanProxy(serverUrl) {
  const server = new URL(serverUrl);
  const open = new Set();  // the exchanges under way, to break them
  let down = false;
  const watchers = new Set(); // each test's record of exchanges from its start
  const proxy = http.createServer((req, res) => {
    if (down) {
      res.destroy();
      return;
    }
    const target = new URL(req.url); // a proxy gets the absolute form
    const headers = { ...req.headers };
    delete headers['proxy-connection'];
    const exchange = { res, upstream: null, silent: false };
    const seen = { method: req.method, path: target.pathname + target.search, headers, body: '', status: null };
    const bodyParts = [];
    req.on('data', (chunk) => bodyParts.push(chunk));
    req.on('end', () => {
      seen.body = Buffer.concat(bodyParts).toString('utf8');
      for (const w of watchers) w.sent(seen);
      send(Buffer.concat(bodyParts), true);
    });
    // A kept-alive connection the server closes as a request goes out on it
    // (idle too long, or taken to make room for another) loses the request
    // before any answer: a browser sends it once more on a new connection,
    // and so does the proxy, as the browser's stand-in towards the server.
    function send(body, mayResend) {
      let answered = false;
      const upstream = http.request({
        host: server.hostname, port: server.port, method: req.method, path: target.pathname + target.search, headers,
        localAddress: PHONE_ADDRESS,
      }, (answer) => {
        answered = true;
        res.writeHead(answer.statusCode, answer.headers);
        seen.status = answer.statusCode;
        for (const w of watchers) w.answered(seen);
        // A silent exchange passes nothing more, and does not end either.
        answer.on('data', (chunk) => { if (!exchange.silent) res.write(chunk); });
        answer.on('end', () => { if (!exchange.silent) res.end(); });
        answer.on('aborted', () => { if (!exchange.silent) res.destroy(); });
      });
      exchange.upstream = upstream;
      upstream.on('error', () => {
        if (exchange.silent || res.destroyed) return;
        if (mayResend && !answered && upstream.reusedSocket && !down) send(body, false);
        else res.destroy();
      });
      upstream.end(body);
    }
    open.add(exchange);
    // The page closing its stream must close it at the server too.
    res.on('close', () => {
      open.delete(exchange);
      if (exchange.upstream) exchange.upstream.destroy();
    });
  });
  return new Promise((resolve) => {
    proxy.listen(0, '127.0.0.1', () => {
      proxy.unref();
      resolve({
        url: `http://127.0.0.1:${proxy.address().port}`,
        phoneAddress: PHONE_ADDRESS,
        // The requests the phones send from now on, in order, each
        // {method, path, headers, body, status} (status null until the
        // answer's head came): list, answer(match) resolves with the first
        // exchange that matches once it is answered, stop() ends the record.
        watch() {
          const list = [];
          const waits = [];
          const watcher = {
            sent(seen) { list.push(seen); },
            answered(seen) {
              for (const w of waits.slice()) {
                if (w.match(seen)) {
                  waits.splice(waits.indexOf(w), 1);
                  w.resolve(seen);
                }
              }
            },
          };
          watchers.add(watcher);
          return {
            list,
            answer(match) {
              const done = list.find((seen) => seen.status !== null && match(seen));
              if (done) return Promise.resolve(done);
              return new Promise((resolve) => waits.push({ match, resolve }));
            },
            stop() { watchers.delete(watcher); },
          };
        },
        // The network goes: every exchange breaks, and none gets through
        // until restore().
        drop() {
          down = true;
          for (const { res, upstream } of open) {
            res.destroy();
            if (upstream) upstream.destroy();
          }
        },
        restore() {
          down = false;
        },
        // The phone slept: what was under way goes silent for good, without
        // an end the page could see (its radio was off, the access point
        // forgot it); the server's side ends. New exchanges get through.
        silence() {
          for (const exchange of open) {
            exchange.silent = true;
            if (exchange.upstream) exchange.upstream.destroy();
          }
        },
      });
    });
  });
}

module.exports = { startLanProxy, PHONE_ADDRESS };
