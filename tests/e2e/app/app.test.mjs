// The whole program, driven for real: the test build of halvex in WebKitGTK, under WebKitWebDriver, against
// the development service on the built-in origin and the hx-agent stand-in beside the program. Signs in
// through the form, sees this PC online and the account's other machines, restarts one through the two-step
// confirmation, and signs out; a screenshot of each panel lands in test-output/e2e/.
// A second test starts Quick Support with the support process scripted (the stand-in's scenario file): the QR
// picture must decode to the join link, the consent question is answered by keyboard, Cancel revokes, and
// the box and the history on Settings then say who was on this PC.
// Another drives the action selects (power, "Send To…") in real WebKit, with the pointer and the keyboard.
// The last takes an update, which ends the program, and then looks for every secret of the run (the
// password, the sign-in tokens, the viewer tickets and refresh tokens) in every file under HOME and the
// temporary folder (the keyring's own store aside), in the programs' output, and in the command lines and
// environments of every process that ran meanwhile.
// Runs inside tests/support/with-display (Xvfb, a private D-Bus session, a temporary HOME); it starts the
// keyring, the service and the driver itself, through harness.mjs (shared with the demo's tour). CTest passes
// the paths in HX_* variables.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  historyState, openTab, ownProcesses, pageState, root, serviceRequests, service, sleep, started, startKeyring, startProgram, startService,
  stopAll, supportState, viewerChecks, waitFor, wd,
} from './harness.mjs';

const program = process.env.HX_HALVEX_TESTBUILD_BIN;
const serviceProgram = process.env.HX_DEV_SERVICE_BIN;
const driverProgram = process.env.HX_WEBKIT_WEBDRIVER || 'WebKitWebDriver';
const outputDir = resolve(root, 'test-output/e2e');

// tests/support/dev_service_seed.json: Alice's "Desk" is online and her "Attic" offline.
const alice = { email: 'alice@example.test', password: 'alice-secret' };
const thisPc = 'E2E Workstation';

// The support process's script: an invitation, a few seconds later a verified helper asking to view, then,
// once the decision to allow has arrived, the helper's session. After the last step the stand-in answers
// the revocation and exits. The forms of the values are the ones the program accepts.
const support = {
  token: 'q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A',
  code: '314159',
  helper: 'helper@example.test',
  requestId: '0f8fad5b-d9cb-469f-a165-70867728950e',
  approvalNonce: 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ',
  session: '7c9e6679-7425-40de-944b-e07fc1f90ae7',
};
const allowViewing = 'HX_MAYDAY_DECISION ' + JSON.stringify({ allow: true, approvalNonce: support.approvalNonce, requestId: support.requestId, stage: 'view' });
// Numbers are spliced in as the stand-in's ${NOW+N} placeholders, which JSON.stringify cannot write.
const supportScenario = {
  mayday: {
    steps: [
      {
        emit:
          'HX_MAYDAY_INVITE ' +
          JSON.stringify({ code: support.code, joinUrl: '${ORIGIN}/connect/qr#v=1&t=' + support.token, expiresAt: 0, scopes: ['view'] }).replace('"expiresAt":0', '"expiresAt":${NOW+600000}'),
      },
      { sleepMs: 4000 },
      {
        emit:
          'HX_MAYDAY_APPROVAL ' +
          JSON.stringify({
            requestId: support.requestId,
            approvalNonce: support.approvalNonce,
            stage: 'view',
            helper: { email: support.helper, verified: true },
            scopes: ['view'],
            expiresAt: 0,
          }).replace('"expiresAt":0', '"expiresAt":${NOW+300000}'),
      },
      { await: allowViewing },
      { sleepMs: 300 },
      { emit: 'HX_MAYDAY_ACTIVE ' + JSON.stringify({ session: support.session, requestId: support.requestId, scopes: ['view'] }) },
    ],
  },
};

const processTexts = new Set(); // every command line and environment seen while the tests ran
let processWatch;
let scratch; // the scenario file and the stand-in's log of control lines

