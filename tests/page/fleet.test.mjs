// The Fleet panel: selects, Find a File with sending a hit, Peek, Open Something Over There,
// alerts and End Sessions; and the Settings panel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, sentParsed, setAuto, waitForSent, waitText, screenshot, finish } from './harness.mjs';

const odd = 'Den <img src=x onerror=alert(1)>';
const machines = [
  { deviceId: 'dev-a', name: odd, online: true },
  { deviceId: 'dev-b', name: 'Attic', online: false },
  { deviceId: 'dev-c', name: 'Laptop', online: true },
];
// A 1×1 JPEG.
const jpg =
  '/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

async function openFleetTab(page) {
  await page.click('[data-tab=fleet]');
  await page.waitForFunction(() => document.getElementById('wDev').options.length > 0);
}

const options = (page, id) => page.evaluate((i) => Array.from(document.getElementById(i).options).map((o) => [o.value, o.textContent]), id);

test('with no machine the selects say so and every action is refused locally', async () => {
  const { page, context } = await openPage(browser, { auto: { 'fleet:watches': { watches: [] } } });
  await openFleetTab(page);
  assert.deepEqual(await options(page, 'thTo'), [['', 'no machines online']]);
  assert.deepEqual(await options(page, 'dcDev'), [['', 'no machines online']]);
  assert.deepEqual(await options(page, 'wDev'), [['', 'no machines']]);
  await waitText(page, 'wList', 'Nothing is being watched yet.');

  const cases = [
    ['#thGo', 'Pick a computer and enter a link.', async () => page.fill('#thUrl', 'https://example.com')],
    ['#wAdd', 'No machines to watch.'],
    ['#dcGo', 'No machines are online.'],
    ['#peekGo', 'No machines are online.'],
    ['#fqGo', 'Type at least two characters.', async () => page.fill('#fq', ' a ')],
  ];
  for (const [button, message, prepare] of cases) {
    if (prepare) await prepare();
    await page.click(button);
    await waitText(page, 'fleetErr', message);
    await page.evaluate(() => fErr(''));
  }
  const fleetOps = (await sentParsed(page)).filter((m) => m.cmd === 'fleet').map((m) => m.op);
  assert.deepEqual(fleetOps, ['watches'], 'nothing but the watch list was asked for');
  // A failed machine list gives the same empty selects, without a message.
  await setAuto(page, { hosts: { ok: false, error: 'sign in again to list your machines' } });
  await openFleetTab(page);
  assert.deepEqual(await options(page, 'wDev'), [['', 'no machines']]);
  assert.equal(await page.textContent('#fleetErr'), '');
  await finish(page, context);
});

test('selects list the right machines, with names shown literally', async () => {
  const { page, context } = await openPage(browser, {
    auto: {
      hosts: { ok: true, machines },
      'fleet:watches': {
        watches: [
          { id: 'w1', deviceId: 'dev-a', kind: 'idle' },
          { id: 'w2', deviceId: 'gone', kind: 'offline' },
          { id: 'w3', deviceId: 'dev-c', kind: 'smoke' },
        ],
      },
      'fleet:watch': {},
    },
  });
  await openFleetTab(page);
  assert.deepEqual(await options(page, 'thTo'), [['dev-a', odd], ['dev-c', 'Laptop']]);
  assert.deepEqual(await options(page, 'dcDev'), [['dev-a', odd], ['dev-c', 'Laptop']]);
  assert.deepEqual(await options(page, 'wDev'), [['dev-a', odd], ['dev-b', 'Attic'], ['dev-c', 'Laptop']]);
  await page.locator('#wList .watch').nth(2).waitFor();
  const rows = await page.$$eval('#wList .watch span:first-child', (s) => s.map((x) => x.textContent));
  assert.deepEqual(rows, [odd + ' — when nobody has touched it for 30 minutes', 'Unknown — when it goes offline', 'Laptop — smoke']);
  assert.equal(await page.locator('#wList img').count(), 0, 'no markup from a name reached the page');

  // Removing a watch sends its id and reloads the list.
  const before = (await sentParsed(page)).filter((m) => m.op === 'watches').length;
  await page.locator('#wList .watch').nth(1).getByText('Remove').click();
  const rm = await waitForSent(page, (m) => m.op === 'watch');
  assert.deepEqual(rm.body, { remove: 'w2' });
  await page.waitForFunction((n) => window.__sent.filter((t) => t.includes('"watches"')).length > n, before);

  // Adding alerts: thresholds by kind, the member order, and the success text.
  for (const [kind, threshold] of [['idle', 1800], ['disk', 10], ['online', 0]]) {
    await page.selectOption('#wDev', 'dev-a');
    await page.selectOption('#wKind', kind);
    await page.click('#wAdd');
    const add = await waitForSent(page, (m) => m.op === 'watch' && m.body.kind === kind);
    assert.equal(JSON.stringify(add.body), JSON.stringify({ deviceId: 'dev-a', kind, threshold }));
    await waitText(page, 'fleetOk', `You'll get an email about ${odd}.`);
  }
  await finish(page, context);
});

