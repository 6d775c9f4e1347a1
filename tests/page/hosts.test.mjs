// The Hosts panel: rows, Wake, Rename, the armed power select, the armed Remove, Status and the
// presence formatters.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, reply, sentParsed, setAuto, signedOut, waitForSent, waitText, screenshot, finish } from './harness.mjs';

const machines = [
  {
    deviceId: 'dev-a',
    name: 'Studio <b>x</b> & "co"',
    online: true,
    inUse: 'ann',
    version: '0.14.7',
    updateAvailable: true,
    latestVersion: '0.15.0',
    latestNotes: 'Faster <i>peek</i>',
  },
  { deviceId: 'dev-b', name: 'Attic', online: false, lastVersion: '0.14.1' },
  { deviceId: 'dev-c', name: 'Laptop', online: true },
];
const hostsAnswer = { ok: true, machines };

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

const row = (page, i) => page.locator('#hostList .lrow').nth(i);
const count = async (page, cmd) => (await sentParsed(page)).filter((m) => m.cmd === cmd).length;

async function hostsReady(page) {
  await page.locator('#hostList .lrow').first().waitFor();
}

test('a click on the Hosts tab asks for the list again and shows the answer', async () => {
  const { page, context } = await openPage(browser);
  await waitText(page, 'hostList', 'No other computers on this account yet.Install Halvex on another machine and sign in with the same account.');
  await page.click('[data-tab=remote]');
  await setAuto(page, { hosts: hostsAnswer });
  const before = await count(page, 'hosts');
  await page.click('[data-tab=hosts]');
  await waitForSent(page, (m) => m.cmd === 'hosts' && m.id > 3, 'hosts request after the click');
  assert.equal(await count(page, 'hosts'), before + 1);
  await page.locator('#hostList .lrow').nth(2).waitFor();
  assert.deepEqual(await page.$$eval('#hostList .nm', (n) => n.map((x) => x.textContent)), machines.map((m) => m.name));
  await finish(page, context);
});

test('at the smallest window (620 px) every control of a row stays inside the window and its row, apart', async () => {
  const full = [
    // Offline with an update: Wake, Rename, the update note, Power, Remove and Offline.
    { deviceId: 'dev-o', name: 'Workshop Mini Tower', online: false, lastVersion: '0.14.1', updateAvailable: true, latestVersion: '0.15.0' },
    { deviceId: 'dev-u', name: 'Kitchen Laptop', online: true, inUse: 'ann', version: '0.14.7', updateAvailable: true, latestVersion: '0.15.0' },
  ];
  const { page, context } = await openPage(browser, { viewport: { width: 620, height: 700 }, auto: { hosts: { ok: true, machines: full } } });
  await hostsReady(page);
  const rows = await page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    return Array.from(document.querySelectorAll('#hostList .lrow')).map((row) => ({
      name: row.querySelector('.nm').textContent,
      row: box(row),
      ledger: box(document.getElementById('hostList')),
      width: document.documentElement.clientWidth,
      parts: Array.from(row.querySelectorAll('.dot, .who, button, select, .sp ~ .sub')).map((e) => ({ what: e.textContent || e.className, ...box(e) })),
    }));
  });
  assert.deepEqual(rows.map((r) => r.parts.length), [8, 7], 'the dot, the name block and every control');
  const inside = (a, b) => a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
  const apart = (a, b) => a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
  for (const r of rows) {
    assert.ok(inside(r.row, r.ledger), `${r.name}: the row lies inside the list`);
    for (const p of r.parts) {
      assert.ok(p.left >= 0 && p.right <= r.width, `${r.name}: ${p.what} lies inside the window`);
      assert.ok(inside(p, r.row), `${r.name}: ${p.what} lies inside its row`);
    }
    r.parts.forEach((p, i) => r.parts.slice(i + 1).forEach((q) => assert.ok(apart(p, q), `${r.name}: ${p.what} and ${q.what} overlap`)));
  }
  await screenshot(page, 'hosts-620');
  await finish(page, context);
});

