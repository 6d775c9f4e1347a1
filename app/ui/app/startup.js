// ---- start-up and the page's timers --------------------------------------------------------------

// A timer's tick sends no new poll while the previous one is unanswered, so polls never pile up behind a
// busy worker and replay ahead of the user's own requests. The 20 s time-out ends an unanswered one.
function pollOneAtATime(refresh) {
  let outstanding = null;
  return () => {
    if (outstanding) return;
    outstanding = refresh().finally(() => {
      outstanding = null;
    });
  };
}

const pollStatus = pollOneAtATime(refreshStatus);
const pollMayday = pollOneAtATime(refreshMayday);

// Every repeating timer of the page is here: the status poll, the Quick Support poll, and the Quick
// Support tick that moves the countdown and ends what expires between polls.
const pageTimers = [
  [pollStatus, 5000],
  [pollMayday, 1000],
  [tickMayday, 1000],
];

// The timers run only while the page can be seen: a window closed to the tray or minimised wakes nobody.
// Shown again, the page asks for both statuses at once and draws what the clock has ended meanwhile; the
// consent question's pause starts anew from the first frame drawn (restartMaydayAllowPause).
let pageTimerIds = [];
function runPageTimers(run) {
  for (const id of pageTimerIds) clearInterval(id);
  pageTimerIds = run ? pageTimers.map(([tick, everyMs]) => setInterval(tick, everyMs)) : [];
}
document.addEventListener('visibilitychange', () => {
  const visible = document.visibilityState === 'visible';
  if (visible === (pageTimerIds.length > 0)) return;
  runPageTimers(visible);
  if (!visible) return;
  pollStatus();
  pollMayday();
  tickMayday();
});

// Until a status arrives, the page shows the empty one: not signed in.
renderStatus();
pollStatus();
pollMayday();
loadHosts();
syncMaydayAccessCopy();
runPageTimers(document.visibilityState === 'visible');

function hiddenAndNotShown(id) {
  const node = $(id);
  return !!node && node.hidden === true && getComputedStyle(node).display === 'none';
}

// Creating the web view does not prove the page painted: two frames show that it parsed, ran and
// reached the compositor, and the checks below show that it is readable.
requestAnimationFrame(() => {
  requestAnimationFrame(() => {
    const brand = document.querySelector('.brand');
    if (!brand) return;
    const box = brand.getBoundingClientRect();
    const brandStyle = getComputedStyle(brand);
    const bodyStyle = getComputedStyle(document.body);
    const maydayChromeHidden = ['maydayApproval', 'maydayActive', 'maydayLive', 'maydayStopRow'].every(hiddenAndNotShown);
    const usable =
      box.width > 0 &&
      box.height > 0 &&
      brandStyle.visibility !== 'hidden' &&
      Number(brandStyle.opacity) > 0 &&
      brandStyle.color !== 'rgba(0, 0, 0, 0)' &&
      bodyStyle.backgroundColor !== 'rgba(0, 0, 0, 0)' &&
      brandStyle.color !== bodyStyle.backgroundColor &&
      maydayChromeHidden;
    if (!usable) return;
    try {
      window.ipc.postMessage(JSON.stringify({ cmd: 'uiReady' }));
    } catch (e) {
      // The native watchdog takes over.
    }
  });
});
