// ---- Hosts ---------------------------------------------------------------------------------------

// The Hosts panel's record: the presence records of the last Status answer, the Status request on its
// way, the panel's one message line, the control to give the focus back to once the list is rebuilt, the
// account the rows belong to, and each listed machine's own state, by machine id (hostState).
const hosts = {
  actions: newActions(),
  statsById: new Map(),
  checking: 0,
  message: null,
  refocus: null,
  accountKey: '',
  rows: new Map(),
};

// A machine's row state outlives a rebuild of the list while the machine is still listed: its actions and
// their tokens, the kinds of request it has out (kind -> token), and its armed power action and Remove.
function newHostState() {
  return { actions: newActions(), busy: {}, power: newArming(), remove: newArming() };
}

function hostState(deviceId) {
  if (!hosts.rows.has(deviceId)) hosts.rows.set(deviceId, newHostState());
  return hosts.rows.get(deviceId);
}

// A machine that is no longer listed, or an account that is gone, ends its row: a reply of its actions
// counts for nothing, its armings end, and its message goes with it.
function dropHostState(deviceId) {
  const row = hosts.rows.get(deviceId);
  if (!row) return;
  withdrawActions(row.actions);
  disarm(row.power);
  disarm(row.remove);
  hosts.rows.delete(deviceId);
  if (hosts.message && hosts.message.deviceId === deviceId) hosts.message = null;
}

function keepHostStates(machines) {
  const listed = new Set(machines.map((m) => String(m.deviceId ?? '')));
  for (const deviceId of Array.from(hosts.rows.keys())) if (!listed.has(deviceId)) dropHostState(deviceId);
}

// Begins a row action unless one of its kind is still out on that machine; returns its token, or 0.
function beginHostAction(deviceId, kind) {
  const row = hostState(deviceId);
  if (row.busy[kind]) return 0;
  const token = beginAction(row.actions, kind);
  row.busy[kind] = token;
  renderHosts();
  return token;
}

// True while the reply of that action still counts; then the action is no longer out.
function hostReplyCurrent(deviceId, kind, token) {
  const row = hosts.rows.get(deviceId);
  if (!row || !actionCurrent(row.actions, kind, token)) return false;
  if (row.busy[kind] === token) delete row.busy[kind];
  return true;
}

function hostActionCurrent(deviceId, kind, token) {
  const row = hosts.rows.get(deviceId);
  return !!row && actionCurrent(row.actions, kind, token);
}

// The rows belong to the account signed in: when it signs out or another signs in, they all end.
function applyHostsAccount() {
  const key = account.st.signedIn === true ? statusText('email') : '';
  if (hosts.accountKey && hosts.accountKey !== key) {
    for (const deviceId of Array.from(hosts.rows.keys())) dropHostState(deviceId);
    renderHosts();
  }
  hosts.accountKey = key;
}

function renderHostsNote() {
  applyHostsAccount();
  const st = account.st;
  prop($('hostsNote'), 'hidden', !(st.enrolled === true && st.signedIn !== true));
}

function renderHosts() {
  const btn = $('statusBtn');
  prop(btn, 'disabled', hosts.checking !== 0);
  if (hosts.checking) btn.textContent = 'Checking…';
  for (const rowEl of $('hostList').querySelectorAll('.lrow')) renderHostRow(rowEl, hosts.rows.get(rowEl.dataset.deviceId) || newHostState());
  sayMessage('hostErr', hosts.message);
}

function renderHostRow(rowEl, row) {
  const wake = rowEl.querySelector('[data-role=wake]');
  if (wake) {
    prop(wake, 'disabled', !!row.busy.wake);
    if (wake.textContent !== (row.busy.wake ? 'Waking…' : 'Wake')) wake.textContent = row.busy.wake ? 'Waking…' : 'Wake';
  }
  const remove = rowEl.querySelector('[data-role=remove]');
  prop(remove, 'disabled', !!row.busy.remove);
  drawArmedButton(remove, row.remove, 'Remove', 'Confirm Remove?');
}

// Every result of a user's action on this panel is a message of its own, announced even in the words of
// the last one; `about` names the machine it is about and whether it is an armed warning. Returns the
// message's token.
function sayHost(words, about = {}) {
  const message = note(words);
  hosts.message = message ? { ...message, deviceId: about.deviceId || '', armed: about.armed === true } : null;
  renderHosts();
  return hosts.message ? hosts.message.token : 0;
}

// An armed warning ends at its expiry only while it is still the message shown, so one row's expiry never
// wipes another row's live warning.
function endHostMessage(token) {
  if (hosts.message && hosts.message.token === token) sayHost('');
  else renderHosts();
}