test('rows show state, version, update and the controls that fit online and offline machines', async () => {
  const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer, openViewer: { ok: true } } });
  await hostsReady(page);
  const rows = await page.evaluate(() =>
    Array.from(document.querySelectorAll('#hostList .lrow')).map((r) => ({
      dot: r.querySelector('.dot').className,
      name: r.querySelector('.nm').textContent,
      sub: r.querySelector('.sub').textContent,
      buttons: Array.from(r.querySelectorAll('button')).map((b) => [b.textContent, b.disabled, b.title]),
      power: [r.querySelector('select').disabled, r.querySelector('select').title, Array.from(r.querySelector('select').options).map((o) => o.value + '=' + o.textContent)],
      update: r.querySelector('.sp ~ .sub') ? [r.querySelector('.sp ~ .sub').textContent, r.querySelector('.sp ~ .sub').title] : null,
      markup: r.querySelectorAll('b, i').length,
    }))
  );
  assert.equal(rows.length, 3);
  // A name holding markup is shown as the literal text it is.
  assert.equal(rows[0].name, 'Studio <b>x</b> & "co"');
  assert.equal(rows[0].markup, 0);
  assert.equal(rows[0].dot, 'dot on');
  assert.equal(rows[0].sub, 'in use · ann · v0.14.7');
  assert.deepEqual(rows[0].update, ['update to 0.15.0', 'Faster <i>peek</i>']);
  assert.deepEqual(rows[0].buttons.map((b) => b[0]), ['Rename', 'Remove', 'Connect']);
  assert.deepEqual(rows[0].power, [
    false,
    'Lock, log out, restart or shut down this computer',
    ['=Power…', 'lock=Lock Screen', 'logout=Log Out', 'restart=Restart', 'shutdown=Shut Down'],
  ]);

  assert.equal(rows[1].dot, 'dot off');
  assert.equal(rows[1].sub, 'offline · last seen v0.14.1');
  assert.deepEqual(rows[1].buttons, [
    ['Wake', false, 'Send a wake-up packet over the local network. Needs another of your computers awake on the same network to send it.'],
    ['Rename', false, 'Change what this computer is called'],
    ['Remove', false, 'Remove this computer from your account'],
    ['Offline', true, ''],
  ]);
  assert.deepEqual(rows[1].power.slice(0, 2), [true, 'This computer is offline']);
  assert.equal(rows[1].update, null);

  assert.equal(rows[2].sub, 'online');

  await row(page, 0).getByText('Connect').click();
  const open = await waitForSent(page, (m) => m.cmd === 'openViewer');
  assert.equal(JSON.stringify(open), JSON.stringify({ id: open.id, cmd: 'openViewer', deviceId: 'dev-a', name: 'Studio <b>x</b> & "co"' }));
  await screenshot(page, 'hosts');
  await finish(page, context);
});

test('empty and failed host lists', async () => {
  const { page, context } = await openPage(browser);
  await waitText(page, 'hostList', 'No other computers on this account yet.Install Halvex on another machine and sign in with the same account.');
  assert.equal(await page.locator('#hostList .empty br').count(), 1);
  await setAuto(page, { hosts: { ok: false, error: 'your session expired — sign in again' } });
  await page.click('#refresh');
  await waitText(page, 'hostList', 'Couldn’t load your machines.');
  await waitText(page, 'hostErr', 'your session expired — sign in again');
  await finish(page, context);
});

