// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Opens batchwav's sheets from file:// in headless Chromium (Debian's, driven by puppeteer-core)
// and checks what a person would meet there: a card for each name of the table, each with its
// SVG waveform; every audio element loading its WAV file, with a duration of its samples over
// 22050 to the millisecond; no error on the console and no request beyond file://. With
// --screenshot it saves the first page as shown, and checks known sounds' waveforms by its
// pixels: a full-scale square wave fills its box, silence is a flat line across the middle.
// Last, the page's keys: the arrows move between the cards, space plays and pauses.
//
//   node check_sheet.mjs --modules DIR --chromium PATH [--screenshot PNG]
//        --page SHEET [--square NAME] [--silence NAME] [--through FOLDER] [--page ...]
//
// --modules is the node_modules folder that holds puppeteer-core; --square and --silence name
// the cards of the known sounds of the page before them; --through says that every audio
// element of that page plays a file in FOLDER. Every wait has a deadline; any failure makes the
// exit status 1, each one said on standard error.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { inflateSync } from "node:zlib";

const rate = 22050;
// A card for each of the table's names, which scripts/sample_names.txt lists one a line (the
// suite holds that list to the program's own table).
const cardCount = readFileSync(new URL("../../scripts/sample_names.txt", import.meta.url), "utf8")
  .split("\n")
  .filter((line) => line !== "").length;
const waitMs = 30000;
const failures = [];

function fail(what) {
  failures.push(what);
  console.error(`check_sheet: FAIL: ${what}`);
}

function say(what) {
  console.log(`check_sheet: ${what}`);
}

// The whole check, whatever hangs, ends in time.
const watchdog = setTimeout(() => {
  console.error("check_sheet: FAIL: the check took more than 240 s");
  process.exit(1);
}, 240000);

function readArguments(argv) {
  const options = { pages: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined) {
      throw new Error(`${name} needs a value`);
    }
    const page = options.pages[options.pages.length - 1];
    if (name === "--page") {
      options.pages.push({ path: resolve(value) });
    } else if (["--square", "--silence", "--through"].includes(name) && page) {
      page[name.slice(2)] = value;
    } else if (["--modules", "--chromium", "--screenshot"].includes(name)) {
      options[name.slice(2)] = value;
    } else {
      throw new Error(`unknown argument ${name}`);
    }
  }
  if (!options.modules || !options.chromium || options.pages.length === 0) {
    throw new Error("usage: check_sheet.mjs --modules DIR --chromium PATH --page SHEET ...");
  }
  return options;
}

// The pixels of a PNG as Chromium writes it: 8 bits a channel, RGB or RGBA, not interlaced.
function decodePng(png) {
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString("latin1", offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) {
        throw new Error(`a PNG of depth ${depth}, colour type ${colour}: not read here`);
      }
    } else if (type === "IDAT") {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const guess = left + up - corner;
        const [a, b, c] = [Math.abs(guess - left), Math.abs(guess - up), Math.abs(guess - corner)];
        value += a <= b && a <= c ? left : b <= c ? up : corner;
      }
      pixels[y * stride + x] = value & 0xff;
    }
  }
  return { width, height, pixel: (x, y) => [...pixels.subarray((y * width + x) * channels, (y * width + x) * channels + 3)] };
}

// The share of each row of the box's pixels that are the waveform's ink, not its background:
// farther from the background than half the way to the ink.
function inkByRow(image, box, ink, background) {
  const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  const half = distance(ink, background) / 2;
  const rows = [];
  for (let y = box.y; y < box.y + box.height; y++) {
    let inked = 0;
    for (let x = box.x; x < box.x + box.width; x++) {
      inked += distance(image.pixel(x, y), background) > half ? 1 : 0;
    }
    rows.push(inked / box.width);
  }
  return rows;
}

function checkSquare(name, rows) {
  const thin = rows.filter((share) => share < 0.98).length;
  if (thin > 0) {
    fail(`the full-scale square wave ${name} leaves ${thin} of ${rows.length} rows of its box unfilled`);
  } else {
    say(`${name}: the full-scale square wave fills its box (${rows.length} rows)`);
  }
}