function fDur(s) {
  if (s < 3600) return Math.max(1, Math.round(s / 60)) + ' min';
  if (s < 86400) return Math.round(s / 3600) + ' h';
  return Math.round(s / 86400) + ' d';
}

function presenceOf(rec) {
  if (typeof rec.idleSecs !== 'number' || !Number.isFinite(rec.idleSecs)) return '';
  if (rec.idleSecs < 120) return 'In use — ' + (rec.frontApp ? String(rec.frontApp) : 'Someone is using it');
  return 'Idle ' + fDur(rec.idleSecs);
}

function diskOf(rec) {
  const d = rec.disk;
  if (!d || typeof d !== 'object' || !Number(d.totalBytes)) return '';
  return Math.round((Number(d.freeBytes) || 0) / 1e9) + ' GB free';
}

function uptimeOf(rec) {
  const s = Number(rec.uptimeSecs);
  if (!s) return '';
  return 'up ' + fDur(s);
}

function batteryOf(rec) {
  const b = rec.battery;
  if (!b || typeof b !== 'object' || typeof b.percent !== 'number') return '';
  return b.percent + '%' + (b.charging === true ? ' ⚡' : '');
}

const powerWarnings = {
  logout: (n) => `Logging out “${n}” loses anything unsaved on it.`,
  restart: (n) => `“${n}” goes offline and comes back in a minute or two, at the login window.`,
  shutdown: (n) => `“${n}” powers off and CANNOT be woken remotely — someone has to press the power button.`,
};

function hostRow(m) {
  const deviceId = String(m.deviceId ?? '');
  const name = String(m.name ?? '');
  const online = m.online === true;

  let state = online ? (m.inUse ? 'in use · ' + m.inUse : 'online') : 'offline';
  if (online && m.version) state += ' · v' + m.version;
  else if (!online && m.lastVersion) state += ' · last seen v' + m.lastVersion;

  const who = el('div', { class: 'who' }, el('span', { class: 'nm' }, name), ' ', el('span', { class: 'sub' }, state));
  const rec = hosts.statsById.get(deviceId);
  if (rec && rec.online === true) {
    const parts = [presenceOf(rec), diskOf(rec), uptimeOf(rec), batteryOf(rec)].filter((x) => x);
    if (parts.length) who.append(el('div', { class: 'sub presence' }, parts.join(' · ')));
  }

  const row = el('div', { class: 'lrow', dataset: { deviceId } }, el('span', { class: online ? 'dot on' : 'dot off' }), who, el('span', { class: 'sp' }));

  if (!online) {
    const wake = el('button', {
      type: 'button',
      class: 'secondary',
      title: 'Send a wake-up packet over the local network. Needs another of your ' + 'computers awake on the same network to send it.',
    }, 'Wake');
    wake.addEventListener('click', () => wakeHost(deviceId));
    wake.dataset.role = 'wake';
    row.append(wake);
  }

  const rename = el('button', { type: 'button', class: 'secondary', title: 'Change what this computer is called' }, 'Rename');
  rename.addEventListener('click', () => renameHost(deviceId, name));
  rename.dataset.role = 'rename';
  row.append(rename);

  if (m.updateAvailable === true) {
    row.append(el('span', { class: 'sub', title: String(m.latestNotes ?? '') }, 'update to ' + String(m.latestVersion ?? '')));
  }

  const power = el(
    'select',
    {
      class: 'secondary',
      disabled: !online,
      title: online ? 'Lock, log out, restart or shut down this computer' : 'This computer is offline',
      ariaLabel: `Power actions for “${name}”`,
    },
    el('option', { value: '' }, 'Power…'),
    el('option', { value: 'lock' }, 'Lock Screen'),
    el('option', { value: 'logout' }, 'Log Out'),
    el('option', { value: 'restart' }, 'Restart'),
    el('option', { value: 'shutdown' }, 'Shut Down')
  );
  actionSelect(power, (action) => powerHost(deviceId, name, action));
  power.dataset.role = 'power';
  row.append(power);

  const remove = el('button', { type: 'button', class: 'secondary', title: 'Remove this computer from your account' }, 'Remove');
  remove.addEventListener('click', () => removeHost(deviceId, name));
  remove.dataset.role = 'remove';
  row.append(remove);

  const connect = el('button', { type: 'button', disabled: !online }, online ? 'Connect' : 'Offline');
  connect.addEventListener('click', () => connectHost(deviceId, name));
  connect.dataset.role = 'connect';
  row.append(connect);
  renderHostRow(row, hosts.rows.get(deviceId) || newHostState());
  return row;
}