test('power actions other than lock need the same choice twice; a different one re-arms', async () => {
  const { page, context } = await openPage(browser, { clock: true, auto: { hosts: hostsAnswer, powerHost: { ok: true } } });
  await page.clock.runFor(100);
  await hostsReady(page);
  const power = row(page, 0).locator('select');
  const n = 'Studio <b>x</b> & "co"';
  const restartWarning = `“${n}” goes offline and comes back in a minute or two, at the login window. Choose it again to confirm.`;
  const shutdownWarning = `“${n}” powers off and CANNOT be woken remotely — someone has to press the power button. Choose it again to confirm.`;

  await power.selectOption('restart');
  await waitText(page, 'hostErr', restartWarning);
  assert.equal(await power.inputValue(), '', 'the select resets');
  await page.clock.runFor(2000);
  await power.selectOption('shutdown');
  await waitText(page, 'hostErr', shutdownWarning);
  await page.clock.runFor(2000);
  await power.selectOption('restart');
  await waitText(page, 'hostErr', restartWarning);
  assert.equal(await count(page, 'powerHost'), 0, 'arming sends nothing');
  // The first arming's timer runs out now; it must not disarm the newer restart.
  await page.clock.runFor(2500);
  assert.equal(await page.textContent('#hostErr'), restartWarning);
  const hostsBefore = await count(page, 'hosts');
  await power.selectOption('restart');
  const sentPower = await waitForSent(page, (m) => m.cmd === 'powerHost');
  assert.equal(JSON.stringify(sentPower), JSON.stringify({ id: sentPower.id, cmd: 'powerHost', deviceId: 'dev-a', action: 'restart' }));
  await waitText(page, 'hostErr', '');
  await page.clock.runFor(3900);
  assert.equal(await count(page, 'hosts'), hostsBefore);
  await page.clock.runFor(100);
  assert.equal(await count(page, 'hosts'), hostsBefore + 1, 'the list reloads 4 s after a restart');
  await finish(page, context);
});

test('an armed power action expires after 6 s; lock goes at once and does not reload', async () => {
  const { page, context } = await openPage(browser, { clock: true, auto: { hosts: hostsAnswer, powerHost: { ok: false } } });
  await page.clock.runFor(100);
  await hostsReady(page);
  const power = row(page, 2).locator('select');
  await power.selectOption('logout');
  await waitText(page, 'hostErr', 'Logging out “Laptop” loses anything unsaved on it. Choose it again to confirm.');
  await page.clock.runFor(5999);
  assert.notEqual(await page.textContent('#hostErr'), '');
  await page.clock.runFor(1);
  await waitText(page, 'hostErr', '');
  await power.selectOption('logout');
  await waitText(page, 'hostErr', 'Logging out “Laptop” loses anything unsaved on it. Choose it again to confirm.');
  assert.equal(await count(page, 'powerHost'), 0, 'after expiry the same choice arms again');

  // Lock disarms the armed logout and is sent straight away; a failure shows the fallback.
  await setAuto(page, { powerHost: { ok: true } });
  await power.selectOption('lock');
  const lock = await waitForSent(page, (m) => m.cmd === 'powerHost');
  assert.equal(lock.action, 'lock');
  await waitText(page, 'hostErr', '');
  const hostsBefore = await count(page, 'hosts');
  await page.clock.runFor(5000);
  assert.equal(await count(page, 'hosts'), hostsBefore, 'lock does not reload the list');
  await setAuto(page, { powerHost: { ok: false } });
  await power.selectOption('lock');
  await waitText(page, 'hostErr', 'Could not send that.');
  await finish(page, context);
});

// The message line (.err) is drawn in the colour of danger.
const inDangerColour = (b) => getComputedStyle(b).borderColor === getComputedStyle(document.getElementById('hostErr')).color;

