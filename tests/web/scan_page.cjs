// Drives the scan page in the system's Chromium as a person would: picks
// the feeder, sets colour, 150 dpi and A5, scans the batch, waits for the
// thumbnails, deletes page 2 and downloads the PDF. Takes a screenshot after
// each step, and one in a phone-sized window.
// Usage: node scan_page.cjs URL ARTIFACTS_DIR SCANNER FLATBED
// Prints the downloaded PDF's path last.
"use strict";
const path = require("path");
const { chromium } = require(path.join(process.env.WEB_NODE_MODULES, "playwright-core"));

const [url, artifacts, scannerName, flatbedName] = process.argv.slice(2);

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--disable-gpu", "--no-first-run"],
  });
  const errors = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, acceptDownloads: true });
    const page = await context.newPage();
    page.on("pageerror", (error) => errors.push(String(error)));
    page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
    const shot = async (name) => {
      const file = path.join(artifacts, name + ".png");
      await page.screenshot({ path: file, fullPage: true });
      console.log("screenshot " + file);
    };

    await page.goto(url);
    await page.getByRole("status").filter({ hasText: "Ready" }).waitFor();
    await shot("01-opened");

    // The flatbed's preview, an area dragged on it.
    await page.getByLabel("Scanner").selectOption({ label: flatbedName });
    await page.getByRole("button", { name: "Preview" }).click();
    const image = page.locator("#preview-image");
    await image.waitFor({ state: "visible" });
    await page.waitForFunction(() => document.getElementById("preview-image").naturalWidth > 0);
    const box = await image.boundingBox();
    await page.mouse.move(box.x + box.width * 0.1, box.y + box.height * 0.1);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.5, { steps: 5 });
    await page.mouse.up();
    if ((await page.getByLabel("Page size").inputValue()) !== "custom") {
      throw new Error("dragging on the preview did not choose the area");
    }
    await shot("02-preview-area");

    // The feeder: colour, 150 dpi, A5, the whole batch.
    await page.getByLabel("Scanner").selectOption({ label: scannerName });
    await page.getByLabel("Colour").selectOption("colour");
    await page.getByLabel("Resolution").selectOption("150");
    await page.getByLabel("Page size").selectOption("A5");
    await shot("03-settings");
    await page.getByRole("button", { name: "Scan", exact: true }).click();
    await page.locator("#progress-text").filter({ hasText: "Scanning" }).waitFor();
    await shot("04-scanning");
    await page.locator("#progress-text").filter({ hasText: "Done: 3 pages scanned" }).waitFor({ timeout: 120000 });
    await page.waitForFunction(() =>
      [...document.querySelectorAll("#pages-list img")].length === 3 &&
      [...document.querySelectorAll("#pages-list img")].every((img) => img.complete && img.naturalWidth > 0));
    await shot("05-thumbnails");

    await page.locator("#pages-list li").nth(1).getByRole("button", { name: "Delete page" }).click();
    await page.waitForFunction(() => document.querySelectorAll("#pages-list li").length === 2);
    const numbers = await page.locator("#pages-list li").evaluateAll((items) => items.map((i) => i.dataset.number));
    if (numbers.join(",") !== "1,3") throw new Error("after deleting page 2 the pages are " + numbers);
    await shot("06-page-2-deleted");

    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.getByRole("link", { name: "Download PDF" }).click(),
    ]);
    const pdf = path.join(artifacts, "scan.pdf");
    await download.saveAs(pdf);
    await shot("07-downloaded");

    // The same page on a phone.
    const phone = await browser.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true,
    });
    const small = await phone.newPage();
    await small.goto(url + "#" + (await page.evaluate(() => location.hash.slice(1))));
    await small.waitForFunction(() => document.querySelectorAll("#pages-list img").length === 2 &&
      [...document.querySelectorAll("#pages-list img")].every((img) => img.complete && img.naturalWidth > 0));
    const phoneShot = path.join(artifacts, "08-phone.png");
    await small.screenshot({ path: phoneShot, fullPage: true });
    console.log("screenshot " + phoneShot);
    if (errors.length) throw new Error("the page reported errors: " + errors.join("; "));
    console.log("pdf " + pdf);
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
