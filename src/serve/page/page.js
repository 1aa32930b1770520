"use strict";
// The page of rompush --serve. Every request carries the access token from
// the address's #token=...; the answers are JSON with the fields of the
// run report (--report-json).

const token = new URLSearchParams(location.hash.slice(1)).get("token") || "";
const $ = (id) => document.getElementById(id);
let imageId = null;
let smallestType = 0;
let lastRecord = null;
let watchId = null;
let watchTimer = null;
let runningJob = null;
let lastJob = null;

async function api(method, path, body, headers) {
  const options = { method, headers: Object.assign({ "X-Rompush-Token": token }, headers || {}) };
  if (body !== undefined) {
    if (body instanceof Blob || body instanceof ArrayBuffer) {
      options.body = body;
      options.headers["Content-Type"] = "application/octet-stream";
    } else {
      options.body = JSON.stringify(body);
      options.headers["Content-Type"] = "application/json";
    }
  }
  const response = await fetch(path, options);
  let answer = {};
  try {
    answer = await response.json();
  } catch (e) {
    answer = { error: response.status + " " + response.statusText };
  }
  if (!response.ok && !answer.error) {
    answer.error = response.status + " " + response.statusText;
  }
  answer.httpStatus = response.status;
  return answer;
}

function text(element, value) {
  element.textContent = value;
}

function clear(element) {
  while (element.firstChild) element.removeChild(element.firstChild);
}

// How the console shows a diagnostic.
const console_ = (line) => "rompush: " + line;

function lineSettings() {
  return {
    bit_rate: Number($("bit-rate").value) || 115200,
    stop_bits: $("stop-bits").value,
    timeout_ms: $("timeout").value === "" ? 1500 : Number($("timeout").value),
  };
}

function ports() {
  return $("port").value.split(",").map((p) => p.trim()).filter((p) => p !== "");
}

function number(id) {
  const value = $(id).value;
  return value === "" ? null : Number(value);
}

// A failed run in the console's words: the report line, then the first
// diagnostic as stderr shows it.
function showFailure(element, record, fallback) {
  const lines = [];
  if (record && record.result_line) lines.push(record.result_line);
  const diagnostics = (record && record.diagnostics) || [];
  if (diagnostics.length > 0) lines.push(console_(diagnostics[0]));
  if (lines.length === 0 && record && record.message) lines.push(record.message);
  if (lines.length === 0 && fallback) lines.push(fallback);
  text(element, lines.join("\n"));
  element.hidden = false;
}

async function refreshPorts() {
  const answer = await api("GET", "/api/ports");
  if (answer.error) {
    text($("connection"), answer.error);
    return;
  }
  text($("version"), "rompush " + answer.rompush);
  text($("upload-bound"), "(at most " + Math.floor(answer.max_upload / 1048576) + " MiB; it is held in memory)");
  $("path-label").hidden = !answer.serve_root;
  $("load-path").hidden = !answer.serve_root;
  const list = $("ports");
  const options = $("port-list");
  clear(list);
  clear(options);
  for (const port of answer.ports) {
    const item = document.createElement("li");
    let words = port.line;
    if (port.cannot_open) words += "  (cannot open: " + port.cannot_open + ")";
    if (port.busy) words += "  (busy with a run of this page)";
    else if (port.held) words += "  (held open by this page)";
    text(item, words);
    if (port.cannot_open) {
      item.className = "unusable";
    } else {
      item.addEventListener("click", () => { $("port").value = port.name; });
    }
    list.appendChild(item);
    const option = document.createElement("option");
    option.value = port.name;
    options.appendChild(option);
  }
  if (answer.ports.length === 0) {
    const item = document.createElement("li");
    item.className = "unusable";
    text(item, "no serial ports found; type a port (PTS3, rfc2217://host:port)");
    list.appendChild(item);
  }
}

function imageLoaded(answer) {
  const info = $("image-info");
  if (answer.error) {
    imageId = null;
    info.className = "failure";
    const record = answer.record || {};
    text(info, record.result_line ? record.result_line + "\n" + answer.error : answer.error);
    clear($("map"));
    text($("map-text"), "");
    return;
  }
  info.className = "note";
  imageId = answer.id;
  const image = answer.image;
  text(info, image.file + ": " + image.format + ", " + image.size + " bytes from 0x" +
    image.load_address.toString(16).toUpperCase().padStart(8, "0") + " in " + image.runs +
    (image.runs === 1 ? " run" : " runs") + ", CRC16 " +
    image.crc16.toString(16).toUpperCase().padStart(4, "0"));
  $("eprom-type").value = "";
  refreshMap(true);
}

async function upload(file) {
  const start = $("start").value.trim();
  const path = "/api/image" + (start ? "?start=" + encodeURIComponent(start) : "");
  const answer = await api("POST", path, file, { "X-File-Name": encodeURIComponent(file.name) });
  if (answer.httpStatus === 413) {
    answer.error = answer.error || "the file is too big to upload";
  }
  imageLoaded(answer);
}

