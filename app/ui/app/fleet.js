// ---- Fleet ---------------------------------------------------------------------------------------

const watchKinds = {
  online: 'when it comes online',
  offline: 'when it goes offline',
  idle: 'when nobody has touched it for 30 minutes',
  disk: 'when it drops below 10 GB free',
};

// The Fleet panel's record: the machines of the latest load, the request of each kind on its way (a
// button does nothing while its own request is out, so held keys and repeated presses pile nothing onto
// the worker), and the panel's two message lines.
const fleetView = {
  actions: newActions(),
  machines: [],
  busy: {},
  err: null,
  ok: null,
};
const fleetButtons = { search: 'fqGo', peek: 'peekGo', throw: 'thGo', watch: 'wAdd', disconnect: 'dcGo' };

function renderFleet() {
  for (const [kind, id] of Object.entries(fleetButtons)) $(id).disabled = !!fleetView.busy[kind];
  sayMessage('fleetErr', fleetView.err);
  sayMessage('fleetOk', fleetView.ok);
}

function fErr(msg) {
  fleetView.err = note(msg || '');
  if (msg) fleetView.ok = null;
  renderFleet();
}

function fOk(msg) {
  fleetView.ok = note(msg || '');
  if (msg) fleetView.err = null;
  renderFleet();
}

// Runs one user action of a kind, unless one of that kind is still on its way.
async function fleetAction(kind, work) {
  if (fleetView.busy[kind]) return;
  const token = beginAction(fleetView.actions, kind);
  fleetView.busy[kind] = token;
  renderFleet();
  try {
    await work();
  } finally {
    if (fleetView.busy[kind] === token) fleetView.busy[kind] = 0;
    renderFleet();
  }
}

function machineName(deviceId) {
  const m = fleetView.machines.find((x) => String(x.deviceId ?? '') === String(deviceId ?? ''));
  return m ? String(m.name ?? '') : null;
}

function onlineMachines() {
  return fleetView.machines.filter((m) => m.online === true);
}

// The user's choice stays while its machine is still listed.
function fillSelect(select, machines, none) {
  const chosen = select.value;
  const options = machines.length
    ? machines.map((m) => el('option', { value: String(m.deviceId ?? '') }, String(m.name ?? '')))
    : [el('option', { value: '' }, none)];
  select.replaceChildren(...options);
  if (chosen && options.some((o) => o.value === chosen)) select.value = chosen;
}

async function openFleet() {
  const token = beginAction(fleetView.actions, 'load');
  const r = await rpc('hosts');
  // Only the latest load fills the menus: an older one's answer is older news.
  if (!actionCurrent(fleetView.actions, 'load', token)) return;
  fleetView.machines = r.ok && Array.isArray(r.machines) ? r.machines.filter((m) => m && typeof m === 'object') : [];
  fillSelect($('thTo'), onlineMachines(), 'no machines online');
  fillSelect($('dcDev'), onlineMachines(), 'no machines online');
  fillSelect($('wDev'), fleetView.machines, 'no machines');
  loadWatches();
}

function fleet(op, body) {
  return rpc('fleet', { op, body });
}

$('fqGo').addEventListener('click', () => fleetAction('search', searchFiles));

async function searchFiles() {
  const out = $('fqOut');
  const q = $('fq').value.trim();
  if (q.length < 2) {
    fErr('Type at least two characters.');
    return;
  }
  fErr('');
  out.replaceChildren(el('p', { class: 'muted', style: 'margin:10px 0 0' }, 'Searching…'));
  const r = await fleet('search', { q });
  if (r.error) {
    out.replaceChildren();
    fErr(r.error);
    return;
  }
  out.replaceChildren(...(Array.isArray(r.results) ? r.results : []).filter((x) => x && typeof x === 'object').map(searchBlock));
}

$('fq').addEventListener('keydown', (e) => {
  if (isEntryEnter(e) && !e.repeat) $('fqGo').click();
});

function searchBlock(res) {
  const from = String(res.deviceId ?? '');
  const hits = Array.isArray(res.hits) ? res.hits : [];
  const count = res.error ? String(res.error) : !hits.length ? 'nothing found' : hits.length + (res.truncated ? '+' : '') + ' found';
  const block = el(
    'div',
    { class: 'hit' },
    el('div', { class: 'row' }, el('b', {}, String(res.name ?? '')), el('span', { style: 'margin-left:auto' }), el('span', { class: 'muted' }, count))
  );
  for (const hit of hits.slice(0, 8)) {
    const path = String((hit && hit.path) ?? '');
    const targets = onlineMachines().filter((m) => String(m.deviceId ?? '') !== from);
    const send = el(
      'select',
      { class: 'hit-send', ariaLabel: 'Send ' + path + ' to' },
      el('option', { value: '' }, 'Send To…'),
      ...targets.map((m) => el('option', { value: String(m.deviceId ?? '') }, String(m.name ?? '')))
    );
    actionSelect(send, (to, toName) =>
      fleetAction('send', async () => {
        fOk('Sending…');
        const r = await fleet('send', { from, to, path });
        if (r.error) {
          fErr(r.error);
          return;
        }
        fOk(String(r.name ?? '') + ' is now on ' + toName + ', in Downloads.');
      })
    );
    block.append(el('div', { class: 'row hit-row' }, el('span', { class: 'hit-path', title: path }, path), send));
  }
  return block;
}

