// The station's page: logs in, follows the state over /api/live and sends
// commands through the JSON API. Nothing else is loaded.
"use strict";

const $ = (id) => document.getElementById(id);
let me = null;          // {user, role} once logged in
let live = null;        // the WebSocket
let retryMs = 500;      // the next reconnection's wait, doubled up to 10 s
let lastState = null;

function say(text, isError) {
  $("message").textContent = text || "";
  $("message").classList.toggle("error", !!isError);
}

async function call(path, body, method) {
  const response = await fetch(path, {
    method: method || "POST",
    headers: body === undefined ? {} : {"Content-Type": "application/json"},
    body: body === undefined ? undefined : JSON.stringify(body),
    credentials: "same-origin",
  });
  let reply = {};
  try { reply = await response.json(); } catch (e) { /* no body */ }
  if (response.status === 401 && path !== "/api/login") showLogin();
  return {status: response.status, reply};
}

function degrees(value) {
  return value === null || value === undefined ? "–" : `${Math.round(value)}°`;
}

function show(state) {
  // The page's first state, for whoever measures how soon it comes.
  if (!lastState) performance.mark("vurn-first-state");
  lastState = state;
  $("heading").textContent = state.heading === null ? "not read" : degrees(state.heading);
  $("target").textContent = degrees(state.target);
  $("link").textContent = state.link;
  $("controlledBy").textContent = state.controlledBy === null ? "nobody" : state.controlledBy;
  $("targetNeedle").setAttribute("transform", `rotate(${state.target})`);
  const needle = $("headingNeedle");
  needle.toggleAttribute("hidden", state.heading === null);
  if (state.heading !== null) needle.setAttribute("transform", `rotate(${state.heading})`);
  $("compass").setAttribute("aria-label",
    `Compass: heading ${degrees(state.heading)}, target ${degrees(state.target)}`);
  enableControls();
}

function enableControls() {
  const mayControl = me && me.role !== "view";
  const held = lastState && lastState.controlledBy;
  const mine = held && me && held === me.user;
  for (const button of document.querySelectorAll(".controlling")) button.disabled = !mayControl;
  // Only an admin takes control from someone else.
  $("take").disabled = !mayControl || mine || (held && me.role !== "admin");
  $("release").disabled = !mayControl || !mine;
  $("stop").disabled = !mayControl;
}

function connect() {
  if (live) return;
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  live = new WebSocket(`${scheme}//${location.host}/api/live`);
  live.onopen = () => { retryMs = 500; };
  live.onmessage = (event) => show(JSON.parse(event.data));
  live.onclose = () => {
    live = null;
    if (!me) return;
    setTimeout(async () => {
      // Still logged in? A lost session shows the login form instead.
      const {status, reply} = await call("/api/state", undefined, "GET");
      if (status === 200) { show(reply); connect(); }
    }, retryMs);
    retryMs = Math.min(retryMs * 2, 10000);
  };
}

function showLogin() {
  me = null;
  if (live) { const socket = live; live = null; socket.close(); }
  $("station").hidden = true;
  $("stopBar").hidden = true;
  $("who").hidden = true;
  $("login").hidden = false;
  $("login").elements.user.focus();
}

function showStation(state) {
  me = {user: state.user, role: state.role};
  $("login").hidden = true;
  $("station").hidden = false;
  $("stopBar").hidden = false;
  $("who").hidden = false;
  $("whoName").textContent = `${me.user} (${me.role})`;
  show(state);
  connect();
}

async function command(path, body) {
  const {status, reply} = await call(path, body);
  if (status === 200) { say(""); show(reply); return; }
  say(reply.error || `Refused (${status}).`, true);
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
  if (locator) command("/api/turn", {locator});
  else if (azimuth) command("/api/turn", {azimuth: Number(azimuth)});
  else say("Give an azimuth or a locator.", true);
});
// One of the two at a time: typing in one clears the other.
$("aim").elements.azimuth.addEventListener("input", () => { $("aim").elements.locator.value = ""; });
$("aim").elements.locator.addEventListener("input", () => { $("aim").elements.azimuth.value = ""; });

for (const button of document.querySelectorAll("[data-command]")) {
  button.addEventListener("click", () => {
    const body = button.dataset.direction ? {direction: button.dataset.direction} : {};
    command(`/api/${button.dataset.command}`, body);
  });
}
$("take").addEventListener("click", () => command("/api/control", {action: "take"}));
$("release").addEventListener("click", () => command("/api/control", {action: "release"}));
$("stop").addEventListener("click", () => command("/api/stop", {}));
// Escape stops the rotator from anywhere on the page.
document.addEventListener("keydown", (event) => {
  if (event.key === "Escape" && me && me.role !== "view") { event.preventDefault(); command("/api/stop", {}); }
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
