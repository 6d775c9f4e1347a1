/*
 * Builds the viewer page by joining two constant halves around an escaped target, and holds the
 * portal page as one constant. The page's own script does the rest in the browser: it reads the
 * target back from the markup, looks in session storage for a ticket and a refresh grant, and
 * posts the ticket and target to /api/viewer-session. Its outcome is written to data-state
 * attributes as well as visible text, so styles and tests can tell the states apart without
 * parsing sentences.
 */
#include "viewer_pages.h"

namespace hx::devservice {

namespace {

// The target comes from the address, so it may hold markup; it goes in as character data.
std::string escapeHtml(std::string_view text) {
  // One pass over the input, writing to a separate string, keeps the ampersands of inserted
  // entities from being escaped again: a<b&c becomes a&lt;b&amp;c. Replacing in place, one
  // character after another, would depend on treating & first.
  std::string escaped;
  // A lower bound only: each escaped character takes four to six characters, so the string may
  // still grow.
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      // Character data would not need quotes escaped; doing so keeps the result fit for a quoted
      // attribute value too.
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Ends inside the open viewerTarget span, and the tail starts by closing it. The script sends the
// span's textContent as the target, so white space added at either edge would become part of the
// target and make the ticket check fail.
constexpr std::string_view kViewerPageHead = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Halvex viewer</title>
<style>
  body { font: 15px/1.5 system-ui, sans-serif; margin: 0; min-height: 100vh; background: #000; color: #e6e9ee;
         display: flex; align-items: center; justify-content: center; }
  main { max-width: 36rem; padding: 1.5rem 2rem; border: 1px solid #39414d; border-radius: 10px; background: #11161d; }
  h1 { font-size: 1.3rem; margin: 0 0 .75rem; }
  p { margin: .35rem 0; }
  #viewerTarget { font-family: ui-monospace, monospace; overflow-wrap: anywhere; }
  [data-state="valid"], [data-state="received"] { color: #5fd38d; }
  [data-state="invalid"], [data-state="missing"], [data-state="unreadable"], [data-state="error"] { color: #ff8a7a; }
  a { color: #8fb6ff; }
</style>
</head>
<body>
<main>
<h1>Halvex viewer</h1>
<p>Target: <span id="viewerTarget">)html";

// With renew=1 and a seeded ticket, the script stores the marker that kPageRenewedTicket also
// spells, sets hx_test_renewed and reloads; that flag stops the second load from renewing again.
// Both spellings of the marker must change together. Otherwise report() runs. The refresh grant is
// judged by shape alone, and an expiresAt of null counts as complete. checkTicket catches its own
// errors, so the page follows "then" after a failed check as well, but without a ticket report()
// returns before that point.
constexpr std::string_view kViewerPageTail = R"html(</span></p>
<p id="viewerTicketState" data-state="checking">Checking for a session ticket…</p>
<p id="viewerRefreshState" data-state="checking"></p>
<p id="viewerTicketValid" data-state="checking"></p>
<p><a id="endSession" href="/app/portal.html">End session</a></p>
</main>
<script>
"use strict";
const byId = (id) => document.getElementById(id);
const target = byId("viewerTarget").textContent;

function show(id, state, text) {
  byId(id).dataset.state = state;
  byId(id).textContent = text;
}

// Storage can be switched off; that reads as nothing seeded.
function stored(key) {
  try {
    return sessionStorage.getItem(key);
  } catch (error) {
    return null;
  }
}

function refreshGrantState(text) {
  if (text === null) return ["missing", "No refresh grant"];
  try {
    const grant = JSON.parse(text);
    const complete = grant !== null && typeof grant === "object" && typeof grant.id === "string" &&
      grant.id !== "" && typeof grant.token === "string" && grant.token !== "" &&
      (typeof grant.expiresAt === "number" || grant.expiresAt === null) && typeof grant.deviceId === "string";
    return complete ? ["received", "Refresh grant received"] : ["unreadable", "Incomplete refresh grant"];
  } catch (error) {
    return ["unreadable", "Unreadable refresh grant"];
  }
}

async function checkTicket(ticket) {
  try {
    // The ticket travels in the body only, never in an address.
    const response = await fetch("/api/viewer-session", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ ticket, target }),
    });
    if (!response.ok) throw new Error("the Halvex service answered " + response.status);
    const answer = await response.json();
    if (answer.valid === true) show("viewerTicketValid", "valid", "The service issued this ticket for this target.");
    else show("viewerTicketValid", "invalid", "The service did not issue this ticket for this target.");
  } catch (error) {
    show("viewerTicketValid", "error", "Couldn't check the ticket: " + error.message + ".");
  }
}

// Test hooks, in the page's own query: renew=1 stands for a page that renewed its ticket, which must survive
// a reload; then=URL is where the page goes once it has checked its ticket.
const query = new URLSearchParams(location.search);

function report() {
  const ticket = stored("hx_viewer_ticket");
  show("viewerRefreshState", ...refreshGrantState(stored("hx_viewer_refresh")));
  if (!ticket) {
    show("viewerTicketState", "missing", "No session ticket");
    show("viewerTicketValid", "none", "There is no ticket to check.");
    return;
  }
  show("viewerTicketState", "received", "Session ticket received");
  show("viewerTicketValid", "checking", "Checking the ticket with the service…");
  checkTicket(ticket).then(() => {
    if (query.get("then")) location.href = query.get("then");
  });
}

if (query.get("renew") === "1" && stored("hx_viewer_ticket") && !stored("hx_test_renewed")) {
  sessionStorage.setItem("hx_viewer_ticket", "renewed-by-page");
  sessionStorage.setItem("hx_test_renewed", "1");
  location.reload();
} else {
  report();
}
</script>
</body>
</html>
)html";

}  // namespace

// The target is the only variable part, and it is escaped here, so callers pass it raw; escaping
// it beforehand would show entities as text. An empty target gives an empty span, and the script
// still runs and sends the empty string.
std::string viewerPageHtml(std::string_view target) {
  std::string page(kViewerPageHead);
  page += escapeHtml(target);
  page += kViewerPageTail;
  return page;
}

// A const at namespace scope would be private to this file; the extern declaration in the header
// is what lets the routes link to it. The viewer page's "End session" link leads to the address
// where this is served.
const std::string_view kPortalPageHtml = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Halvex portal</title>
<style>
  body { font: 15px/1.5 system-ui, sans-serif; max-width: 36rem; margin: 3rem auto; padding: 0 1rem; color: #1d232b; }
</style>
</head>
<body>
<h1 id="portalMessage">Halvex portal — the session has ended.</h1>
</body>
</html>
)html";

}  // namespace hx::devservice
