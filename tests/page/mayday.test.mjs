// The Quick Support box and the Help someone box: what each status shows, the withdrawal of consent that no
// late reply may undo, the consent question by keyboard with no stray key ever allowing, and the native
// callbacks for close and quit. Every page runs on the fake clock, paused at pausedAt, so that expiry times
// and the once-a-second poll move only when a test says so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, pausedAt, serviceOrigin, sentParsed, setAuto, reply, waitForSent, waitText, screenshot, finish } from './harness.mjs';
import { joinUrl, qrSvg, helper, readyMessage, token, ready, approval, asking, stopped, openRemote, showStatus, box, assertShows, noInvitation } from './mayday-fixtures.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
});

test('each status shows what it may, and only a confirmed invitation of this service', async () => {
  const { page, context } = await openRemote(browser);
  assertShows(await box(page), { start: 'Get help now', picker: true, live: false, approval: false, active: null, stopRow: false, state: '', err: '' }, 'at load');
  await screenshot(page, 'mayday-idle');

  const cases = [
    {
      what: 'a confirmed invitation',
      status: ready(),
      want: {
        start: null,
        picker: false,
        live: true,
        qr: /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg" viewBox="0 0 29 29"/,
        code: '004217',
        expiry: 'Expires in 2:05',
        link: joinUrl,
        copy: true,
        share: true,
        rotate: true,
        stopRow: true,
        stop: 'Cancel',
        recover: false,
        state: readyMessage,
        err: '',
      },
      shot: 'mayday-ready',
    },
    { what: 'a link of another origin', status: ready({ joinUrl: `https://elsewhere.test/connect/qr#v=1&t=${token}` }), want: { ...noInvitation, recover: true, state: readyMessage } },
    { what: 'a host that only begins like the service', status: ready({ joinUrl: `${serviceOrigin}.elsewhere.test/connect/qr#v=1&t=${token}` }), want: noInvitation },
    { what: 'another path on the service', status: ready({ joinUrl: `${serviceOrigin}/connect/other#v=1&t=${token}` }), want: noInvitation },
    { what: 'a picture that is not SVG markup', status: ready({ qrSvg: '<img src="x">' + qrSvg }), want: noInvitation },
    { what: 'a picture with a space before it', status: ready({ qrSvg: ' ' + qrSvg }), want: noInvitation },
    {
      what: 'an expired invitation',
      status: ready({ expiresAt: pausedAt - 1000 }),
      want: { ...noInvitation, recover: true, state: 'Invitation expired — creating a new one…' },
    },
    { what: 'an invitation without expiry', status: ready({ expiresAt: 0 }), want: { ...noInvitation, state: readyMessage } },
    {
      what: 'a verified helper asking to view',
      status: asking('view'),
      want: {
        approval: true,
        title: `Allow ${helper} to view this PC?`,
        identity: `${helper} · Verified Halvex account`,
        approvalCopy: 'Nothing is shared until you allow viewing.',
        buttons: ['Allow Viewing', 'Deny'],
        live: true,
        recover: false,
      },
      shot: 'mayday-approval-view',
    },
    {
      what: 'an unverified helper asking to control',
      status: asking('control', { helperVerified: false }),
      want: {
        approval: true,
        title: `Also allow ${helper} to control this PC?`,
        identity: `${helper} · Account email not verified`,
        approvalCopy: 'Viewing was approved. Control lets this helper click and type, and is always a separate decision.',
        buttons: ['Allow Control', 'Keep View Only'],
      },
      shot: 'mayday-approval-control',
    },
    { what: 'an approval of generation 0', status: asking('view', { generation: 0 }), want: { approval: false } },
    { what: 'an approval without generation', status: asking('view', { generation: undefined }), want: { approval: false } },
    { what: 'an expired approval', status: asking('view', { expiresAt: pausedAt }), want: { approval: false } },
    { what: 'an approval of an unknown stage', status: asking('admin'), want: { approval: false } },
    { what: 'an approval while not running', status: { ...asking('view'), running: false, phase: 'stopped' }, want: { approval: false, start: 'Get help now' } },
    {
      what: 'a helper viewing and controlling',
      status: ready({ phase: 'active', code: '', joinUrl: '', qrSvg: '', expiresAt: 0, activeHelper: helper, activeHelperVerified: true, activeScopes: ['view', 'control'], message: `${helper} is viewing and can control this PC.` }),
      want: { ...noInvitation, active: [helper, 'Verified Halvex account · Viewing and control'], recover: false, approval: false },
      shot: 'mayday-active',
    },
    {
      what: 'an unverified helper viewing only',
      status: ready({ phase: 'active', code: '', joinUrl: '', qrSvg: '', expiresAt: 0, activeHelper: helper, activeScopes: ['view'] }),
      want: { active: [helper, 'Account email not verified · View only'] },
    },
    { what: 'a session without the view scope', status: ready({ phase: 'active', joinUrl: '', activeHelper: helper, activeScopes: ['control'] }), want: { active: null } },
    { what: 'no helper, waiting for a new invitation', status: ready({ phase: 'waiting', code: '', joinUrl: '', qrSvg: '', expiresAt: 0, message: 'Viewing denied.' }), want: { ...noInvitation, recover: true, state: 'Viewing denied.' } },
    { what: 'a new invitation on its way', status: ready({ phase: 'rotating', rotating: true, code: '', joinUrl: '', qrSvg: '', expiresAt: 0 }), want: { ...noInvitation, recover: false, stop: 'Cancel' } },
    { what: 'a rotation while the old invitation is still confirmed', status: ready({ rotating: true }), want: { live: true, rotate: false, copy: true } },
    { what: 'stopping started natively (sign-out)', status: ready({ phase: 'stopping', stopping: true, code: '', joinUrl: '', qrSvg: '', expiresAt: 0 }), want: { ...noInvitation, stop: 'Cancelling Safely… (disabled)', recover: false } },
    {
      what: 'an error while the support process runs',
      status: ready({ phase: 'error', code: '', joinUrl: '', qrSvg: '', expiresAt: 0, message: 'The service failed.' }),
      want: { start: null, state: '', err: 'The service failed.', recover: true },
    },
    {
      what: 'an error after the support process ended',
      status: { running: false, phase: 'error', message: 'The support process ended without confirming that the invitation was revoked.' },
      want: { start: 'Try Again', picker: true, stopRow: false, state: '', err: 'The support process ended without confirming that the invitation was revoked.' },
      shot: 'mayday-error',
    },
    { what: 'stopped', status: stopped, want: { start: 'Get help now', picker: true, stopRow: false, state: stopped.message, err: '', ...noInvitation } },
  ];
  for (const c of cases) {
    await showStatus(page, c.status);
    assertShows(await box(page), c.want, c.what);
    if (c.shot) await screenshot(page, c.shot);
  }
  await finish(page, context);
});

