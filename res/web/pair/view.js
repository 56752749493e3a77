// The pairing view on the PC (served to loopback only): the QR code of the
// pairing link for the best address and the others in one tap, the code,
// the paired phone, Unpair, and what Telora can tell of why a phone may not
// reach it. Telora opens it with a key of this run in the address's
// fragment; every call of the view's API carries the key. A code is on offer
// only while the view is open: the view asks for one when it opens and when
// the presenter presses "New code", and withdraws it when it closes. Reading
// the state has no side effects, so the view reads it every few seconds and
// whenever it comes to the front.

var T = window.TeloraText;
var t = T.t;
var REFRESH_MS = 2000;
var QUIET_ZONE = 4; // modules of white around the code, as scanners expect
var MODULE_PX = 6;
var VIEW_KEY = 'telora.view';

var viewKey = keyFromAddress();
var last = null;
var chosenAddress = null; // the address whose QR shows; null: the best
var shownLink = null;
var offerAt = 0;
var leaving = false;

function $(id) { return document.getElementById(id); }

// The key leaves the address bar (and so the history) at once; the tab's
// session storage keeps it for a reload.
function keyFromAddress() {
  var m = /(?:^#|&)k=([0-9a-fA-F]{32})(?:&|$)/.exec(location.hash);
  var key = '';
  if (m) {
    key = m[1].toLowerCase();
    history.replaceState(null, '', location.pathname + location.search);
    try { sessionStorage.setItem(VIEW_KEY, key); } catch (e) { /* storage off: this page keeps it */ }
    return key;
  }
  try { key = sessionStorage.getItem(VIEW_KEY) || ''; } catch (e) { /* storage off */ }
  return key;
}

function call(method, path, keepalive) {
  return fetch(path, {
    method: method,
    cache: 'no-store',
    keepalive: !!keepalive,
    headers: { 'X-Telora-View': viewKey }
  });
}

function answered(response) {
  if (response.status === 403) {
    showNoKey();
    throw new Error('view key');
  }
  if (!response.ok) throw new Error('pairing: ' + response.status);
  return response.json();
}

function refresh() {
  if (!viewKey) return showNoKey();
  return call('GET', '/api/pairing').then(answered).then(render, noAnswer);
}

function offer() {
  if (!viewKey) return showNoKey();
  $('new-code').disabled = true;
  return call('POST', '/api/pairing/offer').then(answered).then(function (pairing) {
    $('new-code').disabled = false;
    chosenAddress = null;
    render(pairing);
  }, function () {
    $('new-code').disabled = false;
    noAnswer();
  });
}

function withdraw() {
  leaving = true;
  if (viewKey && last && last.offer) call('POST', '/api/pairing/withdraw', true).catch(function () {});
}

function noAnswer() {
  if ($('no-key').hidden) $('state').textContent = t('noAnswer');
}

function showNoKey() {
  $('no-key').hidden = false;
  $('offer').hidden = true;
  $('new-code').hidden = true;
  $('unpair').disabled = true;
  $('state').textContent = '';
}

function render(pairing) {
  // A withdrawal this view did not send is another's leaving: a reload's
  // old page, whose word may come after this page's offer, or a second
  // view's tab. This view is open, so its code stays on offer.
  if (!pairing.offer && pairing.offerEnded === 'withdrawn' && !leaving) {
    offer();
    return;
  }
  last = pairing;
  offerAt = Date.now();
  var addresses = (pairing.addresses && pairing.addresses.length) ? pairing.addresses : [pairing.address];
  if (addresses.indexOf(chosenAddress) < 0) chosenAddress = null;
  var address = chosenAddress || pairing.address || addresses[0] || '';
  var live = pairing.offer;

  $('offer').hidden = !live;
  $('address').textContent = address;
  var code = live ? String(live.code || '') : '';
  // In threes, as it is read out and typed: six digits, or twelve once
  // guessing was seen.
  $('code').textContent = code.replace(/(\d{3})(?=\d)/g, '$1 ');
  $('guessed').hidden = !(live && pairing.guessedAt);
  renderExpiry();
  var link = live && address ? address + '#t=' + live.secret : '';
  if (link !== shownLink) {
    shownLink = link;
    drawQr($('qr'), link);
  }

  var ended = live ? '' : endedText(pairing.offerEnded);
  $('offer-ended').hidden = !ended;
  $('offer-ended').textContent = ended;
  $('new-code').hidden = !!live;

  $('state').textContent = stateText(pairing);
  $('serial').hidden = pairing.handset !== 'serial';
  $('unpair').disabled = !pairing.paired;
  renderOthers(addresses, address, !!live);
  renderHelp(pairing);
}

function endedText(why) {
  var key = {
    expired: 'offerExpired',
    paired: 'offerPaired',
    withdrawn: 'offerNone'
  }[why] || 'offerNone';
  return t(key);
}

function stateText(pairing) {
  if (!pairing.paired) return t('noPhone');
  var text = t(pairing.linked ? 'pairedLinked' : 'pairedOnly');
  // Whoever paired shows by address and browser: a stranger's pairing does
  // not pass unseen.
  if (pairing.phone && pairing.phone.address) {
    text += ' · ' + t('phoneIs', { browser: pairing.phone.browser || t('someBrowser'), address: pairing.phone.address });
  }
  return text;
}

function renderExpiry() {
  var live = last && last.offer;
  if (!live || typeof live.expiresIn !== 'number') {
    $('expires').textContent = '';
    return;
  }
  var left = Math.max(0, live.expiresIn - Math.floor((Date.now() - offerAt) / 1000));
  var m = Math.floor(left / 60);
  var s = left % 60;
  $('expires').textContent = t('validFor', { time: m + ':' + (s < 10 ? '0' : '') + s });
}

function renderOthers(addresses, shown, live) {
  var list = $('others-list');
  list.textContent = '';
  $('others').hidden = !live || addresses.length < 2;
  addresses.forEach(function (address) {
    var item = document.createElement('li');
    var button = document.createElement('button');
    button.type = 'button';
    button.textContent = address;
    button.setAttribute('data-address', address);
    button.setAttribute('aria-pressed', address === shown ? 'true' : 'false');
    button.setAttribute('aria-label', t('showAddress', { address: address }));
    item.appendChild(button);
    list.appendChild(item);
  });
}

// What Telora can know of why a phone does not reach it; a fact Windows did
// not tell (null) says nothing rather than something wrong.
function renderHelp(pairing) {
  var items = [];
  var addresses = (pairing.addresses && pairing.addresses.length) ? pairing.addresses : [pairing.address];
  if (pairing.port) items.push({ text: t('helpPort', { port: pairing.port, addresses: addresses.join(', ') }) });
  var network = pairing.network || {};
  if (network.category === 'public') items.push({ text: t('helpPublic'), warn: true });
  if (network.firewallRule === false) items.push({ text: t('helpNoRule'), warn: true });
  if (pairing.lastContact === null) {
    items.push({ text: t('helpNoContact'), warn: true });
  } else if (typeof pairing.lastContact === 'number') {
    items.push({ text: t('helpLastContact', { time: ago(pairing.lastContact) }) });
  }
  var list = $('help-list');
  list.textContent = '';
  items.forEach(function (item) {
    var li = document.createElement('li');
    li.textContent = item.text;
    if (item.warn) li.className = 'warn';
    list.appendChild(li);
  });
  $('help').hidden = items.length === 0;
}

function ago(seconds) {
  if (seconds < 60) return t('agoSeconds', { n: seconds });
  if (seconds < 3600) return t('agoMinutes', { n: Math.floor(seconds / 60) });
  return t('agoHours', { n: Math.floor(seconds / 3600) });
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

T.apply(document);
$('unpair').addEventListener('click', function () {
  $('unpair').disabled = true;
  call('POST', '/api/unpair').then(refresh, refresh);
});
$('new-code').addEventListener('click', offer);
$('others-list').addEventListener('click', function (event) {
  var button = event.target.closest('button[data-address]');
  if (!button || !last) return;
  chosenAddress = button.getAttribute('data-address');
  render(last);
});
window.addEventListener('focus', refresh);
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'visible') refresh();
});
// The code is on offer only while the view is open.
window.addEventListener('pagehide', withdraw);
window.addEventListener('pageshow', function (event) {
  leaving = false;
  if (event.persisted) offer();
});
setInterval(refresh, REFRESH_MS);
setInterval(renderExpiry, 1000);
offer();
