// ---- The event stream ---------------------------------------------------

// Telora pings every 15 s; a stream silent for longer than two pings is
// dead even if no error says so (a phone that changed networks).
var SILENCE_LIMIT_MS = 40000;
var RETRY_FIRST_MS = 1000;
var RETRY_LAST_MS = 15000;
var STOOD_MS = 20000;
// While another handset holds the link, Telora says so and closes the
// stream: the page asks again at this steady pace to learn when it left.
var BUSY_RETRY_MS = 2000;
// Waking fires several events at once (resume, visibilitychange, online):
// one new stream answers them all.
var RELINK_SETTLE_MS = 1000;

var stream = null;
var retryDelay = RETRY_FIRST_MS;
var retryTimer = null;
var streamOpenedAt = 0;
var streamAskedAt = 0;

function connect() {
  clearTimeout(retryTimer);
  retryTimer = null;
  if (stream) stream.abort();
  stream = null;
  if (!storedToken()) {
    becomeUnpaired();
    return;
  }
  var controller = new AbortController();
  stream = controller;
  streamAskedAt = Date.now();
  if (state.connection !== 'open') setConnection(state.everOpened ? 'lost' : 'connecting');
  fetch('/api/events', {
    cache: 'no-store',
    signal: controller.signal,
    headers: withToken({ Accept: 'text/event-stream' })
  }).then(function (response) {
    if (response.status === 401) {
      if (stream === controller) becomeUnpaired();
      return;
    }
    if (!response.ok || !response.body) throw new Error('event stream: ' + response.status);
    return readEvents(response.body, controller);
  }).then(function () { streamEnded(controller, true); }, function () { streamEnded(controller, false); });
}

function streamEnded(controller, closedByTelora) {
  if (stream !== controller) return; // replaced or stopped on purpose
  stream = null;
  state.linked = false;
  if (closedByTelora && state.busy) {
    streamOpenedAt = 0;
    renderStatus();
    if (document.visibilityState !== 'hidden') retryTimer = setTimeout(connect, BUSY_RETRY_MS);
    return;
  }
  setConnection('lost');
  // Only a stream that stood for a while starts the waits afresh: two
  // pages of one phone replacing each other's stream back and forth get
  // ever longer waits instead of a storm.
  var stood = streamOpenedAt > 0 && Date.now() - streamOpenedAt >= STOOD_MS;
  streamOpenedAt = 0;
  if (stood) retryDelay = RETRY_FIRST_MS;
  // A hidden page asks again when it is shown.
  if (document.visibilityState === 'hidden') return;
  // Telora ends a stream on purpose (unpaired, paired anew, restarting):
  // asking again at once tells which. A broken network gets time.
  var wait = closedByTelora && stood ? 0 : retryDelay * (0.8 + Math.random() * 0.4);
  retryDelay = Math.min(retryDelay * 2, RETRY_LAST_MS);
  retryTimer = setTimeout(connect, wait);
}

function stopStream() {
  clearTimeout(retryTimer);
  retryTimer = null;
  var controller = stream;
  stream = null;
  if (controller) controller.abort();
}

// A phone that slept, or a page the browser froze in the background, may
// hold a stream that died without a word (the radio was off, the access
// point forgot the phone): whatever the page believes, it asks for a new
// stream at once. That costs one request and shows where the talk is now,
// where the back-off or the silence check would keep the presenter waiting.
function relinkNow() {
  if (state.connection === 'unpaired' || !storedToken()) return;
  if (stream && !streamOpenedAt && Date.now() - streamAskedAt < RELINK_SETTLE_MS) return;
  stopStream();
  retryDelay = RETRY_FIRST_MS;
  streamOpenedAt = 0;
  state.linked = false;
  windowQueries = [];
  frameProbe = null;
  connect();
}

// The event-stream format read from a fetch body: unlike EventSource,
// fetch sends the token header and tells a refused token (401) from a lost
// connection.
function readEvents(body, controller) {
  var reader = body.getReader();
  var decoder = new TextDecoder();
  var buffer = '';
  var name = '';
  var data = [];
  var silence = null;

  function heard() {
    clearTimeout(silence);
    silence = setTimeout(function () { controller.abort(); }, SILENCE_LIMIT_MS);
  }

  function line(text) {
    if (text === '') {
      if (data.length) onEvent(name || 'message', data.join('\n'));
      name = '';
      data = [];
      return;
    }
    if (text.charAt(0) === ':') return; // the ping
    var colon = text.indexOf(':');
    var field = colon < 0 ? text : text.slice(0, colon);
    var value = colon < 0 ? '' : text.slice(colon + 1);
    if (value.charAt(0) === ' ') value = value.slice(1);
    if (field === 'event') name = value;
    else if (field === 'data') data.push(value);
  }

  function pump() {
    return reader.read().then(function (chunk) {
      if (chunk.done) return;
      heard();
      buffer += decoder.decode(chunk.value, { stream: true });
      // A CR at the very end may be the first half of a CRLF.
      var lines = buffer.split(/\r\n|\n|\r(?!$)/);
      buffer = lines.pop();
      lines.forEach(line);
      return pump();
    });
  }

  heard();
  return pump().then(function () { clearTimeout(silence); }, function (error) {
    clearTimeout(silence);
    throw error;
  });
}

function onEvent(name, data) {
  var payload;
  try {
    payload = JSON.parse(data);
  } catch (e) {
    return;
  }
  if (name === 'state') onState(payload);
  else if (name === 'text') onHostText(String(payload.text || ''));
  else if (name === 'slide') onSlideText(String(payload.text || ''));
  else if (name === 'refused') showRefusal(payload.reason);
  else if (name === 'pictures') onPictures(payload);
}

function onState(payload) {
  var wasLinked = state.linked;
  state.linked = payload.linked === true;
  state.busy = payload.busy === 'serial';
  state.everOpened = true;
  if (!streamOpenedAt) streamOpenedAt = Date.now();
  if (!state.linked) {
    windowQueries = [];
    frameProbe = null;
  }
  setConnection('open');
  if (state.linked && !wasLinked) startFollowing();
}
