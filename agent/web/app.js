// Operator page of the Kestrom agent: card scan and layout, scanner, check.
'use strict';

// Top-left corner of the 260 x 294 fingerprint window of each card layout.
const LAYOUTS = { 1: [700, 710], 2: [66, 922], 3: [700, 68], 4: [66, 280] };
const WINDOW_W = 260, WINDOW_H = 294, LIVE_W = 248, LIVE_H = 292;

const $ = (id) => document.getElementById(id);
const state = { card: null, cardBitmap: null, live: null };  // live: {file} or {scanId}

async function callAgent(path, options) {
  const response = await fetch(path, options);
  let body = {};
  try { body = await response.json(); } catch (e) { body = {}; }
  if (!response.ok) throw new Error(body.error || `HTTP ${response.status}`);
  return body;
}

function jsonPost(body) {
  return { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body || {}) };
}

async function refreshState() {
  try {
    const status = await callAgent('/v1/status');
    $('scanner-state').textContent = status.scanner;
  } catch (e) {
    $('scanner-state').textContent = '—';
  }
}

function clearVerdict() {
  $('verdict').hidden = true;
  $('check-error').textContent = '';
}

// ----- card scan -----------------------------------------------------------

function drawCard() {
  const canvas = $('card-canvas');
  const note = $('card-note');
  const bitmap = state.cardBitmap;
  if (!bitmap) {
    canvas.width = 0; canvas.height = 0;
    return;
  }
  const scale = Math.min(1, 560 / bitmap.width);
  canvas.width = Math.round(bitmap.width * scale);
  canvas.height = Math.round(bitmap.height * scale);
  const g = canvas.getContext('2d');
  g.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
  const [x, y] = LAYOUTS[$('layout').value];
  g.lineWidth = 3;
  g.strokeStyle = '#e0301e';
  g.strokeRect(x * scale, y * scale, WINDOW_W * scale, WINDOW_H * scale);
  const inside = x + WINDOW_W <= bitmap.width && y + WINDOW_H <= bitmap.height;
  note.innerHTML = inside ? ''
    : '이 배치의 지문 창이 스캔 밖에 있습니다 <span class="en">The window of this layout lies outside the scan</span>';
  drawCardWindow();
}

// The window as the bridge cuts it: grey = (red + green + blue) / 3, truncated.
function drawCardWindow() {
  const target = $('window-canvas').getContext('2d');
  target.clearRect(0, 0, WINDOW_W, WINDOW_H);
  const bitmap = state.cardBitmap;
  if (!bitmap) return;
  const [x, y] = LAYOUTS[$('layout').value];
  const full = document.createElement('canvas');
  full.width = WINDOW_W; full.height = WINDOW_H;
  const g = full.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, WINDOW_W, WINDOW_H);
  g.drawImage(bitmap, -x, -y);
  const pixels = g.getImageData(0, 0, WINDOW_W, WINDOW_H);
  const d = pixels.data;
  for (let i = 0; i < d.length; i += 4) {
    const grey = Math.floor((d[i] + d[i + 1] + d[i + 2]) / 3);
    d[i] = d[i + 1] = d[i + 2] = grey;
  }
  target.putImageData(pixels, 0, 0);
}

async function chooseCard(file) {
  clearVerdict();
  state.card = file;
  state.cardBitmap = null;
  if (file) {
    try {
      state.cardBitmap = await createImageBitmap(file);
      $('card-note').textContent = '';
    } catch (e) {
      // TIFF and other files the browser cannot show are still checked by the agent.
      $('card-note').innerHTML = '미리보기 없음 <span class="en">No preview for this file; the agent still reads it</span>';
    }
  }
  drawCard();
  if (!state.cardBitmap) drawCardWindow();
}

// ----- live image -----------------------------------------------------------

function drawGrey(canvas, width, height, grey) {
  const g = canvas.getContext('2d');
  const image = g.createImageData(width, height);
  for (let i = 0; i < width * height; ++i) {
    image.data[4 * i] = image.data[4 * i + 1] = image.data[4 * i + 2] = grey[i];
    image.data[4 * i + 3] = 255;
  }
  canvas.width = width; canvas.height = height;
  g.putImageData(image, 0, 0);
}

