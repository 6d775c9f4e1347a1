// The page-to-native round trip, measured inside the page: `call` sends one request and resolves with its
// reply. The engine gives pages a clock of 1 ms steps, too coarse for one call, so the calls run one after
// another in batches of 10 and each batch gives one figure: its time divided by 10 (0.1 ms steps, their
// error spread over random clock phases). After a warm-up of 100 calls, `count` calls; p50 and p99 are over
// the batches, mean over all calls, all in milliseconds.
async function measureRoundTrips(call, count) {
  const batch = 10;
  for (let i = 0; i < 100; ++i) await call();
  const perCall = [];
  const first = performance.now();
  for (let done = 0; done < count; done += batch) {
    const start = performance.now();
    for (let i = 0; i < batch; ++i) await call();
    perCall.push((performance.now() - start) / batch);
  }
  const mean = (performance.now() - first) / count;
  perCall.sort((a, b) => a - b);
  const at = (q) => perCall[Math.min(perCall.length - 1, Math.floor(q * perCall.length))];
  return { count, p50: at(0.5), p99: at(0.99), mean };
}
