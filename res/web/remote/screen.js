// ---- Keeping the screen on ----------------------------------------------

// From the pairing on, while the remote is shown: the page cannot tell a
// show started at the PC from none, and a phone that locks mid-talk is what
// this prevents.
// The Screen Wake Lock API wants a secure context, which a page served over
// plain HTTP from the PC's LAN address is not (navigator.wakeLock is missing
// there). Where it is missing or refused, a small muted video playing inline
// keeps the screen on, as a playing video does. Chromium holds the screen
// for a muted video only while most of it is on screen and it covers a fifth
// of the view, or at any size when its source is a media stream: so the
// video is the icon of the line that says so, and shows a canvas's stream
// (no video file to serve). Browsers let a muted video play without a tap;
// where one does not (a phone saving power), the presenter's next tap starts
// it.
var screenKeep = { wanted: false, lock: null, asking: false, lockRefused: false, video: null, mode: 'off' };

function keepScreenOn() {
  screenKeep.wanted = true;
  holdScreen(false);
}

function letScreenSleep() {
  screenKeep.wanted = false;
  if (screenKeep.lock) screenKeep.lock.release().catch(function () {});
  screenKeep.lock = null;
  if (screenKeep.video) screenKeep.video.pause();
  setScreenMode('off');
}

function holdScreen(fromTap) {
  if (!screenKeep.wanted || document.visibilityState !== 'visible') return;
  if (screenKeep.lock || screenKeep.asking) return;
  if (!navigator.wakeLock || screenKeep.lockRefused) {
    playScreenVideo(fromTap);
    return;
  }
  screenKeep.asking = true;
  navigator.wakeLock.request('screen').then(function (lock) {
    screenKeep.asking = false;
    if (!screenKeep.wanted) {
      lock.release().catch(function () {});
      return;
    }
    screenKeep.lock = lock;
    // The browser lets it go when the page is hidden; shown again, the
    // page asks anew.
    lock.addEventListener('release', function () {
      if (screenKeep.lock !== lock) return;
      screenKeep.lock = null;
      if (screenKeep.wanted) setScreenMode('tap');
    });
    if (screenKeep.video) screenKeep.video.pause();
    setScreenMode('lock');
  }, function () {
    screenKeep.asking = false;
    screenKeep.lockRefused = true;
    playScreenVideo(fromTap);
  });
}

function playScreenVideo(fromTap) {
  var video = screenVideo();
  if (!video) {
    setScreenMode('unable');
    return;
  }
  if (!video.paused) {
    setScreenMode('video');
    return;
  }
  var playing = video.play();
  if (!playing || !playing.then) {
    setScreenMode(video.paused ? 'unable' : 'video');
    return;
  }
  playing.then(function () {
    if (!screenKeep.wanted) video.pause();
    else setScreenMode('video');
  }, function () {
    // Refused without a tap: the next one starts it. Refused after a tap:
    // this browser will not.
    if (screenKeep.wanted) setScreenMode(fromTap ? 'unable' : 'tap');
  });
}

function screenVideo() {
  if (screenKeep.video) return screenKeep.video;
  var video = $('screen-video');
  var canvas = document.createElement('canvas');
  if (!video || !canvas.captureStream || !window.MediaStream) return null;
  canvas.width = 16;
  canvas.height = 16;
  var stream = canvas.captureStream();
  // The frame the video shows: a sun for "the screen stays on".
  var g = canvas.getContext('2d');
  g.fillStyle = '#f5b942';
  g.beginPath();
  g.arc(8, 8, 5, 0, 2 * Math.PI);
  g.fill();
  video.muted = true;
  video.playsInline = true;
  video.loop = true;
  video.srcObject = stream;
  // The browser pauses it in the background; shown again, it plays on.
  video.addEventListener('pause', function () {
    if (screenKeep.wanted && !screenKeep.lock) setScreenMode('tap');
  });
  screenKeep.video = video;
  return video;
}

function setScreenMode(mode) {
  screenKeep.mode = mode;
  var note = $('screen-note');
  note.setAttribute('data-mode', mode);
  note.hidden = mode === 'off';
  var key = { lock: 'screenOn', video: 'screenOn', tap: 'screenTap', unable: 'screenOff' }[mode];
  $('screen-text').textContent = key ? t(key) : '';
}

function wireScreen() {
  // A tap lets a video play where a browser asks for one.
  function tapped() {
    if (screenKeep.wanted && screenKeep.mode !== 'lock' && screenKeep.mode !== 'video') holdScreen(true);
  }
  document.addEventListener('click', tapped, true);
  document.addEventListener('touchend', tapped, true);
  document.addEventListener('visibilitychange', function () { holdScreen(false); });
}
