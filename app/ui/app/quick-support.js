// ---- Quick Support -------------------------------------------------------------------------------
// Every decision of substance is native; the page adds one rule of its own: once the user withdrew
// consent, nothing already on its way may show the invitation again.

// Written in when the page is embedded: the origin that native code builds and checks join links for.
const maydayServiceOrigin = '@HALVEX_SERVICE_ORIGIN@';
const maydayJoinPrefix = maydayServiceOrigin + '/connect/qr#v=1&t=';
// A click or key meant for what was on screen before the question appeared must not answer it. The control
// question appears where the view question was, so a second press meant for that one needs a longer pause.
const maydayAllowSettleMs = { view: 500, control: 1500 };

// The Quick Support box's record. Only the functions below that apply an event change it, and
// drawMayday derives everything the box shows from it and the clock.
const quickSupport = {
  // The last status object from native code, and the token of the request it answered.
  status: {},
  statusToken: 0,
  // The token taken when the page was last shown again: a question is answerable only on a status asked
  // for since then.
  shownToken: 0,
  actions: newActions(),
  // Once set, no invitation is shown until a successful Start.
  credentialsSuppressed: false,
  // The user, or native close or quit, asked to stop, and the stop has not visibly finished.
  stopIntent: false,
  // A close or quit has waited too long for the revocation: the stop display offers to end support now.
  stopOverdue: false,
  // A stop failed: Cancel is offered again, whatever the last status said about stopping.
  stopRetry: false,
  // Tokens of the requests on their way (0: none), and the key of the question being answered.
  starting: 0,
  rotating: 0,
  endingNow: 0,
  answering: '',
  // The page's own lines over the status's: { state (null: the status's own line), error (a message),
  // about (what it is about: the session, a question, an invitation) }.
  note: null,
  // A withdrawal hides the question until native code has said again what is pending.
  questionWithdrawn: false,
  // The question on screen: its key and stage, when it was painted (null until it has been), and whether the
  // last key that went down on Allow was a held key's repeat.
  question: { key: '', stage: 'view', paintedAt: null, paintWait: 0, keyRepeat: false },
  // Once support has ended, who was on this PC, in native code's words, until the next start; the reads of
  // the history still to try for it, and the token of the read on its way (0: none).
  summary: '',
  summaryTries: 0,
  summaryReading: 0,
};
// The join link on screen, for Copy and Share; empty when none is shown. Drawn from the record.
let currentMaydayLink = '';

function selectedMaydayAccess() {
  const picked = document.querySelector('input[name="maydayAccess"]:checked');
  return picked && picked.value === 'control' ? 'control' : 'view';
}

// While support runs, the rules describe the access it runs with, not the hidden picker's choice.
function syncMaydayAccessCopy() {
  const s = quickSupport.status;
  const running = s.running === true && (s.access === 'view' || s.access === 'control');
  text(
    'maydayRules',
    (running ? s.access : selectedMaydayAccess()) === 'control'
      ? 'Starting pauses unattended access. Viewing needs approval first; mouse and keyboard control always needs a second, separate approval.'
      : 'Starting pauses unattended access while this invitation is open. View only never allows mouse or keyboard input.'
  );
}

