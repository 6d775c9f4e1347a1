// The Quick Support history on the Settings tab: each entry's texts, text only, newest first; read when
// Settings opens; the damaged-file notice for one visit; Clear History armed, then confirmed. And the Quick
// Support box's summary of who was on this PC, from the end of support until the next start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, reply, sentParsed, setAuto, waitForSent, waitText, screenshot, finish } from './harness.mjs';
import { ready, stopped, openRemote, showStatus } from './mayday-fixtures.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

const at = Date.parse('2026-12-13T12:00:00Z');
const min = 60_000;

// A helper as native code answers it; `viewed` and `controlled` are the minutes their parts lasted.
function helper(email, { verified = true, view = 'allowed', control = 'notAsked', viewed = 0, controlled = 0 } = {}) {
  return {
    email,
    verified,
    askedAt: at + 1000,
    view,
    control,
    viewStartedAt: viewed ? at + 2000 : 0,
    viewEndedAt: viewed ? at + 2000 + viewed * min : 0,
    controlStartedAt: controlled ? at + 3000 : 0,
    controlEndedAt: controlled ? at + 3000 + controlled * min : 0,
  };
}

function session(minutes, endReason, helpers, extra = {}) {
  return { startedAt: at, endedAt: minutes === null ? 0 : at + minutes * min, access: 'control', endReason, helpers, summary: '', ...extra };
}

const history = (sessions, extra = {}) => ({ ok: true, sessions, damagedSetAside: '', ...extra });
const count = async (page, cmd) => (await sentParsed(page)).filter((m) => m.cmd === cmd).length;

// Each entry read in one go: its first line, its helpers' lines, and how it ended.
function entries(page) {
  return page.$$eval('#historyList .history-entry', (items) =>
    items.map((item) => [
      item.querySelector('.history-when').textContent,
      ...[...item.querySelectorAll('.history-helpers li, .history-entry > .muted')].map((line) => line.textContent),
    ])
  );
}

async function openSettings(auto) {
  const opened = await openPage(browser, { auto, clock: true });
  await opened.page.click('[data-tab=settings]');
  return opened;
}

test('each entry: when, how long, each helper with their verification and what they could do, how it ended', async () => {
  const when = '13 Dec 2026, 12:00';
  const cases = [
    [session(12, 'stopped', [helper('ann@example.org', { viewed: 12 })]), [when + ' · 12 min', 'ann@example.org · Verified Halvex account · Viewed', 'Stopped on this PC']],
    [
      session(75, 'endedRemotely', [helper('bob@example.org', { verified: false, control: 'allowed', viewed: 74, controlled: 70 })]),
      [when + ' · 1 h 15 min', 'bob@example.org · Account email not verified · Viewed and controlled', 'Ended by the helper or the service'],
    ],
    [
      session(0.5, 'expired', [helper('eve@example.org', { view: 'denied' })]),
      [when + ' · less than a minute', 'eve@example.org · Verified Halvex account · Was denied', 'The invitation expired'],
    ],
    // Control declined: they could still view.
    [
      session(9, 'closedOrQuit', [helper('cy@example.org', { control: 'keptViewOnly', viewed: 8 })]),
      [when + ' · 9 min', 'cy@example.org · Verified Halvex account · Viewed', 'Halvex was closed or quit'],
    ],
    // Under a rotated invitation a second helper asked after the first one's request lapsed.
    [
      session(20, 'failed', [helper('first@example.org', { view: 'expired' }), helper('second@example.org', { viewed: 15 })]),
      [
        when + ' · 20 min',
        'first@example.org · Verified Halvex account · The request expired unanswered',
        'second@example.org · Verified Halvex account · Viewed',
        'The support process failed',
      ],
    ],
    [
      session(3, 'unconfirmed', [helper('dan@example.org', { view: 'withdrawn' }), helper('fay@example.org', { view: 'unanswered' })]),
      [
        when + ' · 3 min',
        'dan@example.org · Verified Halvex account · The request was withdrawn',
        'fay@example.org · Verified Halvex account · Not answered before support ended',
        'The support process ended without confirming',
      ],
    ],
    [session(4, 'interrupted', []), [when + ' · 4 min', 'No helper asked to connect.', 'Halvex stopped while support was running']],
    [
      session(null, '', [helper('gus@example.org', { view: 'pending' })]),
      [when + ' · running now', 'gus@example.org · Verified Halvex account · Waiting for an answer', 'Still running'],
    ],
  ];
  const { page, context } = await openSettings({ maydayHistory: history(cases.map(([s]) => s)) });
  await page.locator('#historyList .history-entry').nth(cases.length - 1).waitFor();
  const shown = await entries(page);
  cases.forEach(([, want], i) => assert.deepEqual(shown[i], want, `entry ${i + 1}, in the order native code gave`));
  await screenshot(page, 'settings-history');
  await finish(page, context);
});

