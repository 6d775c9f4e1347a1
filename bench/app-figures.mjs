// The figures of the whole program that need its page: the round trip of `status` from the page, and the
// CPU time and the wake-ups of its threads over a stretch while Quick Support shows an invitation and while
// the program idles in the tray, signed in with the window closed. First, with nothing else running, the
// same of the bare window doing the invitation's duty (a request a second, a reply of the program's size, a
// countdown redrawn) and of the bare window hidden: the least that showing an invitation, and sitting in
// the tray, cost in this engine on this machine. The test build of halvex runs
// under WebKitWebDriver against the development service, as in the whole-app test; the round trip is
// measured inside the page with the same code as the bare window's echo (bench/window/round-trip.js).
//   tests/support/with-display node bench/app-figures.mjs SECONDS
// Prints one JSON line per figure. scripts/bench runs it and names the programs in HX_HALVEX_TESTBUILD_BIN,
// HX_DEV_SERVICE_BIN, HX_BENCH_BARE_WINDOW_BIN, HX_BENCH_TRAY_HOST_BIN and HX_WEBKIT_WEBDRIVER.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  openTab, pageState, root, sleep, startKeyring, startProgram, startService, stopAll, supportState, waitFor, wd,
} from '../tests/e2e/app/harness.mjs';

const seconds = Number(process.argv[2] || 60);
const demo = { email: 'demo@halvex.test', password: 'demo-halvex' };

// The support process shows one invitation and then stays quiet, as while a person reads out the code.
const scenario = {
  mayday: {
    steps: [
      {
        emit: 'HX_MAYDAY_INVITE ' + JSON.stringify({
          code: '271828', joinUrl: '${ORIGIN}/connect/qr#v=1&t=q0Zb1cE9lYdKxG2pT5mN8aR3uV6wX9yZ0aB1cD2eF3A',
          expiresAt: 0, scopes: ['view'],
        }).replace('"expiresAt":0', '"expiresAt":${NOW+600000}'),
      },
    ],
  },
};

// Every process with its parent and its living threads: the time each has run, in nanoseconds, and how
// often it was put on a core (the scheduler's own account, exact, where the clock-tick figures of
// /proc/PID/stat miss short wake-ups).
function processTable() {
  const table = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const threads = new Map(); // thread id: { name, ran, runs }
      for (const task of readdirSync(`/proc/${pid}/task`)) {
        try {
          const [ran, , runs] = readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'latin1').split(' ');
          const threadName = readFileSync(`/proc/${pid}/task/${task}/comm`, 'latin1').trim();
          threads.set(task, { name: threadName, ran: Number(ran), runs: Number(runs) });
        } catch {} // the thread ended meanwhile
      }
      table.push({ pid: Number(pid), name, parent, threads });
    } catch {} // ended meanwhile
  }
  return table;
}

// `top` and the processes under it that `follow` lets in.
function descendants(table, top, follow = () => true) {
  const tree = [top];
  for (let grew = true; grew;) {
    grew = false;
    for (const p of table) {
      if (!tree.includes(p) && tree.some((t) => t.pid === p.parent) && follow(p)) {
        tree.push(p);
        grew = true;
      }
    }
  }
  return tree;
}

// The process under this script whose name starts with `root` (a program of the same name elsewhere on
// the machine, another run's, is not ours), and the processes under it, the agent and the support process
// left out: they are programs of their own.
function processTree(root) {
  const table = processTable();
  const self = table.find((p) => p.pid === process.pid);
  const top = descendants(table, self).find((p) => p.name.startsWith(root));
  if (!top) throw new Error(`${root} is not running`);
  return descendants(table, top, (p) => !p.name.startsWith('hx-agent'));
}

// The program and the engine's processes under it.
const programTree = () => processTree('halvex-testbuil');

// The share of one core that the processes of `tree()` used over `seconds`, in per cent, in all and by
// process name, and the times a second their threads were put on a core: each wake-up is one. Counted
// thread by thread, over the threads living at the end (one that ended meanwhile is missed; one that
// started counts from its start), as a process's sum over its living threads drops when one ends.
// Threads named in `aside` are counted apart, in asideCpuPercent and asideWakeUpsPerSecond.
async function cpuShare(what, tree = programTree, aside = []) {
  const before = new Map(tree().map((p) => [p.pid, p]));
  await sleep(seconds * 1000);
  const byProcess = {};
  const byThread = {}; // "process/thread": wake-ups a second, to tell who wakes
  let ran = 0;
  let runs = 0;
  let asideRan = 0;
  let asideRuns = 0;
  for (const p of tree()) {
    const earlier = before.get(p.pid)?.threads;
    for (const [task, thread] of p.threads) {
      const used = thread.ran - (earlier?.get(task)?.ran || 0);
      const woke = thread.runs - (earlier?.get(task)?.runs || 0);
      if (aside.includes(thread.name)) {
        asideRan += used;
        asideRuns += woke;
        continue;
      }
      byProcess[p.name] = (byProcess[p.name] || 0) + (100 * used) / (1e9 * seconds);
      byThread[`${p.name}/${thread.name}`] = (byThread[`${p.name}/${thread.name}`] || 0) + woke / seconds;
      ran += used;
      runs += woke;
    }
  }
  const cpuPercent = (100 * ran) / (1e9 * seconds);
  const busiest = Object.entries(byThread).filter(([, rate]) => rate > 0).sort((a, b) => b[1] - a[1]).slice(0, 12);
  console.log(JSON.stringify({
    figure: what, seconds, cpuPercent, wakeUpsPerSecond: runs / seconds, byProcess,
    wakeUpsByThread: Object.fromEntries(busiest), asideCpuPercent: (100 * asideRan) / (1e9 * seconds),
    asideWakeUpsPerSecond: asideRuns / seconds,
  }));
}

