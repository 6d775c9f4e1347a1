// The status render, sign-in, the agent toggle, sign-out, autostart and the brand button.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, sentParsed, setAuto, lastSent, reply, waitForSent, waitText, screenshot, finish } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

async function rendered(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      who: $('who').textContent,
      signinShown: !$('signinBox').hidden,
      onlineShown: !$('onlineBox').hidden,
      title: $('signinTitle').textContent,
      blurb: $('signinBlurb').textContent,
      nameShown: !$('name').hidden,
      name: $('name').value,
      hostsNote: !$('hostsNote').hidden,
      dot: $('agentDot').className,
      agentText: $('agentText').textContent,
      toggle: $('agentToggle').textContent,
      toggleDisabled: $('agentToggle').disabled,
      hint: $('agentHint').textContent,
      autostart: $('autostart').textContent,
      acct: $('acct').textContent,
      ver: $('ver').textContent,
    };
  });
}

async function renderStatus(page, status, mayday = { running: false }) {
  await setAuto(page, { status: status === null ? { ok: false, error: 'x' } : { ok: true, status }, maydayStatus: { ok: true, status: mayday } });
  await page.evaluate(async () => {
    await refreshMayday();
    await refreshStatus();
  });
  return rendered(page);
}

const enrolledBlurb =
  'This PC is already connected — the installer set that up. Signing in with the same account also lets you browse and connect to your other computers from here.';
const plainBlurb = 'Connect this PC to your Halvex account so it shows up under Computers for unattended access.';

test('the status render, case by case', async () => {
  const { page, context } = await openPage(browser);
  const cases = [
    {
      what: 'enrolled by the installer, not signed in',
      status: { enrolled: true, signedIn: false, machineName: 'Den <PC>', agentRunning: true, autostart: true, version: '0.14.7' },
      want: {
        who: '',
        signinShown: true,
        onlineShown: true,
        title: 'Sign In to See Your Other Computers',
        blurb: enrolledBlurb,
        nameShown: false,
        name: 'Den <PC>',
        hostsNote: true,
        dot: 'dot on',
        agentText: 'Online as “Den <PC>” — reachable from your other devices.',
        toggle: 'Stop',
        toggleDisabled: false,
        hint: 'Closing this window leaves the PC online. Use Stop, or Sign out, to go offline.',
        autostart: 'On — start with Windows',
        acct: 'Enrolled as “Den <PC>” by the installer. Sign in on the Remote tab to also see your other computers.',
        ver: 'Halvex 0.14.7',
      },
    },
    {
      what: 'signed in hides the form whatever enrolled says',
      status: { enrolled: false, signedIn: true, email: 'ann@example.com', machineName: 'Den', agentRunning: false, autostart: false },
      want: {
        who: 'ann@example.com',
        signinShown: false,
        onlineShown: true,
        title: 'Sign In',
        blurb: plainBlurb,
        nameShown: true,
        hostsNote: false,
        dot: 'dot off',
        agentText: 'Offline — this PC can’t be reached.',
        toggle: 'Start',
        hint: 'Start to make this PC reachable again.',
        autostart: 'Off — start manually',
        acct: 'Signed in as ann@example.com.',
        ver: '',
      },
    },
    {
      what: 'signed in and enrolled',
      status: { enrolled: true, signedIn: true, email: 'ann@example.com', machineName: 'Den', agentRunning: true },
      want: { signinShown: false, onlineShown: true, hostsNote: false, acct: 'Signed in as ann@example.com.' },
    },
    {
      what: 'a failed status request keeps the last known status, not the sign-in form',
      status: null,
      want: {
        who: 'ann@example.com',
        signinShown: false,
        onlineShown: true,
        hostsNote: false,
        dot: 'dot on',
        acct: 'Signed in as ann@example.com.',
      },
    },
    {
      what: 'Quick Support running locks the agent toggle',
      status: { enrolled: true, signedIn: true, email: 'a@b.c', machineName: 'Den', agentRunning: false },
      mayday: { running: true, phase: 'waiting' },
      want: { toggle: 'Start', toggleDisabled: true, hint: 'Unattended access is paused until Quick Support is safely stopped.' },
    },
  ];
  for (const c of cases) {
    const got = await renderStatus(page, c.status, c.mayday);
    for (const [k, v] of Object.entries(c.want)) assert.equal(got[k], v, `${c.what}: ${k}`);
  }
  await finish(page, context);
});