function maydayRemaining(expiresAt) {
  const s = Math.max(0, Math.ceil(((Number(expiresAt) || 0) - Date.now()) / 1000));
  if (!s) return '';
  return 'Expires in ' + Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

// ---- what the status shows

function maydayPendingApproval(s) {
  const p = s.pendingApproval;
  const current =
    s.running === true &&
    !!p &&
    typeof p === 'object' &&
    Number(p.expiresAt) > Date.now() &&
    Number(p.generation) > 0 &&
    (p.stage === 'view' || p.stage === 'control');
  return current ? p : null;
}

// A question is the same question only while everything it asks and says is the same: the service replaces a
// request's record with a new nonce, and perhaps another helper, and the helper's verification or the scopes
// asked for may change under the same nonce.
function maydayQuestionKey(p) {
  return p
    ? JSON.stringify([p.requestId, p.approvalNonce, String(p.helperEmail ?? ''), p.stage, p.generation, p.helperVerified === true, p.scopes ?? null])
    : '';
}

function maydayConfirmedLink(s) {
  const confirmed =
    !quickSupport.credentialsSuppressed &&
    s.running === true &&
    typeof s.joinUrl === 'string' &&
    s.joinUrl.startsWith(maydayJoinPrefix) &&
    (Number(s.expiresAt) || 0) > Date.now() &&
    typeof s.qrSvg === 'string' &&
    s.qrSvg.startsWith('<svg ');
  return confirmed ? s.joinUrl : '';
}

// What a note may be about, as the record stands now.
function maydaySubject() {
  const s = quickSupport.status;
  return {
    running: s.running === true,
    failed: s.phase === 'error',
    question: maydayQuestionKey(maydayPendingApproval(s)),
    invite: maydayConfirmedLink(s),
  };
}

// A note ends when support starts or ends, when the support process fails (its own message is news), and
// when the question or the invitation it is about is replaced by another.
function maydayNoteCurrent(n) {
  const now = maydaySubject();
  const about = n.about;
  if (now.running !== about.running || (now.failed && !about.failed)) return false;
  if ('question' in about && now.question && now.question !== about.question) return false;
  if ('invite' in about && now.invite && now.invite !== about.invite) return false;
  return true;
}

// `aboutWhat` names what the note is about beyond the session: 'question' or 'invite'.
function setMaydayNote(state, errorText, token, aboutWhat = [], kind = '') {
  const now = maydaySubject();
  const about = { running: now.running, failed: now.failed };
  for (const what of aboutWhat) about[what] = now[what];
  quickSupport.note = { state, error: note(errorText, token), about, kind };
}

// ---- events

// A status from native code: a poll's answer, or an action's reply, to the request of `token`. Returns
// whether it says that support has ended since the last one.
function applyMaydayStatus(status, token) {
  const q = quickSupport;
  const wasRunning = q.status.running === true;
  q.status = status && typeof status === 'object' ? status : {};
  q.statusToken = token;
  q.stopRetry = false;
  q.questionWithdrawn = false;
  const running = q.status.running === true;
  const phase = q.status.phase;
  // A confirmed stop, or the support process ending on its own, finishes the Stop display and its lines.
  if (q.stopIntent && !running && (phase === 'stopped' || phase === 'error')) {
    q.stopIntent = false;
    q.note = null;
  }
  if (!q.stopIntent) q.stopOverdue = false;
  // A line that a failure blanked gives way to the status's own.
  if (q.note && q.note.state === '') q.note.state = null;
  if (q.note && !q.stopIntent && !maydayNoteCurrent(q.note)) q.note = null;
  return wasRunning && !running;
}

function renderMayday(status, token) {
  // Native code writes the history's entry just after the status that ends it: a read that finds the
  // newest entry still open leaves one more try, at the next status.
  if (applyMaydayStatus(status, token)) quickSupport.summaryTries = 2;
  drawMayday();
  if (quickSupport.status.running !== true) summariseEndedMayday();
}

// The summary comes from the history's newest entry, which native code sums up; a start since voids it.
async function summariseEndedMayday() {
  const q = quickSupport;
  if (q.summaryReading || q.summaryTries === 0) return;
  const token = (q.summaryReading = takeToken());
  const sessions = await loadSupportHistory();
  if (q.summaryReading !== token) return;
  q.summaryReading = 0;
  q.summaryTries = sessions ? q.summaryTries - 1 : 0;
  const newest = sessions && sessions[0];
  if (!newest || !(Number(newest.endedAt) > 0)) return;
  q.summaryTries = 0;
  q.summary = typeof newest.summary === 'string' ? newest.summary : '';
  drawMayday();
}

// Consent withdrawn: every reply already on its way is void, and only a successful Start may show an
// invitation again.
function withdrawMayday() {
  const q = quickSupport;
  withdrawActions(q.actions);
  q.credentialsSuppressed = true;
  q.starting = q.rotating = q.endingNow = 0;
  q.answering = '';
  q.questionWithdrawn = true;
}

async function refreshMayday() {
  const token = takeToken();
  const r = await rpc('maydayStatus');
  if (r.ok && pollCurrent(quickSupport.actions, token)) renderMayday(r.status, token);
}

// The pause before Allow counts from the moment the person can see the question: two frames after it was
// drawn (a window that is not drawing runs none), and anew when the window comes forward (the click that
// brings it must not land on Allow), when the page is shown again and when the Remote panel opens.
function restartMaydayAllowPause() {
  const question = quickSupport.question;
  const wait = ++question.paintWait;
  question.paintedAt = null;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (question.paintWait !== wait) return;
      question.paintedAt = performance.now();
      // Allow's sign of not being available goes as soon as it is.
      setTimeout(drawMayday, maydayAllowSettleMs[question.stage]);
    })
  );
}
window.addEventListener('focus', restartMaydayAllowPause);
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState !== 'visible') return;
  // What was on screen while the page was hidden may be stale: the question waits for a fresh status too.
  quickSupport.shownToken = takeToken();
  restartMaydayAllowPause();
});

