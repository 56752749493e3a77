// The phone remote. It speaks the handset's texts to Telora over
// POST /api/command and hears Telora's answers and slide texts on the event
// stream, which is also the link: while it is open the phone is the handset.
(function () {
  'use strict';

  var T = window.TeloraText;
  var t = T.t;

  var BIND = 'LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ';
  // The plug-in takes this alias for whichever PowerPoint frame exists and
  // sends the keys to the running show when there is one.
  var FRAME = 'PP11FRAMECLASS';
  var KEYS = { next: '0X27', previous: '0X25', start: '0X74', end: '0X1B', black: '0X42', white: '0X57' };
  var LISTING = 'TYPE:.PPT;.PPTX;.PPS;.PPSX;';
  // Asked one by one when the alias finds no open presentation: a frame of
  // any of them means PowerPoint runs with nothing open.
  var FRAME_PROBES = ['PPTFRAMECLASS', 'PP12FRAMECLASS', 'PP10FRAMECLASS', 'PP9FRAMECLASS'];
  var MAX_SLIDE = 9999;
  var NOTE_SIZES = [14, 16, 18, 20, 23, 26, 30, 35, 40];
  // Telora pings every 15 s; a stream silent for longer than two pings is
  // dead even if no error says so (a phone that changed networks).
  var SILENCE_LIMIT_MS = 40000;
  var RETRY_FIRST_MS = 1000;
  var RETRY_LAST_MS = 15000;
  var STOOD_MS = 20000;
  // While another handset holds the link, Telora says so and closes the
  // stream: the page asks again at this steady pace to learn when it left.
  var BUSY_RETRY_MS = 2000;
  var COMMAND_TIMEOUT_MS = 8000;

  function $(id) { return document.getElementById(id); }

  var state = {
    connection: 'connecting', // connecting | open | lost | unpaired
    everOpened: false,
    linked: false,
    busy: false,
    powerPoint: 'unknown', // unknown | notRunning | noPresentation | open
    deckName: '',
    titles: [],
    count: 0,
    slide: 0,
    notes: '',
    showRunning: false
  };

  // ---- Texts from Telora ----------------------------------------------

  // <TITLES><name><count>< 1.Title>< 2. >... A title may itself hold ">",
  // so an item ends only where the next one begins or the text ends.
  function parseTitleList(text) {
    var head = /^<TITLES><([\s\S]*?)><(\d+)>(?=< \d+\.|$)/.exec(text);
    if (!head) return null;
    var list = { name: head[1], count: parseInt(head[2], 10), titles: [] };
    var item = /< (\d+)\.([\s\S]*?)>(?=< \d+\.|$)/g;
    item.lastIndex = head[0].length;
    var m;
    while ((m = item.exec(text)) !== null) list.titles[parseInt(m[1], 10) - 1] = m[2].trim();
    return list;
  }

  // <slide>:<notes>; PowerPoint ends paragraphs with CR and lines with VT.
  function parseSlideReport(text) {
    var m = /^(\d+):([\s\S]*)$/.exec(text);
    if (!m) return null;
    return { slide: parseInt(m[1], 10), notes: m[2].replace(/\r\n?|\v/g, '\n').replace(/\s+$/, '') };
  }

  // SHAREPATH:<folder>FILEPATH:<path>FILEPATH:<path>... with doubled
  // backslashes, then FILEPATH:END (all in one text or in several).
  var listing = { share: '', paths: [], done: true };

  function onListingText(text) {
    var parts = text.split('FILEPATH:');
    var head = parts.shift();
    if (head.indexOf('SHAREPATH:') === 0) {
      listing = { share: head.slice('SHAREPATH:'.length), paths: [], done: false };
    }
    parts.forEach(function (entry) {
      if (entry === 'END') listing.done = true;
      else if (entry !== '' && entry !== 'FIVEEND') listing.paths.push(entry.replace(/\\\\/g, '\\'));
    });
    if (listing.done) renderDecks();
  }

  // Answers to window queries carry no question, but Telora answers in the
  // order asked.
  var windowQueries = [];
  var frameProbe = null;

  function askForPresentation() {
    windowQueries.push('presentation');
    send('CURRENTWINDOW:' + FRAME);
  }

  function onWindowAnswer(yes) {
    var purpose = windowQueries.shift();
    if (purpose === 'presentation') {
      if (yes) {
        setPowerPoint('open');
        send('<PPT>');
        return;
      }
      frameProbe = { left: FRAME_PROBES.length, found: false };
      FRAME_PROBES.forEach(function (frameClass) {
        windowQueries.push('frame');
        send('CURRENTWINDOW:' + frameClass);
      });
    } else if (purpose === 'frame' && frameProbe) {
      frameProbe.found = frameProbe.found || yes;
      if (--frameProbe.left > 0) return;
      var found = frameProbe.found;
      frameProbe = null;
      setPowerPoint(found ? 'noPresentation' : 'notRunning');
      // Following now reports a presentation opened later on the PC.
      if (found) send('<PPT>');
    }
  }

  function onHostText(text) {
    var answer = /^CURRENTWINDOW:(TRUE|FALSE)/.exec(text);
    if (answer) onWindowAnswer(answer[1] === 'TRUE');
    else if (text.indexOf('SHAREPATH:') === 0 || text.indexOf('FILEPATH:') === 0) onListingText(text);
    // Anything else (the listing's KEMUTEST keep-alives) asks nothing of the page.
  }

  // The file name of the deck the phone asked to open, until its titles come.
  var openingName = null;

  function onSlideText(text) {
    var list = parseTitleList(text);
    if (list) {
      if (list.name !== state.deckName) {
        state.slide = 0;
        state.notes = '';
      }
      state.deckName = list.name;
      state.titles = list.titles;
      state.count = list.count;
      if (list.name === '' && list.count === 0) {
        state.slide = 0;
        state.notes = '';
        setPowerPoint('noPresentation');
      } else {
        setPowerPoint('open');
        // The deck asked for is open: "Opening …" has said its piece.
        if (openingName === list.name) $('message').hidden = true;
        openingName = null;
      }
      renderSlide();
      return;
    }
    var report = parseSlideReport(text);
    if (!report) return;
    if (report.slide !== state.slide && report.slide > 0 && navigator.vibrate) navigator.vibrate(25);
    state.slide = report.slide;
    state.notes = report.notes;
    if (report.slide > 0 && state.powerPoint !== 'open') setPowerPoint('open');
    renderSlide();
  }

  // ---- Sending --------------------------------------------------------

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
      headers: { 'Content-Type': 'text/plain; charset=utf-8' },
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

  // ---- The event stream -----------------------------------------------

  var stream = null;
  var retryDelay = RETRY_FIRST_MS;
  var retryTimer = null;
  var streamOpenedAt = 0;

  function connect() {
    clearTimeout(retryTimer);
    retryTimer = null;
    if (stream) stream.abort();
    var controller = new AbortController();
    stream = controller;
    if (state.connection !== 'open') setConnection(state.everOpened ? 'lost' : 'connecting');
    fetch('/api/events', { cache: 'no-store', signal: controller.signal, headers: { Accept: 'text/event-stream' } })
      .then(function (response) {
        if (response.status === 401) {
          if (stream === controller) becomeUnpaired();
          return;
        }
        if (!response.ok || !response.body) throw new Error('event stream: ' + response.status);
        return readEvents(response.body, controller);
      })
      .then(function () { streamEnded(controller, true); }, function () { streamEnded(controller, false); });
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

  // The event-stream format read from a fetch body: unlike EventSource,
  // fetch tells a refused token (401) from a lost connection.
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
    // Following anew makes Telora report the titles and the current slide,
    // so a phone that was away shows where the talk is now.
    if (state.linked && !wasLinked) startFollowing();
  }

  function startFollowing() {
    windowQueries = [];
    frameProbe = null;
    send(BIND);
    askForPresentation();
  }

  // ---- Pairing --------------------------------------------------------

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
        if (response.ok && answer.ok) {
          paired();
        } else if (response.status === 429 || answer.error === 'locked') {
          showLocked(Number(answer.retryAfter) || 60);
        } else if (answer.error === 'expired') {
          showPairing('expired');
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
  }

  function becomeUnpaired() {
    stopStream();
    state.linked = false;
    state.busy = false;
    windowQueries = [];
    stopShow();
    // Nothing of this talk may show to whoever pairs this page next.
    state.deckName = '';
    state.titles = [];
    state.count = 0;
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

  // ---- Show, timer, screen --------------------------------------------

  var talk = { start: 0, running: false, stoppedAt: 0, ticker: null };
  var wakeLock = null;

  function startShow() {
    state.showRunning = true;
    if (!talk.running) restartTimer();
    holdScreen();
  }

  function stopShow() {
    state.showRunning = false;
    if (talk.running) talk.stoppedAt = Date.now();
    talk.running = false;
    clearInterval(talk.ticker);
    releaseScreen();
  }

  function restartTimer() {
    talk.start = Date.now();
    talk.running = true;
    clearInterval(talk.ticker);
    talk.ticker = setInterval(renderTimer, 1000);
    renderTimer();
  }

  function renderTimer() {
    // A stopped timer keeps showing how long the talk took.
    var end = talk.running ? Date.now() : talk.stoppedAt;
    var seconds = Math.max(0, Math.floor((end - talk.start) / 1000));
    var h = Math.floor(seconds / 3600);
    var m = Math.floor(seconds / 60) % 60;
    var s = seconds % 60;
    var text = (h ? h + ':' + pad2(m) : String(m)) + ':' + pad2(s);
    var timer = $('timer');
    timer.classList.toggle('running', talk.running);
    if (timer.getAttribute('aria-label') && timer.textContent === text) return;
    timer.textContent = text;
    timer.setAttribute('aria-label', t('timer', { time: text }));
  }

  function pad2(n) { return n < 10 ? '0' + n : String(n); }

  function holdScreen() {
    if (!state.showRunning || wakeLock || !navigator.wakeLock || document.visibilityState !== 'visible') return;
    navigator.wakeLock.request('screen').then(function (lock) {
      wakeLock = lock;
      lock.addEventListener('release', function () { if (wakeLock === lock) wakeLock = null; });
      if (!state.showRunning) releaseScreen();
    }, function () { /* refused or not offered here: the screen may dim */ });
  }

  function releaseScreen() {
    if (wakeLock) wakeLock.release().catch(function () {});
    wakeLock = null;
  }

  // ---- Rendering ------------------------------------------------------

  function setConnection(connection) {
    state.connection = connection;
    if (connection !== 'open') state.linked = false;
    renderStatus();
  }

  function setPowerPoint(value) {
    state.powerPoint = value;
    if (value !== 'open') {
      state.slide = 0;
      state.notes = '';
      if (value !== 'unknown') stopShow();
    }
    renderStatus();
    renderSlide();
  }

  function statusKey() {
    switch (state.connection) {
      case 'unpaired': return 'unpaired';
      case 'lost': return 'lost';
      case 'connecting': return 'connecting';
    }
    if (state.busy) return 'busy';
    if (!state.linked) return 'connecting';
    if (state.powerPoint === 'notRunning') return 'notRunning';
    if (state.powerPoint === 'noPresentation') return 'noPresentation';
    return 'linked';
  }

  function ready() {
    return state.connection === 'open' && state.linked && !state.busy;
  }

  function renderStatus() {
    var key = statusKey();
    var status = $('status');
    status.setAttribute('data-state', key);
    var text = t(key);
    if (key === 'linked' && state.deckName) text += ' · ' + state.deckName;
    $('status-text').textContent = text;
    $('check').hidden = !(ready() && (key === 'notRunning' || key === 'noPresentation'));
    $('busy-hint').hidden = key !== 'busy';
    $('timer').hidden = key === 'unpaired';
    var canSend = ready();
    var canDrive = canSend && (state.powerPoint === 'open' || state.powerPoint === 'unknown');
    ['next', 'previous', 'start', 'end', 'black', 'white', 'goto', 'slides'].forEach(function (id) {
      $(id).disabled = !canDrive;
    });
    $('decks').disabled = !canSend;
    document.body.classList.toggle('stale', state.connection !== 'open' || state.busy);
  }

  function renderSlide() {
    var number = $('slide-number');
    var title = $('slide-title');
    var notes = $('notes-text');
    if (state.powerPoint === 'open' && state.slide > 0) {
      number.textContent = state.count ? t('slideOf', { n: state.slide, count: state.count }) : t('slideN', { n: state.slide });
      title.textContent = titleOf(state.slide);
      notes.textContent = state.notes || t('noNotes');
      notes.classList.toggle('empty', !state.notes);
    } else {
      number.textContent = state.powerPoint === 'open' && state.count ? t('slideOf', { n: '–', count: state.count }) : '';
      title.textContent = state.powerPoint === 'open' && state.deckName ? state.deckName : 'Telora';
      var hint = state.powerPoint === 'notRunning' || state.powerPoint === 'noPresentation';
      notes.textContent = hint ? t('openHint') : '';
      notes.classList.toggle('empty', true);
    }
    renderTitleList();
  }

  // A slide without a title sends an empty one; a slide past the end of a
  // list too long for Telora's slide text sends none.
  function titleOf(n) {
    var title = state.titles[n - 1];
    if (title === undefined) return t('slideN', { n: n });
    return title || t('untitled');
  }

  function renderTitleList() {
    var list = $('titles-list');
    list.textContent = '';
    for (var i = 0; i < state.count; i++) {
      var item = document.createElement('li');
      var button = document.createElement('button');
      button.type = 'button';
      button.setAttribute('data-slide', String(i + 1));
      var n = document.createElement('span');
      n.className = 'n';
      n.textContent = (i + 1) + '.';
      var name = document.createElement('span');
      name.className = 'name';
      name.textContent = titleOf(i + 1);
      button.appendChild(n);
      button.appendChild(name);
      if (i + 1 === state.slide) button.setAttribute('aria-current', 'true');
      item.appendChild(button);
      list.appendChild(item);
    }
  }

  function renderDecks() {
    var list = $('decks-list');
    list.textContent = '';
    list.setAttribute('aria-busy', listing.done ? 'false' : 'true');
    $('decks-share').textContent = listing.share;
    if (!listing.done) {
      list.appendChild(note(t('loading')));
      return;
    }
    if (!listing.paths.length) {
      list.appendChild(note(t('empty')));
      return;
    }
    var entries = listing.paths.map(function (path) {
      return { path: path, shown: pathInShare(path, listing.share) };
    }).sort(function (a, b) {
      return a.shown.localeCompare(b.shown, T.lang, { sensitivity: 'base', numeric: true });
    });
    entries.forEach(function (entry) {
      var slash = entry.shown.lastIndexOf('\\');
      var item = document.createElement('li');
      var button = document.createElement('button');
      button.type = 'button';
      button.setAttribute('data-path', entry.path);
      var name = document.createElement('span');
      name.className = 'name';
      name.textContent = entry.shown.slice(slash + 1);
      button.appendChild(name);
      if (slash > 0) {
        var folder = document.createElement('span');
        folder.className = 'folder';
        folder.textContent = entry.shown.slice(0, slash);
        button.appendChild(folder);
      }
      item.appendChild(button);
      list.appendChild(item);
    });
  }

  function note(text) {
    var item = document.createElement('li');
    item.className = 'note';
    item.textContent = text;
    return item;
  }

  // The part of the path below the shared folder, which is all the presenter
  // needs to recognise a file.
  function pathInShare(path, share) {
    var marker = '\\' + share.toLowerCase() + '\\';
    var at = share ? path.toLowerCase().indexOf(marker) : -1;
    if (at >= 0) return path.slice(at + marker.length);
    return path.replace(/^[A-Za-z]:\\/, '');
  }

  var messageTimer = null;

  function showMessage(text) {
    var message = $('message');
    message.textContent = text;
    message.hidden = false;
    clearTimeout(messageTimer);
    messageTimer = setTimeout(function () { message.hidden = true; }, 7000);
  }

  // ---- Dialogs --------------------------------------------------------

  function openDialog(dialog) {
    closeDialogs();
    if (dialog.showModal) dialog.showModal();
    else dialog.setAttribute('open', '');
  }

  function closeDialogs() {
    var open = document.querySelectorAll('dialog[open]');
    for (var i = 0; i < open.length; i++) open[i].close ? open[i].close() : open[i].removeAttribute('open');
  }

  var typed = '';

  function renderPad() {
    $('goto-number').textContent = typed;
    var max = state.count || MAX_SLIDE;
    var n = parseInt(typed, 10);
    $('pad-go').disabled = !(n >= 1 && n <= max);
    $('goto-range').textContent = t('range', { count: max });
  }

  function openDecks() {
    listing = { share: listing.share, paths: [], done: false };
    renderDecks();
    openDialog($('decks-dialog'));
    send(LISTING);
  }

  function openDeck(path) {
    closeDialogs();
    var name = path.slice(path.lastIndexOf('\\') + 1);
    showMessage(t('opening', { name: name }));
    openingName = name;
    stopShow();
    // The binding first: a call without the plug-in goes nowhere. Telora
    // keeps the first binding, so a repeated one costs nothing.
    send(BIND);
    // The launch runs what follows the path's "<" as the next command:
    // "<PPT>" then starts following the show.
    send('CALL:POWERPNT.EXE:' + path + '<<PPT>');
  }

  // ---- Wiring ---------------------------------------------------------

  function onTap(id, action) {
    $(id).addEventListener('click', action);
  }

  function wire() {
    onTap('next', function () { pressKeys(KEYS.next); });
    onTap('previous', function () { pressKeys(KEYS.previous); });
    onTap('start', function () {
      pressKeys(KEYS.start).then(function (ok) { if (ok) startShow(); });
    });
    onTap('end', function () {
      pressKeys(KEYS.end).then(function (ok) { if (ok) stopShow(); renderTimer(); });
    });
    // Black and white screen start a show when none runs.
    onTap('black', function () { pressKeys(KEYS.black).then(function (ok) { if (ok) startShow(); }); });
    onTap('white', function () { pressKeys(KEYS.white).then(function (ok) { if (ok) startShow(); }); });
    onTap('timer', restartTimer);
    onTap('check', askForPresentation);
    onTap('slides', function () {
      renderTitleList();
      openDialog($('titles-dialog'));
      var current = $('titles-list').querySelector('[aria-current]');
      if (current) current.scrollIntoView({ block: 'center' });
    });
    onTap('goto', function () {
      typed = '';
      renderPad();
      openDialog($('goto-dialog'));
    });
    onTap('decks', openDecks);
    onTap('decks-refresh', function () {
      listing = { share: listing.share, paths: [], done: false };
      renderDecks();
      send(LISTING);
    });

    $('titles-list').addEventListener('click', function (event) {
      var button = event.target.closest('button[data-slide]');
      if (!button) return;
      closeDialogs();
      goToSlide(parseInt(button.getAttribute('data-slide'), 10));
    });
    $('decks-list').addEventListener('click', function (event) {
      var button = event.target.closest('button[data-path]');
      if (button) openDeck(button.getAttribute('data-path'));
    });
    $('pad').addEventListener('click', function (event) {
      var button = event.target.closest('button');
      if (!button) return;
      if (button.hasAttribute('data-digit')) {
        if (typed.length < 4) typed = (typed + button.getAttribute('data-digit')).replace(/^0+/, '');
      } else if (button.id === 'pad-delete') {
        typed = typed.slice(0, -1);
      } else if (button.id === 'pad-go' && !button.disabled) {
        closeDialogs();
        goToSlide(parseInt(typed, 10));
        return;
      }
      renderPad();
    });

    var dialogs = document.querySelectorAll('dialog');
    for (var i = 0; i < dialogs.length; i++) {
      dialogs[i].addEventListener('click', function (event) {
        // A tap on the backdrop or a close button closes the sheet.
        if (event.target === event.currentTarget || event.target.closest('.close')) event.currentTarget.close();
      });
    }

    $('message').addEventListener('click', function () { $('message').hidden = true; });

    wireNoteSize();
    wireSwipe();

    $('pair-form').addEventListener('submit', function (event) {
      event.preventDefault();
      var code = $('code').value.replace(/\D/g, '');
      if (code.length !== 6) {
        setPairMessage(t('pairHint'), 'error');
        return;
      }
      pair({ code: code });
    });

    document.addEventListener('visibilitychange', function () {
      if (document.visibilityState !== 'visible') return;
      holdScreen();
      if (state.connection === 'lost' || (state.busy && !stream && !retryTimer)) {
        connect();
      } else if (ready() && state.powerPoint !== 'open') {
        askForPresentation();
      }
    });
    window.addEventListener('online', function () {
      if (state.connection === 'lost') connect();
    });
  }

  function wireNoteSize() {
    var stored = NaN;
    try { stored = parseInt(localStorage.getItem('telora.notesSize'), 10); } catch (e) { /* storage off */ }
    var index = stored >= 0 && stored < NOTE_SIZES.length ? stored : 3;
    function apply() {
      document.documentElement.style.setProperty('--notes-size', NOTE_SIZES[index] + 'px');
      $('smaller').disabled = index === 0;
      $('larger').disabled = index === NOTE_SIZES.length - 1;
      try { localStorage.setItem('telora.notesSize', String(index)); } catch (e) { /* storage off */ }
    }
    onTap('smaller', function () { if (index > 0) index--; apply(); });
    onTap('larger', function () { if (index < NOTE_SIZES.length - 1) index++; apply(); });
    apply();
  }

  // A horizontal swipe over the slide and its notes turns the page as a
  // finger turns a book's: right to left is forward. Vertical moves stay
  // the notes' scrolling.
  function wireSwipe() {
    var area = $('swipe');
    var start = null;
    area.addEventListener('touchstart', function (event) {
      start = event.touches.length === 1 ? { x: event.touches[0].clientX, y: event.touches[0].clientY } : null;
    }, { passive: true });
    area.addEventListener('touchend', function (event) {
      if (!start || !event.changedTouches.length) return;
      var dx = event.changedTouches[0].clientX - start.x;
      var dy = event.changedTouches[0].clientY - start.y;
      start = null;
      if (Math.abs(dx) < 60 || Math.abs(dx) < 1.5 * Math.abs(dy)) return;
      if ($('next').disabled) return;
      pressKeys(dx < 0 ? KEYS.next : KEYS.previous);
    }, { passive: true });
    area.addEventListener('touchcancel', function () { start = null; }, { passive: true });
  }

  function begin() {
    T.apply(document);
    wire();
    renderStatus();
    renderSlide();
    renderTimer();
    var secret = secretFromAddress();
    if (secret) pair({ secret: secret });
    else connect();
  }

  begin();
})();