test('the enrolled name fills an empty name field only, and is what sign-in sends', async () => {
  const { page, context } = await openPage(browser, { auto: { signIn: { ok: true, status: {} } } });
  await page.click('[data-tab=remote]');
  await page.fill('#name', 'Typed');
  await renderStatus(page, { enrolled: true, machineName: 'Den' });
  assert.equal(await page.inputValue('#name'), 'Typed', 'a typed name is kept');
  await page.evaluate(() => (document.getElementById('name').value = ''));
  await renderStatus(page, { enrolled: true, machineName: 'Den' });
  assert.equal(await page.inputValue('#name'), 'Den');
  await page.fill('#email', 'ann@example.com');
  await page.fill('#password', 'pw');
  await page.press('#password', 'Enter');
  const req = await waitForSent(page, (m) => m.cmd === 'signIn');
  assert.equal(req.name, 'Den');
  await finish(page, context);
});

test('sign-in checks its fields before sending anything', async () => {
  const { page, context } = await openPage(browser, { auto: { signIn: { ok: true, status: {} } } });
  await page.click('[data-tab=remote]');
  const cases = [
    { email: '', password: 'pw', sends: false },
    { email: '   ', password: 'pw', sends: false },
    { email: 'ann@example.com', password: '', sends: false },
    { email: 'ann@example.com', password: '    ', sends: false },
    { email: 'ann@example.com', password: ' pw', name: '   ', sends: true, sentName: 'My PC' },
  ];
  for (const c of cases) {
    await page.fill('#email', c.email);
    await page.fill('#password', c.password);
    await page.fill('#name', c.name ?? '');
    const before = (await sentParsed(page)).filter((m) => m.cmd === 'signIn').length;
    await page.click('#signin');
    if (!c.sends) {
      assert.equal(await page.textContent('#signinErr'), 'Enter your email and password.', JSON.stringify(c));
      assert.equal((await sentParsed(page)).filter((m) => m.cmd === 'signIn').length, before);
    } else {
      const req = await waitForSent(page, (m) => m.cmd === 'signIn');
      assert.equal(req.password, ' pw');
      assert.equal(req.name, c.sentName);
    }
  }
  // A success clears the password and asks for the status again.
  await page.waitForFunction(() => document.getElementById('password').value === '');
  const statuses = (await sentParsed(page)).filter((m) => m.cmd === 'status');
  const signIn = await lastSent(page, 'signIn');
  assert.ok(statuses.some((m) => m.id > signIn.id), 'status was asked again after sign-in');
  assert.equal(await page.textContent('#signinErr'), '');
  await finish(page, context);
});

test('a failed sign-in without a message shows the fallback', async () => {
  const { page, context } = await openPage(browser, { auto: { signIn: { ok: false } } });
  await page.click('[data-tab=remote]');
  await page.fill('#email', 'ann@example.com');
  await page.fill('#password', 'pw');
  await page.click('#signin');
  await waitText(page, 'signinErr', 'Sign-in failed.');
  await finish(page, context);
});

test('the agent toggle sends the opposite of the last rendered status', async () => {
  const { page, context } = await openPage(browser, { auto: { startAgent: { ok: true }, stopAgent: { ok: false, error: 'agent-refused-417' } } });
  await renderStatus(page, { enrolled: true, agentRunning: true, autostart: false });
  await page.click('[data-tab=remote]');
  await page.click('#agentToggle');
  await waitForSent(page, (m) => m.cmd === 'stopAgent');
  await renderStatus(page, { enrolled: true, agentRunning: false, autostart: true });
  await page.click('#agentToggle');
  await waitForSent(page, (m) => m.cmd === 'startAgent');
  await renderStatus(page, { signedIn: true, enrolled: true, email: 'ann@example.com', machineName: 'Den', agentRunning: true, autostart: true });
  await screenshot(page, 'remote-signed-in');
  assert.ok(!(await page.textContent('body')).includes('agent-refused-417'), 'the toggle shows no error');
  await finish(page, context);
});

test('autostart turns on and off: each click asks for the opposite, then shows what the status says', async () => {
  const { page, context } = await openPage(browser, { clock: true, auto: { setAutostart: undefined } });
  await renderStatus(page, { signedIn: true, email: 'ann@example.com', autostart: false });
  await page.click('[data-tab=settings]');
  const cases = [
    { from: 'Off — start manually', on: true, to: 'On — start with Windows' },
    { from: 'On — start with Windows', on: false, to: 'Off — start manually' },
  ];
  for (const c of cases) {
    assert.equal(await page.textContent('#autostart'), c.from);
    const before = (await sentParsed(page)).length;
    await page.click('#autostart');
    const req = await waitForSent(page, (m) => m.cmd === 'setAutostart' && m.on === c.on, `setAutostart ${c.on}`);
    assert.equal(JSON.stringify(req), JSON.stringify({ id: req.id, cmd: 'setAutostart', on: c.on }));
    // Native code has switched it; the page shows it once the reply came and the status it asks next says so.
    await setAuto(page, { status: { ok: true, status: { signedIn: true, email: 'ann@example.com', autostart: c.on } } });
    assert.equal(await page.textContent('#autostart'), c.from, 'nothing changes before the reply');
    await reply(page, { id: req.id, ok: true });
    await waitText(page, 'autostart', c.to);
    const after = (await sentParsed(page)).slice(before);
    assert.ok(after.some((m) => m.cmd === 'status' && m.id > req.id), 'the status was asked after the reply');
  }
  assert.deepEqual((await sentParsed(page)).filter((m) => m.cmd === 'setAutostart').map((m) => m.on), [true, false]);
  await finish(page, context);
});