function maydayAllowReady() {
  const q = quickSupport;
  const question = q.question;
  return (
    q.statusToken > q.shownToken &&
    question.paintedAt !== null &&
    performance.now() - question.paintedAt >= maydayAllowSettleMs[question.stage]
  );
}

// ---- drawing

// The picture every poll brings is compared as it came, so that an unchanged one is not encoded again.
let drawnMaydayQrSvg = '';
function drawMaydayQr(svg) {
  const box = $('maydayQr');
  const img = box.firstElementChild;
  if (!svg) {
    drawnMaydayQrSvg = '';
    if (img) box.replaceChildren();
  } else if (!img || svg !== drawnMaydayQrSvg) {
    drawnMaydayQrSvg = svg;
    // Shown as an image: a data: picture runs no script, whatever it holds.
    const src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
    box.replaceChildren(el('img', { src, alt: 'MAYDAY support invite QR code' }));
  }
}

function clearMaydayCredentialUI() {
  currentMaydayLink = '';
  drawMaydayQr('');
  text('maydayCode', '');
  text('maydayExpiry', '');
}

// True when the keyboard focus is nowhere the user can see: on the body, on a control that was hidden
// under it, on an earlier question's buttons, or on the line the page moved it to after an answer.
function maydayFocusAdrift() {
  const active = document.activeElement;
  return (
    !active ||
    active === document.body ||
    active === $('maydayState') ||
    $('maydayApproval').contains(active) ||
    active.getClientRects().length === 0
  );
}

function drawMaydayApproval(p) {
  const q = quickSupport;
  const box = $('maydayApproval');
  const key = maydayQuestionKey(p);
  const shown = !!p && q.answering !== key && !q.stopIntent && !q.questionWithdrawn;
  if (!shown) {
    prop(box, 'hidden', true);
    say('maydayAnnounce', '');
    return;
  }
  const email = String(p.helperEmail ?? '');
  const view = p.stage === 'view';
  const title = view ? 'Allow ' + email + ' to view this PC?' : 'Also allow ' + email + ' to control this PC?';
  const identity = email + ' · ' + (p.helperVerified === true ? 'Verified Halvex account' : 'Account email not verified');
  text('maydayApprovalTitle', title);
  text('maydayApprovalIdentity', identity);
  text(
    'maydayApprovalCopy',
    view ? 'Nothing is shared until you allow viewing.' : 'Viewing was approved. Control lets this helper click and type, and is always a separate decision.'
  );
  text('maydayApprove', view ? 'Allow Viewing' : 'Allow Control');
  text('maydayDeny', view ? 'Deny' : 'Keep View Only');
  const isNew = box.hidden || key !== q.question.key;
  if (isNew) {
    const focusBefore = document.activeElement;
    const adrift = maydayFocusAdrift();
    prop(box, 'hidden', false);
    q.question = { ...q.question, key, stage: p.stage, keyRepeat: false };
    restartMaydayAllowPause();
    // Focus moves to the question only when it was nowhere useful, and never onto Allow. A question that
    // did not take the focus just now is announced, anew even in the same words.
    if (adrift) box.focus();
    const focusMoved = document.activeElement === box && focusBefore !== box;
    say('maydayAnnounce', focusMoved ? '' : 'Approval required. ' + title + ' ' + identity, true);
  }
  // Allow says that it is not yet available during its pause.
  $('maydayApprove').setAttribute('aria-disabled', String(!maydayAllowReady()));
}

