// The request client, the reply entry and the start-up sequence with its uiReady self-check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, pageUrl, sent, sentParsed, reply, waitForSent, waitText, finish } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

test('start-up sends status, maydayStatus and hosts as ids 1, 2, 3, then uiReady once', async () => {
  const { page, context } = await openPage(browser, { clock: true });
  await page.clock.runFor(100);
  const texts = await sent(page);
  assert.deepEqual(texts, [
    '{"id":1,"cmd":"status"}',
    '{"id":2,"cmd":"maydayStatus"}',
    '{"id":3,"cmd":"hosts"}',
    '{"cmd":"uiReady"}',
  ]);
  // The polls keep going with fresh ids; uiReady is never repeated.
  await page.clock.runFor(5000);
  const later = await sentParsed(page);
  assert.equal(later.filter((m) => m.cmd === 'uiReady').length, 1);
  assert.equal(later.filter((m) => m.cmd === 'status').length, 2);
  assert.equal(later.filter((m) => m.cmd === 'maydayStatus').length, 6);
  const ids = later.filter((m) => 'id' in m).map((m) => m.id);
  assert.deepEqual(ids, ids.map((_, i) => i + 1), 'ids count up from 1 without reuse');
  await finish(page, context);
});

test('a poll is not sent again while the previous one of its kind is unanswered; user actions always are', async () => {
  const { page, context } = await openPage(browser, { clock: true, auto: { status: undefined, maydayStatus: undefined, stopAgent: { ok: true } } });
  const count = async (cmd) => (await sentParsed(page)).filter((m) => m.cmd === cmd).length;
  // A worker held by a slow request: 15 s of ticks add nothing to the first two polls.
  await page.clock.runFor(15000);
  assert.equal(await count('status'), 1, 'status polls while the first is unanswered');
  assert.equal(await count('maydayStatus'), 1, 'maydayStatus polls while the first is unanswered');
  // The user's own action still asks for the status at once.
  await page.evaluate(() => {
    account.st = { agentRunning: true };
  });
  await page.click('[data-tab=remote]');
  await page.evaluate(() => document.getElementById('onlineBox').removeAttribute('hidden'));
  await page.click('#agentToggle');
  await waitForSent(page, (m) => m.cmd === 'stopAgent');
  await page.clock.runFor(10);
  assert.equal(await count('status'), 2, 'the toggle refreshes the status even while a poll waits');
  // An answered poll lets the next tick poll again.
  const firstMayday = (await sentParsed(page)).find((m) => m.cmd === 'maydayStatus');
  await reply(page, { id: firstMayday.id, ok: true, status: { running: false, phase: 'idle' } });
  await page.clock.runFor(1000);
  assert.equal(await count('maydayStatus'), 2, 'a poll after its predecessor was answered');
  // A poll that timed out no longer holds the next one back.
  await page.clock.runFor(6000);
  assert.equal(await count('status'), 3, 'a status poll after the first timed out');
  await finish(page, context);
});

test('posted JSON keeps id, cmd, then the members in their listed order', async () => {
  const { page, context } = await openPage(browser, { auto: { signIn: { ok: false, error: 'nope' } } });
  await page.click('[data-tab=remote]');
  await page.fill('#email', '  ann@example.com ');
  await page.fill('#password', '  pass word ');
  await page.fill('#name', ' Den ');
  await page.click('#signin');
  await waitText(page, 'signinErr', 'nope');
  const text = (await sent(page)).find((t) => t.includes('"signIn"'));
  const id = JSON.parse(text).id;
  // The password is sent exactly as typed; email and name are trimmed.
  assert.equal(text, `{"id":${id},"cmd":"signIn","email":"ann@example.com","password":"  pass word ","name":"Den"}`);
  // A failed sign-in keeps the password in its field.
  assert.equal(await page.inputValue('#password'), '  pass word ');
  await finish(page, context);
});

