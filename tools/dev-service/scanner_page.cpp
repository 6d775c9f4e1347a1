/*
 * Holds the helper's scanning page as one constant, with its styles and script inline. The script
 * compares a pasted link with this service's own join address and the token's shape, then either
 * navigates there or shows a message; the camera button only shows a message.
 */
#include "scanner_page.h"

namespace hx::devservice {

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise stay local to this file. The raw string ends at the first )html" so the page
// must not contain that sequence. The script's token pattern has to stay in step with randomToken:
// 42 characters carry 252 of the 256 bits, and the last carries the other 4 followed by two zero
// bits, which leaves 16 possible endings. Its prefix comes from location.origin, so links to
// another host or port are refused.
const std::string_view kScannerPageHtml = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Halvex Quick Support — scan a code</title>
<style>
  body { font: 15px/1.5 system-ui, sans-serif; max-width: 36rem; margin: 3rem auto; padding: 0 1rem; color: #1d232b; }
  h1 { font-size: 1.4rem; margin-bottom: .25rem; }
  .muted { color: #4a5563; }
  .bad { color: #a1261b; }
  form { display: flex; gap: .5rem; margin-top: .75rem; }
  input { flex: 1; font: inherit; padding: .45rem .6rem; border: 1px solid #8a94a3; border-radius: 6px; }
  button { font: inherit; padding: .45rem 1rem; border-radius: 6px; border: 1px solid #8a94a3; background: #fff;
           cursor: pointer; }
  button.primary { background: #2459c7; border-color: #2459c7; color: #fff; }
</style>
</head>
<body>
<h1>Help someone with Halvex Quick Support</h1>
<p>The person you are helping sees a QR code in Halvex on their screen. Scan it with this device to open their
invitation here.</p>
<p><button id="openCamera" type="button">Scan with the camera</button></p>
<p class="muted">Or paste the join link they sent you:</p>
<form id="joinForm">
  <input id="joinLink" type="text" inputmode="url" autocomplete="off" spellcheck="false" aria-label="Join link"
         placeholder="https://…/connect/qr#v=1&amp;t=…">
  <button id="openJoinLink" class="primary" type="submit">Open link</button>
</form>
<p id="connectProblem" class="bad" role="alert"></p>
<script>
"use strict";
const byId = (id) => document.getElementById(id);
const joinPrefix = location.origin + "/connect/qr#v=1&t=";
// 32 random bytes in unpadded URL-safe Base64: the last of the 43 characters carries four zero bits.
const tokenShape = /^[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]$/;

byId("joinLink").addEventListener("input", () => { byId("connectProblem").textContent = ""; });

byId("openCamera").addEventListener("click", () => {
  byId("connectProblem").textContent =
    "The camera isn't available in the development service. Paste the join link instead.";
});

byId("joinForm").addEventListener("submit", (event) => {
  event.preventDefault();
  const link = byId("joinLink").value.trim();
  // Only this service's own join links: anything else would send the helper to a page nobody vouches for.
  if (!link.startsWith(joinPrefix) || !tokenShape.test(link.slice(joinPrefix.length))) {
    byId("connectProblem").textContent =
      "That isn't a Halvex join link. It looks like " + joinPrefix + "… and comes from the person you help.";
    return;
  }
  location.assign(link);
});
</script>
</body>
</html>
)html";

}  // namespace hx::devservice
