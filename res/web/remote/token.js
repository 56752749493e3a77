// ---- The pairing token ------------------------------------------------

// Kept in this origin's storage (scheme, host and port) and sent in a
// header: a cookie would go to every port of the PC's address, so a program
// that took Telora's old port would receive it. Where the browser keeps no
// storage (a private tab of some browsers) it lives as long as the page.
var TOKEN_KEY = 'telora.token';
var tokenInPage = '';

function storedToken() {
  try {
    return localStorage.getItem(TOKEN_KEY) || '';
  } catch (e) {
    return tokenInPage;
  }
}

function keepToken(token) {
  tokenInPage = token;
  try { localStorage.setItem(TOKEN_KEY, token); } catch (e) { /* storage off: the page's copy serves */ }
}

function dropToken() {
  tokenInPage = '';
  try { localStorage.removeItem(TOKEN_KEY); } catch (e) { /* storage off */ }
}

// The headers of a request to Telora's /api/, with the token.
function withToken(headers) {
  var token = storedToken();
  if (token) headers.Authorization = 'Bearer ' + token;
  return headers;
}