async function wakeHost(deviceId) {
  const token = beginHostAction(deviceId, 'wake');
  if (!token) return;
  const r = await rpc('fleet', { op: 'wake', body: { deviceId } });
  if (!hostActionCurrent(deviceId, 'wake', token)) return;
  if (r.error) {
    hostReplyCurrent(deviceId, 'wake', token);
    sayHost(r.error, { deviceId });
    return;
  }
  sayHost('');
  // A waking machine takes a few seconds to come online; it stays "Waking…" until the last reload, and
  // the reloads stop when the machine's row ends.
  let left = 8;
  const again = () => {
    if (!hostActionCurrent(deviceId, 'wake', token)) return;
    if (--left > 0) setTimeout(again, 3000);
    else hostReplyCurrent(deviceId, 'wake', token);
    loadHosts();
  };
  setTimeout(again, 3000);
}

async function renameHost(deviceId, name) {
  const row = hostState(deviceId);
  if (row.busy.rename) return;
  const entered = await promptFor('Rename this computer', name);
  // The list may have been rebuilt while the prompt was open: the focus goes back to this machine's
  // Rename, in whichever list is shown; a machine no longer listed, or signed out of, is renamed no more.
  restoreRowFocus({ deviceId, role: 'rename' });
  if (entered === null || hosts.rows.get(deviceId) !== row) return;
  const wanted = entered.trim();
  if (!wanted || wanted === name) return;
  const token = beginHostAction(deviceId, 'rename');
  if (!token) return;
  const r = await rpc('fleet', { op: 'rename', body: { deviceId, name: wanted } });
  if (!hostReplyCurrent(deviceId, 'rename', token)) return;
  if (r.error) {
    sayHost(r.error, { deviceId });
    return;
  }
  sayHost('');
  hosts.refocus = { deviceId, role: 'rename' };
  loadHosts();
}

async function powerHost(deviceId, name, action) {
  const row = hostState(deviceId);
  if (row.busy.power) return;
  // Lock is harmless and undone by a password, so it is never armed.
  if (action !== 'lock') {
    let shown = 0;
    if (!confirmArmed(row.power, action, () => endHostMessage(shown))) {
      shown = sayHost(powerWarnings[action](name) + ' Choose it again to confirm.', { deviceId, armed: true });
      return;
    }
  }
  disarm(row.power);
  const token = beginHostAction(deviceId, 'power');
  const r = await rpc('powerHost', { deviceId, action });
  if (!hostReplyCurrent(deviceId, 'power', token)) return;
  if (!r.ok) {
    sayHost(r.error || 'Could not send that.', { deviceId });
    return;
  }
  sayHost('');
  if (action !== 'lock') setTimeout(() => hostActionCurrent(deviceId, 'power', token) && loadHosts(), 4000);
}

async function removeHost(deviceId, name) {
  const row = hostState(deviceId);
  if (row.busy.remove) return;
  let shown = 0;
  if (!confirmArmed(row.remove, 'remove', () => endHostMessage(shown))) {
    shown = sayHost(
      '“' + name + '” stops being reachable immediately and any session in progress ends. ' +
        'Halvex stays installed on that computer — to use it again you would sign in there and enroll it afresh.',
      { deviceId, armed: true }
    );
    return;
  }
  const token = beginHostAction(deviceId, 'remove');
  const r = await rpc('removeHost', { deviceId });
  if (!hostReplyCurrent(deviceId, 'remove', token)) return;
  if (!r.ok) {
    sayHost(r.error || 'Could not remove it.', { deviceId });
    return;
  }
  sayHost('');
  loadHosts();
}

// A refused session is said, not swallowed: otherwise the click would seem to do nothing.
async function connectHost(deviceId, name) {
  const token = beginHostAction(deviceId, 'connect');
  if (!token) return;
  const r = await rpc('openViewer', { deviceId, name });
  if (!hostReplyCurrent(deviceId, 'connect', token)) return;
  sayHost(r.ok ? '' : r.error || `Could not open a session with “${name}”.`, { deviceId });
}

// The control of a row that has the focus, named by the row's machine and the control's part, so that the
// focus can find it again in a rebuilt list.
function focusedRowControl() {
  const active = document.activeElement;
  const row = active && active.closest && active.closest('#hostList .lrow');
  return row && active.dataset.role ? { deviceId: row.dataset.deviceId, role: active.dataset.role } : null;
}