// Reads every process's command line and environment into processTexts, so that a secret that passed
// through one, however briefly, is still found after the process has gone.
function watchProcesses() {
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    for (const part of ['cmdline', 'environ']) {
      try {
        processTexts.add(readFileSync(`/proc/${pid}/${part}`).toString('latin1'));
      } catch {} // gone meanwhile, or not ours to read
    }
  }
}

// Every regular file under the folder, the ones under `skip` aside.
function filesUnder(folder, skip) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (path === skip) continue;
    if (entry.isDirectory()) found.push(...filesUnder(path, skip));
    else if (entry.isFile()) found.push(path);
  }
  return found;
}

function powerSelect(machineName) {
  return wd.execute(
    `return [...document.querySelectorAll('#hostList .lrow')]
       .find((row) => row.querySelector('.nm').textContent === arguments[0]).querySelector('select');`,
    [machineName]
  );
}

async function powerOption(machineName, action) {
  return wd.find(`option[value="${action}"]`, await powerSelect(machineName));
}

// Signs Alice in through the form, unless she is signed in already.
async function ensureSignedIn() {
  if ((await pageState()).who === alice.email) return;
  await openTab('remote');
  for (const [field, value] of [['#email', alice.email], ['#password', alice.password]]) {
    await wd.clear(await wd.find(field));
    await wd.type(await wd.find(field), value);
  }
  await wd.click(await wd.find('#signin'));
  await waitFor('signed in', async () => (await pageState()).who === alice.email);
}

before(async () => {
  assert.ok(program && serviceProgram, 'HX_HALVEX_TESTBUILD_BIN and HX_DEV_SERVICE_BIN name the programs');
  mkdirSync(outputDir, { recursive: true });
  processWatch = setInterval(watchProcesses, 50);
  const keyring = startKeyring();
  // The download area offers the demo installer, which the last test takes.
  const downloads = mkdtempSync(join(tmpdir(), 'hx-downloads-'));
  copyFileSync(resolve(root, 'tools/dev-service/demo-installer.sh'), join(downloads, 'Halvex-Setup-0.15.0.run'));
  await startService(serviceProgram, { seed: resolve(root, 'tests/support/dev_service_seed.json'), downloads });

  scratch = mkdtempSync(join(tmpdir(), 'hx-e2e-'));
  writeFileSync(join(scratch, 'scenario.json'), JSON.stringify(supportScenario));
  // The driver starts the program with this environment: the test build's automation seam, an agent that
  // reports quickly so that this PC shows online without a wait, and the support process's script, which
  // the other modes of the stand-in ignore.
  await startProgram(driverProgram, program, {
    ...process.env,
    ...keyring,
    HX_TEST_AUTOMATION: '1',
    HX_DEV_AGENT_REPORT_MS: '500',
    HX_DEV_AGENT_SCENARIO: join(scratch, 'scenario.json'),
    HX_DEV_AGENT_CONTROL_LOG: join(scratch, 'control.log'),
    HX_DEMO_INSTALLER_LOG: join(scratch, 'installer.log'),
  });
});

after(async () => {
  clearInterval(processWatch);
  await stopAll();
});