test('Start sends the chosen access and shows its failures', async () => {
  const { page, context } = await openRemote(browser);
  const cases = [
    { pick: 'control', answer: { ok: false }, err: 'Could not start Quick Support.' },
    { pick: 'view', answer: { ok: false, error: 'Quick Support is already running' }, err: 'Quick Support is already running' },
  ];
  for (const c of cases) {
    await page.check(`input[name=maydayAccess][value=${c.pick}]`);
    await page.click('#maydayStart');
    const req = await waitForSent(page, (m) => m.cmd === 'startMayday' && m.access === c.pick);
    assert.deepEqual(Object.keys(req), ['id', 'cmd', 'access']);
    assert.equal(await page.textContent('#maydayState'), 'Starting Quick Support…');
    assert.equal(await page.isDisabled('#maydayStart'), true, 'a second click cannot start twice');
    await reply(page, { id: req.id, ...c.answer });
    await waitText(page, 'maydayErr', c.err);
    assertShows(await box(page), { start: 'Get help now', state: '' }, c.pick);
    assert.equal(await page.isDisabled('#maydayStart'), false);
  }
  assert.equal(
    await page.textContent('#maydayRules'),
    'Starting pauses unattended access while this invitation is open. View only never allows mouse or keyboard input.'
  );
  await page.check('input[name=maydayAccess][value=control]');
  assert.equal(
    await page.textContent('#maydayRules'),
    'Starting pauses unattended access. Viewing needs approval first; mouse and keyboard control always needs a second, separate approval.'
  );

  // A success renders the reply and asks for the main status again, for the locked agent toggle.
  await setAuto(page, { startMayday: { ok: true, status: ready({ access: 'control' }) } });
  await page.click('#maydayStart');
  await page.waitForFunction(() => document.getElementById('maydayLive').checkVisibility());
  const start = (await sentParsed(page)).filter((m) => m.cmd === 'startMayday').pop();
  assert.equal(start.access, 'control');
  assert.ok((await sentParsed(page)).some((m) => m.cmd === 'status' && m.id > start.id), 'status is asked again after the start');
  assertShows(await box(page), { live: true, code: '004217', err: '', stopRow: true }, 'started');
  await finish(page, context);
});

