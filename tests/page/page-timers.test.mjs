// The page's timers sleep while it is hidden (the window closed to the tray, or minimised): no poll goes out
// and the countdown stands still. Shown again, it asks for both statuses at once and draws what the clock
// ended meanwhile, and a consent question waits for a fresh status and its pause from the first frame drawn.
// Playwright cannot hide a page, so the tests set document.visibilityState and send visibilitychange; the
// page runs on the fake clock, paused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, reply, sentParsed, setAuto, setVisibility, waitForSent, finish } from './harness.mjs';
import { ready, asking, approval, openRemote, showStatus, box } from './mayday-fixtures.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

async function polls(page) {
  const sent = await sentParsed(page);
  return { status: sent.filter((m) => m.cmd === 'status').length, mayday: sent.filter((m) => m.cmd === 'maydayStatus').length };
}

test('hidden, the page sends no poll; shown again, it asks for both at once and its timers run again', async () => {
  const { page, context } = await openPage(browser, { clock: true });
  await page.clock.runFor(100);
  const atStart = await polls(page);
  assert.deepEqual(atStart, { status: 1, mayday: 1 });
  await setVisibility(page, 'hidden');
  await page.clock.runFor(60_000);
  assert.deepEqual(await polls(page), atStart, 'a minute hidden');
  // A second hidden event, as a minimised window closed to the tray sends, starts nothing either.
  await setVisibility(page, 'hidden');
  await page.clock.runFor(10_000);
  assert.deepEqual(await polls(page), atStart, 'hidden twice');

  await setVisibility(page, 'visible');
  assert.deepEqual(await polls(page), { status: 2, mayday: 2 }, 'both at once, before any timer has run');
  await page.clock.runFor(1000);
  assert.deepEqual(await polls(page), { status: 2, mayday: 3 }, 'the Quick Support poll a second later');
  await page.clock.runFor(4000);
  assert.deepEqual(await polls(page), { status: 3, mayday: 7 }, 'the status poll five seconds later');
  // Shown twice: the timers are not doubled.
  await setVisibility(page, 'visible');
  await page.clock.runFor(5000);
  assert.deepEqual(await polls(page), { status: 4, mayday: 12 });
  await finish(page, context);
});

test('the countdown stands still while hidden, and shown again the page draws what expired before any answer', async () => {
  const { page, context } = await openRemote(browser);
  await showStatus(page, ready());
  assert.equal((await box(page)).expiry, 'Expires in 2:05');
  await setVisibility(page, 'hidden');
  await page.clock.runFor(10_000);
  assert.equal((await box(page)).expiry, 'Expires in 2:05', 'no tick while hidden');
  // Native code answers nothing now: what is drawn on showing comes from the clock.
  await setAuto(page, { maydayStatus: null });
  await setVisibility(page, 'visible');
  assert.equal((await box(page)).expiry, 'Expires in 1:55', 'drawn at once on showing');

  await setVisibility(page, 'hidden');
  await page.clock.runFor(120_000);
  assert.equal((await box(page)).live, true, 'the expired invitation is still drawn while hidden');
  await setVisibility(page, 'visible');
  const shown = await box(page);
  assert.deepEqual({ live: shown.live, code: shown.code, link: shown.link }, { live: false, code: '', link: '' }, 'gone at once on showing');
  await finish(page, context);
});

// A click on Allow as a pointer makes it.
function clickAllow(page) {
  return page.evaluate(() =>
    document.getElementById('maydayApprove').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 }))
  );
}

async function answers(page) {
  return (await sentParsed(page)).filter((m) => m.cmd === 'respondMayday').map((m) => m.approvalNonce);
}

test('shown again, a question is answerable only on a fresh status and after its pause from the first frame drawn', async () => {
  const oldNonce = approval('view').approvalNonce;
  const newNonce = 'ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkji';
  const cases = [
    // The poll answers at once with the question on screen: the pause counts from the first frame.
    { what: 'the same question, the poll answered at once', answered: oldNonce },
    // The poll is slow, and native code has replaced the question meanwhile: the old one is never answered.
    { what: 'a replaced question, the poll slow', slow: true, answered: newNonce },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser);
    await showStatus(page, asking('view'));
    await page.clock.runFor(600);
    // As in WebKitGTK, a hidden window draws no frame: the test paints them.
    await page.evaluate(() => {
      window.__frames = [];
      window.requestAnimationFrame = (f) => window.__frames.push(f);
    });
    const paint = () => page.evaluate(() => [0, 1].forEach(() => window.__frames.splice(0).forEach((f) => f(performance.now()))));
    await setVisibility(page, 'hidden');
    await page.clock.runFor(30_000);
    if (c.slow) await setAuto(page, { maydayStatus: null });
    const before = (await sentParsed(page)).length;
    await setVisibility(page, 'visible');
    const poll = await waitForSent(page, (m) => m.cmd === 'maydayStatus' && m.id > before, 'the poll on showing');

    await clickAllow(page);
    await page.clock.runFor(3000);
    await clickAllow(page);
    assert.deepEqual(await answers(page), [], `${c.what}: before the first frame`);
    await paint();
    await page.clock.runFor(400);
    await clickAllow(page);
    assert.deepEqual(await answers(page), [], `${c.what}: inside the pause`);
    await page.clock.runFor(200);
    if (c.slow) {
      await clickAllow(page);
      assert.deepEqual(await answers(page), [], `${c.what}: after the pause, the status not yet fresh`);
      await reply(page, { id: poll.id, ok: true, status: asking('view', { approvalNonce: newNonce }) });
      await paint();
      await clickAllow(page);
      assert.deepEqual(await answers(page), [], `${c.what}: the new question just drawn`);
      await page.clock.runFor(600);
    }
    await clickAllow(page);
    assert.deepEqual(await answers(page), [c.answered], `${c.what}: answered once, from a fresh screen`);
    await finish(page, context);
  }
});