test('sign in, see this PC online and the other machines, restart one with confirmation, sign out', async () => {
  // Signed out at first: the Hosts panel shows, and the sign-in form waits on the Remote panel.
  let state = await pageState();
  assert.equal(state.who, '');
  assert.equal(state.signinShown, true);
  assert.equal(state.onlineShown, false);
  await wd.screenshot(resolve(outputDir, '1-hosts-signed-out.png'));

  await openTab('remote');
  await wd.screenshot(resolve(outputDir, '2-remote-sign-in.png'));
  await wd.type(await wd.find('#email'), alice.email);
  await wd.type(await wd.find('#password'), alice.password);
  await wd.type(await wd.find('#name'), thisPc);
  await wd.click(await wd.find('#signin'));

  // The form goes away only on a real sign-in; the agent then runs, and this PC reads as online.
  state = await waitFor('this PC online', async () => {
    const s = await pageState();
    return !s.signinShown && s.onlineShown && s.agentDot === 'dot on' ? s : null;
  });
  assert.equal(state.who, alice.email);
  assert.equal(state.agentText, `Online as “${thisPc}” — reachable from your other devices.`);
  assert.equal(await wd.text(await wd.find('#agentToggle')), 'Stop');
  // The agent stand-in is really running: it enrolled this PC and reports it to the service.
  const enrolments = await serviceRequests('/api/agent/enroll');
  assert.equal(enrolments.length, 1);
  assert.equal(JSON.parse(enrolments[0].body).name, thisPc);
  await waitFor('the agent to report', async () => (await serviceRequests('/api/agent/report')).length > 0, 15000);
  await wd.screenshot(resolve(outputDir, '3-remote-signed-in.png'));

  // Hosts lists the account's other machines, in the service's order, without this PC.
  await openTab('hosts');
  state = await waitFor('the machine list', async () => {
    const s = await pageState();
    return s.rows.length > 0 ? s : null;
  });
  assert.deepEqual(state.rows, [
    { name: 'Desk', sub: 'in use · Alice · v0.14.7', online: true },
    { name: 'Attic', sub: 'offline · last seen v0.13.0', online: false },
  ]);
  await wd.screenshot(resolve(outputDir, '4-hosts.png'));

  // Restart: the first choice only arms it and warns; nothing reaches the service.
  await wd.click(await powerOption('Desk', 'restart'));
  state = await waitFor('the restart warning', async () => {
    const s = await pageState();
    return s.hostErr ? s : null;
  }, 5000);
  assert.equal(
    state.hostErr,
    '“Desk” goes offline and comes back in a minute or two, at the login window. Choose it again to confirm.'
  );
  await wd.screenshot(resolve(outputDir, '5-hosts-restart-armed.png'));
  assert.equal((await serviceRequests('/api/power')).length, 0);

  // The second choice, within six seconds, sends it.
  await wd.click(await powerOption('Desk', 'restart'));
  const power = await waitFor('the power request', async () => {
    const got = await serviceRequests('/api/power');
    return got.length > 0 ? got : null;
  }, 10000);
  assert.equal(power.length, 1);
  const sent = JSON.parse(power[0].body);
  assert.equal(sent.action, 'restart');
  assert.equal(sent.deviceId, 'alice-desk');
  await waitFor('the warning to clear', async () => (await pageState()).hostErr === '', 5000);

  await openTab('fleet');
  await waitFor('the Fleet selects', async () =>
    (await wd.execute("return [...document.getElementById('dcDev').options].map((o) => o.textContent).join()")) === 'Desk'
  );
  await wd.screenshot(resolve(outputDir, '6-fleet.png'));

  // Sign out from Settings: the account is gone and the agent stops. This PC stays enrolled, so the page
  // shows it offline beside the form, which now offers to sign in for the other computers.
  await openTab('settings');
  assert.equal(await wd.text(await wd.find('#acct')), `Signed in as ${alice.email}.`);
  await wd.screenshot(resolve(outputDir, '7-settings-signed-in.png'));
  await wd.click(await wd.find('#signout'));
  state = await waitFor('the signed-out page', async () => {
    const s = await pageState();
    return s.signinShown && s.agentDot === 'dot off' ? s : null;
  });
  assert.equal(state.who, '');
  assert.equal(state.acct, `Enrolled as “${thisPc}” by the installer. Sign in on the Remote tab to also see your other computers.`);
  assert.equal(await wd.text(await wd.find('#signoutErr')), '');
  await wd.screenshot(resolve(outputDir, '8-settings-signed-out.png'));
  await openTab('remote');
  state = await pageState();
  assert.equal(state.onlineShown, true);
  assert.equal(state.agentText, 'Offline — this PC can’t be reached.');
  assert.equal(await wd.text(await wd.find('#signinTitle')), 'Sign In to See Your Other Computers');
  await wd.screenshot(resolve(outputDir, '9-remote-signed-out.png'));
  // The stopped agent reports no more (it reported every half second while it ran).
  const reports = (await serviceRequests('/api/agent/report')).length;
  await sleep(2000);
  assert.equal((await serviceRequests('/api/agent/report')).length, reports);
});

