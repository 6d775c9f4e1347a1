// What the Quick Support box says between the user's actions: a message lives until the next action replaces
// it and goes when support ends; the invitation's countdown moves, and the invitation goes at its expiry, with
// no status reply; the access rules follow the running session. Fake clock, paused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, pausedAt, setAuto, waitForSent, waitText, finish } from './harness.mjs';
import { readyMessage, ready, asking, stopped, openRemote, showStatus, box, assertShows, noInvitation } from './mayday-fixtures.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

const idle = { running: false, phase: 'idle' };
const stopFailed = 'Halvex could not confirm a safe cancellation, so this window stayed open. Use Cancel and try again.';
const withdrawn = 'The invitation was withdrawn from this screen. Cancel ends Quick Support.';
const supportFailed = { running: false, phase: 'error', message: 'The support process returned an invalid invitation. Quick Support is paused.' };

// Presses the button and waits for the failure that its refused request shows.
function pressUntilError(button, error) {
  return async (page) => {
    await page.click(button);
    await waitText(page, 'maydayErr', error);
  };
}

test('a message stays through the polls until the next action, and ending support clears it', async () => {
  const cases = [
    {
      what: 'a failed Start, then a poll, then a Start that works',
      auto: { startMayday: { ok: false, error: 'start-refused-17' } },
      before: idle,
      act: pressUntilError('#maydayStart', 'start-refused-17'),
      polls: [idle, idle],
      want: { err: 'start-refused-17', state: '' },
      end: async (page) => {
        await setAuto(page, { startMayday: { ok: true, status: ready() }, maydayStatus: null });
        await page.click('#maydayStart');
        await page.waitForFunction(() => document.getElementById('maydayLive').checkVisibility());
      },
      wantEnd: { err: '', state: readyMessage },
    },
    {
      what: 'a failed Stop: no line tells the helper to scan a code that is not shown',
      auto: { stopMayday: { ok: false, error: 'stop-refused-23' } },
      before: ready(),
      act: pressUntilError('#maydayStop', 'stop-refused-23'),
      polls: [ready(), ready()],
      want: { ...noInvitation, err: 'stop-refused-23', state: withdrawn, stop: 'Cancel' },
    },
    {
      what: 'the stop-failed callback',
      // What was on screen when the stop failed: the page's tick must not draw it again.
      before: ready({ phase: 'stopping', stopping: true }),
      act: (page) => page.evaluate(() => window.__hxMaydayStopFailed()),
      wantNow: { ...noInvitation, err: stopFailed, stop: 'Cancel' },
      polls: [ready(), asking('view')],
      want: { err: stopFailed, approval: true, stop: 'Cancel' },
    },
    {
      what: 'a refused answer, then quitting',
      auto: { respondMayday: { ok: false, error: 'answer-refused-31' } },
      before: asking('view'),
      act: pressUntilError('#maydayDeny', 'answer-refused-31'),
      polls: [ready()],
      want: { err: 'answer-refused-31', state: readyMessage },
      end: (page) => page.evaluate(() => window.__hxMaydayStoppingForQuit()),
      wantEnd: { err: '', state: 'Revoking the invitation before Halvex closes…' },
      after: stopped,
      wantAfter: { err: '', state: stopped.message, start: 'Get help now' },
    },
    {
      what: 'a refused answer, then another question',
      auto: { respondMayday: { ok: false, error: 'answer-refused-53' } },
      before: asking('view'),
      act: pressUntilError('#maydayDeny', 'answer-refused-53'),
      polls: [ready(), asking('view', { approvalNonce: 'ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkji' })],
      want: { err: '', approval: true },
    },
    {
      what: 'a refused answer, then the support process fails',
      auto: { respondMayday: { ok: false, error: 'answer-refused-59' } },
      before: asking('view'),
      act: pressUntilError('#maydayDeny', 'answer-refused-59'),
      polls: [ready()],
      want: { err: 'answer-refused-59' },
      after: supportFailed,
      wantAfter: { err: supportFailed.message, state: '', start: 'Try Again' },
    },
    {
      what: 'a refused new invitation, then the window closed',
      auto: { rotateMayday: { ok: false, error: 'rotate-refused-37' } },
      before: ready(),
      act: pressUntilError('#maydayRotate', 'rotate-refused-37'),
      polls: [ready()],
      want: { err: 'rotate-refused-37' },
      end: (page) => page.evaluate(() => window.__hxMaydayCredentialRetired()),
      after: stopped,
      wantAfter: { err: '', state: stopped.message },
    },
    {
      what: 'a failed Stop, then a sign-out that stops support',
      auto: { stopMayday: { ok: false, error: 'stop-refused-41' }, signOut: { ok: true, maydayStopping: true } },
      before: ready(),
      act: pressUntilError('#maydayStop', 'stop-refused-41'),
      polls: [ready()],
      want: { err: 'stop-refused-41' },
      end: async (page) => {
        await page.evaluate(() => document.getElementById('signout').click());
        await waitForSent(page, (m) => m.cmd === 'signOut');
        await waitText(page, 'maydayState', 'Signed out. Quick Support is stopping safely now.');
      },
      after: stopped,
      wantAfter: { err: '', state: stopped.message },
    },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser, c.auto);
    await showStatus(page, c.before);
    await setAuto(page, { maydayStatus: null });
    await c.act(page);
    // A few ticks of the page's own clock, with no status reply.
    await page.clock.runFor(1500);
    if (c.wantNow) assertShows(await box(page), c.wantNow, `${c.what}: before any poll`);
    for (const status of c.polls) await showStatus(page, status);
    assertShows(await box(page), c.want, `${c.what}: after the polls`);
    if (c.end) {
      await c.end(page);
      if (c.wantEnd) assertShows(await box(page), c.wantEnd, `${c.what}: at the end`);
    }
    if (c.after) {
      await showStatus(page, c.after);
      assertShows(await box(page), c.wantAfter, `${c.what}: the status after`);
    }
    await finish(page, context);
  }
});