test('Cancel withdraws the invitation at once, and no late or stale status brings it back before a new Start', async () => {
  const { page, context } = await openRemote(browser, { startMayday: { ok: true, status: ready() } });
  await showStatus(page, ready());
  assert.equal((await box(page)).live, true);

  // A poll goes out and stays unanswered until after Cancel; so does the stop itself.
  await setAuto(page, { maydayStatus: null });
  const stalePoll = await page.evaluate(() => {
    window.__stalePoll = refreshMayday();
    return JSON.parse(window.__sent[window.__sent.length - 1]);
  });
  assert.equal(stalePoll.cmd, 'maydayStatus');
  await page.click('#maydayStop');
  const stop = await waitForSent(page, (m) => m.cmd === 'stopMayday');
  const stopping = { ...noInvitation, start: null, picker: false, stopRow: true, stop: 'Cancelling Safely… (disabled)', recover: false, approval: false, state: 'Revoking the invitation and ending support…', err: '' };
  assertShows(await box(page), stopping, 'at once, before the native answer');
  await screenshot(page, 'mayday-stopping');

  await reply(page, { id: stop.id, ok: true, status: ready({ phase: 'stopping', stopping: true, code: '', joinUrl: '', qrSvg: '' }) });
  await showStatus(page, asking('view'));
  assertShows(await box(page), stopping, 'a later status that still carries an invitation and a question');

  await showStatus(page, stopped);
  const final = { start: 'Get help now', picker: true, stopRow: false, state: stopped.message, ...noInvitation };
  assertShows(await box(page), final, 'the final status');
  // Once the stop has finished, only the epoch tells that this answer is older than Cancel.
  await reply(page, { id: stalePoll.id, ok: true, status: ready() });
  await page.evaluate(() => window.__stalePoll);
  assertShows(await box(page), final, 'the poll sent before Cancel, answered after the stop');
  await showStatus(page, ready());
  assertShows(await box(page), { ...noInvitation, stopRow: true, recover: false }, 'an invitation before the next Start');

  await showStatus(page, stopped);
  await setAuto(page, { maydayStatus: null });
  await page.click('#maydayStart');
  await waitForSent(page, (m) => m.cmd === 'startMayday');
  await page.waitForFunction(() => document.getElementById('maydayLive').checkVisibility());
  assertShows(await box(page), { live: true, code: '004217', link: joinUrl }, 'after a new Start');
  await finish(page, context);
});

test('a poll sent before an action and answered after it does not undo the action', async () => {
  const rotating = ready({ phase: 'rotating', rotating: true, code: '', joinUrl: '', qrSvg: '', expiresAt: 0 });
  const cases = [
    { what: 'Start', before: stopped, press: '#maydayStart', answer: { startMayday: { ok: true, status: ready() } }, want: { start: null, live: true, code: '004217' } },
    { what: 'an answer', before: asking('view'), press: '#maydayApprove', answer: { respondMayday: { ok: true, status: ready({ phase: 'approved-view' }) } }, want: { approval: false } },
    { what: 'a new invitation', before: ready(), press: '#maydayRotate', answer: { rotateMayday: { ok: true, status: rotating } }, want: { live: false, code: '' } },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser, c.answer);
    await showStatus(page, c.before);
    await setAuto(page, { maydayStatus: null });
    await page.clock.runFor(600);
    const stalePoll = await page.evaluate(() => {
      window.__stalePoll = refreshMayday();
      return JSON.parse(window.__sent[window.__sent.length - 1]);
    });
    await page.click(c.press);
    await waitForSent(page, (m) => m.cmd === Object.keys(c.answer)[0]);
    assertShows(await box(page), c.want, `${c.what}, at once`);
    await reply(page, { id: stalePoll.id, ok: true, status: c.before });
    await page.evaluate(() => window.__stalePoll);
    assertShows(await box(page), c.want, `${c.what}, after the older poll's answer`);
    await finish(page, context);
  }
});

test('a failed stop keeps the invitation hidden and offers Cancel again', async () => {
  const cases = [
    { answer: { ok: false }, err: 'Could not stop Quick Support.' },
    { answer: { ok: false, error: 'Quick Support is not running' }, err: 'Quick Support is not running' },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser, { stopMayday: c.answer });
    await showStatus(page, ready());
    await page.click('#maydayStop');
    await waitText(page, 'maydayErr', c.err);
    assertShows(await box(page), { stop: 'Cancel', state: '', ...noInvitation }, c.err);
    await showStatus(page, ready());
    assertShows(await box(page), { ...noInvitation, recover: false, stop: 'Cancel' }, `${c.err}: the next poll`);
    await finish(page, context);
  }
});