test('search results: cut to 8 hits, counts, errors, and sending a hit', async () => {
  const hits = Array.from({ length: 20 }, (_, i) => ({ path: `/home/ann/Documents/report-${i + 1}.pdf` }));
  const { page, context } = await openPage(browser, {
    auto: {
      hosts: { ok: true, machines },
      'fleet:watches': { watches: [] },
      'fleet:search': {
        results: [
          { deviceId: 'dev-a', name: odd, hits, truncated: true },
          { deviceId: 'dev-c', name: 'Laptop', hits: [] },
          { deviceId: 'dev-x', name: 'Cellar', error: 'search timed out' },
          { deviceId: 'dev-c', name: 'Laptop', hits: hits.slice(0, 3), truncated: false },
        ],
      },
      'fleet:send': { name: 'report-1.pdf' },
    },
  });
  await openFleetTab(page);
  await page.fill('#fq', '  report ');
  await page.press('#fq', 'Enter');
  const req = await waitForSent(page, (m) => m.op === 'search');
  assert.equal(JSON.stringify(req), JSON.stringify({ id: req.id, cmd: 'fleet', op: 'search', body: { q: 'report' } }));
  await page.locator('#fqOut .hit').nth(3).waitFor();
  const blocks = await page.$$eval('#fqOut .hit', (bs) =>
    bs.map((b) => ({
      head: Array.from(b.firstChild.children).map((c) => c.textContent),
      rows: b.querySelectorAll('.hit-row').length,
      targets: Array.from(b.querySelector('select')?.options ?? []).map((o) => o.textContent),
    }))
  );
  assert.deepEqual(blocks[0].head, [odd, '', '20+ found']);
  assert.equal(blocks[0].rows, 8);
  assert.deepEqual(blocks[0].targets, ['Send To…', 'Laptop'], 'online machines other than the hit’s own');
  assert.deepEqual(blocks[1].head, ['Laptop', '', 'nothing found']);
  assert.equal(blocks[1].rows, 0);
  assert.deepEqual(blocks[2].head, ['Cellar', '', 'search timed out']);
  assert.deepEqual(blocks[3].head, ['Laptop', '', '3 found']);
  assert.deepEqual(blocks[3].targets, ['Send To…', odd]);
  await screenshot(page, 'fleet-search');

  await page.locator('#fqOut .hit').first().locator('select').first().selectOption('dev-c');
  const send = await waitForSent(page, (m) => m.op === 'send');
  assert.equal(JSON.stringify(send.body), JSON.stringify({ from: 'dev-a', to: 'dev-c', path: '/home/ann/Documents/report-1.pdf' }));
  await waitText(page, 'fleetOk', 'report-1.pdf is now on Laptop, in Downloads.');
  assert.equal(await page.locator('#fqOut .hit').first().locator('select').first().inputValue(), '');

  await setAuto(page, { 'fleet:send': { error: 'that file is gone' } });
  await page.locator('#fqOut .hit').first().locator('select').nth(1).selectOption('dev-c');
  await waitText(page, 'fleetErr', 'that file is gone');
  assert.equal(await page.textContent('#fleetOk'), '');

  // A failed search empties the results and shows the error.
  await setAuto(page, { 'fleet:search': { error: 'the service is busy' } });
  await page.click('#fqGo');
  await waitText(page, 'fleetErr', 'the service is busy');
  assert.equal(await page.locator('#fqOut').innerHTML(), '');
  await finish(page, context);
});