// The link a QR picture holds, as a phone's camera would read it.
function decodeQr(png) {
  return execFileSync('zbarimg', ['-q', '--raw', png]).toString().trim();
}

test('Quick Support: the QR code, the consent question by keyboard, and Cancel', async () => {
  // The build put this platform's words into the Help someone box.
  assert.equal(
    await wd.execute("return document.querySelector('#maydayHelpBox > .muted:last-child').textContent"),
    'Scan code opens the secure Halvex helper page in your default browser because the desktop app does not claim camera access.'
  );
  await openTab('remote');
  let state = await supportState();
  assert.equal(state.start, 'Get help now');
  assert.equal(state.live, false);
  await wd.screenshot(resolve(outputDir, '10-quick-support-start.png'));

  await wd.click(await wd.find('#maydayStart'));
  state = await waitFor('the invitation', async () => {
    const s = await supportState();
    return s.live && s.code ? s : null;
  });
  assert.equal(state.code, support.code);
  assert.equal(state.start, null);
  assert.match(state.link, new RegExp(`^https://[^/]+/connect/qr#v=1&t=${support.token}$`));
  assert.equal(state.err, '');

  // What is painted decodes to the link, and so does the picture's markup drawn on its own.
  const shot = resolve(outputDir, '11-quick-support-invite.png');
  await wd.screenshot(shot);
  assert.equal(decodeQr(shot), state.link, 'the QR code on screen');
  const svg = join(scratch, 'invite.svg');
  // The page shows the picture as a data: image; its address holds the markup.
  const src = await wd.execute("return document.querySelector('#maydayQr img').getAttribute('src')");
  writeFileSync(svg, decodeURIComponent(src.slice(src.indexOf(',') + 1)));
  execFileSync('rsvg-convert', ['-w', '330', '-o', join(scratch, 'invite.png'), svg]);
  assert.equal(decodeQr(join(scratch, 'invite.png')), state.link, 'the QR markup');

  // The polls that follow leave the invitation on screen, never hidden for a moment.
  await wd.execute(`window.__inviteHidden = false;
    new MutationObserver(() => { if (document.getElementById('maydayLive').hidden) window.__inviteHidden = true; })
      .observe(document.getElementById('maydayLive'), { attributes: true });`);
  await sleep(3500);
  assert.equal(await wd.execute('return window.__inviteHidden'), false, 'the invitation through three polls');
  assert.equal((await supportState()).code, support.code);

  // In a small window the invitation and Cancel are still there to reach, by scrolling if need be.
  const fullSize = await wd.windowRect();
  await wd.setWindowRect({ width: 620, height: 640 });
  const small = await waitFor('the window at 620 x 640', async () => {
    const seen = await wd.execute(`
      const fits = (id) => {
        const node = document.getElementById(id);
        node.scrollIntoView({ block: 'nearest' });
        const r = node.getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.width > 0 && r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight && node.contains(top);
      };
      return { width: innerWidth, qr: fits('maydayQr'), code: fits('maydayCode'), cancel: fits('maydayStop') };`);
    return seen.width <= 620 ? seen : null;
  });
  assert.deepEqual({ qr: small.qr, code: small.code, cancel: small.cancel }, { qr: true, code: true, cancel: true }, 'reachable at 620 x 640');
  await wd.screenshot(resolve(outputDir, '11b-quick-support-invite-small.png'));
  await wd.setWindowRect({ width: fullSize.width, height: fullSize.height });

  // The question takes the focus from the Start button that went away, and does not put it on Allow.
  state = await waitFor('the consent question', async () => {
    const s = await supportState();
    return s.approval ? s : null;
  });
  assert.equal(state.approval, `Allow ${support.helper} to view this PC?`);
  assert.equal(state.identity, `${support.helper} · Verified Halvex account`);
  assert.equal(state.focus, 'maydayApproval');
  await wd.screenshot(resolve(outputDir, '12-quick-support-approval.png'));
  // Enter on the question itself answers nothing; Tab reaches Allow Viewing, and Enter there allows it. Both
  // come after the half second in which the page refuses any press on a question just shown, as a person's
  // would: inside it, an Enter that answered would be swallowed and prove nothing.
  await sleep(700);
  await wd.keys('\uE007');
  await sleep(300);
  assert.equal((await supportState()).approval, `Allow ${support.helper} to view this PC?`, 'Enter on the question answered it');
  await wd.keys('\uE004');
  assert.equal((await supportState()).focus, 'maydayApprove');
  await wd.keys('\uE007');

  state = await waitFor('the helper to be connected', async () => {
    const s = await supportState();
    return s.active ? s : null;
  });
  assert.equal(state.active, `${support.helper} | Verified Halvex account · View only`);
  assert.equal(state.live, false, 'the used invitation is gone');
  assert.equal(state.approval, null);
  await wd.screenshot(resolve(outputDir, '13-quick-support-active.png'));

  await wd.click(await wd.find('#maydayStop'));
  state = await waitFor('the start button to return', async () => {
    const s = await supportState();
    return s.start ? s : null;
  });
  assert.equal(state.start, 'Get help now');
  assert.equal(state.live, false);
  assert.equal(state.active, null);
  assert.equal(state.stop, null);
  assert.equal(state.state, 'Quick Support stopped. The invitation has been revoked.');
  await wd.screenshot(resolve(outputDir, '14-quick-support-stopped.png'));

  // The support process heard exactly one decision, the keyboard's allow, and then the revocation.
  assert.deepEqual(readFileSync(join(scratch, 'control.log'), 'utf8').split('\n').filter(Boolean), [allowViewing, 'HX_MAYDAY_REVOKE']);

  // The box says who was on this PC, and the history on Settings has the session, as native code wrote it.
  const summary = await waitFor('the summary of the session', async () => (await supportState()).summary);
  assert.equal(summary, `${support.helper} viewed this PC for less than a minute.`);
  await openTab('settings');
  const entries = await waitFor('the Quick Support history', async () => {
    const shown = await historyState();
    return shown.length ? shown : null;
  });
  assert.equal(entries.length, 1, 'one session');
  assert.match(entries[0][0], / · less than a minute$/);
  assert.deepEqual(entries[0].slice(1), [`${support.helper} · Verified Halvex account · Viewed`, 'Stopped on this PC']);
  await wd.screenshot(resolve(outputDir, '14b-settings-quick-support-history.png'));
});

