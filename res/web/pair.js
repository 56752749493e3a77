// The pairing view on the PC (served to loopback only): the QR code of the
// pairing link, its address and code, and Unpair. It asks Telora again every
// few seconds and whenever it comes to the front, so a phone that just
// paired shows at once and a used link is replaced.
(function () {
  'use strict';

  var t = window.TeloraText.t;
  var REFRESH_MS = 3000;
  var QUIET_ZONE = 4; // modules of white around the code, as scanners expect
  var MODULE_PX = 6;
  var shownLink = null;

  function $(id) { return document.getElementById(id); }

  function refresh() {
    return fetch('/api/pairing', { cache: 'no-store' })
      .then(function (response) {
        if (!response.ok) throw new Error('pairing: ' + response.status);
        return response.json();
      })
      .then(render, function () {
        $('state').textContent = t('noAnswer');
      });
  }

  function render(pairing) {
    $('address').textContent = pairing.address || '';
    var code = String(pairing.code || '');
    $('code').textContent = code.length === 6 ? code.slice(0, 3) + ' ' + code.slice(3) : code;
    $('state').textContent = t(pairing.paired ? (pairing.linked ? 'pairedLinked' : 'pairedOnly') : 'noPhone');
    $('serial').hidden = pairing.handset !== 'serial';
    $('unpair').disabled = !pairing.paired;
    if (pairing.link !== shownLink) {
      shownLink = pairing.link;
      drawQr($('qr'), pairing.link || '');
    }
  }

  // One path of unit squares on a white ground; crisp edges keep the
  // modules sharp for a camera at any zoom.
  function drawQr(holder, text) {
    holder.textContent = '';
    if (!text) return;
    var qr = window.qrcode(0, 'M');
    qr.addData(text);
    qr.make();
    var count = qr.getModuleCount();
    var size = count + 2 * QUIET_ZONE;
    var d = '';
    for (var row = 0; row < count; row++) {
      for (var col = 0; col < count; col++) {
        if (qr.isDark(row, col)) d += 'M' + (col + QUIET_ZONE) + ' ' + (row + QUIET_ZONE) + 'h1v1h-1z';
      }
    }
    var ns = 'http://www.w3.org/2000/svg';
    var svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 ' + size + ' ' + size);
    svg.setAttribute('width', String(size * MODULE_PX));
    svg.setAttribute('height', String(size * MODULE_PX));
    svg.setAttribute('shape-rendering', 'crispEdges');
    svg.setAttribute('aria-hidden', 'true');
    var ground = document.createElementNS(ns, 'rect');
    ground.setAttribute('width', String(size));
    ground.setAttribute('height', String(size));
    ground.setAttribute('fill', '#fff');
    var modules = document.createElementNS(ns, 'path');
    modules.setAttribute('d', d);
    modules.setAttribute('fill', '#000');
    svg.appendChild(ground);
    svg.appendChild(modules);
    holder.appendChild(svg);
  }

  window.TeloraText.apply(document);
  $('unpair').addEventListener('click', function () {
    $('unpair').disabled = true;
    fetch('/api/unpair', { method: 'POST', cache: 'no-store' }).then(refresh, refresh);
  });
  window.addEventListener('focus', refresh);
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible') refresh();
  });
  setInterval(refresh, REFRESH_MS);
  refresh();
})();