function checkSilence(name, rows) {
  const inked = rows.map((share, y) => [y, share]).filter(([, share]) => share > 0.02);
  const middle = rows.length / 2;
  const away = inked.filter(([y]) => Math.abs(y + 0.5 - middle) > 2);
  const line = inked.filter(([, share]) => share > 0.95);
  if (away.length > 0 || line.length === 0 || inked.length > 3) {
    fail(`silence ${name} is no flat line across the middle: inked rows ${JSON.stringify(inked)}`);
  } else {
    say(`${name}: silence is a flat line, rows ${inked.map(([y]) => y).join(", ")} of ${rows.length}`);
  }
}

// The audio elements one by one, each made to load its metadata.
async function loadAudio(page) {
  return page.evaluate(async (timeoutMs) => {
    const results = [];
    for (const audio of document.querySelectorAll("audio")) {
      const card = audio.closest("article");
      results.push(
        await new Promise((done) => {
          const finish = (why) =>
            done({
              name: card ? card.id : "(no card)",
              samples: card ? Number(card.dataset.samples) : NaN,
              duration: audio.duration,
              src: audio.currentSrc,
              why,
            });
          const timer = setTimeout(() => finish(`no metadata within ${timeoutMs} ms`), timeoutMs);
          audio.addEventListener("loadedmetadata", () => (clearTimeout(timer), finish("")), { once: true });
          audio.addEventListener("error", () => (clearTimeout(timer), finish(`error ${audio.error && audio.error.code}`)), {
            once: true,
          });
          audio.preload = "metadata";
          audio.load();
        }),
      );
    }
    return results;
  }, 10000);
}

// The page's keys: the arrows move between the cards, space plays the one in focus and pauses
// it again.
async function checkKeys(page, path, cards) {
  const first = await page.$eval("article.card audio", (audio) => audio.closest("article").id);
  const at = cards.findIndex((card) => card.name === first);
  const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
  const paused = () => page.$eval(`[id="${first}"] audio`, (audio) => audio.paused);
  await page.focus(`[id="${first}"]`);
  await page.keyboard.press("ArrowRight");
  const next = await focused();
  await page.keyboard.press("ArrowLeft");
  const back = await focused();
  if (at + 1 < cards.length && next !== cards[at + 1].name) fail(`${path}: the right arrow went from ${first} to ${next}`);
  if (back !== first) fail(`${path}: the left arrow went back to ${back}, not ${first}`);
  await page.keyboard.press("Space");
  const playing = await page
    .waitForFunction((name) => !document.querySelector(`[id="${name}"] audio`).paused, { timeout: 10000 }, first)
    .then(() => true, () => false);
  await page.keyboard.press("Space");
  const pausedAgain = await paused();
  if (!playing) fail(`${path}: space did not play ${first}`);
  if (!pausedAgain) fail(`${path}: space again did not pause ${first}`);
  if (playing && pausedAgain && back === first) say(`${path}: the arrows move between cards, space plays ${first} and pauses it`);
}