test('the native close and quit callbacks', async () => {
  const quitting = { ...noInvitation, start: null, picker: false, approval: false, active: null, stopRow: true, stop: 'Cancelling Safely… (disabled)', recover: false, state: 'Revoking the invitation before Halvex closes…', err: '' };
  const cases = [
    {
      call: '__hxMaydayStoppingForQuit',
      want: quitting,
      // The stop display holds until the revocation is confirmed, whatever a poll carries meanwhile.
      then: [
        { status: asking('view'), want: quitting },
        { status: stopped, want: { start: 'Get help now', stopRow: false, state: stopped.message } },
      ],
    },
    {
      call: '__hxMaydayCredentialRetired',
      want: { ...noInvitation, approval: false, recover: false, stopRow: true },
      then: [{ status: asking('view'), want: { ...noInvitation, recover: false, approval: true } }],
    },
    {
      call: '__hxMaydayStopFailed',
      stopFirst: true,
      want: {
        ...noInvitation,
        approval: false,
        stopRow: true,
        stop: 'Cancel',
        state: '',
        err: 'Halvex could not confirm a safe cancellation, so this window stayed open. Use Cancel and try again.',
      },
      then: [{ status: ready(), want: { ...noInvitation, recover: false, stop: 'Cancel' } }],
    },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser);
    await showStatus(page, asking('view'));
    if (c.stopFirst) {
      await page.click('#maydayStop');
      await waitForSent(page, (m) => m.cmd === 'stopMayday');
    }
    await page.evaluate((name) => window[name](), c.call);
    assertShows(await box(page), c.want, c.call);
    for (const step of c.then) {
      await showStatus(page, step.status);
      assertShows(await box(page), step.want, `${c.call}, then ${step.status.phase}`);
    }
    // Whatever the callback did, a successful Start shows invitations again.
    await setAuto(page, { startMayday: { ok: true, status: ready() } });
    await showStatus(page, stopped);
    await setAuto(page, { maydayStatus: null });
    await page.click('#maydayStart');
    await page.waitForFunction(() => document.getElementById('maydayLive').checkVisibility());
    await finish(page, context);
  }
});

test('a revocation overdue after close or quit offers to end support now, until support has ended', async () => {
  const overdue =
    'Halvex could not confirm within 20 seconds that the invitation was revoked. End Quick Support now to cut off the helper’s access at once; unattended access stays paused.';
  const ended = { running: false, phase: 'error', message: 'Quick Support ended before safe revocation was confirmed. Unattended access remains paused.' };
  const { page, context } = await openRemote(browser, { endMaydayNow: { ok: false, error: 'end-refused-93' } });
  await showStatus(page, asking('view'));
  await page.evaluate(() => window.__hxMaydayStoppingForQuit());
  assertShows(await box(page), { endNow: null, err: '' }, 'while the wait is within its bound');
  await page.evaluate(() => window.__hxMaydayStopOverdue());
  const offer = { ...noInvitation, approval: false, stopRow: true, stop: 'Cancelling Safely… (disabled)', endNow: 'End Quick Support Now', err: overdue };
  assertShows(await box(page), { ...offer, state: 'Still waiting for the invitation to be revoked…' }, 'the offer');
  assert.equal(await page.textContent('#maydayAnnounce'), overdue, 'the offer is announced');
  await screenshot(page, 'mayday-stop-overdue');
  await showStatus(page, ready({ stopping: true, phase: 'stopping' }));
  assertShows(await box(page), offer, 'the offer through a poll that still says running');
  // A refused request says why, and the offer stays.
  await page.click('#maydayEndNow');
  await waitForSent(page, (m) => m.cmd === 'endMaydayNow');
  await waitText(page, 'maydayErr', 'end-refused-93');
  await showStatus(page, ready({ stopping: true, phase: 'stopping' }));
  assertShows(await box(page), { ...offer, err: 'end-refused-93' }, 'after a refusal, the next poll');
  // Ended: the offer goes, and the box tells what became of the session.
  await setAuto(page, { endMaydayNow: { ok: true, status: ended } });
  await page.click('#maydayEndNow');
  await waitText(page, 'maydayErr', ended.message);
  assertShows(await box(page), { endNow: null, stopRow: false, start: 'Try Again', state: '' }, 'after the end');
  // Support that ended by itself takes the offer away too: a later Cancel waits without it.
  await page.evaluate(() => window.__hxMaydayStopOverdue());
  await showStatus(page, ended);
  await setAuto(page, { startMayday: { ok: true, status: ready() }, stopMayday: { ok: true, status: ready({ stopping: true, phase: 'stopping' }) } });
  await page.click('#maydayStart');
  await page.waitForFunction(() => document.getElementById('maydayLive').checkVisibility());
  await page.click('#maydayStop');
  await waitForSent(page, (m) => m.cmd === 'stopMayday');
  assertShows(await box(page), { endNow: null, err: '', stop: 'Cancelling Safely… (disabled)' }, 'a later Cancel');
  // The stop-failed callback also takes the offer away.
  await page.evaluate(() => {
    window.__hxMaydayStopOverdue();
    window.__hxMaydayStopFailed();
  });
  assertShows(await box(page), { endNow: null, stop: 'Cancel' }, 'after a failed stop');
  await finish(page, context);
});

