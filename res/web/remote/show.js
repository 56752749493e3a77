// ---- Show and talk timer ------------------------------------------------

var talk = { start: 0, running: false, stoppedAt: 0, ticker: null };

function startShow() {
  state.showRunning = true;
  if (!talk.running) restartTimer();
  renderPointerOffer();
}

function stopShow() {
  state.showRunning = false;
  if (talk.running) talk.stoppedAt = Date.now();
  talk.running = false;
  clearInterval(talk.ticker);
  renderPointerOffer();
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