async function checkPage(browser, sheet, screenshot) {
  const page = await browser.newPage();
  page.setDefaultTimeout(waitMs);
  await page.setViewport({ width: 1200, height: 900, deviceScaleFactor: 1 });
  const requests = [];
  page.on("console", (message) => {
    if (message.type() === "error") fail(`${sheet.path}: the console says: ${message.text()}`);
  });
  page.on("pageerror", (error) => fail(`${sheet.path}: the page's script failed: ${error}`));
  page.on("request", (request) => requests.push(request.url()));
  // A media element that has read what it asked for (the metadata) aborts the rest itself.
  page.on("requestfailed", (request) => {
    const why = request.failure()?.errorText;
    if (!(request.resourceType() === "media" && why === "net::ERR_ABORTED")) {
      fail(`${sheet.path}: ${request.url()} failed: ${why}`);
    }
  });
  const url = pathToFileURL(sheet.path).href;
  await page.goto(url, { waitUntil: "load", timeout: waitMs });

  const cards = await page.$$eval("article.card", (all) => all.map((card) => ({ name: card.id, svg: card.querySelectorAll(":scope > svg").length })));
  if (cards.length !== cardCount) fail(`${sheet.path}: ${cards.length} cards, not ${cardCount}`);
  const bare = cards.filter((card) => card.svg !== 1).map((card) => card.name);
  if (bare.length > 0) fail(`${sheet.path}: cards without their one SVG waveform: ${bare.join(" ")}`);

  const audio = await loadAudio(page);
  let played = 0;
  for (const sound of audio) {
    const expected = sound.samples / rate;
    if (sound.why !== "") {
      fail(`${sheet.path}: ${sound.name} does not load ${sound.src}: ${sound.why}`);
    } else if (!(Math.abs(sound.duration - expected) <= 0.001)) {
      fail(`${sheet.path}: ${sound.name} lasts ${sound.duration} s, not ${sound.samples}/${rate} = ${expected} s`);
    } else if (sheet.through && !decodeURIComponent(new URL(sound.src).pathname).includes(`/${sheet.through}/`)) {
      fail(`${sheet.path}: ${sound.name} plays ${sound.src}, not a file in ${sheet.through}`);
    } else {
      played++;
    }
  }
  if (audio.length === 0) fail(`${sheet.path}: no audio element`);
  say(`${sheet.path}: ${cards.length} cards; ${played} of ${audio.length} audio elements load, each as long as its samples` +
      (sheet.through ? `, from ${sheet.through}` : ""));

  // The audio controls' own icons are data: URLs of Chromium's, which leave nothing.
  const inline = requests.filter((request) => request.startsWith("data:"));
  const outside = requests.filter((request) => !request.startsWith("file:") && !request.startsWith("data:"));
  if (outside.length > 0) fail(`${sheet.path}: requests beyond file://: ${outside.join(" ")}`);
  say(`${sheet.path}: ${requests.length - inline.length} requests, all to file:// ` +
      `(and ${inline.length} data: URLs of the audio controls)`);

  if (screenshot) {
    await page.evaluate(() => window.scrollTo(0, 0));
    const png = await page.screenshot({ type: "png" });
    writeFileSync(screenshot, png);
    const image = decodePng(Buffer.from(png));
    const colours = await page.evaluate(() => {
      const svg = document.querySelector(".wave");
      const path = document.querySelector(".wave path");
      const rgb = (text) => text.match(/\d+/g).slice(0, 3).map(Number);
      return { background: rgb(getComputedStyle(svg).backgroundColor), ink: rgb(getComputedStyle(path).fill) };
    });
    for (const [kind, check] of [["square", checkSquare], ["silence", checkSilence]]) {
      if (!sheet[kind]) continue;
      const box = await page.$eval(`[id="${sheet[kind]}"] svg`, (svg) => {
        const rect = svg.getBoundingClientRect();
        return { x: Math.round(rect.x), y: Math.round(rect.y), width: Math.round(rect.width), height: Math.round(rect.height) };
      });
      if (box.x < 0 || box.y < 0 || box.x + box.width > image.width || box.y + box.height > image.height) {
        fail(`${sheet[kind]}'s waveform is not in the screenshot (${JSON.stringify(box)})`);
        continue;
      }
      check(sheet[kind], inkByRow(image, box, colours.ink, colours.background));
    }
    say(`screenshot: ${screenshot}`);
  }
  await checkKeys(page, sheet.path, cards);
  await page.close();
}

async function main() {
  const options = readArguments(process.argv.slice(2));
  const require = createRequire(join(resolve(options.modules), "check_sheet.cjs"));
  const puppeteer = require("puppeteer-core");
  const profile = mkdtempSync(join(tmpdir(), "batchwav-chromium-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--mute-audio",
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: options.chromium,
      ignoreDefaultArgs: true,
      args,
      pipe: true,
      timeout: waitMs,
      protocolTimeout: waitMs,
    });
    for (const [index, sheet] of options.pages.entries()) {
      await checkPage(browser, sheet, index === 0 ? options.screenshot : undefined);
    }
  } catch (error) {
    fail(`${error.stack || error}`);
  } finally {
    if (browser) await browser.close().catch((error) => fail(`closing Chromium: ${error}`));
    rmSync(profile, { recursive: true, force: true });
  }
  clearTimeout(watchdog);
  if (failures.length > 0) {
    console.error(`check_sheet: ${failures.length} failures`);
    process.exit(1);
  }
  say("every check passed");
}

main().catch((error) => {
  console.error(`check_sheet: FAIL: ${error.stack || error}`);
  process.exit(1);
});