test('Connect opens a viewer window that the service page finds seeded with its ticket', async () => {
  // Signed in again: the first test ended signed out, and left its typing in the form.
  await ensureSignedIn();

  await openTab('hosts');
  const connect = await waitFor('the Connect button of Desk', () =>
    wd.execute(
      `const row = [...document.querySelectorAll('#hostList .lrow')].find((r) => r.querySelector('.nm').textContent === 'Desk');
       return row ? [...row.querySelectorAll('button')].find((b) => b.textContent === 'Connect') : null;`
    )
  );
  await wd.click(connect);
  // The viewer is a second process of the program, with its own window and web view: the service's page
  // in it found the ticket that the program was issued for Desk.
  const checks = await waitFor('the viewer page', async () => {
    const found = await viewerChecks('alice-desk');
    return found.length > 0 ? found : null;
  }, 60000);
  assert.deepEqual(checks[0], { target: 'alice-desk', valid: true, renewedByPage: false });
  assert.equal(ownProcesses('--viewer https://').length, 1, 'one viewer process');
  assert.equal((await pageState()).hostErr, '');
  await wd.screenshot(resolve(outputDir, '15-hosts-viewer-opened.png'));
});

// WebDriver's key values.
const arrowDown = '\uE015';
const enter = '\uE007';