function hideMaydayCredentials() {
  clearMaydayCredentialUI();
  for (const id of ['maydayLive', 'maydayRecover', 'maydayActive']) $(id).hidden = true;
  for (const id of ['maydayRotate', 'maydayCopy', 'maydayShare']) $(id).disabled = true;
}

// The one place that writes the box's two lines: the page's note over the status's own line.
function paintMaydayLines() {
  const q = quickSupport;
  const s = q.status;
  let state = '';
  let error = null;
  if (!q.stopIntent) {
    const running = s.running === true;
    const phase = typeof s.phase === 'string' ? s.phase : '';
    const expiresAt = Number(s.expiresAt) || 0;
    let message = typeof s.message === 'string' ? s.message : '';
    if (running && expiresAt && expiresAt <= Date.now()) message = 'Invitation expired — creating a new one…';
    // A withdrawn invitation is not on screen, so no line may tell the helper to scan it, and only Cancel
    // works until support has ended.
    if (running && q.credentialsSuppressed && (phase === 'ready' || phase === 'reconnecting')) {
      message = 'The invitation was withdrawn from this screen. Cancel ends Quick Support.';
    }
    // The status's own failure is a message of the session it belongs to.
    if (phase === 'error') error = note(message, 'status:' + message);
    else state = message;
  }
  // A failure blanks the line until the next status, but an invitation that has expired since is news.
  const expired = state === 'Invitation expired — creating a new one…';
  if (q.note && q.note.state !== null && !(q.note.state === '' && expired)) state = q.note.state;
  if (q.note && q.note.error) error = q.note.error;
  say('maydayState', state);
  sayMessage('maydayErr', error);
}

function drawMaydayStopping() {
  const q = quickSupport;
  hideMaydayCredentials();
  drawMaydayApproval(null);
  prop($('maydayStart'), 'hidden', true);
  prop($('maydayAccessPicker'), 'hidden', true);
  prop($('maydayStopRow'), 'hidden', false);
  prop($('maydayStop'), 'disabled', true);
  text('maydayStop', 'Cancelling Safely…');
  prop($('maydayEndNow'), 'hidden', !q.stopOverdue);
  prop($('maydayEndNow'), 'disabled', q.endingNow !== 0);
  paintMaydayLines();
}

function drawMayday() {
  const q = quickSupport;
  const focusedBefore = document.activeElement;
  if (q.stopIntent) drawMaydayStopping();
  else drawMaydaySession();
  say('maydaySummary', q.stopIntent || q.status.running === true ? '' : q.summary);
  renderStatus();
  // Answering hides the question under the focus; the line that tells what happens next takes it.
  if ($('maydayBox').contains(focusedBefore)) keepFocusFrom($('maydayBox'), $('maydayState'));
}

