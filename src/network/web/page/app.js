// The station's page: logs in, follows the state over /api/live and sends
// commands through the JSON API. Nothing else is loaded.
"use strict";

const $ = (id) => document.getElementById(id);
let me = null;          // {user, role} once logged in
let live = null;        // the WebSocket
// After the live state's socket closed, the page tries again soon, then
// less and less often.
const kFirstRetryMs = 1000;
const kLongestRetryMs = 10000;
let retryMs = kFirstRetryMs; // the next reconnection's wait
let retryTimer = null;
let offline = false;    // the live state's socket closed and is not open again
let lastState = null;
let chosen = null;      // the rotor the page shows and drives: an index into state.rotors
let mapShown = "";      // the map's address while it is shown
const refusalsSeen = new Map(); // rotor id -> the time of its owner's refusal last seen
let refusalsSaid = 0;           // how many of those were said

// The message is in the bottom bar, in sight wherever the page is
// scrolled; the control that has focus stays in sight above it.
function say(text, isError) {
  $("message").textContent = text || "";
  $("message").classList.toggle("error", !!isError);
  const focused = document.activeElement;
  if (focused && $("scroller").contains(focused)) focused.scrollIntoView({block: "nearest"});
}

// A request to the station; status 0 when it could not be reached. A
// session that ended shows the login form, saying so.
async function call(path, body, method) {
  let response;
  try {
    response = await fetch(path, {
      method: method || "POST",
      headers: body === undefined ? {} : {"Content-Type": "application/json"},
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: "same-origin",
    });
  } catch (e) {
    return {status: 0, reply: {error: "The station cannot be reached."}};
  }
  let reply = {};
  try { reply = await response.json(); } catch (e) { /* no body */ }
  if (response.status === 401 && path !== "/api/login" && me) showLogin("Your session has ended: log in again.");
  return {status: response.status, reply};
}

function degrees(value) {
  return value === null || value === undefined ? "–" : `${Math.round(value)}°`;
}

// " since 09:41 UTC" for a holder's ISO time, in whole minutes of UTC as
// the shack's log keeps time; nothing without one.
function sinceText(iso) {
  const since = iso ? new Date(iso) : null;
  if (!since || Number.isNaN(since.getTime())) return "";
  const two = (value) => String(value).padStart(2, "0");
  return ` since ${two(since.getUTCHours())}:${two(since.getUTCMinutes())} UTC`;
}

// A rotor's name, and after it who else holds it or that it cannot be
// reached (another station's rotor whose station or broker is gone), as
// the station's window names it; a rotor of the page's own user's is
// named alone, Control saying whose it is.
function rotorTitle(rotor) {
  if (rotor.link === "unreachable") return `${rotor.name} — unreachable`;
  const other = rotor.controlledBy && !(me && rotor.controlledBy === me.user);
  return other ? `${rotor.name} — held by ${rotor.controlledBy}` : rotor.name;
}

// The rotor choice, shown when the station has two rotors or more; it
// starts at the station's selected rotor.
function showRotors(rotors, selected) {
  const select = $("rotorChoice").querySelector("select");
  if (chosen === null || chosen >= rotors.length) chosen = selected || 0;
  const names = rotors.map(rotorTitle);
  if (names.join("\n") !== Array.from(select.options, (option) => option.text).join("\n")) {
    select.replaceChildren(...names.map((name, index) => new Option(name, String(index))));
  }
  select.value = String(chosen);
  $("rotorChoice").hidden = rotors.length < 2;
}

// The station lists no rotor at all: a position with none of its own
// before another station's is listed.
function noRotorYet(state) {
  return !!state && Array.isArray(state.rotors) && state.rotors.length === 0;
}

// The rotor a command is for, where there is a choice.
function withRotor(body) {
  return lastState && lastState.rotors && lastState.rotors.length > 1 ? {...body, rotor: chosen} : body;
}

// The map's side as the page shows it, CSS pixels: the panel's width
// inside its padding, up to the frame's largest.
function mapSide() {
  const frame = $("mapFrame");
  const panel = getComputedStyle(frame.parentElement);
  const inside = frame.parentElement.clientWidth - parseFloat(panel.paddingLeft)
    - parseFloat(panel.paddingRight);
  return Math.floor(Math.min(inside, parseFloat(getComputedStyle(frame).maxWidth) || inside));
}