test('a helper’s email holding markup is shown as text, and the list is read each time Settings opens', async () => {
  const email = '<img src=x onerror="window.__ran=1">@example.org';
  const unreadable = { ok: false, error: 'couldn’t read the Quick Support history: permission denied' };
  const { page, context } = await openPage(browser, { auto: { maydayHistory: unreadable } });
  assert.equal(await count(page, 'maydayHistory'), 0, 'nothing is read before Settings opens');
  await page.click('[data-tab=settings]');
  await waitText(page, 'historyList', 'Couldn’t load the Quick Support history.');
  await waitText(page, 'historyErr', unreadable.error);

  await setAuto(page, { maydayHistory: history([session(2, 'stopped', [helper(email, { viewed: 2 })])]) });
  await page.click('[data-tab=hosts]');
  await page.click('[data-tab=settings]');
  await page.locator('#historyList .history-entry').waitFor();
  assert.deepEqual((await entries(page))[0].slice(1), [`${email} · Verified Halvex account · Viewed`, 'Stopped on this PC']);
  assert.equal(await page.locator('#panel-settings img').count(), 0, 'no element was made of the email');
  assert.equal(await page.evaluate(() => window.__ran), undefined);

  await setAuto(page, { maydayHistory: history([]) });
  await page.click('[data-tab=hosts]');
  await page.click('[data-tab=settings]');
  await waitText(page, 'historyList', 'No Quick Support sessions on this PC.');
  assert.equal(await count(page, 'maydayHistory'), 3);
  await waitText(page, 'historyErr', '');

  // A failed read keeps the list last read.
  await setAuto(page, { maydayHistory: unreadable });
  await page.click('[data-tab=hosts]');
  await page.click('[data-tab=settings]');
  await waitText(page, 'historyErr', unreadable.error);
  await waitText(page, 'historyList', 'No Quick Support sessions on this PC.');
  await finish(page, context);
});

test('a damaged file set aside is said during one visit of Settings, even when another read follows', async () => {
  const notice = 'The Quick Support history file was damaged. Halvex set it aside as support-history.json.damaged-1765627200000 and started a new one.';
  const cases = [
    { what: 'reported when Settings opens' },
    // Reported by the read after support ended, while Remote was open: said at the next visit.
    { what: 'reported while Settings is closed', reportedOnRemote: true },
  ];
  for (const c of cases) {
    const damaged = history([], { damagedSetAside: 'support-history.json.damaged-1765627200000' });
    const { page, context } = await openRemote(browser, { maydayHistory: damaged });
    if (c.reportedOnRemote) {
      await showStatus(page, ready());
      await showStatus(page, stopped);
      await waitForSent(page, (m) => m.cmd === 'maydayHistory');
    }
    // Native code says it once; later answers do not.
    if (c.reportedOnRemote) await setAuto(page, { maydayHistory: history([]) });
    await page.click('[data-tab=settings]');
    await waitForSent(page, (m) => m.cmd === 'maydayHistory');
    await setAuto(page, { maydayHistory: history([]) });
    await waitText(page, 'historyDamaged', notice);
    // A read within the same visit keeps it.
    await page.evaluate(() => loadSupportHistory());
    assert.equal(await page.textContent('#historyDamaged'), notice, `${c.what}: a second read in the same visit`);
    await page.click('[data-tab=hosts]');
    await page.click('[data-tab=settings]');
    await waitText(page, 'historyDamaged', '');
    await finish(page, context);
  }
});