function drawMaydaySession() {
  const q = quickSupport;
  const s = q.status;
  const running = s.running === true;
  const phase = typeof s.phase === 'string' ? s.phase : '';
  const rotating = s.rotating === true || q.rotating !== 0;
  const stopping = s.stopping === true && !q.stopRetry;
  const link = maydayConfirmedLink(s);
  const confirmed = link !== '';

  prop($('maydayEndNow'), 'hidden', true);
  prop($('maydayStart'), 'hidden', running);
  prop($('maydayStart'), 'disabled', q.starting !== 0);
  text('maydayStart', phase === 'error' ? 'Try Again' : 'Get help now');
  prop($('maydayAccessPicker'), 'hidden', running);
  prop($('maydayLive'), 'hidden', !confirmed);
  prop($('maydayStopRow'), 'hidden', !(running || q.stopRetry));
  prop($('maydayStop'), 'disabled', stopping);
  text('maydayStop', stopping ? 'Cancelling Safely…' : 'Cancel');
  prop($('maydayRotate'), 'disabled', !confirmed || rotating || stopping);
  prop($('maydayCopy'), 'disabled', !confirmed);
  prop($('maydayShare'), 'disabled', !confirmed);

  if (confirmed) {
    currentMaydayLink = link;
    // Native code draws the picture from a link it has checked.
    drawMaydayQr(s.qrSvg);
    text('maydayCode', String(s.code ?? ''));
    text('maydayExpiry', maydayRemaining(s.expiresAt));
  } else {
    clearMaydayCredentialUI();
  }

  const pending = maydayPendingApproval(s);
  drawMaydayApproval(pending);

  const scopes = Array.isArray(s.activeScopes) ? s.activeScopes : [];
  const active = running && typeof s.activeHelper === 'string' && s.activeHelper !== '' && scopes.includes('view');
  prop($('maydayActive'), 'hidden', !active);
  if (active) {
    text('maydayActiveHelper', s.activeHelper);
    text(
      'maydayActiveMode',
      (s.activeHelperVerified === true ? 'Verified Halvex account' : 'Account email not verified') +
        ' · ' +
        (scopes.includes('control') ? 'Viewing and control' : 'View only')
    );
  }

  const canRecover =
    !q.credentialsSuppressed &&
    running &&
    !confirmed &&
    !pending &&
    !active &&
    ['waiting', 'reconnecting', 'error', 'ready'].includes(phase) &&
    !rotating &&
    !stopping;
  prop($('maydayRecover'), 'hidden', !canRecover);
  prop($('maydayRecover'), 'disabled', !canRecover);

  syncMaydayAccessCopy();
  paintMaydayLines();
}

// The clock's part: the countdown moves, and an invitation and a question go at their expiry, between
// polls too, however slow their replies or whatever failed before.
function tickMayday() {
  if (quickSupport.status.running === true && !quickSupport.stopIntent) drawMayday();
}

// ---- user actions

$('maydayStart').addEventListener('click', async () => {
  const q = quickSupport;
  if (q.starting) return;
  const token = beginAction(q.actions, 'start');
  q.starting = token;
  q.stopIntent = false;
  q.summary = '';
  q.summaryTries = q.summaryReading = 0;
  setMaydayNote('Starting Quick Support…', '', token);
  drawMayday();
  const r = await rpc('startMayday', { access: selectedMaydayAccess() });
  if (!actionCurrent(q.actions, 'start', token)) return;
  q.starting = 0;
  if (!r.ok) {
    setMaydayNote('', r.error || 'Could not start Quick Support.', token);
    drawMayday();
    return;
  }
  q.credentialsSuppressed = false;
  q.note = null;
  renderMayday(r.status, token);
  refreshStatus();
});

for (const radio of document.querySelectorAll('input[name="maydayAccess"]')) radio.addEventListener('change', syncMaydayAccessCopy);