test('the countdown moves and the invitation goes at its expiry while no status reply comes', async () => {
  const { page, context } = await openRemote(browser, { respondMayday: undefined });
  await showStatus(page, ready());
  assert.equal((await box(page)).expiry, 'Expires in 2:05');
  await setAuto(page, { maydayStatus: null });
  await page.clock.runFor(3000);
  assertShows(await box(page), { live: true, expiry: 'Expires in 2:02' }, 'three seconds on');
  await page.clock.runFor(122_000);
  assertShows(await box(page), { ...noInvitation, state: 'Invitation expired — creating a new one…' }, 'past the expiry');

  // A failed action with the worker still busy: the countdown goes on, and the invitation still goes at
  // its expiry.
  const now = await page.evaluate(() => Date.now());
  await showStatus(page, ready({ expiresAt: now + 125_000 }));
  await setAuto(page, { maydayStatus: null, rotateMayday: { ok: false, error: 'rotate-refused-61' } });
  await page.click('#maydayRotate');
  await waitText(page, 'maydayErr', 'rotate-refused-61');
  await page.clock.runFor(3000);
  assertShows(await box(page), { live: true, expiry: 'Expires in 2:02', err: 'rotate-refused-61' }, 'three seconds after a failed action');
  await page.clock.runFor(122_000);
  assertShows(await box(page), { ...noInvitation, state: 'Invitation expired — creating a new one…' }, 'past the expiry, after a failed action');

  // The tick draws only the status that is on screen: a question already answered does not come back.
  await showStatus(page, asking('view', { expiresAt: pausedAt + 600_000 }));
  await setAuto(page, { maydayStatus: null });
  await page.clock.runFor(600);
  await page.click('#maydayDeny');
  await waitForSent(page, (m) => m.cmd === 'respondMayday');
  await page.clock.runFor(2000);
  assert.equal((await box(page)).approval, false, 'the answered question stays away');
  await finish(page, context);
});

test('the access rules describe the running session, not the picker', async () => {
  const rules = {
    view: 'Starting pauses unattended access while this invitation is open. View only never allows mouse or keyboard input.',
    control: 'Starting pauses unattended access. Viewing needs approval first; mouse and keyboard control always needs a second, separate approval.',
  };
  const cases = [
    { pick: 'view', status: ready({ access: 'control' }), want: rules.control },
    { pick: 'control', status: ready({ access: 'view' }), want: rules.view },
    { pick: 'control', status: stopped, want: rules.control },
  ];
  const { page, context } = await openRemote(browser);
  for (const c of cases) {
    await showStatus(page, idle);
    await page.check(`input[name=maydayAccess][value=${c.pick}]`);
    await showStatus(page, c.status);
    assert.equal((await box(page)).rules, c.want, `${c.pick} picked, ${c.status.phase} with ${c.status.access}`);
  }
  await finish(page, context);
});