test('Remove asks for a second click within 6 s', async () => {
  const { page, context } = await openPage(browser, { clock: true, auto: { hosts: hostsAnswer, removeHost: { ok: false } } });
  await page.clock.runFor(100);
  await hostsReady(page);
  const remove = row(page, 1).getByText('Remove', { exact: true });
  const warning =
    '“Attic” stops being reachable immediately and any session in progress ends. Halvex stays installed on that computer — to use it again you would sign in there and enroll it afresh.';
  await remove.click();
  const armed = row(page, 1).getByText('Confirm Remove?');
  await waitText(page, 'hostErr', warning);
  assert.equal(await armed.evaluate(inDangerColour), true, 'the armed button is in the colour of danger');
  assert.equal(await count(page, 'removeHost'), 0);
  await page.clock.runFor(6000);
  await waitText(page, 'hostErr', '');
  assert.equal(await remove.evaluate(inDangerColour), false, 'the disarmed button is not');
  assert.equal(await count(page, 'removeHost'), 0, 'an expired arming sends nothing');

  await remove.click();
  await armed.click();
  const req = await waitForSent(page, (m) => m.cmd === 'removeHost');
  assert.equal(JSON.stringify(req), JSON.stringify({ id: req.id, cmd: 'removeHost', deviceId: 'dev-b' }));
  await waitText(page, 'hostErr', 'Could not remove it.');

  // Still armed after the failure: the next click sends again, and success reloads the list.
  await setAuto(page, { removeHost: { ok: true } });
  const hostsBefore = await count(page, 'hosts');
  await armed.click();
  await page.waitForFunction((n) => window.__sent.filter((t) => t.includes('"hosts"')).length > n, hostsBefore);
  await waitText(page, 'hostErr', '');
  await finish(page, context);
});

test('presence formatters at their boundaries', async () => {
  const { page, context } = await openPage(browser);
  const cases = [
    ['fDur', 59, '1 min'],
    ['fDur', 29, '1 min'],
    ['fDur', 90, '2 min'],
    ['fDur', 3599, '60 min'],
    ['fDur', 3600, '1 h'],
    ['fDur', 5400, '2 h'],
    ['fDur', 86399, '24 h'],
    ['fDur', 86400, '1 d'],
    ['fDur', 129600, '2 d'],
    ['presenceOf', { idleSecs: 119 }, 'In use — Someone is using it'],
    ['presenceOf', { idleSecs: 0, frontApp: 'Mail <x>' }, 'In use — Mail <x>'],
    ['presenceOf', { idleSecs: 120, frontApp: 'Mail' }, 'Idle 2 min'],
    ['presenceOf', { idleSecs: '30' }, ''],
    ['presenceOf', {}, ''],
    ['diskOf', { disk: { totalBytes: 500e9, freeBytes: 12.5e9 } }, '13 GB free'],
    ['diskOf', { disk: { totalBytes: 500e9, freeBytes: 0 } }, '0 GB free'],
    ['diskOf', { disk: { totalBytes: 0, freeBytes: 5e9 } }, ''],
    ['diskOf', {}, ''],
    ['uptimeOf', { uptimeSecs: 90 }, 'up 2 min'],
    ['uptimeOf', { uptimeSecs: 59 }, 'up 1 min'],
    ['uptimeOf', { uptimeSecs: 0 }, ''],
    ['uptimeOf', {}, ''],
    ['batteryOf', { battery: { percent: 80, charging: true } }, '80% ⚡'],
    ['batteryOf', { battery: { percent: 7, charging: false } }, '7%'],
    ['batteryOf', {}, ''],
  ];
  const got = await page.evaluate((cs) => cs.map(([f, arg]) => window[f](arg)), cases);
  cases.forEach(([f, arg, want], i) => assert.equal(got[i], want, `${f}(${JSON.stringify(arg)})`));
  await finish(page, context);
});

