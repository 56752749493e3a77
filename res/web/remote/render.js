// ---- Rendering ----------------------------------------------------------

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