async function requestCount(path) {
  return (await serviceRequests(path)).length;
}

// Waits until the service has received `want` requests of one path, and checks that no more follow.
async function expectRequests(path, want) {
  await waitFor(`${want} requests to ${path}`, async () => (await requestCount(path)) >= want, 10000);
  // Anything more would have been sent at once; give it the time to arrive before counting.
  await sleep(500);
  assert.equal(await requestCount(path), want, path);
}

// Keys go to whatever holds the focus; the select is focused the way a Tab would leave it, without its list open.
async function focus(element) {
  await wd.execute('arguments[0].focus();', [element]);
  assert.equal(await wd.execute('return document.activeElement === arguments[0];', [element]), true, 'the select has the focus');
}

// The power menu and "Send To…" in real WebKit. A script's reset leaves WebKit's idea of the last chosen
// option as it was, so the same choice again must still act; and on a focused select the arrow keys only
// move through the actions, while Enter acts on the one reached.
test('action selects in WebKit: the same choice acts again, and by keyboard only Enter acts', async () => {
  await ensureSignedIn();
  await openTab('hosts');
  await waitFor('the machine list', async () => (await pageState()).rows.length === 2);

  // Lock acts at once: chosen twice with the pointer, it reaches the service twice.
  let powers = await requestCount('/api/power');
  await wd.click(await powerOption('Desk', 'lock'));
  await expectRequests('/api/power', ++powers);
  await wd.click(await powerOption('Desk', 'lock'));
  await expectRequests('/api/power', ++powers);

  // By keyboard: an arrow moves to Lock and does nothing; two more reach Restart, where Enter arms it;
  // three arrows and Enter again send it.
  const desk = await powerSelect('Desk');
  await focus(desk);
  await wd.keys(arrowDown);
  await sleep(1000);
  assert.equal(await wd.execute('return arguments[0].value;', [desk]), 'lock', 'the arrow moved to Lock');
  assert.equal(await requestCount('/api/power'), powers, 'moving to Lock locked nothing');
  await wd.keys(arrowDown, arrowDown, enter);
  await waitFor('the restart warning', async () => (await pageState()).hostErr.startsWith('“Desk” goes offline'), 5000);
  assert.equal(await requestCount('/api/power'), powers, 'the first Enter only arms Restart');
  await wd.keys(arrowDown, arrowDown, arrowDown, enter);
  await expectRequests('/api/power', ++powers);
  assert.equal(JSON.parse((await serviceRequests('/api/power')).at(-1).body).action, 'restart');
  await wd.screenshot(resolve(outputDir, '16-hosts-power-by-keyboard.png'));

  // "Send To…" needs a second machine online: Wake brings Attic up in the stand-in.
  const attic = await wd.execute(
    `return [...[...document.querySelectorAll('#hostList .lrow')].find((r) => r.querySelector('.nm').textContent === 'Attic')
       .querySelectorAll('button')].find((b) => b.textContent === 'Wake');`
  );
  await wd.click(attic);
  await waitFor('Attic online', async () => (await pageState()).rows.some((r) => r.name === 'Attic' && r.online), 15000);

  // The file to send is a hit of Find a File, as the service answers it; there is no file chooser.
  await openTab('fleet');
  await waitFor('the Fleet selects', async () => (await wd.execute("return document.getElementById('dcDev').options.length")) === 2);
  await wd.type(await wd.find('#fq'), 'report');
  await wd.click(await wd.find('#fqGo'));
  const send = await waitFor('a hit with Send To', () => wd.execute("return document.querySelector('#fqOut select');"));
  assert.deepEqual(await wd.execute('return [...arguments[0].options].map((o) => o.textContent);', [send]), ['Send To…', 'Attic']);
  const fleetOk = () => wd.execute("return document.getElementById('fleetOk').textContent;");
  const sent = 'report.pdf is now on Attic, in Downloads.';

  let sends = await requestCount('/api/fleet/send');
  await wd.click(await wd.find('option[value="alice-attic"]', send));
  await expectRequests('/api/fleet/send', ++sends);
  await waitFor('the first send to finish', async () => (await fleetOk()) === sent, 5000);
  // The same target again sends again; the line is cleared first so that the text awaited is the second send's.
  await wd.execute("document.getElementById('fleetOk').textContent = '';");
  await wd.click(await wd.find('option[value="alice-attic"]', send));
  await expectRequests('/api/fleet/send', ++sends);
  await waitFor('the second send to finish', async () => (await fleetOk()) === sent, 5000);

  // By keyboard: the arrow moves to Attic and sends nothing; Enter sends.
  await focus(send);
  await wd.keys(arrowDown);
  await sleep(1000);
  assert.equal(await wd.execute('return arguments[0].value;', [send]), 'alice-attic', 'the arrow moved to Attic');
  assert.equal(await requestCount('/api/fleet/send'), sends, 'moving to Attic sent nothing');
  await wd.keys(enter);
  await expectRequests('/api/fleet/send', ++sends);
  for (const request of await serviceRequests('/api/fleet/send')) {
    const { from, path, to } = JSON.parse(request.body);
    assert.deepEqual({ from, path, to }, { from: 'alice-desk', path: '/home/alice/Downloads/report.pdf', to: 'alice-attic' });
  }
  await wd.screenshot(resolve(outputDir, '17-fleet-sent-by-keyboard.png'));
});