test('Peek shows pictures, reasons and captions', async () => {
  const { page, context } = await openPage(browser, {
    auto: {
      hosts: { ok: true, machines },
      'fleet:watches': { watches: [] },
      'fleet:peek': {
        results: [
          { deviceId: 'dev-a', jpg },
          { deviceId: 'dev-c', error: 'the screen is locked' },
          { deviceId: 'dev-z' },
        ],
      },
    },
  });
  await openFleetTab(page);
  await page.click('#peekGo');
  const req = await waitForSent(page, (m) => m.op === 'peek');
  assert.deepEqual(req.body, { deviceIds: ['dev-a', 'dev-c'] });
  await page.locator('#peekOut figure').nth(2).waitFor();
  const figs = await page.$$eval('#peekOut figure', (fs) =>
    fs.map((f) => ({ img: f.querySelector('img')?.getAttribute('src').slice(0, 23) ?? null, empty: f.querySelector('.empty')?.textContent ?? null, caption: f.querySelector('figcaption').textContent }))
  );
  assert.deepEqual(figs, [
    { img: 'data:image/jpeg;base64,', empty: null, caption: odd },
    { img: null, empty: 'the screen is locked', caption: 'Laptop' },
    { img: null, empty: 'no picture', caption: 'Unknown' },
  ]);
  await screenshot(page, 'fleet-peek');
  await setAuto(page, { 'fleet:peek': { error: 'no answer from the machines' } });
  await page.click('#peekGo');
  await waitText(page, 'fleetErr', 'no answer from the machines');
  assert.equal(await page.locator('#peekOut figure').count(), 0);
  await finish(page, context);
});

test('Open Something Over There and End Sessions report what happened', async () => {
  const { page, context } = await openPage(browser, {
    auto: { hosts: { ok: true, machines }, 'fleet:watches': { watches: [] }, 'fleet:throw': {}, 'fleet:disconnect': { count: 2 } },
  });
  await openFleetTab(page);
  await page.fill('#thUrl', '   ');
  await page.click('#thGo');
  await waitText(page, 'fleetErr', 'Pick a computer and enter a link.');
  await page.fill('#thUrl', ' https://example.com/a?b=1 ');
  await page.selectOption('#thTo', 'dev-a');
  await page.click('#thGo');
  const th = await waitForSent(page, (m) => m.op === 'throw');
  assert.equal(JSON.stringify(th.body), JSON.stringify({ to: 'dev-a', url: 'https://example.com/a?b=1' }));
  await waitText(page, 'fleetOk', `Opened on ${odd}.`);
  assert.equal(await page.textContent('#fleetErr'), '');
  assert.equal(await page.inputValue('#thUrl'), '');

  const cases = [
    [{ count: 2 }, 'Ended 2 sessions on Laptop.'],
    [{ count: 1 }, 'Ended 1 session on Laptop.'],
    [{ count: 0 }, 'Nothing was connected to Laptop.'],
    [{}, 'Nothing was connected to Laptop.'],
  ];
  await page.selectOption('#dcDev', 'dev-c');
  for (const [answer, want] of cases) {
    await setAuto(page, { 'fleet:disconnect': answer });
    await page.evaluate(() => fOk(''));
    await page.click('#dcGo');
    await waitText(page, 'fleetOk', want);
  }
  const dc = await waitForSent(page, (m) => m.op === 'disconnect');
  assert.deepEqual(dc.body, { deviceId: 'dev-c' });
  await setAuto(page, { 'fleet:disconnect': { error: 'that machine is offline' } });
  await page.click('#dcGo');
  await waitText(page, 'fleetErr', 'that machine is offline');
  assert.equal(await page.textContent('#fleetOk'), '', 'an error clears the success line');
  await screenshot(page, 'fleet');
  await finish(page, context);
});