test('answers: one per question however often Approve is pressed, and a refused one polls again', async () => {
  const cases = [
    { stage: 'view', press: '#maydayApprove', allow: true },
    { stage: 'control', press: '#maydayDeny', allow: false },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser);
    await showStatus(page, asking(c.stage));
    await setAuto(page, { maydayStatus: null });
    await page.clock.runFor(600); // past the moment in which a press is taken for a stray one
    await page.evaluate((sel) => {
      const button = document.querySelector(sel);
      for (let i = 0; i < 3; i++) button.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 }));
    }, c.press);
    const answers = (await sentParsed(page)).filter((m) => m.cmd === 'respondMayday');
    assert.equal(answers.length, 1, `${c.stage}: answers sent`);
    const p = approval(c.stage);
    assert.equal(
      JSON.stringify(answers[0]),
      JSON.stringify({ id: answers[0].id, cmd: 'respondMayday', requestId: p.requestId, approvalNonce: p.approvalNonce, stage: c.stage, allow: c.allow, generation: 3 })
    );
    assert.equal((await box(page)).approval, false, 'the question goes away at once');

    await reply(page, { id: answers[0].id, ok: false });
    await waitText(page, 'maydayErr', 'That approval expired or was replaced.');
    // The clock stands still, so this poll is the refusal's own, not the timer's.
    assert.ok((await sentParsed(page)).some((m) => m.cmd === 'maydayStatus' && m.id > answers[0].id), 'a poll after the refusal');
    await finish(page, context);
  }
});

test('the question is answered by keyboard alone and announced', async () => {
  const cases = [
    { keys: ['Tab', 'Enter'], allow: true },
    { keys: ['Tab', 'Tab', 'Space'], allow: false },
    // A screen reader activates the focused button without any key reaching the page.
    { keys: ['Tab', 'activate'], allow: true },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser, { startMayday: { ok: true, status: ready() }, respondMayday: { ok: true, status: ready({ phase: 'approved-view' }) } });
    // Start by keyboard: the button then goes away from under the focus.
    await page.focus('#maydayStart');
    await page.keyboard.press('Enter');
    await waitForSent(page, (m) => m.cmd === 'startMayday');
    await showStatus(page, asking('view'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'maydayApproval', 'the focus moves to the question');
    const named = await page.evaluate(() => {
      const q = document.getElementById('maydayApproval');
      const texts = (attr) => q.getAttribute(attr).split(' ').map((id) => document.getElementById(id).textContent);
      return { role: q.getAttribute('role'), label: texts('aria-labelledby'), description: texts('aria-describedby') };
    });
    assert.deepEqual(named, {
      role: 'group',
      label: [`Allow ${helper} to view this PC?`],
      description: [`${helper} · Verified Halvex account`, 'Nothing is shared until you allow viewing.'],
    });
    await page.clock.runFor(600);
    for (const key of c.keys.slice(0, -1)) await page.keyboard.press(key);
    // The page's own ring, in its ring colour: the engine's default ring would be no proof of the page's.
    const focused = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--ring)';
      document.body.append(probe);
      const ring = getComputedStyle(probe).color;
      probe.remove();
      const cs = getComputedStyle(document.activeElement);
      return { id: document.activeElement.id, ring: [cs.outlineStyle, cs.outlineWidth, cs.outlineColor === ring] };
    });
    assert.equal(focused.id, c.allow ? 'maydayApprove' : 'maydayDeny');
    assert.deepEqual(focused.ring, ['solid', '2px', true], 'the focus is visible');
    const last = c.keys[c.keys.length - 1];
    if (last === 'activate') await page.evaluate(() => document.activeElement.click());
    else await page.keyboard.press(last);
    const answer = await waitForSent(page, (m) => m.cmd === 'respondMayday');
    assert.equal(answer.allow, c.allow, c.keys.join(' + '));
    await finish(page, context);
  }

  // Typing in a field beside the question keeps its focus, and the question is announced instead; so it is
  // on another tab, where the question cannot take the focus.
  const announced = `Approval required. Also allow ${helper} to control this PC? ${helper} · Verified Halvex account`;
  const elsewhere = [
    { tab: 'remote', field: '#email' },
    { tab: 'hosts', field: '#maydayHelpCode' },
  ];
  for (const c of elsewhere) {
    const { page, context } = await openPage(browser, { clock: true });
    await page.click(`[data-tab=${c.tab}]`);
    await page.focus(c.field);
    await showStatus(page, asking('control'));
    assert.equal(await page.evaluate(() => document.getElementById('maydayApproval').checkVisibility()), c.tab === 'remote', `${c.tab}: the question in view`);
    assert.equal(await page.evaluate(() => '#' + document.activeElement.id), c.field, `${c.tab}: typing elsewhere keeps its focus`);
    assert.equal(await page.textContent('#maydayAnnounce'), announced, c.tab);
    assert.equal(await page.getAttribute('#maydayAnnounce', 'role'), 'alert');
    await showStatus(page, ready());
    assert.equal(await page.textContent('#maydayAnnounce'), '', 'cleared with the question, so the next one is announced anew');
    await finish(page, context);
  }
});

