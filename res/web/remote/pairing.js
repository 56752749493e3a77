// ---- Pairing ------------------------------------------------------------

var lockTimer = null;

function secretFromAddress() {
  var m = /(?:^#|&)t=([0-9a-fA-F]+)/.exec(location.hash);
  if (!m) return null;
  // The secret is used once; it must not stay in the history or a bookmark.
  history.replaceState(null, '', location.pathname + location.search);
  return m[1];
}

function pair(body) {
  var button = $('pair');
  button.disabled = true;
  setPairMessage(t('pairing'), 'busy');
  return fetch('/api/pair', {
    method: 'POST',
    body: JSON.stringify(body),
    headers: { 'Content-Type': 'application/json' },
    cache: 'no-store'
  }).then(function (response) {
    return response.json().catch(function () { return {}; }).then(function (answer) {
      button.disabled = false;
      if (response.ok && answer.ok && /^[0-9a-f]{32}$/.test(answer.token || '')) {
        keepToken(answer.token);
        paired();
      } else if (response.status === 429 || answer.error === 'locked') {
        showLocked(Number(answer.retryAfter) || 60);
      } else if (answer.error === 'no-offer') {
        showPairing('noOffer');
      } else if (response.status === 401) {
        showPairing(body.secret ? 'linkUsed' : 'wrongCode');
      } else {
        showPairing('pairFailed');
      }
    });
  }, function () {
    button.disabled = false;
    showPairing('pairFailed');
  });
}

function paired() {
  $('code').value = '';
  setPairMessage('', '');
  $('pairing').hidden = true;
  $('remote').hidden = false;
  state.connection = 'connecting';
  state.everOpened = false;
  retryDelay = RETRY_FIRST_MS;
  connect();
  keepScreenOn();
}

function becomeUnpaired() {
  stopStream();
  dropToken();
  state.linked = false;
  state.busy = false;
  windowQueries = [];
  stopShow();
  letScreenSleep();
  // Nothing of this talk may show to whoever pairs this page next.
  state.deckName = '';
  state.titles = [];
  state.count = 0;
  forgetPictures();
  setPowerPoint('unknown');
  setConnection('unpaired');
  showPairing('');
}

function showPairing(messageKey) {
  $('remote').hidden = true;
  $('pairing').hidden = false;
  closeDialogs();
  setPairMessage(messageKey ? t(messageKey) : '', messageKey ? 'error' : '');
  var code = $('code');
  if (messageKey) code.select();
  else code.focus();
}

function showLocked(seconds) {
  var until = Date.now() + seconds * 1000;
  var button = $('pair');
  clearInterval(lockTimer);
  showPairing('');
  function tick() {
    var left = Math.ceil((until - Date.now()) / 1000);
    if (left <= 0) {
      clearInterval(lockTimer);
      button.disabled = false;
      setPairMessage('', '');
      return;
    }
    button.disabled = true;
    setPairMessage(t('locked', { s: left }), 'error');
  }
  tick();
  lockTimer = setInterval(tick, 1000);
}

function setPairMessage(text, kind) {
  var message = $('pair-message');
  message.textContent = text;
  message.className = 'pair-message' + (kind ? ' ' + kind : '');
}
