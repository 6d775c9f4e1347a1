// ---- tabs ----------------------------------------------------------------------------------------

function tabButtons() {
  return Array.from(document.querySelectorAll('#tabs button'));
}

function showPanel(name) {
  if (name === 'settings' && $('panel-settings').hidden) settings.visits++;
  for (const b of tabButtons()) {
    const open = b.dataset.tab === name;
    b.classList.toggle('active', open);
    b.setAttribute('aria-selected', String(open));
    // Tab reaches the open tab only; the arrow keys move between tabs.
    b.tabIndex = open ? 0 : -1;
  }
  for (const p of document.querySelectorAll('section.panel')) p.hidden = p.dataset.panel !== name;
  if (name === 'remote') restartMaydayAllowPause();
}

function loadTab(name) {
  if (name === 'hosts') loadHosts();
  else if (name === 'fleet') openFleet();
  else if (name === 'settings') loadSupportHistory();
}

for (const b of tabButtons()) {
  b.addEventListener('click', () => {
    showPanel(b.dataset.tab);
    loadTab(b.dataset.tab);
  });
}

// The arrow keys open each tab they pass, but only the tab where the key goes up loads: a key held, or
// pressed along the tabs, sends no request for the tabs on the way.
let tabToLoad = '';
$('tabs').addEventListener('keydown', (e) => {
  const tabs = tabButtons();
  const at = tabs.indexOf(document.activeElement);
  const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[e.key];
  if (at < 0 || to === undefined || e.altKey || e.ctrlKey || e.metaKey) return;
  e.preventDefault();
  const next = tabs[(to + tabs.length) % tabs.length];
  next.focus();
  showPanel(next.dataset.tab);
  tabToLoad = next.dataset.tab;
});
$('tabs').addEventListener('keyup', () => {
  const name = tabToLoad;
  tabToLoad = '';
  loadTab(name);
});

function clickTab(name) {
  const b = tabButtons().find((x) => x.dataset.tab === name);
  if (b) b.click();
}

