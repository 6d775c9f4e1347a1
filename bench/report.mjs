// Puts the figures of one scripts/bench run side by side with their floors and budgets:
//   node bench/report.mjs FOLDER
// FOLDER holds micro.json (halvex-bench-micro's JSON), window.jsonl (bench/window/window-figures),
// app.jsonl (bench/app-figures.mjs) and update.txt (scripts/bench-update). Prints a Markdown table, one row
// per figure, and exits 1 when a budget is missed.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const folder = process.argv[2];
const lines = (name) =>
  readFileSync(join(folder, name), 'utf8').split('\n').filter((line) => line.startsWith('{')).map((line) => JSON.parse(line));
const figure = (list, name) => {
  const found = list.find((entry) => entry.figure === name);
  if (!found) throw new Error(`no ${name} figure in this run`);
  return found;
};
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (values) => `${Math.min(...values)}–${Math.max(...values)}`;
const fixed = (value, digits = 2) => Number(value).toFixed(digits);
// A difference from the floor, with its sign either way.
const signed = (value, digits = 2) => (value < 0 ? '−' : '+') + fixed(Math.abs(value), digits);

const micro = JSON.parse(readFileSync(join(folder, 'micro.json'), 'utf8')).benchmarks;
// The median of the repetitions; times in nanoseconds.
const microMedian = (name) => {
  const entry = micro.find((b) => b.run_name === name && b.aggregate_name === 'median');
  if (!entry) throw new Error(`no median for ${name} in micro.json`);
  const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[entry.time_unit];
  return { ns: entry.real_time * scale, bytesPerSecond: entry.bytes_per_second };
};

const windowFigures = lines('window.jsonl');
const appFigures = lines('app.jsonl');
const rows = [];
const row = (name, program, floor, comparison, budget, met) => rows.push({ name, program, floor, comparison, budget, met });

const startup = figure(windowFigures, 'startup');
const startupRatio = median(startup.program) / median(startup.floor);
row('Start to ready (ms, median; range)', `${median(startup.program)} (${spread(startup.program)})`,
  `${median(startup.floor)} (${spread(startup.floor)})`, `${fixed(startupRatio)} ×`, '≤ 1.05 ×', startupRatio <= 1.05);

const trip = figure(appFigures, 'roundTrip');
const tripFloor = figure(windowFigures, 'roundTripFloor');
row('Round trip p50 (ms)', fixed(trip.p50), fixed(tripFloor.p50), `${signed(trip.p50 - tripFloor.p50)} ms`,
  '≤ floor + 0.3 ms', trip.p50 <= tripFloor.p50 + 0.3);
row('Round trip p99 (ms)', fixed(trip.p99), fixed(tripFloor.p99), `${signed(trip.p99 - tripFloor.p99)} ms`, '', null);
row('Round trip mean (ms)', fixed(trip.mean, 3), fixed(tripFloor.mean, 3), `${signed(trip.mean - tripFloor.mean, 3)} ms`, '', null);

const status = microMedian('BM_StatusRequest/whole');
row('`status` handling (µs)', fixed(status.ns / 1e3, 1), '', '', '≤ 50 µs', status.ns <= 50e3);
const framing = microMedian('BM_Framing/halvex');
const split = microMedian('BM_Framing/memchr_floor');
const framingRatio = framing.bytesPerSecond / split.bytesPerSecond;
row('Event-line framing (GB/s)', fixed(framing.bytesPerSecond / 1e9), fixed(split.bytesPerSecond / 1e9),
  `${fixed(framingRatio)} ×`, '≥ 0.5 ×', framingRatio >= 0.5);
const digest = microMedian('BM_Digest/halvex');
const oneCall = microMedian('BM_Digest/gcrypt_floor');
const openSsl = microMedian('BM_Digest/openssl_reference');
row('Installer digest, 16 MiB (ms; floor: one libgcrypt call)', fixed(digest.ns / 1e6), fixed(oneCall.ns / 1e6),
  `${fixed(digest.ns / oneCall.ns)} ×`, '', null);
row('The same digest against one OpenSSL call (ms)', fixed(digest.ns / 1e6), fixed(openSsl.ns / 1e6),
  `${fixed(digest.ns / openSsl.ns)} ×`, '', null);