test('Status adds a presence line to online machines and keeps it across reloads', async () => {
  const stats = {
    results: [
      { deviceId: 'dev-a', online: true, idleSecs: 30, frontApp: 'Mail', disk: { totalBytes: 1e12, freeBytes: 120.4e9 }, uptimeSecs: 10800, battery: { percent: 55, charging: true } },
      { deviceId: 'dev-b', online: false, idleSecs: 9999 },
      { deviceId: 'dev-c', online: true },
    ],
  };
  const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer, 'fleet:stats': stats } });
  await hostsReady(page);
  await page.click('#statusBtn');
  const req = await waitForSent(page, (m) => m.cmd === 'fleet');
  assert.equal(JSON.stringify(req), JSON.stringify({ id: req.id, cmd: 'fleet', op: 'stats', body: {} }));
  await waitText(page, 'statusBtn', 'Status ↻');
  await page.locator('#hostList .presence').first().waitFor();
  const lines = await page.evaluate(() => Array.from(document.querySelectorAll('#hostList .lrow')).map((r) => r.querySelector('.presence')?.textContent ?? null));
  assert.deepEqual(lines, ['In use — Mail · 120 GB free · up 3 h · 55% ⚡', null, null]);

  // An error keeps the last presence lines.
  await setAuto(page, { 'fleet:stats': { error: 'the service is busy' } });
  await page.click('#statusBtn');
  await waitText(page, 'hostErr', 'the service is busy');
  await page.click('#refresh');
  await page.locator('#hostList .presence').first().waitFor();
  await screenshot(page, 'hosts-status');
  await finish(page, context);
});

test('Rename through the page prompt: save, cancel, escape and unchanged names', async () => {
  const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer, 'fleet:rename': {} } });
  await hostsReady(page);
  const renames = async () => (await sentParsed(page)).filter((m) => m.cmd === 'fleet' && m.op === 'rename');
  const open = async () => {
    await row(page, 2).getByText('Rename').click();
    await page.locator('.prompt-back input').waitFor();
  };
  await open();
  assert.equal(await page.textContent('.prompt-box h3'), 'Rename this computer');
  assert.equal(await page.inputValue('.prompt-back input'), 'Laptop');
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('.prompt-back input')), true);
  await screenshot(page, 'hosts-rename');
  await page.locator('.prompt-box').getByText('Cancel').click();
  assert.equal(await page.locator('.prompt-back').count(), 0);
  await open();
  await page.keyboard.press('Escape');
  await open();
  await page.fill('.prompt-back input', '   ');
  await page.keyboard.press('Enter');
  await open();
  await page.locator('.prompt-box').getByText('Save').click();
  assert.equal((await renames()).length, 0, 'cancel, escape, blank and unchanged send nothing');

  await open();
  await page.fill('.prompt-back input', '  Kitchen <1>  ');
  // Enter that an input method uses to confirm its composition saves nothing; the prompt stays open.
  await page.dispatchEvent('.prompt-back input', 'keydown', { key: 'Enter', isComposing: true, bubbles: true });
  await page.dispatchEvent('.prompt-back input', 'keydown', { key: 'Enter', keyCode: 229, bubbles: true });
  assert.equal(await page.locator('.prompt-back').count(), 1);
  assert.equal((await renames()).length, 0);
  await page.keyboard.press('Enter');
  const req = await waitForSent(page, (m) => m.cmd === 'fleet' && m.op === 'rename');
  assert.equal(JSON.stringify(req), JSON.stringify({ id: req.id, cmd: 'fleet', op: 'rename', body: { deviceId: 'dev-c', name: 'Kitchen <1>' } }));
  assert.equal(await page.locator('.prompt-back').count(), 0);
  await finish(page, context);
});

test('Wake reloads the list 8 times, 3 s apart; a failure restores the button', async () => {
  const { page, context } = await openPage(browser, { clock: true, auto: { hosts: hostsAnswer, 'fleet:wake': { error: 'no machine awake on that network' } } });
  await page.clock.runFor(100);
  await hostsReady(page);
  await row(page, 1).getByText('Wake').click();
  await waitText(page, 'hostErr', 'no machine awake on that network');
  const wake = row(page, 1).locator('button').first();
  assert.equal(await wake.textContent(), 'Wake');
  assert.equal(await wake.isDisabled(), false);

  await setAuto(page, { 'fleet:wake': { ok: true } });
  await wake.click();
  const req = await waitForSent(page, (m) => m.op === 'wake');
  assert.deepEqual(req.body, { deviceId: 'dev-b' });
  await waitText(page, 'hostErr', '');
  const before = await count(page, 'hosts');
  await page.clock.runFor(2999);
  assert.equal(await count(page, 'hosts'), before);
  await page.clock.runFor(1);
  assert.equal(await count(page, 'hosts'), before + 1);
  await page.clock.runFor(30000);
  assert.equal(await count(page, 'hosts'), before + 8);
  await finish(page, context);
});