async function answerMayday(allow) {
  const q = quickSupport;
  const p = maydayPendingApproval(q.status);
  if (!p || q.answering) return;
  const key = maydayQuestionKey(p);
  const token = beginAction(q.actions, 'answer');
  q.answering = key;
  q.note = null;
  drawMayday();
  const r = await rpc('respondMayday', {
    requestId: p.requestId,
    approvalNonce: p.approvalNonce,
    stage: p.stage,
    allow: allow === true,
    generation: p.generation,
  });
  if (!actionCurrent(q.actions, 'answer', token)) return;
  q.answering = '';
  if (!r.ok) {
    // The refusal is about the question answered: it ends when another question takes its place.
    setMaydayNote('', r.error || 'That approval expired or was replaced.', token, ['question']);
    drawMayday();
    refreshMayday();
    return;
  }
  renderMayday(r.status, token);
}

// Allow counts for a pointer click, a key press on Allow itself and a screen reader's activation, but not
// for the repeats of a key held down, nor for anything in the first moments after the question came into
// view.
$('maydayApprove').addEventListener('keydown', (e) => {
  quickSupport.question.keyRepeat = e.repeat;
});
$('maydayApprove').addEventListener('blur', () => {
  quickSupport.question.keyRepeat = false;
});
$('maydayApprove').addEventListener('click', () => {
  const repeated = quickSupport.question.keyRepeat;
  quickSupport.question.keyRepeat = false;
  if (repeated || !maydayAllowReady()) return;
  answerMayday(true);
});
$('maydayDeny').addEventListener('click', () => answerMayday(false));

async function requestNewMaydayInvite() {
  const q = quickSupport;
  if (q.rotating) return;
  const token = beginAction(q.actions, 'rotate');
  q.rotating = token;
  setMaydayNote('Creating a new invitation…', '', token);
  drawMayday();
  const r = await rpc('rotateMayday');
  if (!actionCurrent(q.actions, 'rotate', token)) return;
  q.rotating = 0;
  if (!r.ok) {
    setMaydayNote('', r.error || 'Could not create a new invitation.', token, ['invite']);
    drawMayday();
    refreshMayday();
    return;
  }
  q.note = null;
  renderMayday(r.status, token);
}
$('maydayRotate').addEventListener('click', requestNewMaydayInvite);
$('maydayRecover').addEventListener('click', requestNewMaydayInvite);

$('maydayStop').addEventListener('click', async () => {
  const q = quickSupport;
  // Withdrawal shows at once, before native code has answered.
  withdrawMayday();
  const token = beginAction(q.actions, 'stop');
  q.stopIntent = true;
  setMaydayNote('Revoking the invitation and ending support…', '', token);
  drawMayday();
  const r = await rpc('stopMayday');
  if (!actionCurrent(q.actions, 'stop', token)) return;
  if (!r.ok) {
    q.stopIntent = false;
    q.stopRetry = true;
    setMaydayNote('', r.error || 'Could not stop Quick Support.', token);
    drawMayday();
    return;
  }
  renderMayday(r.status, token);
});

$('maydayEndNow').addEventListener('click', async () => {
  const q = quickSupport;
  if (q.endingNow) return;
  const token = beginAction(q.actions, 'endNow');
  const earlier = q.note ? q.note.error : null;
  q.endingNow = token;
  q.note = { ...(q.note || { about: maydaySubject() }), state: 'Ending Quick Support…', error: earlier };
  drawMayday();
  const r = await rpc('endMaydayNow');
  if (!actionCurrent(q.actions, 'endNow', token)) return;
  q.endingNow = 0;
  if (!r.ok) {
    setMaydayNote('Still waiting for the invitation to be revoked…', r.error || 'Could not end Quick Support.', token);
    drawMayday();
    return;
  }
  q.stopOverdue = false;
  renderMayday(r.status, token);
});

async function copyMaydayLink() {
  const link = currentMaydayLink;
  if (!link) return false;
  try {
    await navigator.clipboard.writeText(link);
    return true;
  } catch (e) {
    // No clipboard interface here, or it refused: the document's copy command still works. Selecting the
    // text area takes the focus, which goes back where it was afterwards.
    const focused = document.activeElement;
    const area = el('textarea', { readOnly: true, value: link, style: 'position:fixed;left:-10000px;top:0' });
    document.body.append(area);
    area.select();
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } catch (e2) {
      copied = false;
    }
    area.remove();
    if (focused && focused !== document.body) focused.focus();
    return copied;
  }
}