test('an update ends the program, and no secret of the run is left in a file, an output or a process', async () => {
  await ensureSignedIn();
  // The agent's next report hears of the update; the program fetches, checks and starts the installer,
  // which notes its arguments in the scratch folder, and then ends.
  await fetch(`${service.control}/update/now`, { method: 'POST' });
  await waitFor('the installer to run', () => existsSync(join(scratch, 'installer.log')), 60000);
  assert.equal(readFileSync(join(scratch, 'installer.log'), 'utf8'), '/VERYSILENT /SUPPRESSMSGBOXES /NORESTART\n');
  // The main program only: a viewer window, a process of the same program, lives on by itself.
  await waitFor('the program to end after starting the installer', () => ownProcesses(program, { whole: true }).length === 0, 60000);
  assert.equal((await serviceRequests('/downloads/Halvex-Setup-0.15.0.run')).length, 1, 'the installer was fetched');
  clearInterval(processWatch);
  watchProcesses();

  const { secrets: issued } = await (await fetch(`${service.control}/issued-secrets`)).json();
  assert.ok(issued.length >= 3, `a token, a ticket and a refresh token were handed out: ${issued.length}`);
  const secrets = [alice.password, ...issued];

  const home = process.env.HOME;
  const files = [...new Set([...filesUnder(home, join(home, '.local/share/keyrings')), ...filesUnder(tmpdir())])];
  assert.ok(files.some((f) => f.endsWith('webview-startup.log')), 'the scan reaches the program\'s own files');
  const places = [
    ...files.map((file) => [file, readFileSync(file).toString('latin1')]),
    ...started.map((record, i) => [`output of process ${i} (${record.child.spawnfile})`, record.output()]),
    ...[...processTexts].map((text, i) => [`command line or environment ${i}`, text]),
  ];
  const leaks = [];
  for (const [where, text] of places)
    for (const secret of secrets) if (text.includes(secret)) leaks.push(`${where} holds a secret of ${secret.length} characters`);
  assert.deepEqual(leaks, []);
  assert.ok(processTexts.size > 20, `process texts were sampled: ${processTexts.size}`);
});