// Replies of actions that a withdrawal (Cancel, the close and quit callbacks, a retired credential) has
// replaced since they were sent change nothing when they arrive.
test('a reply to an action withdrawn since it was sent changes nothing', async () => {
  const stopping = ready({ phase: 'stopping', stopping: true, code: '', joinUrl: '', qrSvg: '', expiresAt: 0 });
  const revoking = { ...noInvitation, state: 'Revoking the invitation and ending support…', err: '', stop: 'Cancelling Safely… (disabled)' };
  const closing = { ...noInvitation, state: 'Revoking the invitation before Halvex closes…', err: '', start: null };
  const cases = [
    { what: 'a refused new invitation after Cancel', before: ready(), press: '#maydayRotate', cmd: 'rotateMayday', withdraw: (page) => page.click('#maydayStop'), late: { ok: false, error: 'rotate-late-71' }, want: revoking },
    { what: 'a new invitation after Cancel', before: ready(), press: '#maydayRotate', cmd: 'rotateMayday', withdraw: (page) => page.click('#maydayStop'), late: { ok: true, status: ready() }, want: revoking },
    { what: 'a Start after the quit began', before: idle, press: '#maydayStart', cmd: 'startMayday', withdraw: (page) => page.evaluate(() => window.__hxMaydayStoppingForQuit()), late: { ok: true, status: ready() }, want: closing },
    { what: 'a refused Start after the quit began', before: idle, press: '#maydayStart', cmd: 'startMayday', withdraw: (page) => page.evaluate(() => window.__hxMaydayStoppingForQuit()), late: { ok: false, error: 'start-late-73' }, want: closing },
    { what: 'a refused answer after the window was hidden', before: asking('view'), press: '#maydayDeny', cmd: 'respondMayday', withdraw: (page) => page.evaluate(() => window.__hxMaydayCredentialRetired()), late: { ok: false, error: 'answer-late-79' }, want: { ...noInvitation, err: '' } },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser, { stopMayday: { ok: true, status: stopping } });
    await showStatus(page, c.before);
    await setAuto(page, { maydayStatus: null });
    await page.clock.runFor(600);
    await page.click(c.press);
    const asked = await waitForSent(page, (m) => m.cmd === c.cmd, c.cmd);
    await c.withdraw(page);
    await page.evaluate(([id, late]) => window.__hxReply(JSON.stringify({ id, ...late })), [asked.id, c.late]);
    await page.clock.runFor(1500);
    assertShows(await box(page), c.want, c.what);
    await finish(page, context);
  }
});

// A failed copy stays readable, and is said, until the next action; the label says it for a moment.
test('a failed Copy or Share stays on screen and is announced until the next action', async () => {
  const cases = [
    { button: '#maydayCopy', label: 'Copy Failed', err: 'The link could not be copied. Read the one-time code to your helper instead.' },
    { button: '#maydayShare', label: 'Share Failed', err: 'The link could not be shared or copied. Read the one-time code to your helper instead.' },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser);
    await page.evaluate(() => {
      Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async () => { throw new Error('refused'); } } });
      document.execCommand = () => false;
      window.__said = [];
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) window.__said.push(n.textContent);
      }).observe(document.getElementById('maydayErr'), { childList: true });
    });
    await showStatus(page, ready());
    await setAuto(page, { maydayStatus: null });
    for (let i = 0; i < 2; i++) {
      await page.click(c.button);
      await waitText(page, c.button.slice(1), c.label);
    }
    await page.clock.runFor(2000);
    await showStatus(page, ready());
    assertShows(await box(page), { err: c.err }, `${c.button}: two seconds and a poll later`);
    assert.deepEqual(await page.evaluate(() => window.__said), [c.err, c.err], `${c.button}: announced at each failure`);
    await finish(page, context);
  }
});
