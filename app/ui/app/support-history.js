// ---- Quick Support history (Settings) ------------------------------------------------------------
// Who was on this PC through Quick Support, as native code keeps it: read when Settings opens and when
// support has ended, drawn newest first, and cleared after a second press. An entry's texts come from the
// helper's account and always go in as text.

function newSupportHistory() {
  return {
    // The sessions of the latest answer, newest first; null until one has come.
    sessions: null,
    loadError: null,
    // A damaged file that native code set aside, reported once: { name, visit }, the notice shown during
    // that visit of Settings only.
    damaged: null,
    clearArming: newArming(),
    // The token of the clearing on its way, 0 when none is.
    clearing: 0,
    // The warning of an armed Clear History, or what became of the clearing.
    message: null,
  };
}

// Native code's words for how support ended, and for what became of a helper's request to view.
const supportEndTexts = new Map([
  ['', 'Still running'],
  ['stopped', 'Stopped on this PC'],
  ['endedRemotely', 'Ended by the helper or the service'],
  ['expired', 'The invitation expired'],
  ['failed', 'The support process failed'],
  ['unconfirmed', 'The support process ended without confirming'],
  ['closedOrQuit', 'Halvex was closed or quit'],
  ['interrupted', 'Halvex stopped while support was running'],
]);
const helperRequestTexts = new Map([
  ['denied', 'Was denied'],
  ['allowed', 'Allowed to view, but did not connect'],
  ['expired', 'The request expired unanswered'],
  ['withdrawn', 'The request was withdrawn'],
  ['unanswered', 'Not answered before support ended'],
  ['pending', 'Waiting for an answer'],
]);

function supportDuration(ms) {
  if (ms < 60000) return 'less than a minute';
  const minutes = Math.round(ms / 60000);
  return minutes < 60 ? `${minutes} min` : `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

// What the helper could do: what they did once viewing began, else what became of their request.
function helperOutcome(helper) {
  if (Number(helper.viewStartedAt) > 0) return Number(helper.controlStartedAt) > 0 ? 'Viewed and controlled' : 'Viewed';
  return helperRequestTexts.get(helper.view) ?? 'Did not connect';
}

function historyEntryTexts(session) {
  const startedAt = Number(session.startedAt) || 0;
  const endedAt = Number(session.endedAt) || 0;
  const when = new Date(startedAt).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  const helpers = (Array.isArray(session.helpers) ? session.helpers : []).filter((h) => h && typeof h === 'object');
  return {
    when,
    duration: endedAt ? supportDuration(Math.max(0, endedAt - startedAt)) : 'running now',
    helpers: helpers.map((h) =>
      [String(h.email ?? ''), h.verified === true ? 'Verified Halvex account' : 'Account email not verified', helperOutcome(h)].join(' · ')
    ),
    ended: supportEndTexts.get(endedAt ? String(session.endReason ?? '') : '') ?? 'Ended',
  };
}

function historyEntry(session) {
  const t = historyEntryTexts(session);
  const helpers = t.helpers.length
    ? el('ul', { class: 'history-helpers' }, ...t.helpers.map((line) => el('li', {}, line)))
    : el('div', { class: 'muted' }, 'No helper asked to connect.');
  return el('li', { class: 'history-entry' }, el('div', { class: 'history-when' }, t.when + ' · ' + t.duration), helpers, el('div', { class: 'muted' }, t.ended));
}

// The list is rebuilt only when another answer has come, not at every render of the panel.
let drawnHistory = null;
function drawSupportHistory() {
  const h = settings.history;
  const list = $('historyList');
  const failed = h.sessions === null && h.loadError !== null;
  if (!drawnHistory || drawnHistory.sessions !== h.sessions || drawnHistory.failed !== failed) {
    drawnHistory = { sessions: h.sessions, failed };
    if (h.sessions === null) list.replaceChildren(emptyBlock(failed ? 'Couldn’t load the Quick Support history.' : 'Loading…'));
    else if (!h.sessions.length) list.replaceChildren(emptyBlock('No Quick Support sessions on this PC.'));
    else list.replaceChildren(el('ul', { class: 'history-list' }, ...h.sessions.map(historyEntry)));
  }
  const damaged = h.damaged && h.damaged.visit === settings.visits ? h.damaged.name : '';
  say(
    'historyDamaged',
    damaged ? `The Quick Support history file was damaged. Halvex set it aside as ${damaged} and started a new one.` : ''
  );
  const clear = $('clearHistory');
  drawArmedButton(clear, h.clearArming, 'Clear History', 'Confirm Clear?');
  sayMessage('historyErr', h.message || h.loadError);
}

// Returns the sessions read (null when the history could not be read); only the latest read changes the
// panel, but a damaged file is reported by one answer alone, whichever it is.
async function loadSupportHistory() {
  const h = settings.history;
  const token = beginAction(settings.actions, 'history');
  const r = await rpc('maydayHistory');
  const sessions = r.ok && Array.isArray(r.sessions) ? r.sessions.filter((s) => s && typeof s === 'object') : null;
  if (r.ok && typeof r.damagedSetAside === 'string' && r.damagedSetAside) {
    h.damaged = { name: r.damagedSetAside, visit: $('panel-settings').hidden ? settings.visits + 1 : settings.visits };
  }
  if (actionCurrent(settings.actions, 'history', token)) {
    h.sessions = sessions ?? h.sessions;
    h.loadError = sessions ? null : note(r.error || 'Couldn’t read the Quick Support history.', token);
  }
  renderSettings();
  return sessions;
}

$('clearHistory').addEventListener('click', async () => {
  const h = settings.history;
  if (h.clearing) return;
  let shown = null;
  const expired = () => {
    if (h.message === shown) h.message = null;
    renderSettings();
  };
  if (!confirmArmed(h.clearArming, 'clear', expired)) {
    shown = h.message = note('Every Quick Support session recorded on this PC is deleted, and cannot be brought back. A session still running stays.');
    renderSettings();
    return;
  }
  const token = beginAction(settings.actions, 'clearHistory');
  h.clearing = token;
  renderSettings();
  const r = await rpc('clearMaydayHistory');
  if (!actionCurrent(settings.actions, 'clearHistory', token)) return;
  h.clearing = 0;
  h.message = r.ok ? null : note(r.error || 'Could not clear the history.', token);
  if (r.ok) {
    disarm(h.clearArming);
    h.damaged = null;
  }
  renderSettings();
  if (r.ok) loadSupportHistory();
});