test('no stray key or click grants access', async () => {
  const cases = [
    {
      what: 'Enter as the question appears, with the focus on Copy Link',
      run: async (page) => {
        await page.focus('#maydayCopy');
        await showStatus(page, asking('view'));
        assert.equal(await page.evaluate(() => document.activeElement.id), 'maydayCopy', 'a visible control keeps the focus');
        await page.clock.runFor(600);
        await page.keyboard.press('Enter');
      },
    },
    {
      what: 'Enter as the question appears, with the focus lost',
      run: async (page) => {
        await page.evaluate(() => document.activeElement.blur());
        await showStatus(page, asking('view'));
        await page.clock.runFor(600);
        await page.keyboard.press('Enter');
        await page.keyboard.press('Space');
      },
    },
    {
      what: 'Enter held down since before the question, repeating once the focus is on Allow',
      run: async (page) => {
        await page.focus('#maydayCopy');
        await page.keyboard.down('Enter');
        await showStatus(page, asking('view'));
        await page.focus('#maydayApprove');
        await page.clock.runFor(600);
        await page.keyboard.down('Enter');
        await page.keyboard.down('Enter');
        await page.keyboard.up('Enter');
      },
    },
    {
      what: 'a click that lands on Allow in the moment it appears',
      run: async (page, status) => {
        await setAuto(page, { maydayStatus: { ok: true, status } });
        await page.evaluate(async () => {
          await refreshMayday();
          document.getElementById('maydayApprove').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 1 }));
        });
      },
    },
    {
      what: 'a second Enter after allowing viewing, as the control question arrives',
      allowedFirst: true,
      run: async (page) => {
        await setAuto(page, { respondMayday: { ok: true, status: asking('control') } });
        await page.evaluate(() => document.activeElement.blur());
        await showStatus(page, asking('view'));
        await setAuto(page, { maydayStatus: null });
        await page.clock.runFor(600);
        await page.keyboard.press('Tab');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => document.getElementById('maydayApprove').textContent === 'Allow Control');
        await page.clock.runFor(600);
        await page.keyboard.press('Enter');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'maydayApproval');
      },
    },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser);
    // The clipboard is out of play: Enter on Copy Link must only copy.
    await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async () => {} } }));
    await showStatus(page, ready());
    await c.run(page, asking('view'));
    const answers = (await sentParsed(page)).filter((m) => m.cmd === 'respondMayday');
    const want = c.allowedFirst ? [{ stage: 'view', allow: true }] : [];
    assert.deepEqual(answers.map((m) => ({ stage: m.stage, allow: m.allow })), want, c.what);
    await finish(page, context);
  }
});

test('a new invitation, from the invitation and from the recovery button', async () => {
  const cases = [
    { status: ready(), button: '#maydayRotate', answer: { ok: false }, err: 'Could not create a new invitation.' },
    { status: ready({ phase: 'waiting', code: '', joinUrl: '', qrSvg: '', expiresAt: 0 }), button: '#maydayRecover', answer: { ok: false, error: 'an invitation update is already in progress' }, err: 'an invitation update is already in progress' },
  ];
  for (const c of cases) {
    const { page, context } = await openRemote(browser);
    await showStatus(page, c.status);
    await page.click(c.button);
    const req = await waitForSent(page, (m) => m.cmd === 'rotateMayday');
    assert.deepEqual(Object.keys(req), ['id', 'cmd']);
    assert.equal(await page.textContent('#maydayState'), 'Creating a new invitation…');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('maydayRotate').disabled, document.getElementById('maydayRecover').disabled]), [true, true]);
    await reply(page, { id: req.id, ...c.answer });
    await waitText(page, 'maydayErr', c.err);
    assert.ok((await sentParsed(page)).some((m) => m.cmd === 'maydayStatus' && m.id > req.id), 'a poll after the failure');
    // The polls that follow render the status again; the failure stays until the user acts again.
    await page.clock.runFor(2100);
    assert.equal(await page.textContent('#maydayErr'), c.err);
    await finish(page, context);
  }
  const { page, context } = await openRemote(browser, { rotateMayday: { ok: true, status: ready({ code: '999000', expiresAt: pausedAt + 300_000 }) } });
  await showStatus(page, ready());
  await setAuto(page, { maydayStatus: null });
  await page.click('#maydayRotate');
  await waitText(page, 'maydayCode', '999000');
  assert.equal(await page.textContent('#maydayExpiry'), 'Expires in 5:00');
  await finish(page, context);
});