// Below the compass, the map of the path to the last locator aimed at,
// while the chosen rotor points along it (its target is that path's
// bearing); no map otherwise. It is drawn at the size it is shown, for the
// screen's pixel ratio, so that its text reads as the page's does; the
// antenna's heading is drawn over it, live, and said beneath it beside
// the path's bearing, which the map's own needle and figure show.
function showMap(state, rotor) {
  const map = $("map");
  const frame = $("mapFrame");
  if (!state.map || state.aimedAzimuth === null || rotor.target !== state.aimedAzimuth) {
    mapShown = "";
    map.hidden = true;
    frame.hidden = true;
    map.removeAttribute("src");
    return;
  }
  const needle = $("mapHeading");
  needle.toggleAttribute("hidden", rotor.heading === null);
  needle.classList.toggle("stale", rotor.headingStale === true);
  if (rotor.heading !== null) needle.setAttribute("transform", `rotate(${rotor.heading})`);
  const heading = rotor.heading === null ? "not read"
    : `${degrees(rotor.heading)}${rotor.headingStale ? " (no reading)" : ""}, the orange needle`;
  $("mapCaption").textContent = `Path to ${state.aimedLocator}: ${degrees(state.aimedAzimuth)}, `
    + `the blue needle. Antenna heading: ${heading}.`;

  const side = Math.max(100, mapSide());
  const ratio = Math.min(4, Math.max(1, Math.round((window.devicePixelRatio || 1) * 100) / 100));
  const size = Math.min(8192, Math.round(side * ratio));
  frame.style.width = `${side}px`;
  const address = `/api/map.png?size=${size}` + (ratio === 1 ? "" : `&scale=${ratio}`)
    + `&aim=${encodeURIComponent(state.aimedLocator)}`;
  if (address === mapShown) return;
  mapShown = address;
  map.alt = `Map: the great-circle path from ${state.locator} to ${state.aimedLocator}`;
  map.src = address;
}

$("map").addEventListener("load", () => {
  if (mapShown) { $("map").hidden = false; $("mapFrame").hidden = false; }
});
// A turned phone or another pixel ratio: the map again, at its new size.
window.addEventListener("resize", () => { if (lastState && mapShown) show(lastState); });
// No map after all (being drawn for someone else, or failed): another try
// a little later.
$("map").addEventListener("error", () => {
  $("map").hidden = true;
  $("mapFrame").hidden = true;
  const failed = mapShown;
  setTimeout(() => { if (mapShown === failed && lastState) { mapShown = ""; show(lastState); } }, 5000);
});

function show(state) {
  // The page's first state, for whoever measures how soon it comes.
  const first = !lastState;
  if (first) performance.mark("vurn-first-state");
  lastState = state;
  const rotors = state.rotors && state.rotors.length ? state.rotors : [state];
  showRotors(rotors, state.selectedRotor);
  const rotor = rotors[chosen];
  // A heading no reading has followed for a while is shown grey, and said.
  $("heading").textContent = rotor.heading === null ? "not read"
    : degrees(rotor.heading) + (rotor.headingStale ? " (no reading)" : "");
  // The target is what was sent: nothing before the first turn (a station
  // just started), and where it stopped after a Stop, not the target it
  // never reached.
  const aimed = rotor.sent !== null && rotor.sent !== undefined;
  $("target").textContent = aimed ? degrees(rotor.target) : rotor.stopped ? "stopped" : "–";
  // A position with no rotor of its own, before any station's is listed.
  $("link").textContent = noRotorYet(state) ? "no rotor yet" : rotor.link;
  // Who holds the rotor shown, whichever door or position they came by.
  const holder = rotor.controlledBy === undefined ? state.controlledBy : rotor.controlledBy;
  $("controlledBy").textContent = holder === null ? "nobody" : holder;
  $("controlledSince").textContent = holder === null ? ""
    : sinceText(rotor.controlledSince === undefined ? state.controlledSince : rotor.controlledSince);
  const targetNeedle = $("targetNeedle");
  targetNeedle.toggleAttribute("hidden", !aimed);
  if (aimed) targetNeedle.setAttribute("transform", `rotate(${rotor.target})`);
  const needle = $("headingNeedle");
  needle.toggleAttribute("hidden", rotor.heading === null);
  needle.classList.toggle("stale", rotor.headingStale === true);
  if (rotor.heading !== null) needle.setAttribute("transform", `rotate(${rotor.heading})`);
  $("compass").setAttribute("aria-label",
    `Compass: heading ${degrees(rotor.heading)}${rotor.headingStale ? " (no reading)" : ""}, `
    + `target ${aimed ? degrees(rotor.target) : "none"}`);
  showElevation(rotor);
  showTracking(rotor);
  $("aimedAt").textContent = state.aimedCall ? `${state.aimedCall.call} (${state.aimedCall.entity})`
    : state.aimedLocator || "–";
  showPresets(state.presets || []);
  showMap(state, rotor);
  showOwnerRefusals(rotors, first);
  enableControls();
}