test('a fleet time-out shows "the app stopped responding"', async () => {
  const { page, context } = await openPage(browser, { clock: true, auto: { hosts: { ok: true, machines } } });
  await page.clock.runFor(100);
  await page.click('[data-tab=fleet]');
  await page.clock.runFor(100);
  await page.selectOption('#dcDev', 'dev-a');
  await page.click('#dcGo');
  await waitForSent(page, (m) => m.op === 'disconnect');
  await page.clock.runFor(20000);
  await waitText(page, 'fleetErr', 'the app stopped responding');
  await finish(page, context);
});

test('the Settings panel', async () => {
  const { page, context } = await openPage(browser, {
    auto: { status: { ok: true, status: { signedIn: true, enrolled: true, email: 'ann@example.com', machineName: 'Den', agentRunning: true, autostart: true, version: '0.14.7' } } },
  });
  await page.click('[data-tab=settings]');
  await waitText(page, 'acct', 'Signed in as ann@example.com.');
  assert.equal(await page.textContent('#autostart'), 'On — start with Windows');
  assert.equal(await page.textContent('#ver'), 'Halvex 0.14.7');
  assert.match(await page.textContent('[data-panel=settings]'), /Start Halvex when you sign in to Windows, so this PC is reachable after a reboot\./);
  await screenshot(page, 'settings');
  await finish(page, context);
});

test('Enter in the search field starts a search, but not while an input method is composing', async () => {
  const { page, context } = await openPage(browser, { auto: { 'fleet:watches': { watches: [] }, 'fleet:search': { hits: [] } } });
  await openFleetTab(page);
  await page.fill('#fq', 'report');
  await page.dispatchEvent('#fq', 'keydown', { key: 'Enter', isComposing: true, bubbles: true });
  await page.dispatchEvent('#fq', 'keydown', { key: 'Enter', keyCode: 229, bubbles: true });
  const searches = async () => (await sentParsed(page)).filter((m) => m.cmd === 'fleet' && m.op === 'search').length;
  assert.equal(await searches(), 0);
  await page.press('#fq', 'Enter');
  await waitForSent(page, (m) => m.cmd === 'fleet' && m.op === 'search');
  assert.equal(await searches(), 1);
  await finish(page, context);
});

// Held keys and repeated presses: while a request of a button is out, that button sends no other.
test('a Fleet action sends one request while its last is unanswered, however often it is pressed', async () => {
  const fleetOps = async (page, op) => (await sentParsed(page)).filter((m) => m.cmd === 'fleet' && m.op === op).length;
  const cases = [
    { op: 'search', press: async (page) => page.click('#fqGo'), prepare: (page) => page.fill('#fq', 'report') },
    // Enter held in the search field repeats its key.
    {
      op: 'search',
      what: 'Enter held in the search field',
      prepare: (page) => page.fill('#fq', 'report'),
      press: async (page) => {
        await page.focus('#fq');
        await page.keyboard.down('Enter');
      },
    },
    { op: 'peek', press: (page) => page.click('#peekGo') },
    { op: 'throw', press: (page) => page.click('#thGo'), prepare: (page) => page.fill('#thUrl', 'https://example.com') },
    { op: 'watch', press: (page) => page.click('#wAdd') },
    { op: 'disconnect', press: (page) => page.click('#dcGo') },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(browser, { auto: { hosts: { ok: true, machines }, 'fleet:watches': { watches: [] } } });
    await openFleetTab(page);
    if (c.prepare) await c.prepare(page);
    await c.press(page);
    await waitForSent(page, (m) => m.cmd === 'fleet' && m.op === c.op);
    // Pressed again by pointer, or the same key again while it is still down (a repeat).
    for (let i = 0; i < 3; i++) await c.press(page).catch(() => {});
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await fleetOps(page, c.op), 1, `${c.what || c.op}: requests while the first is out`);
    await page.keyboard.up('Enter');
    await context.close();
  }
});

