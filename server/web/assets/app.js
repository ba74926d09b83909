// The scan page: talks only to the server's JSON API under /api/.
"use strict";

// Page sizes in three-hundredths of an inch.
const SIZES = [
  ["A4", 2480, 3508], ["A5", 1748, 2480], ["A6", 1240, 1748],
  ["Letter", 2550, 3300], ["Legal", 2550, 4200],
];
const MODE_NAMES = { colour: "Colour", grey: "Grey", bw: "Black and white" };

const $ = (id) => document.getElementById(id);
let scanners = [];
let job = null;         // the job shown, as the API gives it
let customArea = null;  // from the preview, three-hundredths of an inch
let polling = null;

function say(text, isError) {
  $("status").textContent = text;
  $("status").classList.toggle("error", !!isError);
}

async function api(method, path, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  const type = response.headers.get("Content-Type") || "";
  const answer = type.startsWith("application/json") ? await response.json() : await response.blob();
  if (!response.ok) {
    throw new Error((answer && answer.error) || response.status + " " + response.statusText);
  }
  return answer;
}

function option(select, value, text) {
  const item = document.createElement("option");
  item.value = value;
  item.textContent = text;
  select.append(item);
}

function scanner() {
  return scanners[Number($("scanner").value)];
}

function showScanner() {
  const s = scanner();
  if (!s) return;
  for (const id of ["mode", "resolution", "size"]) $(id).replaceChildren();
  for (const mode of s.modes) option($("mode"), mode, MODE_NAMES[mode] || mode);
  for (const dpi of s.resolutions) option($("resolution"), dpi, dpi + " dpi");
  $("resolution").value = s.defaultResolution;
  option($("size"), "whole", "Whole area (" + mm(s.width) + " × " + mm(s.height) + " mm)");
  for (const [name, width, height] of SIZES) {
    if (width <= s.width && height <= s.height) option($("size"), name, name);
  }
  if (s.preview) option($("size"), "custom", "Area from the preview");
  showScannerNote(s);
  $("preview").hidden = !s.preview;
  $("preview-box").hidden = true;
  customArea = null;
}

function showScannerNote(s) {
  const where = s.source === "feeder" ? "Feeder" + (s.feeder ? " (" + s.feeder + ")" : "") : "Flatbed";
  $("scanner-note").textContent = where + (s.busy ? ", busy" : "");
}

// The feeder's state and whether the scanner is busy, after a job.
async function refreshScanner() {
  const s = scanner();
  if (!s) return;
  try {
    const fresh = await api("GET", "/api/scanners/" + s.index);
    scanners[s.index] = fresh;
    if (scanner() === fresh) showScannerNote(fresh);
  } catch (error) {
    // The note keeps its last state.
  }
}

function mm(hundredths) {
  return Math.round(hundredths * 25.4 / 300);
}

function area() {
  const s = scanner();
  const size = $("size").value;
  if (size === "custom" && customArea) return customArea;
  const known = SIZES.find(([name]) => name === size);
  if (!known) return { x: 0, y: 0, width: s.width, height: s.height };
  return { x: 0, y: 0, width: known[1], height: known[2] };
}

async function loadScanners() {
  try {
    scanners = (await api("GET", "/api/scanners")).scanners;
  } catch (error) {
    say("The scanners could not be listed: " + error.message, true);
    return;
  }
  $("scanner").replaceChildren();
  scanners.forEach((s, index) => option($("scanner"), index, s.name));
  showScanner();
  say(scanners.length ? "Ready" : "No scanner is shared", !scanners.length);
}

async function scan() {
  const body = {
    mode: $("mode").value,
    resolution: Number($("resolution").value),
    area: area(),
    pages: Math.max(0, Number($("pages").value) || 0),
  };
  $("scan").disabled = true;
  try {
    job = await api("POST", "/api/scanners/" + scanner().index + "/jobs", body);
    location.hash = job.id;
    say("Scanning…");
    showJob();
    poll();
  } catch (error) {
    say("The scan did not start: " + error.message, true);
    $("scan").disabled = false;
  }
}

function poll() {
  clearTimeout(polling);
  polling = setTimeout(async () => {
    try {
      job = await api("GET", "/api/jobs/" + job.id);
    } catch (error) {
      say("The job is gone: " + error.message, true);
      job = null;
      showJob();
      return;
    }
    showJob();
    if (job.state === "scanning") poll();
    else refreshScanner();
  }, 400);
}

function showJob() {
  const scanning = !!job && job.state === "scanning";
  $("scan").disabled = scanning;
  $("cancel").hidden = !scanning;
  const progress = $("progress");
  progress.hidden = !job;
  progress.classList.toggle("scanning", scanning);
  if (job) {
    const kept = job.pages.length === job.scanned ? "" : " · " + job.pages.length + " kept";
    const count = job.scanned + (job.scanned === 1 ? " page" : " pages");
    const text = {
      scanning: "Scanning page " + (job.scanned + 1) + "…" + (job.scanned ? " (" + count + " scanned)" : ""),
      done: "Done: " + count + " scanned" + kept,
      cancelled: "Cancelled after " + count + kept,
      failed: "The scan failed after " + count + (job.error ? ": " + job.error : ""),
    }[job.state];
    $("progress-text").textContent = text;
    $("progress-bar").style.width = scanning ? "" : "100%";
    if (!scanning) say(job.state === "failed" ? text : "Ready", job.state === "failed");
  }
  showPages();
}

