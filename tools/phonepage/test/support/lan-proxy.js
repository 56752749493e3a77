// How a test phone reaches the PC's LAN address: its browser context uses
// this forward proxy, which hands every request unchanged (Host, Origin,
// cookies) to the server on 127.0.0.1. The server sees what a phone on the
// LAN sends, and nothing leaves the machine. The proxy is also the phone's
// network: a test can break it, and mend it, whatever the server is.
'use strict';

const http = require('node:http');

function startLanProxy(serverUrl) {
  const server = new URL(serverUrl);
  const open = new Set();  // the exchanges under way, to break them
  let down = false;
  const proxy = http.createServer((req, res) => {
    if (down) {
      res.destroy();
      return;
    }
    const target = new URL(req.url); // a proxy gets the absolute form
    const headers = { ...req.headers };
    delete headers['proxy-connection'];
    const upstream = http.request({
      host: server.hostname, port: server.port, method: req.method, path: target.pathname + target.search, headers,
    }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
      answer.on('aborted', () => res.destroy());
    });
    const exchange = { res, upstream };
    open.add(exchange);
    upstream.on('error', () => res.destroy());
    // The page closing its stream must close it at the server too.
    res.on('close', () => {
      open.delete(exchange);
      upstream.destroy();
    });
    req.pipe(upstream);
  });
  return new Promise((resolve) => {
    proxy.listen(0, '127.0.0.1', () => {
      proxy.unref();
      resolve({
        url: `http://127.0.0.1:${proxy.address().port}`,
        // The network goes: every exchange breaks, and none gets through
        // until restore().
        drop() {
          down = true;
          for (const { res, upstream } of open) {
            res.destroy();
            upstream.destroy();
          }
        },
        restore() {
          down = false;
        },
      });
    });
  });
}

module.exports = { startLanProxy };