// After a rebuild the focus goes back to the same control of the same machine, or to its row's first
// control, or, when the machine is gone, to Refresh; only while nothing else has taken it since.
function restoreRowFocus(target) {
  if (!target || (document.activeElement && document.activeElement !== document.body)) return;
  const row = Array.from($('hostList').querySelectorAll('.lrow')).find((r) => r.dataset.deviceId === target.deviceId);
  const controls = row ? Array.from(row.querySelectorAll('[data-role]')).filter((c) => !c.disabled) : [];
  const to = controls.find((c) => c.dataset.role === target.role) || controls[0] || $('refresh');
  to.focus();
}

async function loadHosts() {
  const list = $('hostList');
  const token = beginAction(hosts.actions, 'load');
  hosts.refocus = focusedRowControl() || hosts.refocus;
  // An armed warning lasts as long as its arming, which a reload keeps while the machine is still listed.
  if (!(hosts.message && hosts.message.armed)) sayHost('');
  list.replaceChildren(emptyBlock('Loading…'));
  const r = await rpc('hosts');
  // Only the latest load draws the list: an older one's answer is older news.
  if (!actionCurrent(hosts.actions, 'load', token)) return;
  const refocus = hosts.refocus;
  hosts.refocus = null;
  if (!r.ok) {
    keepHostStates([]);
    list.replaceChildren(emptyBlock('Couldn’t load your machines.'));
    sayHost(r.error || '');
    return;
  }
  const machines = Array.isArray(r.machines) ? r.machines.filter((m) => m && typeof m === 'object') : [];
  keepHostStates(machines);
  renderHosts();
  if (!machines.length) {
    list.replaceChildren(
      emptyBlock('No other computers on this account yet.', 'Install Halvex on another machine and sign in with the same account.')
    );
    return;
  }
  list.replaceChildren(...machines.map(hostRow));
  restoreRowFocus(refocus);
}

$('refresh').addEventListener('click', () => loadHosts());

$('statusBtn').addEventListener('click', async () => {
  if (hosts.checking) return;
  const token = beginAction(hosts.actions, 'stats');
  hosts.checking = token;
  renderHosts();
  const r = await rpc('fleet', { op: 'stats', body: {} });
  if (!actionCurrent(hosts.actions, 'stats', token)) return;
  hosts.checking = 0;
  $('statusBtn').textContent = 'Status ↻';
  renderHosts();
  if (r.error) {
    sayHost(r.error);
    return;
  }
  const next = new Map();
  for (const rec of Array.isArray(r.results) ? r.results : []) {
    if (rec && typeof rec === 'object') next.set(String(rec.deviceId ?? ''), rec);
  }
  hosts.statsById = next;
  loadHosts();
});

$('goSignIn').addEventListener('click', () => {
  showPanel('remote');
  $('email').focus();
});

// The web view blocks window.prompt, so the page draws its own.
function promptFor(title, initial) {
  return new Promise((resolve) => {
    const input = el('input', { value: initial ?? '' });
    const cancel = el('button', { type: 'button', class: 'secondary' }, 'Cancel');
    const save = el('button', { type: 'button' }, 'Save');
    const heading = el('h3', { id: 'promptTitle' }, title);
    input.setAttribute('aria-labelledby', 'promptTitle');
    const box = el('div', { class: 'prompt-box', role: 'dialog' }, heading, input, el('div', { class: 'row' }, cancel, save));
    box.setAttribute('aria-modal', 'true');
    box.setAttribute('aria-labelledby', 'promptTitle');
    const back = el('div', { class: 'prompt-back' }, box);
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      back.remove();
      resolve(value);
    };
    cancel.addEventListener('click', () => finish(null));
    save.addEventListener('click', () => finish(input.value));
    // The prompt is modal: Tab goes round its three controls, and Escape works wherever its focus is.
    const controls = [input, cancel, save];
    back.addEventListener('keydown', (e) => {
      // The key that closes the prompt goes no further: the focus returns to the control that opened it,
      // which that key would otherwise press.
      if (e.key === 'Escape') {
        e.preventDefault();
        finish(null);
      } else if (isEntryEnter(e) && e.target === input) {
        e.preventDefault();
        finish(input.value);
      }
      else if (e.key === 'Tab') {
        const at = controls.indexOf(document.activeElement);
        const next = (at + (e.shiftKey ? controls.length - 1 : 1)) % controls.length;
        e.preventDefault();
        controls[at < 0 ? 0 : next].focus();
      }
    });
    // A click on the backdrop must not leave the focus outside, where Escape would reach nothing.
    back.addEventListener('mousedown', (e) => {
      if (e.target === back) {
        e.preventDefault();
        input.focus();
      }
    });
    document.body.append(back);
    input.focus();
    input.select();
  });
}