// Another station's rotor: a request passed on that its owner refused
// later (out of its range, its line down) is said when the answer comes,
// once; one from before the page's first state is no news.
function showOwnerRefusals(rotors, first) {
  for (const rotor of rotors) {
    const refused = rotor.ownerRefused;
    if (!refused || refusalsSeen.get(rotor.id) === refused.at) continue;
    refusalsSeen.set(rotor.id, refused.at);
    if (first) continue;
    say(`${rotor.name}: ${refused.reason}`, true);
    ++refusalsSaid;
  }
}

// Beside the compass, for a rotor that turns in elevation too, the arc of
// its elevations: a quarter circle from the horizon to the zenith, or a
// half one to the far horizon when its range goes past the zenith. The
// needle shows the elevation read, else the one asked for.
let elevationShape = "";  // "quarter" or "half", as the arc is drawn
function showElevation(rotor) {
  const elevated = rotor.hasElevation === true;
  for (const element of document.querySelectorAll(".elevated")) element.hidden = !elevated;
  $("elevationDial").toggleAttribute("hidden", !elevated); // an SVG element has no .hidden
  if (!elevated) return;
  const [minDeg, maxDeg] = rotor.elevationRange;
  const field = $("aim").elements.elevation;
  field.min = String(minDeg);
  field.max = String(maxDeg);
  const shape = maxDeg > 90 ? "half" : "quarter";
  if (shape !== elevationShape) {
    elevationShape = shape;
    const dial = $("elevationDial");
    const endDeg = shape === "half" ? 180 : 90;
    dial.classList.toggle("half", shape === "half");
    dial.setAttribute("viewBox", shape === "half" ? "-110 -110 220 120" : "-10 -110 120 120");
    // From the hub along the horizon, then up the arc to the zenith or on
    // to the far horizon; y grows downwards.
    $("elevationRim").setAttribute("d", shape === "half" ? "M 0 0 L 100 0 A 100 100 0 0 0 -100 0 Z"
      : "M 0 0 L 100 0 A 100 100 0 0 0 0 -100 Z");
    const ticks = [];
    for (let deg = 0; deg <= endDeg; deg += 30) {
      const tick = document.createElementNS("http://www.w3.org/2000/svg", "line");
      tick.setAttribute("class", "tick");
      tick.setAttribute("x1", "100");
      tick.setAttribute("x2", deg % 90 === 0 ? "88" : "93");
      tick.setAttribute("transform", `rotate(${-deg})`);
      ticks.push(tick);
    }
    $("elevationTicks").replaceChildren(...ticks);
  }
  $("elevationNeedle").setAttribute("transform", `rotate(${-rotor.elevation})`);
  // The elevation asked for beside the one read, while the two differ.
  const asked = rotor.targetElevation;
  $("elevation").textContent = degrees(rotor.elevation)
    + (asked !== null && asked !== undefined && Math.round(asked) !== Math.round(rotor.elevation)
      ? ` (asked ${degrees(asked)})` : "");
  $("elevationDial").setAttribute("aria-label", `Elevation ${degrees(rotor.elevation)}`);
}

// The Sun's and the Moon's buttons: pressed while the rotor follows theirs.
// Beside them, the body followed, when and where it rises while the rotor
// waits for it, or why following it ended.
function showTracking(rotor) {
  const tracking = rotor.tracking || null;
  for (const button of document.querySelectorAll("[data-track]")) {
    button.setAttribute("aria-pressed", String(button.dataset.track === tracking));
  }
  const body = tracking === "sun" ? "the Sun" : tracking === "moon" ? "the Moon" : null;
  const where = rotor.body ? ` at ${degrees(rotor.body.azimuth)}, ${degrees(rotor.body.elevation)} up` : "";
  $("tracking").textContent = body && rotor.trackingNote ? `waiting: ${rotor.trackingNote}`
    : body ? body + where : rotor.trackingEnded || "–";
}

