// The whole program under WebKitWebDriver, as the whole-app test (app.test.mjs) and the demo's tour
// (tour.mjs) drive it: the development service, a keyring, the driver with the test build of halvex, and
// readings of the page. Runs inside tests/support/with-display (Xvfb, a private D-Bus session, a temporary
// HOME). `wd` and `service` are live bindings: they hold the driver and the service once started.
import { spawn, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver } from './webdriver.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

export const started = []; // processes to end afterwards, newest last
export let service; // { control: 'http://127.0.0.1:N' }
export let wd;

export function sleep(ms) {
  return new Promise((done) => setTimeout(done, ms));
}

// The start-up log's lines that say start-up timed out, as the program writes them.
const startupTimeoutLines = ['kStartupCheckLogLine', 'kWatchdogLogLine'].map((name) => {
  const header = readFileSync(resolve(root, 'app/src/shell/startup_recovery.h'), 'utf8');
  const found = new RegExp(`${name} =\\s*"([^"]*)"`).exec(header);
  if (!found) throw new Error(`startup_recovery.h no longer defines ${name}`);
  return found[1];
});
let programDataHome; // the XDG_DATA_HOME of the program that startProgram started

// The line of the program's start-up log that says start-up timed out, if there is one.
function startupTimeoutLogged() {
  if (!programDataHome) return undefined;
  let log = '';
  try {
    log = readFileSync(resolve(programDataHome, 'Halvex/diagnostics/webview-startup.log'), 'utf8');
  } catch {}
  return log.split('\n').find((line) => startupTimeoutLines.some((said) => line.endsWith(' ' + said)));
}

// Polls until probe() gives something truthy; a timeout reports what the page showed then. Once the
// program's start-up has timed out its recovery question holds every reply, so that ends the wait at once.
export async function waitFor(what, probe, limitMs = 30000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const result = await probe();
    if (result) return result;
    const timedOut = startupTimeoutLogged();
    if (timedOut) {
      throw new Error(`the program's start-up timed out while waiting for ${what} (its log says "${timedOut}"): ` +
        'the page was not ready in time, and the recovery question holds every reply');
    }
    if (Date.now() > deadline) {
      const shown = wd && wd.session ? await pageState().catch((e) => String(e)) : 'no page';
      throw new Error(`timed out waiting for ${what}; the page showed ${JSON.stringify(shown)}`);
    }
    await sleep(100);
  }
}

// The port on which the process listens on 127.0.0.1, read from /proc; null while it listens on none.
function loopbackPortOf(pid) {
  const sockets = new Set();
  try {
    for (const fd of readdirSync(`/proc/${pid}/fd`)) {
      try {
        const inode = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
        if (inode) sockets.add(inode[1]);
      } catch {} // closed meanwhile
    }
  } catch {
    return null; // the process is gone
  }
  // "sl local_address rem_address st ... inode", the address and port in hexadecimal.
  for (const line of readFileSync('/proc/self/net/tcp', 'utf8').split('\n').slice(1)) {
    const [, local, , state, , , , , , inode] = line.trim().split(/\s+/);
    if (state === '0A' && sockets.has(inode) && local.startsWith('0100007F:')) return parseInt(local.slice(9), 16);
  }
  return null;
}