// Replaces the page's clipboard, copy command and share interface with recording fakes.
async function fakeSharing(page, { clipboard, copyCommand, share }) {
  await page.evaluate(
    ({ clipboard, copyCommand, share }) => {
      window.__copied = [];
      window.__shared = [];
      Object.defineProperty(navigator, 'clipboard', {
        configurable: true,
        value: {
          writeText: async (t) => {
            if (clipboard !== 'works') throw new DOMException('Write permission denied.', 'NotAllowedError');
            window.__copied.push('clipboard ' + t);
          },
        },
      });
      document.execCommand = (command) => {
        const area = document.activeElement;
        const offScreen = area.tagName === 'TEXTAREA' && area.readOnly && area.style.position === 'fixed' && area.style.left === '-10000px';
        if (copyCommand === 'throws') throw new Error('no copy here');
        if (copyCommand === 'works' && command === 'copy' && offScreen) window.__copied.push('command ' + area.value.slice(area.selectionStart, area.selectionEnd));
        return copyCommand === 'works';
      };
      if (share === 'missing') {
        Object.defineProperty(navigator, 'share', { configurable: true, value: undefined });
      } else {
        Object.defineProperty(navigator, 'share', {
          configurable: true,
          value: async (data) => {
            window.__shared.push(data);
            if (share !== 'works') throw new DOMException('no', share);
          },
        });
      }
    },
    { clipboard, copyCommand, share }
  );
}

test('Copy and Share: the clipboard, the copy command as fallback, and a cancelled share', async () => {
  const cases = [
    { button: 'maydayCopy', clipboard: 'works', label: 'Copied', copied: ['clipboard ' + joinUrl] },
    { button: 'maydayCopy', clipboard: 'refuses', copyCommand: 'works', label: 'Copied', copied: ['command ' + joinUrl] },
    { button: 'maydayCopy', clipboard: 'refuses', copyCommand: 'refuses', label: 'Copy Failed', copied: [] },
    { button: 'maydayCopy', clipboard: 'refuses', copyCommand: 'throws', label: 'Copy Failed', copied: [] },
    { button: 'maydayShare', share: 'works', label: 'Share', copied: [], shared: true },
    { button: 'maydayShare', share: 'AbortError', clipboard: 'works', label: 'Share', copied: [], shared: true },
    { button: 'maydayShare', share: 'NotAllowedError', clipboard: 'works', label: 'Link Copied', copied: ['clipboard ' + joinUrl], shared: true },
    { button: 'maydayShare', share: 'missing', clipboard: 'refuses', copyCommand: 'works', label: 'Link Copied', copied: ['command ' + joinUrl] },
    { button: 'maydayShare', share: 'missing', clipboard: 'refuses', copyCommand: 'refuses', label: 'Share Failed', copied: [] },
  ];
  const { page, context } = await openRemote(browser);
  await showStatus(page, ready());
  await setAuto(page, { maydayStatus: null });
  for (const c of cases) {
    const what = `${c.button}, clipboard ${c.clipboard}, copy command ${c.copyCommand}, share ${c.share}`;
    await fakeSharing(page, { clipboard: c.clipboard, copyCommand: c.copyCommand, share: c.share || 'missing' });
    await page.click('#' + c.button);
    if (c.label !== 'Share') {
      await waitText(page, c.button, c.label);
    } else {
      // The click's handler goes on after the share settles (a fall-through would copy): a task queued behind
      // its promise jobs runs once it has finished.
      await page.waitForFunction(() => window.__shared.length > 0);
      await page.evaluate(() => new Promise((done) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done();
        channel.port2.postMessage(0);
      }));
    }
    const got = await page.evaluate(
      (b) => ({ label: document.getElementById(b).textContent, copied: window.__copied, shared: window.__shared, areas: document.querySelectorAll('textarea').length, focus: document.activeElement.id }),
      c.button
    );
    assert.equal(got.focus, c.button, `${what}: the focus stays on the button`);
    assert.equal(got.label, c.label, what);
    assert.deepEqual(got.copied, c.copied, what);
    assert.deepEqual(got.shared, c.shared ? [{ title: 'Halvex MAYDAY invite', text: 'Open this private Halvex invite to help me.', url: joinUrl }] : [], what);
    assert.equal(got.areas, 0, `${what}: the off-screen text area is removed`);
    // A label that did not change has no moment at which it returns.
    if (c.label === 'Share') continue;
    await page.clock.runFor(1599);
    assert.equal(await page.textContent('#' + c.button), c.label, `${what}: still shown just before 1.6 s`);
    await page.clock.runFor(1);
    await waitText(page, c.button, c.button === 'maydayCopy' ? 'Copy Link' : 'Share');
  }
  // With no invitation shown there is nothing to copy or share.
  await fakeSharing(page, { clipboard: 'works', share: 'works' });
  await page.evaluate(() => window.__hxMaydayCredentialRetired());
  const nothing = await page.evaluate(async () => ({ copied: await copyMaydayLink(), clip: window.__copied, shared: window.__shared }));
  assert.deepEqual(nothing, { copied: false, clip: [], shared: [] });
  await finish(page, context);
});