$('peekGo').addEventListener('click', () => fleetAction('peek', takeALook));

async function takeALook() {
  const out = $('peekOut');
  const deviceIds = onlineMachines().map((m) => String(m.deviceId ?? ''));
  if (!deviceIds.length) {
    fErr('No machines are online.');
    return;
  }
  fErr('');
  out.replaceChildren(el('span', { class: 'muted' }, 'Looking…'));
  const r = await fleet('peek', { deviceIds });
  if (r.error) {
    out.replaceChildren();
    fErr(r.error);
    return;
  }
  const figures = (Array.isArray(r.results) ? r.results : []).filter((x) => x && typeof x === 'object').map((res) => {
    // A picture's data only ever becomes an image source.
    const picture =
      typeof res.jpg === 'string' && res.jpg
        ? el('img', { src: 'data:image/jpeg;base64,' + res.jpg, alt: '' })
        : el('div', { class: 'empty' }, res.error ? String(res.error) : 'no picture');
    return el('figure', { class: 'peek' }, picture, el('figcaption', { class: 'muted' }, machineName(res.deviceId) ?? 'Unknown'));
  });
  out.replaceChildren(...figures);
}

$('thGo').addEventListener('click', () => fleetAction('throw', openOverThere));

async function openOverThere() {
  const to = $('thTo').value;
  const url = $('thUrl').value.trim();
  if (!to || !url) {
    fErr('Pick a computer and enter a link.');
    return;
  }
  const label = selectedLabel($('thTo'));
  const r = await fleet('throw', { to, url });
  if (r.error) {
    fErr(r.error);
    return;
  }
  $('thUrl').value = '';
  fOk('Opened on ' + label + '.');
}

async function loadWatches() {
  const list = $('wList');
  const token = beginAction(fleetView.actions, 'watches');
  const r = await fleet('watches', {});
  if (!actionCurrent(fleetView.actions, 'watches', token)) return;
  const watches = !r.error && Array.isArray(r.watches) ? r.watches.filter((w) => w && typeof w === 'object') : [];
  if (!watches.length) {
    list.replaceChildren(el('p', { class: 'muted', style: 'margin:0' }, 'Nothing is being watched yet.'));
    return;
  }
  list.replaceChildren(
    ...watches.map((w) => {
      const kind = Object.hasOwn(watchKinds, w.kind) ? watchKinds[w.kind] : String(w.kind ?? '');
      const remove = el('button', { type: 'button', class: 'secondary' }, 'Remove');
      remove.addEventListener('click', async () => {
        const rr = await fleet('watch', { remove: w.id });
        if (rr.error) fErr(rr.error);
        else loadWatches();
      });
      return el('div', { class: 'row watch' }, el('span', {}, (machineName(w.deviceId) ?? 'Unknown') + ' — ' + kind), el('span', { style: 'margin-left:auto' }), remove);
    })
  );
}

$('wAdd').addEventListener('click', () => fleetAction('watch', addAlert));

async function addAlert() {
  const deviceId = $('wDev').value;
  if (!deviceId) {
    fErr('No machines to watch.');
    return;
  }
  const kind = $('wKind').value;
  const threshold = kind === 'idle' ? 1800 : kind === 'disk' ? 10 : 0;
  const label = selectedLabel($('wDev'));
  const r = await fleet('watch', { deviceId, kind, threshold });
  if (r.error) {
    fErr(r.error);
    return;
  }
  fOk("You'll get an email about " + label + '.');
  loadWatches();
}

$('dcGo').addEventListener('click', () => fleetAction('disconnect', endSessions));

async function endSessions() {
  const deviceId = $('dcDev').value;
  if (!deviceId) {
    fErr('No machines are online.');
    return;
  }
  const label = selectedLabel($('dcDev'));
  const r = await fleet('disconnect', { deviceId });
  if (r.error) {
    fErr(r.error);
    return;
  }
  const n = Number(r.count) || 0;
  if (n) fOk('Ended ' + n + ' session' + (n === 1 ? '' : 's') + ' on ' + label + '.');
  else fOk('Nothing was connected to ' + label + '.');
}