async function loadPath() {
  imageLoaded(await api("POST", "/api/image-path", { path: $("path").value, start: $("start").value.trim() }));
}

async function refreshMap(propose) {
  if (imageId === null) return;
  const lanes = $("lanes").value;
  const laneSelect = $("lane");
  const chosenLane = laneSelect.value;
  clear(laneSelect);
  const every = document.createElement("option");
  every.value = "";
  text(every, "every lane");
  laneSelect.appendChild(every);
  for (let k = 0; k < Number(lanes); k++) {
    const option = document.createElement("option");
    option.value = String(k);
    text(option, String(k));
    laneSelect.appendChild(option);
  }
  laneSelect.value = Number(chosenLane) < Number(lanes) ? chosenLane : "";
  const query = new URLSearchParams({ image: imageId, lanes, type: $("eprom-type").value, lane: laneSelect.value });
  const answer = await api("GET", "/api/map?" + query.toString());
  if (answer.error) {
    text($("map-text"), answer.error);
    return;
  }
  smallestType = answer.smallest_type;
  if (propose && smallestType > 0 && $("eprom-type").value === "") {
    $("eprom-type").value = String(smallestType);
    return refreshMap(false);
  }
  const picture = new DOMParser().parseFromString(answer.svg, "image/svg+xml").documentElement;
  const map = $("map");
  clear(map);
  map.appendChild(document.importNode(picture, true));
  text($("map-text"), answer.map.join("\n"));
}

function showRecord(record, reportId, failureId, job) {
  lastRecord = record;
  lastJob = job;
  $("save-record").disabled = false;
  $("save-trace").hidden = !(record.trace_lines > 0);
  text($(reportId), (record.report || []).join("\n"));
  const list = $("diagnostics");
  if (reportId === "report") {
    clear(list);
    const all = (record.diagnostics || []).slice();
    for (const lane of record.lanes || []) {
      for (const line of lane.diagnostics || []) all.push(line);
    }
    for (const line of all) {
      const item = document.createElement("li");
      text(item, console_(line));
      list.appendChild(item);
    }
  }
  if (record.outcome === "complete") {
    $(failureId).hidden = true;
  } else {
    showFailure($(failureId), record);
  }
}

function setProgress(done, total) {
  const percent = total > 0 ? Math.floor((100 * done) / total) : 0;
  $("progress").value = percent;
  text($("percent"), percent + " %");
}

