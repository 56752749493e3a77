// ---- Following the show -------------------------------------------------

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
      // A show that runs already (started at the PC, or before the page
      // was opened anew) offers the pointer too.
      windowQueries.push('show');
      send('CURRENTWINDOW:' + SHOW_CLASS);
      return;
    }
    frameProbe = { left: FRAME_PROBES.length, found: false };
    FRAME_PROBES.forEach(function (frameClass) {
      windowQueries.push('frame');
      send('CURRENTWINDOW:' + frameClass);
    });
  } else if (purpose === 'show') {
    if (yes && !state.showRunning) startShow();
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

// Following anew makes Telora report the titles and the current slide, so
// a phone that was away shows where the talk is now.
function startFollowing() {
  windowQueries = [];
  frameProbe = null;
  send(BIND);
  askForPresentation();
}
