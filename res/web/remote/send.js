// ---- Sending ----------------------------------------------------------

var COMMAND_TIMEOUT_MS = 8000;

// One command at a time, so Telora reads them in the order they were
// given (the binding before the call that needs it).
var sendQueue = Promise.resolve();

function send(text) {
  var sent = sendQueue.then(function () { return post(text); });
  sendQueue = sent.catch(function () {});
  return sent;
}

function post(text) {
  // A request stuck on a dying network must not hold up every later one.
  var controller = new AbortController();
  var timer = setTimeout(function () { controller.abort(); }, COMMAND_TIMEOUT_MS);
  return fetch('/api/command', {
    method: 'POST',
    body: text,
    headers: withToken({ 'Content-Type': 'text/plain; charset=utf-8' }),
    cache: 'no-store',
    signal: controller.signal
  }).then(function (response) {
    clearTimeout(timer);
    if (response.ok) return true;
    if (response.status === 401) {
      becomeUnpaired();
    } else if (response.status === 403) {
      return response.json().catch(function () { return {}; }).then(function (body) {
        showRefusal(body.reason);
        return false;
      });
    } else if (response.status === 409) {
      showMessage(t('notLinked'));
    } else {
      showMessage(t('sendFailed'));
    }
    return false;
  }, function () {
    clearTimeout(timer);
    showMessage(t('sendFailed'));
    return false;
  });
}

function showRefusal(reason) {
  var key = { 'unknown-path': 'refusedUnknownPath', 'too-long': 'refusedTooLong' }[reason] || 'refusedNotAllowed';
  showMessage(t(key));
}

function pressKeys(keys) {
  return send(FRAME + ':' + keys);
}

function goToSlide(n) {
  return pressKeys('GOTO' + n);
}