test('a request with no reply resolves after 20 s with "the app stopped responding"; a late reply is dropped', async () => {
  const { page, context } = await openPage(browser, { clock: true });
  await page.clock.runFor(100);
  await page.click('[data-tab=remote]');
  await page.fill('#email', 'ann@example.com');
  await page.fill('#password', 'pw');
  await page.click('#signin');
  const req = await waitForSent(page, (m) => m.cmd === 'signIn');
  assert.equal(await page.textContent('#signin'), 'Signing in…');
  assert.equal(await page.isDisabled('#signin'), true);

  await page.clock.runFor(19999);
  assert.equal(await page.textContent('#signin'), 'Signing in…', 'still waiting just before 20 s');
  await page.clock.runFor(1);
  await waitText(page, 'signinErr', 'the app stopped responding');
  assert.equal(await page.isDisabled('#signin'), false);
  assert.equal(await page.textContent('#signin'), 'Sign In');

  // The real answer turns up afterwards: nothing waits for it, so nothing changes.
  await reply(page, { id: req.id, ok: true, status: { signedIn: true, email: 'ann@example.com' } });
  await page.clock.runFor(10);
  assert.equal(await page.textContent('#signinErr'), 'the app stopped responding');
  assert.equal(await page.inputValue('#password'), 'pw', 'the late success did not clear the password');
  await finish(page, context);
});

test('replies are matched by id: out of order, duplicate, unknown and malformed replies', async () => {
  const { page, context } = await openPage(browser, { clock: true });
  await page.clock.runFor(100);
  const early = await page.evaluate(async () => {
    window.__settled = {};
    const calls = { a: rpc('one'), b: rpc('two', { x: 1 }), c: rpc('three') };
    for (const [k, p] of Object.entries(calls)) p.then((r) => (window.__settled[k] = r));
    const [ia, ib, ic] = window.__sent.slice(-3).map((t) => JSON.parse(t).id);
    window.__hxReply('{"id":' + ib + ',"ok":true,"which":"b"}');
    window.__hxReply('{"id":' + ia + ',"ok":true,"which":"a"}');
    window.__hxReply('{"id":' + ia + ',"ok":true,"which":"a-again"}');
    window.__hxReply('{"id":9999,"ok":true,"which":"nobody"}');
    window.__hxReply('{"id":"' + ic + '","ok":true,"which":"id as text"}');
    window.__hxReply('{"id":' + ic + ',"ok":tru');
    window.__hxReply('[1,2]');
    window.__hxReply('null');
    await new Promise((r) => queueMicrotask(r));
    return window.__settled;
  });
  assert.deepEqual(Object.keys(early).sort(), ['a', 'b']);
  assert.equal(early.a.which, 'a');
  assert.equal(early.b.which, 'b');
  // c's only reply was malformed, so it resolves through the time-out, as a failure without id.
  await page.clock.runFor(20000);
  assert.deepEqual(await page.evaluate(() => window.__settled.c), { ok: false, error: 'the app stopped responding' });
  assert.equal(await page.evaluate(() => window.__settled.a.which), 'a', 'the duplicate did not resolve a again');
  await finish(page, context);
});

// Every case runs the same way, healthy one included, so a case that sends nothing cannot pass merely
// because its animation frames never ran.
test('uiReady is sent only when the page is visibly usable', async () => {
  const cases = [
    { what: 'the page as it is', style: '', ready: true },
    { what: 'a rule that shows the hidden invitation', style: '#maydayLive { display: grid !important; }', ready: false },
    { what: 'a brand drawn in the background colour', style: '#brandHome { color: var(--background); }', ready: false },
    { what: 'a transparent brand', style: '#brandHome { opacity: 0; }', ready: false },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(browser, { clock: true, style: c.style });
    await page.clock.runFor(500);
    const texts = await sent(page);
    assert.deepEqual(texts.slice(0, 3), ['{"id":1,"cmd":"status"}', '{"id":2,"cmd":"maydayStatus"}', '{"id":3,"cmd":"hosts"}'], `${c.what}: the page ran`);
    assert.equal(texts.filter((t) => t === '{"cmd":"uiReady"}').length, c.ready ? 1 : 0, c.what);
    await finish(page, context);
  }
});

test('a missing window.ipc neither breaks the page nor leaves requests hanging', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.clock.install();
  await page.goto(pageUrl);
  await page.clock.runFor(100);
  const r = await page.evaluate(() => rpc('status'));
  assert.deepEqual(r, { ok: false, error: 'the app stopped responding' });
  // With no status ever received, the page shows the empty one: the sign-in form, not signed in.
  assert.equal(await page.evaluate(() => document.getElementById('signinBox').hidden), false);
  assert.equal(await page.textContent('#acct'), 'Not signed in.');
  await context.close();
  assert.deepEqual(errors, []);
});