const picture = microMedian('BM_InvitePicture/halvex');
const symbol = microMedian('BM_InvitePicture/qrcodegen_floor');
row('Invitation QR and SVG (µs)', fixed(picture.ns / 1e3, 0), fixed(symbol.ns / 1e3, 0), `${fixed(picture.ns / symbol.ns)} ×`, '', null);

// A CPU figure with the wake-ups a second of its threads beside it.
const cpuCell = (entry) => `${fixed(entry.cpuPercent)} (${fixed(entry.wakeUpsPerSecond, 1)}/s)`;
const invitation = figure(appFigures, 'cpuInvitation');
const invitationFloor = figure(appFigures, 'cpuInvitationFloor');
const invitationOver = invitation.cpuPercent - invitationFloor.cpuPercent;
row(`CPU showing an invitation (% of a core over ${invitation.seconds} s; wake-ups a second)`, cpuCell(invitation),
  `${cpuCell(invitationFloor)} (the bare window's duty)`,
  `${signed(invitationOver)} points; ${signed(invitation.wakeUpsPerSecond - invitationFloor.wakeUpsPerSecond, 1)}/s`,
  '≤ floor + 0.3 points', invitationOver <= 0.3);
const trayIdle = figure(appFigures, 'cpuTrayIdle');
const trayFloor = figure(appFigures, 'cpuTrayIdleFloor');
const trayOver = trayIdle.cpuPercent - trayFloor.cpuPercent;
const trayWakeUpsOver = trayIdle.wakeUpsPerSecond - trayFloor.wakeUpsPerSecond;
row(`CPU idle in the tray (% of a core over ${trayIdle.seconds} s; wake-ups a second)`, cpuCell(trayIdle),
  `${cpuCell(trayFloor)} (the bare window, hidden)`, `${signed(trayOver)} points; ${signed(trayWakeUpsOver, 1)}/s`,
  '≤ floor + 0.05 points and + 2/s', trayOver <= 0.05 && trayWakeUpsOver <= 2);
row(`The tray's refresh thread in the same stretch, counted apart (% of a core; wake-ups a second)`,
  `${fixed(trayIdle.asideCpuPercent)} (${fixed(trayIdle.asideWakeUpsPerSecond, 1)}/s)`, '', '', '', null);

const update = readFileSync(join(folder, 'update.txt'), 'utf8');
const updateProgram = /halvex \(stream, hash, stage\): +median (\d+(?:\.\d+)?)/.exec(update);
const updateFloor = /curl -o file && sha256sum: +median (\d+(?:\.\d+)?)/.exec(update);
if (updateProgram && updateFloor) {
  const updateRatio = Number(updateProgram[1]) / Number(updateFloor[1]);
  row('Update of 256 MiB (ms, median)', updateProgram[1], updateFloor[1], `${fixed(updateRatio)} ×`, '≤ 0.9 ×',
    updateRatio <= 0.9);
} else {
  row('Update of 256 MiB (ms, median)', 'failed (scripts/bench-update says why)', '', '', '≤ 0.9 ×', false);
}

const memory = figure(windowFigures, 'memory');
const programKib = memory.program.own + memory.program.engine;
const floorKib = memory.floor.own + memory.floor.engine;
row('Resident memory, program and engine (MB)', `${fixed(programKib / 1024, 1)} (${fixed(memory.program.own / 1024, 1)} + ${fixed(memory.program.engine / 1024, 1)})`,
  `${fixed(floorKib / 1024, 1)} (${fixed(memory.floor.own / 1024, 1)} + ${fixed(memory.floor.engine / 1024, 1)})`,
  `${signed((programKib - floorKib) / 1024, 1)} MB`, '≤ floor + 18 MB', programKib - floorKib <= 18 * 1024);

console.log('| Figure | Halvex | Floor | Against the floor | Budget | Met |');
console.log('|---|---|---|---|---|---|');
for (const r of rows)
  console.log(`| ${r.name} | ${r.program} | ${r.floor} | ${r.comparison} | ${r.budget} | ${r.met === null ? '' : r.met ? 'yes' : '**no**'} |`);
process.exit(rows.some((r) => r.met === false) ? 1 : 0);