test('sign-out: success, Quick Support stopping, and failure', async () => {
  const stopping = { ok: true, status: { running: true, phase: 'stopping', stopping: true, message: 'Stopping Quick Support…' } };
  const { page, context } = await openPage(browser, { auto: { signOut: { ok: true, maydayStopping: true }, maydayStatus: stopping } });
  await page.click('[data-tab=settings]');
  await page.click('#signout');
  // Where the user is taken, and nothing left behind on Settings; it lasts while it is true.
  await waitText(page, 'maydayState', 'Signed out. Quick Support is stopping safely now.');
  assert.equal(await page.textContent('#signoutErr'), '');
  assert.equal(await page.getAttribute('[data-tab=remote]', 'class'), 'active');
  assert.equal(await page.isHidden('[data-panel=settings]'), true);
  assert.equal(await page.isVisible('[data-panel=remote]'), true);
  await page.evaluate(() => refreshMayday());
  assert.equal(await page.textContent('#maydayState'), 'Signed out. Quick Support is stopping safely now.');
  await setAuto(page, { maydayStatus: { ok: true, status: { running: false, phase: 'stopped', message: 'Quick Support stopped.' } } });
  await waitText(page, 'maydayState', 'Quick Support stopped.');

  // A failure shows the fallback; with Quick Support running it brings the Remote panel forward.
  await page.click('[data-tab=settings]');
  await setAuto(page, { signOut: { ok: false }, maydayStatus: { ok: true, status: { running: false } } });
  await page.click('#signout');
  await waitText(page, 'signoutErr', 'Could not sign out safely.');
  await page.waitForTimeout(100); // lets the Quick Support check that follows the failure finish
  assert.equal(await page.isVisible('[data-panel=settings]'), true, 'stays on Settings when support is not running');

  await setAuto(page, { signOut: { ok: false, error: 'the agent would not stop' }, maydayStatus: { ok: true, status: { running: true } } });
  await page.click('#signout');
  await waitText(page, 'signoutErr', 'the agent would not stop');
  await page.waitForFunction(() => !document.querySelector('[data-panel=remote]').hidden);
  await finish(page, context);
});

test('tabs show one panel at a time; the brand button asks for the home page', async () => {
  const { page, context } = await openPage(browser, { auto: { openHome: { ok: true } } });
  for (const tab of ['remote', 'fleet', 'settings', 'hosts']) {
    await page.click(`[data-tab=${tab}]`);
    const shown = await page.evaluate(() =>
      Array.from(document.querySelectorAll('section.panel')).filter((p) => !p.hidden && getComputedStyle(p).display !== 'none').map((p) => p.dataset.panel)
    );
    assert.deepEqual(shown, [tab]);
    const active = await page.evaluate(() => Array.from(document.querySelectorAll('#tabs button.active')).map((b) => b.dataset.tab));
    assert.deepEqual(active, [tab]);
  }
  await page.click('#brandHome');
  const home = await waitForSent(page, (m) => m.cmd === 'openHome');
  assert.deepEqual(Object.keys(home), ['id', 'cmd']);

  // The Hosts note's Sign In goes to the form without running the tab handlers.
  await renderStatus(page, { enrolled: true, machineName: 'Den' });
  const hostsBefore = (await sentParsed(page)).filter((m) => m.cmd === 'hosts').length;
  await page.click('#goSignIn');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'email');
  assert.equal(await page.isVisible('[data-panel=remote]'), true);
  assert.equal((await sentParsed(page)).filter((m) => m.cmd === 'hosts').length, hostsBefore);
  await screenshot(page, 'remote-enrolled');
  await finish(page, context);
});

test('a sign-in that hides its box leaves the focus on what shows this PC', async () => {
  const signedInStatus = { ok: true, status: { signedIn: true, email: 'ann@example.com', machineName: 'Den', agentRunning: true } };
  const { page, context } = await openPage(browser, { auto: { signIn: { ok: true } } });
  await page.click('[data-tab=remote]');
  await page.fill('#email', 'ann@example.com');
  await page.fill('#password', 'pw');
  await setAuto(page, { status: signedInStatus });
  await page.press('#password', 'Enter');
  await page.waitForFunction(() => document.getElementById('signinBox').hidden);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'onlineTitle');
  await finish(page, context);
});