test('Clear History arms, expires after 6 s, then confirms; a failure leaves it armed to try again', async () => {
  const warning = 'Every Quick Support session recorded on this PC is deleted, and cannot be brought back. A session still running stays.';
  const one = history([session(12, 'stopped', [helper('ann@example.org', { viewed: 12 })])]);
  const { page, context } = await openSettings({ maydayHistory: one, clearMaydayHistory: { ok: false, error: 'couldn’t clear the Quick Support history: read-only file system' } });
  await page.locator('#historyList .history-entry').waitFor();
  const clear = page.locator('#clearHistory');
  const dangerColour = () => clear.evaluate((b) => getComputedStyle(b).borderColor === getComputedStyle(document.getElementById('historyErr')).color);

  await clear.click();
  await waitText(page, 'clearHistory', 'Confirm Clear?');
  await waitText(page, 'historyErr', warning);
  assert.equal(await dangerColour(), true, 'the armed button is in the colour of danger');
  assert.equal(await count(page, 'clearMaydayHistory'), 0, 'arming sends nothing');
  await page.clock.runFor(6000);
  await waitText(page, 'clearHistory', 'Clear History');
  await waitText(page, 'historyErr', '');
  assert.equal(await dangerColour(), false);
  assert.equal(await count(page, 'clearMaydayHistory'), 0, 'an expired arming sends nothing');

  await clear.click();
  await page.clock.runFor(3000);
  await clear.click();
  const sent = await waitForSent(page, (m) => m.cmd === 'clearMaydayHistory');
  assert.equal(JSON.stringify(sent), JSON.stringify({ id: sent.id, cmd: 'clearMaydayHistory' }));
  await waitText(page, 'historyErr', 'couldn’t clear the Quick Support history: read-only file system');
  assert.equal(await page.textContent('#clearHistory'), 'Confirm Clear?');

  await setAuto(page, { clearMaydayHistory: { ok: true }, maydayHistory: history([]) });
  const reads = await count(page, 'maydayHistory');
  await clear.click();
  await waitText(page, 'historyList', 'No Quick Support sessions on this PC.');
  assert.equal(await count(page, 'clearMaydayHistory'), 2);
  assert.equal(await count(page, 'maydayHistory'), reads + 1, 'the list is read again');
  await waitText(page, 'clearHistory', 'Clear History');
  await waitText(page, 'historyErr', '');
  // The first arming's timer runs out now: it must not touch a newer arming.
  await clear.click();
  await page.clock.runFor(3500);
  assert.equal(await page.textContent('#clearHistory'), 'Confirm Clear?', 'a newer arming outlives the older one’s timer');
  await finish(page, context);
});

test('the summary of who was on this PC stays in the box from the end of support until the next start', async () => {
  const summary = 'helper@example.org viewed and controlled this PC for 12 min.';
  const ended = history([session(12, 'stopped', [helper('helper@example.org', { control: 'allowed', viewed: 12, controlled: 10 })], { summary })]);
  const { page, context } = await openRemote(browser, { maydayHistory: ended });
  await showStatus(page, ready());
  assert.equal(await count(page, 'maydayHistory'), 0, 'nothing is read while support runs');
  await showStatus(page, stopped);
  await waitText(page, 'maydaySummary', summary);
  assert.equal(await count(page, 'maydayHistory'), 1);
  await page.clock.runFor(5000);
  assert.equal(await page.textContent('#maydaySummary'), summary, 'the polls after the end keep it');
  assert.equal(await count(page, 'maydayHistory'), 1, 'and read nothing more');
  // The Settings panel was read by the same request.
  await page.click('[data-tab=settings]');
  await page.locator('#historyList .history-entry').waitFor();
  await page.click('[data-tab=remote]');

  // Start ends it at once, before native code has answered.
  await setAuto(page, { startMayday: null });
  await page.click('#maydayStart');
  await waitText(page, 'maydaySummary', '');
  await finish(page, context);
});

test('the summary: an entry not yet closed is read once more, and a read overtaken by a start is void', async () => {
  const summary = 'helper@example.org viewed this PC for 3 min.';
  const closed = history([session(3, 'stopped', [helper('helper@example.org', { viewed: 3 })], { summary })]);
  const open = history([session(null, '', [helper('helper@example.org', { viewed: 3 })], { summary: 'helper@example.org is viewing this PC.' })]);

  // Native code had not yet written the end: the next status reads again.
  let { page, context } = await openRemote(browser, { maydayHistory: open });
  await showStatus(page, ready());
  await showStatus(page, stopped);
  await waitForSent(page, (m) => m.cmd === 'maydayHistory');
  assert.equal(await page.textContent('#maydaySummary'), '', 'an entry still open says nothing');
  await setAuto(page, { maydayHistory: closed });
  await page.clock.runFor(1000);
  await waitText(page, 'maydaySummary', summary);
  await page.clock.runFor(5000);
  assert.equal(await count(page, 'maydayHistory'), 2, 'two reads, no more');
  await finish(page, context);

  // A read still on its way when Start is pressed shows nothing afterwards.
  ({ page, context } = await openRemote(browser, { startMayday: { ok: true, status: ready() } }));
  await showStatus(page, ready());
  await showStatus(page, stopped);
  const read = await waitForSent(page, (m) => m.cmd === 'maydayHistory');
  await page.click('#maydayStart');
  await waitForSent(page, (m) => m.cmd === 'startMayday');
  await reply(page, { id: read.id, ...closed });
  await showStatus(page, stopped);
  assert.equal(await page.textContent('#maydaySummary'), '', 'the late read of the last session');
  await finish(page, context);
});