function showPages() {
  const list = $("pages-list");
  const pages = job ? job.pages : [];
  $("empty").hidden = pages.length > 0;
  $("empty").textContent = job && job.state === "scanning"
    ? "The pages appear here as they are scanned."
    : "No pages yet: choose the settings and press Scan.";
  $("downloads").hidden = pages.length === 0 || job.state === "scanning";
  // Thumbnails already shown are kept, so that they do not flicker.
  const shown = new Map([...list.children].map((item) => [item.dataset.number, item]));
  const items = pages.map((page, index) => {
    let item = shown.get(String(page.number));
    if (!item) item = pageItem(page);
    item.querySelector(".page-title").textContent =
      "Page " + (index + 1) + " · sheet " + page.number + " · " + page.width + " × " + page.height;
    item.querySelector(".left").disabled = index === 0;
    item.querySelector(".right").disabled = index === pages.length - 1;
    return item;
  });
  list.replaceChildren(...items);
  if (job) {
    const base = "/api/jobs/" + job.id + "/download?format=";
    $("download-pdf").href = base + "pdf";
    $("download-zip").href = base + $("zip-format").value;
  }
}

function pageItem(page) {
  const item = document.createElement("li");
  item.dataset.number = page.number;
  const image = document.createElement("img");
  image.src = "/api/jobs/" + job.id + "/pages/" + page.number + "/thumbnail";
  image.alt = "Page " + page.number;
  const title = document.createElement("div");
  title.className = "page-title";
  const tools = document.createElement("div");
  tools.className = "page-tools";
  const button = (text, name, label, action) => {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = text;
    b.className = name;
    b.title = label;
    b.setAttribute("aria-label", label);
    b.addEventListener("click", action);
    tools.append(b);
  };
  button("←", "left", "Move earlier", () => move(page.number, -1));
  button("→", "right", "Move later", () => move(page.number, 1));
  const link = document.createElement("a");
  link.className = "button";
  link.textContent = "PNG";
  link.title = "Download this page";
  link.href = "/api/jobs/" + job.id + "/pages/" + page.number + "?format=png";
  link.download = "";
  tools.append(link);
  button("Delete", "delete", "Delete page", () => removePage(page.number));
  item.append(image, title, tools);
  return item;
}

async function move(number, step) {
  const order = job.pages.map((page) => page.number);
  const at = order.indexOf(number);
  const to = at + step;
  if (to < 0 || to >= order.length) return;
  [order[at], order[to]] = [order[to], order[at]];
  try {
    job = await api("POST", "/api/jobs/" + job.id + "/order", { pages: order });
    showJob();
  } catch (error) {
    say("The pages could not be moved: " + error.message, true);
  }
}

async function removePage(number) {
  try {
    job = await api("DELETE", "/api/jobs/" + job.id + "/pages/" + number);
    showJob();
  } catch (error) {
    say("The page could not be deleted: " + error.message, true);
  }
}

async function cancel() {
  try {
    job = await api("POST", "/api/jobs/" + job.id + "/cancel");
    showJob();
    poll();
  } catch (error) {
    say("The scan could not be cancelled: " + error.message, true);
  }
}

async function preview() {
  $("preview").disabled = true;
  say("Scanning a preview…");
  try {
    const image = await api("POST", "/api/scanners/" + scanner().index + "/preview",
                            { mode: $("mode").value });
    $("preview-image").src = URL.createObjectURL(image);
    $("preview-box").hidden = false;
    say("Ready");
  } catch (error) {
    say("No preview: " + error.message, true);
  }
  $("preview").disabled = false;
}

// Dragging on the preview picks the area.
function dragArea() {
  const frame = $("preview-frame");
  let start = null;
  const point = (event) => {
    const box = $("preview-image").getBoundingClientRect();
    return {
      x: Math.min(Math.max(event.clientX - box.left, 0), box.width),
      y: Math.min(Math.max(event.clientY - box.top, 0), box.height),
      box,
    };
  };
  const draw = (a, b) => {
    const s = scanner();
    const left = Math.min(a.x, b.x), top = Math.min(a.y, b.y);
    const width = Math.abs(a.x - b.x), height = Math.abs(a.y - b.y);
    Object.assign($("area").style, {
      left: left + "px", top: top + "px", width: width + "px", height: height + "px",
    });
    const scale = s.width / b.box.width;
    customArea = {
      x: Math.round(left * scale), y: Math.round(top * scale),
      width: Math.max(s.minWidth, Math.round(width * scale)),
      height: Math.max(s.minHeight, Math.round(height * scale)),
    };
    customArea.width = Math.min(customArea.width, s.width - customArea.x);
    customArea.height = Math.min(customArea.height, s.height - customArea.y);
    $("size").value = "custom";
  };
  frame.addEventListener("pointerdown", (event) => {
    event.preventDefault();
    start = point(event);
    frame.setPointerCapture(event.pointerId);
  });
  frame.addEventListener("pointermove", (event) => start && draw(start, point(event)));
  frame.addEventListener("pointerup", (event) => {
    if (start) draw(start, point(event));
    start = null;
  });
}

async function restoreJob() {
  const id = location.hash.slice(1);
  if (!/^[0-9a-f]{32}$/.test(id)) return;
  try {
    job = await api("GET", "/api/jobs/" + id);
    showJob();
    if (job.state === "scanning") poll();
  } catch (error) {
    location.hash = "";
  }
}

$("scanner").addEventListener("change", showScanner);
$("scan").addEventListener("click", scan);
$("cancel").addEventListener("click", cancel);
$("preview").addEventListener("click", preview);
$("zip-format").addEventListener("change", showPages);
dragArea();
loadScanners().then(restoreJob);