test('Help someone: the code field keeps six digits, and Enter code and Scan code report failures', async () => {
  const { page, context } = await openPage(browser, { clock: true });
  const entries = [
    { how: 'type', text: '12-34 56', field: '123456' },
    { how: 'type', text: '9 8 7 6 5 4 3 2', field: '987654' },
    { how: 'paste', text: '123 456', field: '123456' },
    { how: 'paste', text: ' 000-042 ', field: '000042' },
    { how: 'paste', text: 'code: ١٢٣ 7a8', field: '78' },
  ];
  for (const e of entries) {
    await page.fill('#maydayHelpCode', '');
    if (e.how === 'type') await page.type('#maydayHelpCode', e.text);
    else await page.fill('#maydayHelpCode', e.text);
    assert.equal(await page.inputValue('#maydayHelpCode'), e.field, `${e.how} ${JSON.stringify(e.text)}`);
  }

  await page.fill('#maydayHelpCode', '12345');
  await page.press('#maydayHelpCode', 'Enter');
  await waitText(page, 'maydayHelpErr', 'Enter the full six-digit MAYDAY code.');
  await screenshot(page, 'mayday-help');
  await page.type('#maydayHelpCode', '6');
  assert.equal(await page.textContent('#maydayHelpErr'), '', 'typing clears the error');

  const opens = [
    { answer: { ok: false }, err: 'Could not open that MAYDAY request.', field: '123456' },
    { answer: { ok: false, error: 'that code is not waiting for a helper' }, err: 'that code is not waiting for a helper', field: '123456' },
    { answer: { ok: true }, err: '', field: '' },
  ];
  for (const o of opens) {
    await setAuto(page, { openViewer: o.answer });
    await page.press('#maydayHelpCode', 'Enter');
    const req = (await sentParsed(page)).filter((m) => m.cmd === 'openViewer').pop();
    assert.equal(JSON.stringify(req), JSON.stringify({ id: req.id, cmd: 'openViewer', deviceId: '123456', name: 'MAYDAY support' }));
    await page.waitForFunction(() => !document.getElementById('maydayHelpEnter').disabled);
    await waitText(page, 'maydayHelpErr', o.err);
    assert.equal(await page.inputValue('#maydayHelpCode'), o.field);
  }
  assert.equal((await sentParsed(page)).filter((m) => m.cmd === 'openViewer').length, opens.length, 'five digits sent nothing');

  const scans = [
    { answer: { ok: false }, err: 'Could not open the secure helper page.' },
    { answer: { ok: false, error: "couldn't open the MAYDAY helper page: no browser" }, err: "couldn't open the MAYDAY helper page: no browser" },
    { answer: { ok: true }, err: '' },
  ];
  for (const s of scans) {
    await setAuto(page, { openMaydayScanner: s.answer });
    await page.click('#maydayHelpScan');
    await waitText(page, 'maydayHelpErr', s.err);
    assert.equal(await page.isDisabled('#maydayHelpScan'), false);
  }
  assert.deepEqual(
    (await sentParsed(page)).filter((m) => m.cmd === 'openMaydayScanner').map((m) => Object.keys(m)),
    scans.map(() => ['id', 'cmd'])
  );
  await finish(page, context);
});
