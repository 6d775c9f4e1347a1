// ---- Hosts ---------------------------------------------------------------------------------------

// The Hosts panel's record: the presence records of the last Status answer, the Status request on its
// way, the panel's one message line, and the control to give the focus back to once the list is rebuilt.
const hosts = {
  actions: newActions(),
  statsById: new Map(),
  checking: 0,
  message: null,
  refocus: null,
};

function renderHostsNote() {
  const st = account.st;
  $('hostsNote').hidden = !(st.enrolled === true && st.signedIn !== true);
}

function renderHosts() {
  const btn = $('statusBtn');
  btn.disabled = hosts.checking !== 0;
  if (hosts.checking) btn.textContent = 'Checking…';
  sayMessage('hostErr', hosts.message);
}

// Every result of a user's action on this panel is a message of its own, announced even in the words of
// the last one. Returns the message's token.
function sayHost(words) {
  hosts.message = note(words);
  renderHosts();
  return hosts.message ? hosts.message.token : 0;
}

// An armed warning ends at its expiry only while it is still the message shown, so one row's expiry never
// wipes another row's live warning.
function endHostMessage(token) {
  if (hosts.message && hosts.message.token === token) sayHost('');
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
    wake.addEventListener('click', async () => {
      wake.disabled = true;
      wake.textContent = 'Waking…';
      const r = await rpc('fleet', { op: 'wake', body: { deviceId } });
      if (r.error) {
        sayHost(r.error);
        wake.disabled = false;
        wake.textContent = 'Wake';
        return;
      }
      sayHost('');
      // A waking machine takes a few seconds to come online.
      let left = 8;
      const again = () => {
        loadHosts();
        if (--left > 0) setTimeout(again, 3000);
      };
      setTimeout(again, 3000);
    });
    wake.dataset.role = 'wake';
    row.append(wake);
  }

  const rename = el('button', { type: 'button', class: 'secondary', title: 'Change what this computer is called' }, 'Rename');
  rename.addEventListener('click', async () => {
    const entered = await promptFor('Rename this computer', name);
    // The list may have been rebuilt while the prompt was open: the focus goes back to this machine's
    // Rename, in whichever list is shown.
    restoreRowFocus({ deviceId, role: 'rename' });
    if (entered === null) return;
    const wanted = entered.trim();
    if (!wanted || wanted === name) return;
    const r = await rpc('fleet', { op: 'rename', body: { deviceId, name: wanted } });
    if (r.error) {
      sayHost(r.error);
      return;
    }
    sayHost('');
    hosts.refocus = { deviceId, role: 'rename' };
    loadHosts();
  });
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
  const powerArming = newArming();
  actionSelect(power, async (action) => {
    // Lock is harmless and undone by a password, so it is never armed.
    if (action !== 'lock') {
      let shown = 0;
      if (!confirmArmed(powerArming, action, () => endHostMessage(shown))) {
        shown = sayHost(powerWarnings[action](name) + ' Choose it again to confirm.');
        return;
      }
    }
    disarm(powerArming);
    const r = await rpc('powerHost', { deviceId, action });
    if (!r.ok) {
      sayHost(r.error || 'Could not send that.');
      return;
    }
    sayHost('');
    if (action !== 'lock') setTimeout(loadHosts, 4000);
  });
  power.dataset.role = 'power';
  row.append(power);

  const remove = el('button', { type: 'button', class: 'secondary', title: 'Remove this computer from your account' }, 'Remove');
  const removeArming = newArming();
  const drawRemove = () => drawArmedButton(remove, removeArming, 'Remove', 'Confirm Remove?');
  remove.addEventListener('click', async () => {
    let shown = 0;
    const expired = () => {
      drawRemove();
      endHostMessage(shown);
    };
    if (!confirmArmed(removeArming, 'remove', expired)) {
      drawRemove();
      shown = sayHost(
        '“' + name + '” stops being reachable immediately and any session in progress ends. ' +
          'Halvex stays installed on that computer — to use it again you would sign in there and enroll it afresh.'
      );
      return;
    }
    remove.disabled = true;
    const r = await rpc('removeHost', { deviceId });
    remove.disabled = false;
    if (!r.ok) {
      sayHost(r.error || 'Could not remove it.');
      return;
    }
    sayHost('');
    loadHosts();
  });
  remove.dataset.role = 'remove';
  row.append(remove);

  const connect = el('button', { type: 'button', disabled: !online }, online ? 'Connect' : 'Offline');
  // A refused session is said, not swallowed: otherwise the click would seem to do nothing.
  connect.addEventListener('click', async () => {
    const r = await rpc('openViewer', { deviceId, name });
    sayHost(r.ok ? '' : r.error || `Could not open a session with “${name}”.`);
  });
  connect.dataset.role = 'connect';
  row.append(connect);
  return row;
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
  sayHost('');
  list.replaceChildren(emptyBlock('Loading…'));
  const r = await rpc('hosts');
  // Only the latest load draws the list: an older one's answer is older news.
  if (!actionCurrent(hosts.actions, 'load', token)) return;
  const refocus = hosts.refocus;
  hosts.refocus = null;
  if (!r.ok) {
    list.replaceChildren(emptyBlock('Couldn’t load your machines.'));
    sayHost(r.error || '');
    return;
  }
  const machines = Array.isArray(r.machines) ? r.machines.filter((m) => m && typeof m === 'object') : [];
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