test('a refused Connect says why, and a later one that works clears it', async () => {
  const { page, context } = await openPage(browser, {
    auto: { hosts: hostsAnswer, openViewer: { ok: false, error: 'sign in again before connecting' } },
  });
  await hostsReady(page);
  await row(page, 0).getByText('Connect').click();
  await waitText(page, 'hostErr', 'sign in again before connecting');
  await setAuto(page, { openViewer: { ok: false } });
  await row(page, 2).getByText('Connect').click();
  await waitText(page, 'hostErr', 'Could not open a session with “Laptop”.');
  await setAuto(page, { openViewer: { ok: true } });
  await row(page, 0).getByText('Connect').click();
  await waitText(page, 'hostErr', '');
  await finish(page, context);
});

test('esc makes any text safe to place in markup', async () => {
  const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer } });
  const cases = [
    ['Studio <b>x</b> & "co"', 'Studio &lt;b&gt;x&lt;/b&gt; &amp; &quot;co&quot;'],
    ['&amp;', '&amp;amp;'],
    [42, '42'],
    ["it's", "it's"],
  ];
  for (const [input, output] of cases) assert.equal(await page.evaluate((v) => esc(v), input), output);
  await finish(page, context);
});

test('the rename prompt is modal: Tab stays inside, and Escape works after a click on the backdrop', async () => {
  const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer } });
  await hostsReady(page);
  await row(page, 2).getByText('Rename').click();
  await page.locator('.prompt-back input').waitFor();
  assert.equal(await page.getAttribute('.prompt-box', 'aria-modal'), 'true');
  const focused = () => page.evaluate(() => (document.activeElement.tagName === 'INPUT' ? 'input' : document.activeElement.textContent));
  const seen = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    seen.push(await focused());
  }
  assert.deepEqual(seen, ['Cancel', 'Save', 'input', 'Cancel']);
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'input');
  await page.mouse.click(5, 5);
  assert.equal(await focused(), 'input', 'the backdrop keeps the focus in the prompt');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.prompt-back').count(), 0);
  await finish(page, context);
});


// The page draws its own ring: the engines' default one on a select is faint in WebKit.
test('every control that Tab reaches in the Hosts panel shows the page\'s focus ring', async () => {
  const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer } });
  await hostsReady(page);
  const seen = new Map();
  for (let press = 0; press < 60; press++) {
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || !el.closest('#hostList')) return null;
      return { key: el.tagName + ':' + (el.getAttribute('aria-label') || el.textContent.trim().slice(0, 20)), outline: getComputedStyle(el).outlineStyle };
    });
    if (focused) seen.set(focused.key, focused.outline);
  }
  const kinds = new Set([...seen.keys()].map((key) => key.split(':')[0]));
  assert.deepEqual([...kinds].sort(), ['BUTTON', 'SELECT'], 'Tab reaches the rows\' buttons and selects');
  assert.deepEqual([...seen].filter(([, outline]) => outline !== 'solid'), []);
  await finish(page, context);
});