const maydayFlashTimers = new Map();
function flashMaydayButton(id, label, restore) {
  clearTimeout(maydayFlashTimers.get(id));
  text(id, label);
  maydayFlashTimers.set(id, setTimeout(() => text(id, restore), 1600));
}

// The button's label says the result for a moment; a failure also stays, announced, until the next action
// or another invitation, because the helper still needs the link.
function applyLinkHandOff(token, id, copied, label, failure) {
  const q = quickSupport;
  flashMaydayButton(id, label, id === 'maydayCopy' ? 'Copy Link' : 'Share');
  if (!copied) setMaydayNote(null, failure, token, ['invite'], 'link');
  else if (q.note && q.note.kind === 'link') q.note = null;
  drawMayday();
}

$('maydayCopy').addEventListener('click', async () => {
  if (!currentMaydayLink) return;
  const token = beginAction(quickSupport.actions, 'link');
  const copied = await copyMaydayLink();
  if (!actionCurrent(quickSupport.actions, 'link', token)) return;
  applyLinkHandOff(token, 'maydayCopy', copied, copied ? 'Copied' : 'Copy Failed', 'The link could not be copied. Read the one-time code to your helper instead.');
});

$('maydayShare').addEventListener('click', async () => {
  const link = currentMaydayLink;
  if (!link) return;
  const token = beginAction(quickSupport.actions, 'link');
  if (typeof navigator.share === 'function') {
    try {
      await navigator.share({ title: 'Halvex MAYDAY invite', text: 'Open this private Halvex invite to help me.', url: link });
      return;
    } catch (e) {
      if (e && e.name === 'AbortError') return;
    }
  }
  const copied = await copyMaydayLink();
  if (!actionCurrent(quickSupport.actions, 'link', token)) return;
  applyLinkHandOff(token, 'maydayShare', copied, copied ? 'Link Copied' : 'Share Failed', 'The link could not be shared or copied. Read the one-time code to your helper instead.');
});

// Signing out stopped support: the message waits in the box until support has ended.
function applySignedOutWhileSupporting() {
  quickSupport.note = { state: 'Signed out. Quick Support is stopping safely now.', error: null, about: { running: true, failed: false }, kind: '' };
  drawMayday();
}

// Native code calls these on window close and quit; each ends support, and with it any earlier message.
window.__hxMaydayStoppingForQuit = function () {
  const q = quickSupport;
  withdrawMayday();
  q.stopIntent = true;
  q.note = { state: 'Revoking the invitation before Halvex closes…', error: null, about: maydaySubject(), kind: '' };
  drawMayday();
};

window.__hxMaydayCredentialRetired = function () {
  withdrawMayday();
  quickSupport.note = null;
  drawMayday();
};

window.__hxMaydayStopOverdue = function () {
  const q = quickSupport;
  const overdue =
    'Halvex could not confirm within 20 seconds that the invitation was revoked. End Quick Support now to cut off the helper’s access at once; unattended access stays paused.';
  q.stopIntent = true;
  q.stopOverdue = true;
  setMaydayNote('Still waiting for the invitation to be revoked…', overdue, takeToken());
  drawMayday();
  // The window came up on its own for this; a screen reader hears why.
  say('maydayAnnounce', overdue, true);
};

window.__hxMaydayStopFailed = function () {
  const q = quickSupport;
  withdrawMayday();
  q.stopIntent = false;
  q.stopOverdue = false;
  q.stopRetry = true;
  setMaydayNote('', 'Halvex could not confirm a safe cancellation, so this window stayed open. Use Cancel and try again.', takeToken());
  drawMayday();
};
