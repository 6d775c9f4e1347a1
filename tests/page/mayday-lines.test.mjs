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
const withdrawn = 'The invitation was withdrawn from this screen. Cancel ends Quick Support; Get help now starts a new one.';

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
        await waitText(page, 'signoutErr', 'Signed out. Quick Support is stopping safely now.');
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