// Where the focus goes when what held it goes away: the prompt's opener, or the same control of the same
// machine in a rebuilt list; never the page body.
test('the focus comes back to the control it left: after the rename prompt and after a rebuild', async () => {
  const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer, 'fleet:rename': {} } });
  await hostsReady(page);
  const focused = () =>
    page.evaluate(() => {
      const a = document.activeElement;
      const rows = Array.from(document.querySelectorAll('#hostList .lrow'));
      return { row: rows.indexOf(a.closest('.lrow')), control: a.tagName === 'SELECT' ? 'select' : a.textContent };
    });
  await row(page, 2).getByText('Rename').click();
  await page.keyboard.press('Escape');
  assert.deepEqual(await focused(), { row: 2, control: 'Rename' }, 'the prompt cancelled');

  const loads = await count(page, 'hosts');
  await row(page, 2).getByText('Rename').click();
  await page.fill('.prompt-back input', 'Laptop 2');
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => window.__sent.filter((t) => JSON.parse(t).cmd === 'hosts').length > n, loads);
  await hostsReady(page);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.deepEqual(await focused(), { row: 2, control: 'Rename' }, 'renamed, and the list rebuilt');

  await row(page, 0).getByText('Connect').focus();
  await page.click('#refresh');
  await row(page, 0).getByText('Connect').focus();
  await page.evaluate(() => loadHosts());
  await hostsReady(page);
  assert.deepEqual(await focused(), { row: 0, control: 'Connect' }, 'the list rebuilt under the focus');
  await finish(page, context);
});

// The row actions, each on a machine it fits, with the press that sends its request and a failure reply.
// A press goes through the element's own click(), which a disabled button ignores, as a user's would be.
const pressRole = (page, i, role) =>
  page.evaluate(([at, r]) => document.querySelectorAll('#hostList .lrow')[at].querySelector(`[data-role=${r}]`).click(), [i, role]);
const rowActions = [
  { what: 'Connect', row: 0, sent: (m) => m.cmd === 'openViewer', press: (page) => pressRole(page, 0, 'connect'), failure: { ok: false, error: 'viewer refused' } },
  { what: 'Wake', row: 1, sent: (m) => m.op === 'wake', press: (page) => pressRole(page, 1, 'wake'), failure: { error: 'no machine awake on that network' } },
  {
    what: 'Rename',
    row: 2,
    sent: (m) => m.op === 'rename',
    press: async (page) => {
      await pressRole(page, 2, 'rename');
      if (!(await page.locator('.prompt-back').count())) return;
      await page.fill('.prompt-back input', 'Den');
      await page.keyboard.press('Enter');
    },
    failure: { error: 'that name is taken' },
  },
  { what: 'Lock', row: 0, sent: (m) => m.cmd === 'powerHost', press: (page) => row(page, 0).locator('select').selectOption('lock'), failure: { ok: false, error: 'the agent is busy' } },
  { what: 'Remove', row: 1, arm: (page) => pressRole(page, 1, 'remove'), sent: (m) => m.cmd === 'removeHost', press: (page) => pressRole(page, 1, 'remove'), failure: { ok: false, error: 'not yours to remove' } },
];
const signedInAnswer = { ok: true, status: { signedIn: true, enrolled: true, email: 'ann@example.com', machineName: 'Den', version: '0.14.7' } };

// What ends a row before its reply comes: a reload that no longer lists the machine, or a sign-out.
const rowEndings = [
  {
    what: 'a reload that dropped the machine',
    end: async (page, a) => {
      await setAuto(page, { hosts: { ok: true, machines: machines.filter((_, i) => i !== a.row) } });
      await page.click('#refresh');
      await page.waitForFunction(() => document.querySelectorAll('#hostList .lrow').length === 2);
    },
  },
  {
    what: 'a sign-out',
    end: async (page) => {
      await setAuto(page, { signOut: { ok: true }, status: signedOut });
      await page.evaluate(() => document.getElementById('signout').click());
      await page.waitForFunction(() => account.st.signedIn === false);
    },
  },
];

test('a row action\'s slow reply writes nothing once its row has ended', async () => {
  for (const ending of rowEndings) {
    for (const a of rowActions) {
      const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer, status: signedInAnswer } });
      await hostsReady(page);
      await page.waitForFunction(() => account.st.signedIn === true);
      if (a.arm) await a.arm(page);
      await a.press(page);
      const req = await waitForSent(page, a.sent, a.what);
      await ending.end(page, a);
      await reply(page, { id: req.id, ...a.failure });
      assert.equal(await page.textContent('#hostErr'), '', `${a.what}, answered after ${ending.what}`);
      await finish(page, context);
    }
  }
});