// A button for each named heading of the station, in its order.
function showPresets(presets) {
  const panel = $("presets");
  const shown = presets.map((preset) => `${preset.name} ${degrees(preset.azimuth)}`);
  if (shown.join("\n") !== Array.from(panel.children, (button) => button.textContent).join("\n")) {
    panel.replaceChildren(...presets.map((preset, index) => {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "controlling";
      button.textContent = shown[index];
      button.addEventListener("click", () => command("/api/turn", withRotor({preset: preset.name})));
      return button;
    }));
  }
  panel.hidden = presets.length === 0;
}

// While disconnected, the controls that need the live state are off;
// Stop stays: a request may still reach the station.
function enableControls() {
  const mayControl = me && me.role !== "view" && !offline && !noRotorYet(lastState);
  const held = lastState && lastState.controlledBy;
  const mine = held && me && held === me.user;
  for (const button of document.querySelectorAll(".controlling")) button.disabled = !mayControl;
  // Only an admin takes control from someone else.
  $("take").disabled = !mayControl || mine || (held && me.role !== "admin");
  $("release").disabled = !mayControl || !mine;
  $("stop").disabled = !me || me.role === "view";
}

function setOffline(flag) {
  offline = flag;
  document.body.classList.toggle("offline", flag);
  $("offline").hidden = !flag;
  enableControls();
}

function connect() {
  if (live) return;
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const socket = new WebSocket(`${scheme}//${location.host}/api/live`);
  live = socket;
  socket.onopen = () => { retryMs = kFirstRetryMs; setOffline(false); };
  socket.onmessage = (event) => show(JSON.parse(event.data));
  socket.onclose = () => {
    if (live !== socket) return; // closed by the page itself
    live = null;
    if (me) reconnectLater();
  };
}

// The live state stopped: said at once, and tried again, sooner first.
function reconnectLater() {
  setOffline(true);
  clearTimeout(retryTimer);
  retryTimer = setTimeout(reconnect, retryMs);
  retryMs = Math.min(retryMs * 2, kLongestRetryMs);
}

// The state afresh, then the live state again; a session that ended meanwhile
// has shown the login form (call()).
async function reconnect() {
  retryTimer = null;
  const {status, reply} = await call("/api/state", undefined, "GET");
  if (!me) return;
  if (status === 200) { show(reply); connect(); } else reconnectLater();
}

function showLogin(why) {
  me = null;
  clearTimeout(retryTimer);
  retryTimer = null;
  retryMs = kFirstRetryMs;
  if (live) { const socket = live; live = null; socket.close(); }
  setOffline(false);
  $("station").hidden = true;
  $("stop").hidden = true;
  $("who").hidden = true;
  $("login").hidden = false;
  $("login").elements.user.focus();
  say(why, !!why);
}

function showStation(state) {
  me = {user: state.user, role: state.role};
  $("login").hidden = true;
  $("station").hidden = false;
  $("stop").hidden = false;
  $("who").hidden = false;
  $("whoName").textContent = `${me.user} (${me.role})`;
  show(state);
  connect();
}

// What a command that worked did, in words, from the state it answered:
// "Turning to 293°", with the rotor's name where there are several.
function answer(path, body, state) {
  const rotors = state.rotors && state.rotors.length ? state.rotors : [state];
  const index = body && body.rotor !== undefined ? body.rotor : chosen;
  const rotor = rotors[index] || rotors[0];
  // As the readout shows them, in the antenna's bearing: an elevation past
  // the zenith looks the other way (the target turned round), that much
  // short of the far horizon.
  const asked = body && body.elevation !== undefined ? body.elevation : null;
  const elevation = asked === null ? null : asked > 90 ? 180 - asked : asked;
  const turning = `to ${degrees(rotor.target)}`
    + (rotor.hasElevation && elevation !== null ? `, elevation ${degrees(elevation)}` : "");
  let words;
  switch (path) {
    case "/api/turn":
      words = body.call ? `Turning ${turning}, ${body.path === "long" ? "long" : "short"} path to ${body.call.toUpperCase()}`
        : body.preset ? `Turning ${turning} (${body.preset})`
        : body.locator ? `Turning ${turning}, towards ${body.locator.toUpperCase()}` : `Turning ${turning}`;
      break;
    case "/api/jog": words = `Jogged ${turning}`; break;
    case "/api/longpath": words = `Turning ${turning}, the long path`; break;
    case "/api/park": words = `Parking ${turning}`; break;
    case "/api/stop": words = rotor.heading === null ? "Stopped" : `Stopped at ${degrees(rotor.heading)}`; break;
    case "/api/track":
      words = body.body === "sun" ? "Following the Sun" : body.body === "moon" ? "Following the Moon" : "No longer following";
      break;
    case "/api/control": return body.action === "take" ? "You hold control." : "Control released.";
    default: return "Done.";
  }
  return (rotors.length > 1 ? `${rotor.name}: ` : "") + words + ".";
}