// Starts a child in a process group of its own, so that it and everything it starts (the program, WebKit's
// processes, the agent) can be ended together, even a descendant that its parent left behind.
export function startGroup(command, args, env) {
  const child = spawn(command, args, { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const record = { child, output: () => output, ended: new Promise((done) => child.on('exit', done)) };
  started.push(record);
  return record;
}

// The ids of the processes in the groups started here whose command line matches `pattern` (`pgrep -f`,
// whole with `whole`): a run beside this one on the same machine has programs of the same names.
export function ownProcesses(pattern, { whole = false } = {}) {
  const groups = started.map((record) => record.child.pid).join(',');
  try {
    const found = execFileSync('pgrep', ['-g', groups, ...(whole ? ['-x'] : []), '-f', '--', pattern]);
    return found.toString().trim().split('\n').map(Number);
  } catch {
    return []; // pgrep's status when nothing matches
  }
}

async function endGroup(record) {
  try {
    process.kill(-record.child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const ended = await Promise.race([record.ended.then(() => true), sleep(3000).then(() => false)]);
  try {
    // The group may still hold descendants after its leader ended.
    process.kill(-record.child.pid, 'SIGKILL');
  } catch {}
  return ended;
}

// Ends the driver's session and every process started here, newest first.
export async function stopAll() {
  if (wd && wd.session) {
    try {
      await wd.deleteSession();
    } catch {}
  }
  for (const record of started.reverse()) await endGroup(record);
}

export async function serviceRequests(path) {
  const response = await fetch(`${service.control}/requests?path=${encodeURIComponent(path)}`);
  return (await response.json()).requests;
}

// What the development service's viewer page found in its session storage, for one target (never a ticket).
export async function viewerChecks(target) {
  const response = await fetch(`${service.control}/viewer-checks`);
  return (await response.json()).checks.filter((check) => check.target === target);
}

// The development service on the built-in origin, with the accounts of `seed` and, when `downloads` names
// a folder, its update download area.
export async function startService(serviceProgram, { seed, downloads }) {
  execFileSync(resolve(root, 'scripts/make-dev-ca'), { stdio: 'inherit' });
  execFileSync(resolve(root, 'scripts/make-dev-update-key'), { stdio: 'inherit' });
  const ca = resolve(root, 'build/dev-ca');
  const record = startGroup(serviceProgram, [
    '--listen', '127.0.0.1:47443', '--control', '127.0.0.1:0',
    '--cert', `${ca}/server.pem`, '--key', `${ca}/server.key`, '--seed', seed,
    ...(downloads ? ['--update-key', resolve(root, 'build/dev-update-key/private.pem'), '--downloads', downloads] : []),
  ], process.env);
  const line = await waitFor('the development service', () => {
    if (record.child.exitCode !== null) throw new Error('the development service ended: ' + record.output());
    return /listening https=\S+ control=(\S+)/.exec(record.output());
  }, 20000);
  service = { control: `http://${line[1]}` };
  return service;
}

// An unlocked login keyring in this private D-Bus session, with a fresh random password that is never
// written anywhere. No DISPLAY: a keyring that wanted a password could then never open a prompt.
export function startKeyring() {
  const env = { ...process.env };
  delete env.DISPLAY;
  const printed = execFileSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    env,
    input: randomBytes(18).toString('base64'),
  }).toString();
  // The daemon takes its name on the bus a moment after it has forked; a program asking before then would
  // have the bus start a daemon of its own, whose keyring is locked.
  const owned = () =>
    execFileSync('dbus-send', [
      '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets',
    ]).toString().includes('boolean true');
  for (let tries = 0; !owned(); tries++) {
    if (tries === 100) throw new Error('the keyring daemon did not take its name on the bus');
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
  }
  const control = /GNOME_KEYRING_CONTROL=(\S+)/.exec(printed);
  return control ? { GNOME_KEYRING_CONTROL: control[1] } : {};
}

// Starts WebKitWebDriver and, through it, the test build of the program with `env` (which must allow the
// automation: HX_TEST_AUTOMATION=1), and waits until the page is up. The driver's screenshots need WebKit's
// compositing mode, which with-display turns off to start plain page tests faster, and the program leaves
// off for its page; without `screenshots` the page is drawn as the program draws it. The program's start-up
// waits are six times its own, so that a busy machine's slow first paint does not bring up its recovery
// question.
export async function startProgram(driverProgram, program, env, { screenshots = true } = {}) {
  const driverEnv = { ...env, HX_TEST_STARTUP_WAIT_FACTOR: '6' };
  programDataHome = driverEnv.XDG_DATA_HOME;
  if (screenshots) {
    delete driverEnv.WEBKIT_DISABLE_COMPOSITING_MODE;
    driverEnv.HX_TEST_GL_COMPOSITING = '1';
  }
  // On port 0 the system gives the driver a free port, read back from its socket: a port chosen first and
  // passed on could be taken by another program in between.
  const driver = startGroup(driverProgram, ['--port=0', '--host=local'], driverEnv);
  const port = await waitFor('the WebDriver server to listen', () => {
    if (driver.child.exitCode !== null) throw new Error('WebKitWebDriver ended: ' + driver.output());
    return loopbackPortOf(driver.child.pid);
  }, 20000);
  wd = new WebDriver(`http://127.0.0.1:${port}`);
  await waitFor('the WebDriver server', async () => {
    if (driver.child.exitCode !== null) throw new Error('WebKitWebDriver ended: ' + driver.output());
    try {
      return (await wd.call('GET', '/status')).ready !== undefined;
    } catch {
      return false;
    }
  }, 20000);
  await wd.newSession({ 'webkitgtk:browserOptions': { binary: program, args: [] } });
  // The page is up once its first status reply has been rendered: the version line is filled in then.
  await waitFor('the page', async () => (await wd.execute("return document.getElementById('ver').textContent")) !== '', 60000);
}

// State of the page, read in one go.
export function pageState() {
  return wd.execute(`
    const get = (id) => document.getElementById(id);
    const rows = [...document.querySelectorAll('#hostList .lrow')].map((row) => ({
      name: row.querySelector('.nm').textContent,
      sub: row.querySelector('.sub').textContent,
      online: row.querySelector('.dot').classList.contains('on'),
    }));
    return {
      who: get('who').textContent,
      signinShown: !get('signinBox').hidden,
      onlineShown: !get('onlineBox').hidden,
      agentDot: get('agentDot').className,
      agentText: get('agentText').textContent,
      signinErr: get('signinErr').textContent,
      hostErr: get('hostErr').textContent,
      hostList: get('hostList').textContent,
      acct: get('acct').textContent,
      rows,
    };`);
}

export async function openTab(name) {
  await wd.click(await wd.find(`#tabs button[data-tab="${name}"]`));
  await waitFor(`the ${name} panel`, async () => wd.displayed(await wd.find(`section[data-panel="${name}"]`)), 5000);
}

// The Quick Support box, read in one go; a hidden part reads as null.
export function supportState() {
  return wd.execute(`
    const get = (id) => document.getElementById(id);
    const shown = (id) => (get(id).getClientRects().length > 0 ? get(id).textContent : null);
    return {
      start: shown('maydayStart'),
      live: get('maydayLive').getClientRects().length > 0,
      code: get('maydayCode').textContent,
      link: currentMaydayLink,
      approval: shown('maydayApprovalTitle'),
      identity: get('maydayApprovalIdentity').textContent,
      active: get('maydayActive').getClientRects().length > 0
        ? get('maydayActiveHelper').textContent + ' | ' + get('maydayActiveMode').textContent
        : null,
      stop: shown('maydayStop'),
      state: get('maydayState').textContent,
      err: get('maydayErr').textContent,
      summary: get('maydaySummary').textContent,
      focus: document.activeElement ? document.activeElement.id : '',
    };`);
}

// The Quick Support history on Settings, newest first: each entry's first line (when, how long), its
// helpers' lines, and how it ended.
export function historyState() {
  return wd.execute(`
    return [...document.querySelectorAll('#historyList .history-entry')].map((entry) => [
      entry.querySelector('.history-when').textContent,
      ...[...entry.querySelectorAll('.history-helpers li, .history-entry > .muted')].map((line) => line.textContent),
    ]);`);
}