// Starts a helper program that prints "ready" when it is; returns a function that ends it and waits
// until it is gone, so that the next stretch, which finds processes by name, cannot count it.
async function startHelper(what, program, args) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'ignore'] });
  const ended = new Promise((resolve) => child.once('exit', resolve));
  const end = async () => {
    child.kill();
    await ended;
  };
  try {
    let said = '';
    child.stdout.on('data', (chunk) => (said += chunk));
    await waitFor(`${what} to be ready`, () => said.includes('ready'));
  } catch (error) {
    await end();
    throw error;
  }
  return end;
}

// The bare window in `mode`, measured as the program is: from `settle` ms after it is ready.
async function bareWindowFloor(what, mode, settle) {
  const end = await startHelper('the bare window', process.env.HX_BENCH_BARE_WINDOW_BIN, [mode]);
  try {
    await sleep(settle);
    await cpuShare(what, () => processTree('halvex-bench-ba'));
  } finally {
    await end();
  }
}

async function main() {
  // The settling times of the program's own stretches below: 3 s after the invitation, 2 s after the close.
  await bareWindowFloor('cpuInvitationFloor', '--duty', 3000);
  await bareWindowFloor('cpuTrayIdleFloor', '--hidden', 2000);
  // A panel's tray host, as on a desktop with a tray: without one the close would only minimise.
  endTrayHost = await startHelper('the tray host', process.env.HX_BENCH_TRAY_HOST_BIN, []);
  const keyring = startKeyring();
  await startService(process.env.HX_DEV_SERVICE_BIN, { seed: resolve(root, 'tools/dev-service/demo-seed.json') });
  const scratch = mkdtempSync(join(tmpdir(), 'hx-bench-'));
  writeFileSync(join(scratch, 'scenario.json'), JSON.stringify(scenario));
  await startProgram(process.env.HX_WEBKIT_WEBDRIVER || 'WebKitWebDriver', process.env.HX_HALVEX_TESTBUILD_BIN, {
    ...process.env, ...keyring, HX_TEST_AUTOMATION: '1', HX_DEV_AGENT_SCENARIO: join(scratch, 'scenario.json'),
  }, { screenshots: false });
  // As a person would, start only once the window is up: the page reports ready after its first frames.
  const log = join(process.env.XDG_DATA_HOME, 'Halvex/diagnostics/webview-startup.log');
  await waitFor('the page to report ready', () => readFileSync(log, 'utf8').includes(' main UI ready after first paint\n'));

  const measure = readFileSync(resolve(root, 'bench/window/round-trip.js'), 'utf8');
  const report = await wd.executeAsync(
    `${measure}\nconst done = arguments[arguments.length - 1];\nmeasureRoundTrips(() => rpc('status'), 1000).then(done);`);
  console.log(JSON.stringify({ figure: 'roundTrip', ...report }));

  await openTab('remote');
  await wd.click(await wd.find('#maydayStart'));
  await waitFor('the invitation', async () => (await supportState()).code === '271828');
  // The steady state, once the picture has been drawn the first time.
  await sleep(3000);
  await cpuShare('cpuInvitation');
  await wd.click(await wd.find('#maydayStop'));
  await waitFor('Quick Support to stop', async () => (await supportState()).start !== null);

  for (const [field, value] of [['#email', demo.email], ['#password', demo.password]]) {
    await wd.clear(await wd.find(field));
    await wd.type(await wd.find(field), value);
  }
  await wd.click(await wd.find('#signin'));
  await waitFor('signed in', async () => (await pageState()).who === demo.email);
  // Closing the window leaves the program in the tray.
  process.kill(programTree()[0].pid, 'SIGUSR2');
  await waitFor('the page hidden', async () => (await wd.execute('return document.visibilityState')) === 'hidden');
  await sleep(2000);
  // The tray's refresh of its Connect to submenu, a request to the service every 30 s, is counted apart.
  await cpuShare('cpuTrayIdle', programTree, ['hx-tray-refresh']);
}

let endTrayHost = async () => {};
try {
  await main();
} finally {
  await stopAll();
  await endTrayHost();
}