async function command(path, body) {
  const said = refusalsSaid;
  const {status, reply} = await call(path, body);
  if (status === 200) {
    show(reply);
    // An owner's refusal that came meanwhile is the news, not the request.
    if (refusalsSaid === said) say(answer(path, body, reply));
    return true;
  }
  // A session that ended has shown the login form, saying so.
  if (status !== 401) say(reply.error || `Refused (${status}).`, true);
  return false;
}

$("login").addEventListener("submit", async (event) => {
  event.preventDefault();
  const form = event.target;
  const {status, reply} = await call("/api/login",
    {user: form.elements.user.value, password: form.elements.password.value});
  form.elements.password.value = "";
  if (status !== 200) { say(reply.error || `Refused (${status}).`, true); return; }
  say("");
  const state = await call("/api/state", undefined, "GET");
  if (state.status === 200) showStation(state.reply);
});

$("aim").addEventListener("submit", (event) => {
  event.preventDefault();
  const form = event.target;
  const locator = form.elements.locator.value.trim();
  const azimuth = form.elements.azimuth.value.trim();
  const sign = form.elements.call.value.trim();
  // The elevation goes with the turn, for a rotor that turns in elevation.
  const elevation = form.elements.elevation.value.trim();
  const shown = !form.elements.elevation.closest("label").hidden;
  const elevated = shown && elevation ? {elevation: Number(elevation)} : {};
  const path = form.elements.long.checked ? "long" : "short";
  // The long path is a choice for one call: once a turn took it, the next
  // call goes the short way unless it is ticked again.
  if (sign) {
    command("/api/turn", withRotor({call: sign, path, ...elevated})).then((done) => {
      if (done) form.elements.long.checked = false;
    });
  }
  else if (locator) command("/api/turn", withRotor({locator, ...elevated}));
  else if (azimuth) command("/api/turn", withRotor({azimuth: Number(azimuth), ...elevated}));
  else say("Give an azimuth, a locator or a call.", true);
});
// One of the three at a time: typing in one clears the others.
for (const name of ["azimuth", "locator", "call"]) {
  $("aim").elements[name].addEventListener("input", () => {
    for (const other of ["azimuth", "locator", "call"]) if (other !== name) $("aim").elements[other].value = "";
  });
}

for (const button of document.querySelectorAll("[data-command]")) {
  button.addEventListener("click", () => {
    const body = button.dataset.direction ? {direction: button.dataset.direction} : {};
    command(`/api/${button.dataset.command}`, withRotor(body));
  });
}
// Following the Sun or the Moon, on and off.
for (const button of document.querySelectorAll("[data-track]")) {
  button.addEventListener("click", () => {
    const pressed = button.getAttribute("aria-pressed") === "true";
    command("/api/track", withRotor({body: pressed ? "off" : button.dataset.track}));
  });
}
$("take").addEventListener("click", () => command("/api/control", {action: "take"}));
$("release").addEventListener("click", () => command("/api/control", {action: "release"}));
$("rotorChoice").querySelector("select").addEventListener("change", (event) => {
  chosen = Number(event.target.value);
  if (lastState) show(lastState);
});
$("stop").addEventListener("click", () => command("/api/stop", withRotor({})));
// Escape stops the chosen rotor from anywhere on the page.
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape" && me && me.role !== "view") {
    event.preventDefault();
    command("/api/stop", withRotor({}));
  }
});
$("logout").addEventListener("click", async () => {
  me = null;
  await call("/api/logout", {});
  showLogin();
  say("Logged out.");
});

// The compass rose's ticks, every 30 degrees.
for (let deg = 0; deg < 360; deg += 30) {
  const tick = document.createElementNS("http://www.w3.org/2000/svg", "line");
  tick.setAttribute("class", "tick");
  tick.setAttribute("y1", "-100");
  tick.setAttribute("y2", deg % 90 === 0 ? "-88" : "-93");
  tick.setAttribute("transform", `rotate(${deg})`);
  $("ticks").appendChild(tick);
}

(async () => {
  const {status, reply} = await call("/api/state", undefined, "GET");
  if (status === 200) showStation(reply); else showLogin();
})();