// Binary PGM (P5, 8 bit) and bare 248 x 292 grey bytes, which browsers do not show.
function decodeGrey(bytes, name) {
  if (bytes.length === LIVE_W * LIVE_H && name.toLowerCase().endsWith('.raw')) {
    return { width: LIVE_W, height: LIVE_H, grey: bytes };
  }
  if (bytes[0] !== 0x50 || bytes[1] !== 0x35) return null;
  const fields = [];
  let i = 2;
  while (fields.length < 3 && i < bytes.length) {
    while (i < bytes.length && /\s/.test(String.fromCharCode(bytes[i]))) ++i;
    if (bytes[i] === 0x23) { while (i < bytes.length && bytes[i] !== 0x0a) ++i; continue; }
    let token = '';
    while (i < bytes.length && !/\s/.test(String.fromCharCode(bytes[i]))) token += String.fromCharCode(bytes[i++]);
    fields.push(Number(token));
  }
  const [width, height, max] = fields;
  ++i;
  if (max !== 255 || bytes.length - i < width * height) return null;
  return { width, height, grey: bytes.subarray(i, i + width * height) };
}

async function showLiveFile(file) {
  const canvas = $('live-canvas');
  try {
    const bitmap = await createImageBitmap(file);
    canvas.width = bitmap.width; canvas.height = bitmap.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    return;
  } catch (e) { /* not a format the browser shows */ }
  const decoded = decodeGrey(new Uint8Array(await file.arrayBuffer()), file.name);
  if (decoded) drawGrey(canvas, decoded.width, decoded.height, decoded.grey);
  else canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
}

function showDataUrl(canvas, url) {
  const image = new Image();
  image.onload = () => {
    canvas.width = image.width; canvas.height = image.height;
    canvas.getContext('2d').drawImage(image, 0, 0);
  };
  image.src = url;
}

// ----- scanner --------------------------------------------------------------

function setBusy(busy) {
  for (const id of ['open-device', 'finger-scan', 'close-device', 'run-check']) $(id).disabled = busy;
}

async function deviceCall(path, body) {
  clearVerdict();
  setBusy(true);
  $('device-status').textContent = '…';
  try {
    const answer = await callAgent(path, jsonPost(body));
    $('device-status').textContent = answer.statusText;
    return answer;
  } catch (e) {
    $('device-status').textContent = e.message;
    return null;
  } finally {
    setBusy(false);
    refreshState();
  }
}

async function fingerScan() {
  $('scanner-state').textContent = 'scanning';
  const answer = await deviceCall('/v1/scan', { timeout: 5000 });
  if (answer && answer.status === 0) {
    state.live = { scanId: answer.scanId };
    $('live-file').value = '';
    showDataUrl($('live-canvas'), answer.image);
  }
}

// ----- check ----------------------------------------------------------------

async function runCheck() {
  clearVerdict();
  if (!state.card) { $('check-error').textContent = '신분증 스캔을 고르십시오 · Choose a card scan'; return; }
  if (!state.live) { $('check-error').textContent = '지문을 스캔하거나 파일을 고르십시오 · Scan a finger or choose a live image'; return; }
  const form = new FormData();
  form.append('card', state.card, state.card.name);
  form.append('layout', $('layout').value);
  if (state.live.file) form.append('live', state.live.file, state.live.file.name);
  else form.append('scan', state.live.scanId);
  setBusy(true);
  try {
    const answer = await callAgent('/v1/check', { method: 'POST', body: form });
    showDataUrl($('window-canvas'), answer.cardWindow);
    const verdict = $('verdict');
    verdict.classList.toggle('match', answer.match);
    verdict.classList.toggle('nomatch', !answer.match);
    let text = answer.statusText;
    if (answer.status === 0) text = '일치 · MATCH';
    else if (answer.status === 13) text = '불일치 · NO MATCH';
    $('verdict-text').textContent = text;
    $('verdict-status').textContent = answer.statusText;
    $('verdict-score').textContent = String(answer.score);
    verdict.hidden = false;
  } catch (e) {
    $('check-error').textContent = e.message;
  } finally {
    setBusy(false);
  }
}

// ----- wiring ---------------------------------------------------------------

window.addEventListener('DOMContentLoaded', () => {
  $('card-file').addEventListener('change', (e) => chooseCard(e.target.files[0] || null));
  const drop = $('card-drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer.files.length > 0) chooseCard(e.dataTransfer.files[0]);
  });
  $('layout').addEventListener('change', () => { clearVerdict(); drawCard(); });
  $('live-file').addEventListener('change', (e) => {
    clearVerdict();
    const file = e.target.files[0];
    state.live = file ? { file } : null;
    if (file) showLiveFile(file);
  });
  $('open-device').addEventListener('click', () => deviceCall('/v1/device/open', {}));
  $('close-device').addEventListener('click', () => deviceCall('/v1/device/close', {}));
  $('finger-scan').addEventListener('click', fingerScan);
  $('run-check').addEventListener('click', runCheck);
  refreshState();
});