test('the Fleet menus keep the chosen machine across loads, and only the latest load fills them', async () => {
  const { page, context } = await openPage(browser, { auto: { hosts: { ok: true, machines }, 'fleet:watches': { watches: [] } } });
  await openFleetTab(page);
  for (const id of ['thTo', 'dcDev', 'wDev']) await page.selectOption('#' + id, 'dev-c');
  // Another load, with the list in another order: the choices stay.
  await setAuto(page, { hosts: { ok: true, machines: [machines[2], machines[1], machines[0]] } });
  await page.click('[data-tab=hosts]');
  await page.click('[data-tab=fleet]');
  await waitForSent(page, (m) => m.cmd === 'hosts' && m.id > 4);
  await page.waitForFunction(() => document.getElementById('thTo').options[0].value === 'dev-c');
  for (const id of ['thTo', 'dcDev', 'wDev']) assert.equal(await page.inputValue('#' + id), 'dev-c', `${id} keeps its choice`);

  // Two loads out at once, answered newest first: the older answer changes nothing.
  await setAuto(page, { hosts: null });
  await page.click('[data-tab=hosts]');
  await page.click('[data-tab=fleet]');
  await page.click('[data-tab=hosts]');
  await page.click('[data-tab=fleet]');
  const loads = (await sentParsed(page)).filter((m) => m.cmd === 'hosts').slice(-4);
  const [olderFleet, newerFleet] = [loads[1], loads[3]];
  await page.evaluate((id) => window.__hxReply(JSON.stringify({ id, ok: true, machines: [{ deviceId: 'dev-n', name: 'Newer', online: true }] })), newerFleet.id);
  await page.waitForFunction(() => document.getElementById('thTo').options[0].value === 'dev-n');
  await page.evaluate((id) => window.__hxReply(JSON.stringify({ id, ok: true, machines: [{ deviceId: 'dev-o', name: 'Older', online: true }] })), olderFleet.id);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.deepEqual(await options(page, 'thTo'), [['dev-n', 'Newer']]);
  await finish(page, context);
});

test('an arrow key held along the tabs loads only the tab where it goes up', async () => {
  const { page, context } = await openPage(browser, { auto: { hosts: { ok: true, machines }, 'fleet:watches': { watches: [] } } });
  await waitForSent(page, (m) => m.cmd === 'hosts');
  const loads = async () => (await sentParsed(page)).filter((m) => m.cmd === 'hosts' || m.op === 'watches').length;
  const before = await loads();
  await page.focus('[data-tab=hosts]');
  // Remote, Fleet (passed, not loaded), Settings; the key goes up there.
  for (let i = 0; i < 3; i++) await page.keyboard.down('ArrowRight');
  await page.keyboard.up('ArrowRight');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await page.isVisible('[data-panel=settings]'), true);
  assert.equal(await loads(), before, 'nothing loaded on the way');
  // One step back to Fleet, released there: Fleet loads.
  await page.keyboard.press('ArrowLeft');
  await waitForSent(page, (m) => m.op === 'watches');
  assert.equal(await loads(), before + 2, 'the machines and the alerts of the Fleet tab');
  await finish(page, context);
});