test('a second press while a row\'s request is out sends nothing more, and the reply still counts', async () => {
  for (const a of rowActions) {
    const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer } });
    await hostsReady(page);
    if (a.arm) await a.arm(page);
    await a.press(page);
    const req = await waitForSent(page, a.sent, a.what);
    await a.press(page);
    assert.equal((await sentParsed(page)).filter(a.sent).length, 1, `${a.what} pressed again while its request is out`);
    await reply(page, { id: req.id, ...a.failure });
    await waitText(page, 'hostErr', a.failure.error);
    await finish(page, context);
  }
});

test('an arming survives a rebuild of the list while its machine is listed, and ends with a machine gone', async () => {
  const armings = [
    {
      what: 'Remove',
      row: 1,
      choose: (page) => pressRole(page, 1, 'remove'),
      warning: '“Attic” stops being reachable immediately and any session in progress ends. Halvex stays installed on that computer — to use it again you would sign in there and enroll it afresh.',
      sent: (m) => m.cmd === 'removeHost' && m.deviceId === 'dev-b',
    },
    {
      what: 'Restart',
      row: 2,
      choose: (page) => row(page, 2).locator('select').selectOption('restart'),
      warning: '“Laptop” goes offline and comes back in a minute or two, at the login window. Choose it again to confirm.',
      sent: (m) => m.cmd === 'powerHost' && m.deviceId === 'dev-c' && m.action === 'restart',
    },
  ];
  const rebuild = async (page, list) => {
    await setAuto(page, { hosts: { ok: true, machines: list } });
    const loads = await count(page, 'hosts');
    await page.click('#refresh');
    await page.waitForFunction(
      ([n, rows]) => window.__sent.filter((t) => JSON.parse(t).cmd === 'hosts').length > n && document.querySelectorAll('#hostList .lrow').length === rows,
      [loads, list.length]
    );
  };
  for (const a of armings) {
    const { page, context } = await openPage(browser, { clock: true, auto: { hosts: hostsAnswer, removeHost: { ok: false }, powerHost: { ok: false } } });
    await page.clock.runFor(100);
    await hostsReady(page);
    await a.choose(page);
    await waitText(page, 'hostErr', a.warning);
    await rebuild(page, machines);
    assert.equal(await page.textContent('#hostErr'), a.warning, `${a.what}: the warning stays with its arming`);
    if (a.what === 'Remove') assert.equal(await row(page, 1).locator('[data-role=remove]').textContent(), 'Confirm Remove?');
    await a.choose(page);
    await waitForSent(page, a.sent, `${a.what} confirmed after the rebuild`);

    await a.choose(page);
    await rebuild(page, machines.filter((_, i) => i !== a.row));
    assert.equal(await page.textContent('#hostErr'), '', `${a.what}: the machine gone, its warning ends`);
    await rebuild(page, machines);
    const sentBefore = (await sentParsed(page)).filter(a.sent).length;
    await a.choose(page);
    await waitText(page, 'hostErr', a.warning);
    assert.equal((await sentParsed(page)).filter(a.sent).length, sentBefore, `${a.what}: listed again, it arms afresh`);
    await finish(page, context);
  }
});

test('a rename saved after a reload dropped its machine sends nothing', async () => {
  const { page, context } = await openPage(browser, { auto: { hosts: hostsAnswer, 'fleet:rename': {} } });
  await hostsReady(page);
  await row(page, 2).getByText('Rename').click();
  await page.fill('.prompt-back input', 'Den');
  await setAuto(page, { hosts: { ok: true, machines: machines.slice(0, 2) } });
  await page.evaluate(() => loadHosts());
  await page.waitForFunction(() => document.querySelectorAll('#hostList .lrow').length === 2);
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('.prompt-back').count(), 0);
  assert.deepEqual((await sentParsed(page)).filter((m) => m.op === 'rename'), []);
  await finish(page, context);
});
