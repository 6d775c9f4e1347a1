/*
 * Holds the whole helper page, markup, styles and script, as one constant, so nothing has to be
 * read from disk. In the browser the script takes the token from the link's fragment and, if its
 * form is right, starts a loop: poll calls refresh, which posts the token to the state endpoint
 * through call and hands the answer to show. The buttons go through act, which posts the action
 * and then refreshes at once, so the page shows what the service says rather than what was
 * clicked. The token and the polling flag are the state that the script keeps between rounds.
 */
#include "helper_page.h"

namespace hx::devservice {

// The token must be 43 base64url characters, the length of 32 bytes without padding. 43 characters
// carry 258 bits and 32 bytes fill 256, so the last two bits are zero and just 16 final characters
// are possible, hence the separate class at the end of the pattern. Each poll is scheduled a
// second after the previous answer, so slow answers don't pile up. A 404 ends the polling and
// hides the buttons; other failures show their message and polling goes on. Service text is set
// through textContent, so markup in it is not interpreted. The raw string ends at its delimiter,
// which the page must not contain.
const std::string_view kHelperPageHtml = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Halvex Quick Support — helper</title>
<style>
  body { font: 15px/1.5 system-ui, sans-serif; max-width: 36rem; margin: 3rem auto; padding: 0 1rem; color: #1d232b; }
  h1 { font-size: 1.4rem; margin-bottom: .25rem; }
  #who { color: #4a5563; margin-top: 0; }
  #status p { margin: .3rem 0; }
  .good { color: #176b3a; }
  .bad { color: #a1261b; }
  button { font: inherit; padding: .45rem 1rem; margin: .75rem .5rem 0 0; border-radius: 6px;
           border: 1px solid #8a94a3; background: #fff; cursor: pointer; }
  button.primary { background: #2459c7; border-color: #2459c7; color: #fff; }
  button:disabled { opacity: .45; cursor: default; }
</style>
</head>
<body>
<h1>Halvex Quick Support</h1>
<p id="who">Checking the invitation…</p>
<div id="status" role="status" aria-live="polite"></div>
<div id="actions" hidden>
  <button id="ask-view" class="primary">Ask to view</button>
  <button id="ask-control">Ask to control</button>
  <button id="withdraw" hidden>Withdraw request</button>
  <button id="leave" hidden>Leave session</button>
</div>
<p id="problem" class="bad" role="alert"></p>
<script>
"use strict";
const byId = (id) => document.getElementById(id);
const fragment = new URLSearchParams(location.hash.slice(1));
const token = fragment.get("t") || "";
const validLink = fragment.get("v") === "1" && /^[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]$/.test(token);
const inviteTexts = {
  open: "The invitation is ready.",
  expired: "This invitation has expired. Ask the person for a new link.",
  retired: "This invitation was replaced by a newer one. Ask the person for the new link.",
  revoked: "The person stopped Quick Support. This invitation no longer works.",
  finished: "This invitation was used for a session that has ended.",
};
let polling = true;

async function call(path, extra) {
  const response = await fetch("/api/mayday/helper/" + path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(Object.assign({ token }, extra)),
  });
  const body = await response.json().catch(() => ({}));
  if (!response.ok) {
    const error = new Error(body.error || "The Halvex service answered " + response.status + ".");
    error.status = response.status;
    throw error;
  }
  return body;
}

function paragraph(text, tone) {
  const p = document.createElement("p");
  p.textContent = text;
  if (tone) p.className = tone;
  return p;
}

function requestLines(request) {
  const lines = [paragraph(request.asked === "control" ? "You asked to control this PC." : "You asked to view this PC.")];
  if (request.viewAllowed === true) lines.push(paragraph("Viewing allowed.", "good"));
  if (request.viewAllowed === false) lines.push(paragraph("Viewing denied.", "bad"));
  if (request.controlAllowed === true) lines.push(paragraph("Control allowed.", "good"));
  if (request.controlAllowed === false) lines.push(paragraph("Control declined: the session is view only.", "bad"));
  const ended = request.endedBy === "helper" ? "Session ended: you left it." : "Session ended: Halvex stopped support on that PC.";
  const phase = {
    "asking-view": ["Waiting for the person's permission to view…"],
    "asking-control": ["Waiting for the person's permission to control…"],
    "active": ["Session active — scopes: " + request.scopes.join(", "), "good"],
    "withdrawn": ["You withdrew your request."],
    "expired": ["Your request expired before the person answered.", "bad"],
    "closed": ["The person stopped Quick Support before answering.", "bad"],
    "ended": [ended, "bad"],
  }[request.phase];
  if (phase) lines.push(paragraph(...phase));
  return lines;
}

function show(state) {
  byId("who").textContent = "You are " + state.helper.email + (state.helper.verified ? " (verified)." : " (not verified).");
  const invite = state.invite;
  const request = state.request;
  const offersControl = invite.access === "control";
  const phase = request ? request.phase : "";
  const inProgress = ["asking-view", "asking-control", "active"].includes(phase);
  const lines = [];
  if (invite.state !== "open")
    lines.push(paragraph(inviteTexts[invite.state] || "", "bad"));
  else if (!inProgress)
    lines.push(paragraph(inviteTexts.open + (offersControl ? " You can ask to view or to control this PC."
                                                          : " It offers viewing only: control isn't offered.")));
  if (request) lines.push(...requestLines(request));
  byId("status").replaceChildren(...lines);

  const canAsk = invite.state === "open" && !inProgress;
  byId("actions").hidden = false;
  byId("ask-view").disabled = !canAsk;
  byId("ask-control").disabled = !canAsk || !offersControl;
  byId("ask-control").title = offersControl ? "" : "Control isn't offered by this invitation";
  byId("withdraw").hidden = phase !== "asking-view" && phase !== "asking-control";
  byId("leave").hidden = phase !== "active";
}

async function refresh() {
  try {
    show(await call("state"));
    byId("problem").textContent = "";
  } catch (error) {
    byId("problem").textContent = error.message;
    if (error.status === 404) {
      polling = false;
      byId("who").textContent = "";
      byId("actions").hidden = true;
    }
  }
}

async function act(path, extra) {
  try {
    await call(path, extra);
    byId("problem").textContent = "";
  } catch (error) {
    byId("problem").textContent = error.message;
  }
  await refresh();
}

async function poll() {
  await refresh();
  if (polling) setTimeout(poll, 1000);
}

if (validLink) {
  byId("ask-view").onclick = () => act("ask", { control: false });
  byId("ask-control").onclick = () => act("ask", { control: true });
  byId("withdraw").onclick = () => act("withdraw", {});
  byId("leave").onclick = () => act("leave", {});
  poll();
} else {
  byId("who").textContent = "";
  byId("problem").textContent = "This isn't a valid invitation link. Ask the person for the link Halvex shows them.";
}
</script>
</body>
</html>
)html";

}  // namespace hx::devservice