// Reads a run's state until it has ended; calls step with each state.
async function follow(job, step) {
  for (;;) {
    const state = await api("GET", "/api/job?id=" + job);
    if (state.error) return { error: state.error };
    step(state);
    if (state.state === "done") return state;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function downloadBody() {
  const lanes = Number($("lanes").value);
  return Object.assign(lineSettings(), {
    ports: ports(),
    eprom_type: number("eprom-type"),
    block: $("block").checked,
    verify: $("verify").checked,
    bank: number("bank"),
    reset_time: number("reset-time"),
    lanes,
    lane: lanes > 1 && ports().length === 1 && $("lane").value !== "" ? Number($("lane").value) : null,
  });
}

async function download() {
  $("failure").hidden = true;
  text($("report"), "");
  setProgress(0, 0);
  if (imageId === null) {
    showFailure($("failure"), null, "no image: drop one on the page or choose one");
    return;
  }
  const button = $("download");
  button.disabled = true;
  try {
    const started = await api("POST", "/api/download", Object.assign(downloadBody(), { image: imageId }));
    if (started.error) {
      showFailure($("failure"), null, started.error);
      return;
    }
    runningJob = started.job;
    $("stop").disabled = false;
    const end = await follow(started.job, (state) => {
      setProgress(state.done, state.total);
      text($("report"), (state.report || []).join("\n"));
    });
    if (end.error) {
      showFailure($("failure"), null, end.error);
      return;
    }
    if (end.record.outcome === "complete") setProgress(end.total || 1, end.total || 1);
    showRecord(end.record, "report", "failure", started.job);
  } finally {
    button.disabled = false;
    $("stop").disabled = true;
    runningJob = null;
  }
}

async function command(name, value) {
  $("command-failure").hidden = true;
  text($("command-report"), "");
  const body = Object.assign(lineSettings(), { ports: ports(), command: name, value });
  const started = await api("POST", "/api/command", body);
  if (started.error) {
    showFailure($("command-failure"), null, started.error);
    return;
  }
  const end = await follow(started.job, () => {});
  if (end.error) {
    showFailure($("command-failure"), null, end.error);
    return;
  }
  showRecord(end.record, "command-report", "command-failure", started.job);
  const firmware = $("firmware");
  clear(firmware);
  const facts = [];
  if (end.record.firmware) {
    const f = end.record.firmware;
    facts.push(["Model", f.model], ["Date", f.date], ["Time", f.time], ["Version", f.version]);
  }
  if (end.record.status) facts.push(["Status", end.record.status]);
  for (const [name_, value_] of facts) {
    const term = document.createElement("dt");
    const data = document.createElement("dd");
    text(term, name_);
    text(data, value_);
    firmware.appendChild(term);
    firmware.appendChild(data);
  }
}

function saveBlob(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

function saveRecord() {
  if (!lastRecord) return;
  saveBlob(new Blob([JSON.stringify(lastRecord, null, 2) + "\n"], { type: "application/json" }), "rompush-run.json");
}

async function saveTrace() {
  if (lastJob === null) return;
  const response = await fetch("/api/trace?id=" + lastJob, { headers: { "X-Rompush-Token": token } });
  if (response.ok) saveBlob(await response.blob(), "rompush-trace.txt");
}

async function stopRun() {
  if (runningJob !== null) await api("POST", "/api/stop", { job: runningJob });
}

async function release() {
  const answer = await api("POST", "/api/release", { ports: ports() });
  text($("release-state"), answer.error ? answer.error : "released: other programs may use the port");
  refreshPorts();
}

function historyRow(save) {
  const row = document.createElement("tr");
  const run = save.run || {};
  const record = run.record || save.record || {};
  const outcome = run.state === "running" ? "running" : record.outcome || "";
  const cells = [save.time, outcome, record.result_line || record.message || "",
    (record.diagnostics || []).length > 0 ? console_(record.diagnostics[0]) : ""];
  for (const value of cells) {
    const cell = document.createElement("td");
    text(cell, value);
    row.appendChild(cell);
  }
  if (outcome !== "complete" && outcome !== "running") row.cells[1].className = "failed";
  return row;
}

async function pollWatch() {
  if (watchId === null) return;
  const state = await api("GET", "/api/watch?id=" + watchId);
  if (state.error) {
    text($("watch-state"), state.error);
    return;
  }
  const body = $("watch-history").tBodies[0];
  clear(body);
  for (const save of state.saves.slice().reverse()) body.appendChild(historyRow(save));
  const last = state.saves[state.saves.length - 1];
  if (last && last.run) {
    setProgress(last.run.done, last.run.total);
    if (last.run.state === "done") showRecord(last.run.record, "report", "failure", last.job);
  }
  text($("watch-state"), "watching " + state.file + ": " + state.saves.length +
    (state.saves.length === 1 ? " save" : " saves"));
}

async function startWatch() {
  const answer = await api("POST", "/api/watch", Object.assign(downloadBody(), {
    path: $("watch-path").value, start: $("start").value.trim(),
  }));
  if (answer.error) {
    text($("watch-state"), answer.error);
    return;
  }
  watchId = answer.watch;
  $("watch-start").disabled = true;
  $("watch-stop").disabled = false;
  watchTimer = setInterval(pollWatch, 250);
  pollWatch();
}

async function stopWatch() {
  if (watchId === null) return;
  await api("POST", "/api/watch-stop", { watch: watchId });
  clearInterval(watchTimer);
  watchId = null;
  $("watch-start").disabled = false;
  $("watch-stop").disabled = true;
  text($("watch-state"), "stopped");
}

function wire() {
  if (!token) {
    text($("connection"), "no access token: open the address rompush --serve printed, with its #token=...");
  }
  const drop = $("drop");
  drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    if (event.dataTransfer.files.length > 0) upload(event.dataTransfer.files[0]);
  });
  $("file").addEventListener("change", () => { if ($("file").files.length > 0) upload($("file").files[0]); });
  $("load-path").addEventListener("click", loadPath);
  $("refresh-ports").addEventListener("click", refreshPorts);
  $("eprom-type").addEventListener("change", () => refreshMap(false));
  $("lanes").addEventListener("change", () => refreshMap(false));
  $("lane").addEventListener("change", () => refreshMap(false));
  $("download").addEventListener("click", download);
  $("save-record").addEventListener("click", saveRecord);
  $("save-trace").addEventListener("click", saveTrace);
  $("stop").addEventListener("click", stopRun);
  $("release").addEventListener("click", release);
  $("cmd-firmware").addEventListener("click", () => command("firmware"));
  $("cmd-reset").addEventListener("click", () => command("reset"));
  $("cmd-relay").addEventListener("click", () => command("relay", number("relay-value")));
  $("cmd-bank").addEventListener("click", () => command("bank", Number($("mirror-bank").value)));
  $("cmd-reset-time").addEventListener("click", () => command("reset-time", number("cmd-reset-time-value")));
  $("watch-start").addEventListener("click", startWatch);
  $("watch-stop").addEventListener("click", stopWatch);
  refreshPorts();
}

wire();
