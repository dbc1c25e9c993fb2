// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors
//
// Opens batchwav's sheets from file:// in headless Chromium and headless Firefox (Debian's
// chromium and firefox-esr, driven by puppeteer-core: Chromium over CDP, Firefox over WebDriver
// BiDi) and checks what a person would meet there: a card for each name of the table, each with its SVG waveform, as
// wide as its sound is long (the widths' order the lengths'); every audio element loading its
// WAV file, with a duration of its samples over 22050 to the millisecond; no error on the
// console and no request beyond file://. With --screenshot it saves Chromium's first page as
// shown, and checks known sounds' waveforms by its pixels: a full-scale square wave fills its
// box, silence is a flat line across the middle. Then what the script does: a click on a
// waveform plays its sound, a click on another card's name plays that one and pauses the
// first, a line moves across the waveform playing, a second click pauses; the sort by length,
// peak and RMS and back to the table's order; the summary's counts filter the cards; a mark
// leads to the next card of its kind; the arrows move between the cards, space plays and
// pauses. Last, each page again with JavaScript off: the table in order, working players, and
// no word of clicks, keys or sorting.
//
//   node check_sheet.mjs --modules DIR [--chromium PATH] [--firefox PATH] [--screenshot PNG]
//        --page SHEET [--square NAME] [--silence NAME] [--loud NAME] [--through FOLDER]
//        [--beside] [--mark KIND:NAME]... [--pair NAME] [--page ...]
//
// --modules is the node_modules folder that holds puppeteer-core; --square, --silence and
// --loud name the cards of the known sounds of the page before them (a full-scale square
// wave, clipped; silence; a loud sound a step from full scale, unclipped); --through says that
// every audio element of that page plays a file in FOLDER, --beside that each plays a file in
// the page's own folder; each --mark that card NAME is marked KIND (edit-kept, replaced,
// unchanged...) and, when it has a player, plays; --pair that card NAME (of a dry run, either
// way) draws the present sound above the new one, each as wide as its length says, and that no
// card but those that would change (or are kept) draws two. Every wait has a deadline; any
// failure makes the exit status 1, each one said on standard error.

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
  console.error("check_sheet: FAIL: the check took more than 420 s");
  process.exit(1);
}, 420000);

function readArguments(argv) {
  const options = { pages: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    const page = options.pages[options.pages.length - 1];
    if (name === "--beside" && page) {
      page.beside = true;
      i -= 1; // a flag, without a value
      continue;
    }
    if (value === undefined) {
      throw new Error(`${name} needs a value`);
    }
    if (name === "--page") {
      options.pages.push({ path: resolve(value), marks: [] });
    } else if (name === "--mark" && page && value.includes(":")) {
      const [kind, card] = value.split(":");
      page.marks.push({ kind, card });
    } else if (["--square", "--silence", "--loud", "--through", "--pair"].includes(name) && page) {
      page[name.slice(2)] = value;
    } else if (["--modules", "--chromium", "--firefox", "--screenshot"].includes(name)) {
      options[name.slice(2)] = value;
    } else {
      throw new Error(`unknown argument ${name}`);
    }
  }
  if (!options.modules || !(options.chromium || options.firefox) || options.pages.length === 0) {
    throw new Error("usage: check_sheet.mjs --modules DIR [--chromium PATH] [--firefox PATH] --page SHEET ...");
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
              // A dry run forwards plays the file there now, whose length its element gives.
              samples: audio.dataset.samples !== undefined ? Number(audio.dataset.samples) : card ? Number(card.dataset.samples) : NaN,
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

// Waits, polling from here (a page without script runs no poll of its own), until `test`
// holds in the page; false at the deadline.
async function poll(page, test, arg, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await page.evaluate(test, arg)) return true;
    await new Promise((done) => setTimeout(done, 100));
  }
  return false;
}

// Each waveform as wide as its sound is long: sorted by length, the widths never fall, and the
// longest is wider than the shortest; the width shown is the one the page gives.
async function checkWidths(page, path) {
  const waves = await page.$$eval("article.card[data-samples]", (all) =>
    all.map((card) => {
      const svg = card.querySelector(".wave");
      return { name: card.id, samples: Number(card.dataset.samples), given: Number(svg.getAttribute("width")), shown: svg.getBoundingClientRect().width };
    }),
  );
  const byLength = [...waves].sort((a, b) => a.samples - b.samples);
  const falls = byLength.filter((wave, at) => at > 0 && wave.shown < byLength[at - 1].shown);
  const unlike = waves.filter((wave) => Math.abs(wave.shown - wave.given) > 0.5);
  const [shortest, longest] = [byLength[0], byLength[byLength.length - 1]];
  if (falls.length > 0) fail(`${path}: widths out of the lengths' order: ${falls.map((wave) => `${wave.name} (${wave.samples} samples, ${wave.shown} px)`).join(", ")}`);
  if (unlike.length > 0) fail(`${path}: waveforms shown at another width than given: ${unlike.map((wave) => wave.name).join(" ")}`);
  if (longest.samples > shortest.samples && !(longest.shown > shortest.shown)) fail(`${path}: the longest sound ${longest.name} is no wider than the shortest ${shortest.name}`);
  if (falls.length === 0 && unlike.length === 0) say(`${path}: widths follow the lengths, ${shortest.shown} px (${shortest.name}) to ${longest.shown} px (${longest.name})`);
}

// A dry run's card of a sample file that would change: the sound there now above the new one,
// both shown, each as wide as the page's scale makes its length; only cards marked replaced
// or refused draw two.
async function checkPair(page, path, name) {
  const pairs = await page.$$eval("article.card", (all) => all.filter((card) => card.querySelector(".now svg")).map((card) => {
    const [now, wave] = [card.querySelector(".now svg.wave-now"), card.querySelector(":scope > svg.wave")];
    const box = (svg) => {
      if (!svg) return null;
      const rect = svg.getBoundingClientRect();
      return { top: rect.top, bottom: rect.bottom, width: rect.width, height: rect.height };
    };
    return { name: card.id, classes: [...card.classList], now: box(now), wave: box(wave), nowWidth: now && Number(now.getAttribute("width")), waveWidth: wave && Number(wave.getAttribute("width")) };
  }));
  const changing = ["replaced", "refused", "edit-kept", "yours-kept"];
  const stray = pairs.filter((pair) => !changing.some((kind) => pair.classes.includes(kind)));
  if (stray.length > 0) fail(`${path}: cards that would not change draw two waveforms: ${stray.map((pair) => pair.name).join(" ")}`);
  if (!name) {
    if (pairs.length > 0 && stray.length === 0) say(`${path}: ${pairs.length} cards draw the sound there now`);
    return;
  }
  const pair = pairs.find((each) => each.name === name);
  if (!pair || !pair.now || !pair.wave) {
    fail(`${path}: ${name} does not draw the sound there now above the new one`);
  } else if (!(pair.now.height > 0 && pair.now.bottom <= pair.wave.top) || Math.abs(pair.now.width - pair.nowWidth) > 0.5 || Math.abs(pair.wave.width - pair.waveWidth) > 0.5) {
    fail(`${path}: ${name}'s two waveforms are not one above the other at their widths: ${JSON.stringify(pair)}`);
  } else {
    say(`${path}: ${name} draws the sound there now (${pair.now.width} px) above the new one (${pair.wave.width} px)`);
  }
}

// The known sounds' marks: the square wave clipped and not loud, the loud one loud and not
// clipped, each said on its card.
async function checkMarks(page, sheet) {
  for (const [kind, mark, not] of [["square", "clipped", "loud"], ["loud", "loud", "clipped"]]) {
    if (!sheet[kind]) continue;
    const card = await page.$eval(`[id="${sheet[kind]}"]`, (card) => ({
      classes: [...card.classList],
      marks: [...card.querySelectorAll("h3 .mark")].map((each) => each.textContent),
    }));
    if (!card.classes.includes(mark) || !card.marks.includes(mark)) fail(`${sheet.path}: ${sheet[kind]} is not marked ${mark}: ${JSON.stringify(card)}`);
    else if (card.classes.includes(not) || card.marks.includes(not)) fail(`${sheet.path}: ${sheet[kind]} is marked ${not} too: ${JSON.stringify(card)}`);
    else say(`${sheet.path}: ${sheet[kind]} is marked ${mark} and not ${not}`);
  }
}

const pausedOf = (name) => document.querySelector(`[id="${name}"] audio`).paused;
const playingOf = (name) => !document.querySelector(`[id="${name}"] audio`).paused;

// A click on a waveform plays it; one on another card's name plays that one and pauses the
// first; the line moves across the waveform playing; a second click on the name pauses it.
async function checkClicks(page, path) {
  // The two longest sounds, so that the first still plays when the second starts; a count, at
  // each start, of the sounds playing.
  const [second, first] = await page.$$eval("article.card[data-samples]", (all) =>
    all
      .filter((card) => card.querySelector("audio") && card.querySelector("svg.wave"))
      .sort((a, b) => Number(b.dataset.samples) - Number(a.dataset.samples))
      .map((card) => card.id),
  );
  await page.evaluate(() => {
    window.mostPlaying = 0;
    document.addEventListener("play", () => {
      const playing = [...document.querySelectorAll("audio")].filter((audio) => !audio.paused).length;
      window.mostPlaying = Math.max(window.mostPlaying, playing);
    }, true);
  });
  await page.click(`[id="${first}"] .wave`);
  if (!(await poll(page, playingOf, first))) fail(`${path}: a click on ${first}'s waveform did not play it`);
  const title = await page.$(`[id="${second}"] h3`);
  await title.click({ offset: { x: 4, y: 6 } });
  const switched = await poll(page, (names) => !document.querySelector(`[id="${names[1]}"] audio`).paused && document.querySelector(`[id="${names[0]}"] audio`).paused, [first, second]);
  const playingNow = await page.$$eval("audio", (all) => all.filter((audio) => !audio.paused).map((audio) => audio.closest("article").id));
  const most = await page.evaluate(() => window.mostPlaying);
  if (!switched || playingNow.length !== 1 || most !== 1) fail(`${path}: a click on ${second}'s name left playing: ${playingNow.join(" ") || "nothing"} (at most ${most} at once), not ${second} alone`);
  const line = () => page.evaluate((name) => {
    const head = document.querySelector(`[id="${name}"] .wave .head`);
    return head ? Number(head.getAttribute("x1")) : NaN;
  }, second);
  await poll(page, (name) => document.querySelector(`[id="${name}"] audio`).currentTime > 0.1, second);
  const before = await line();
  await new Promise((done) => setTimeout(done, 700));
  const after = await line();
  if (!(after > before)) fail(`${path}: the line across ${second}'s waveform did not move while it played (${before}, then ${after})`);
  await title.click({ offset: { x: 4, y: 6 } });
  if (!(await poll(page, pausedOf, second))) fail(`${path}: a second click on ${second}'s name did not pause it`);
  if (switched && playingNow.length === 1 && most === 1 && after > before) say(`${path}: a click plays ${first}, one on ${second}'s name plays it alone, its line moves (${before.toFixed(2)} to ${after.toFixed(2)}), another pauses it`);
}

const shownCards = () => [...document.querySelectorAll("article.card")].filter((card) => card.checkVisibility()).map((card) => ({ name: card.id, classes: [...card.classList], samples: card.dataset.samples === undefined ? -1 : Number(card.dataset.samples), peak: card.dataset.peak === undefined ? -1 : Number(card.dataset.peak), rms: card.dataset.rms === undefined ? -1 : Number(card.dataset.rms) }));

// The sort buttons order the cards shown by a figure, largest first, and back to the table's
// order.
async function checkSort(page, path, tableOrder) {
  for (const key of ["samples", "peak", "rms"]) {
    await page.click(`[data-sort="${key}"]`);
    const shown = await page.evaluate(shownCards);
    const unordered = shown.filter((card, at) => at > 0 && card[key] > shown[at - 1][key]);
    const largest = Math.max(...shown.map((card) => card[key]));
    if (shown.length !== tableOrder.length || unordered.length > 0 || shown[0][key] !== largest) {
      fail(`${path}: sorted by ${key}, ${shown.length} cards, ${shown[0] && shown[0].name} first (${shown[0] && shown[0][key]}, the largest ${largest}), out of order: ${unordered.map((card) => card.name).join(" ")}`);
    } else {
      say(`${path}: sorted by ${key}, ${shown[0].name} first (${shown[0][key]})`);
    }
  }
  await page.click('[data-sort="table"]');
  const back = (await page.evaluate(shownCards)).map((card) => card.name);
  if (back.join(" ") !== tableOrder.join(" ")) fail(`${path}: back in the table's order, the cards are not: ${back.slice(0, 5).join(" ")}...`);
}

// Each of the summary's counts shows only the cards it counts, as many as it says, and again
// all of them; a count is there for every mark some card carries, and for none other.
async function checkFilter(page, path, cards) {
  const counts = await page.$$eval("a.count", (all) => all.map((count) => ({ mark: count.dataset.mark, number: parseInt(count.textContent, 10) })));
  const kinds = ["clipped", "loud", "silent", "empty", "replaced", "new", "unchanged", "refused", "edit-kept", "yours-kept", "failed", "not-reached"];
  const carried = kinds.filter((kind) => cards.some((card) => card.classes.includes(kind)));
  if (counts.map((count) => count.mark).sort().join(" ") !== carried.sort().join(" ")) fail(`${path}: the counts are for ${counts.map((count) => count.mark).join(" ")}, the cards carry ${carried.join(" ")}`);
  for (const count of counts) {
    await page.click(`a.count[data-mark="${count.mark}"]`);
    const shown = await page.evaluate(shownCards);
    const others = shown.filter((card) => !card.classes.includes(count.mark));
    const pressed = await page.$eval(`a.count[data-mark="${count.mark}"]`, (link) => link.getAttribute("aria-pressed"));
    if (others.length > 0 || shown.length !== count.number || pressed !== "true") {
      fail(`${path}: filtered by ${count.mark}, ${shown.length} cards shown, not the ${count.number} counted${others.length > 0 ? `; others: ${others.map((card) => card.name).join(" ")}` : ""}`);
    } else {
      say(`${path}: filtered by ${count.mark}, the ${count.number} cards it counts alone`);
    }
    await page.click(`a.count[data-mark="${count.mark}"]`);
    const all = (await page.evaluate(shownCards)).length;
    if (all !== cards.length) fail(`${path}: ${count.mark} clicked again shows ${all} cards, not ${cards.length}`);
  }
}

// A mark leads to the next card of its kind, which takes the focus.
async function checkMarkLinks(page, path, cards) {
  const link = await page.$("h3 a.mark");
  if (!link) return;
  const [from, kind] = await link.evaluate((mark) => [mark.closest("article").id, [...mark.classList].find((name) => name !== "mark")]);
  const same = cards.filter((card) => card.classes.includes(kind)).map((card) => card.name);
  const next = same[(same.indexOf(from) + 1) % same.length];
  await link.click();
  const focused = await page.evaluate(() => document.activeElement && document.activeElement.id);
  if (focused !== next) fail(`${path}: ${from}'s ${kind} mark led to ${focused}, not the next ${kind} card ${next}`);
  else say(`${path}: ${from}'s ${kind} mark leads to the next ${kind} card, ${next}`);
}

// The page's keys: the arrows move between the cards, space plays the one in focus and pauses
// it again.
async function checkKeys(page, path, cards) {
  const first = await page.$eval("article.card audio", (audio) => audio.closest("article").id);
  const at = cards.findIndex((card) => card.name === first);
  const focused = () => page.evaluate(() => document.activeElement && document.activeElement.id);
  await page.focus(`[id="${first}"]`);
  await page.keyboard.press("ArrowRight");
  const next = await focused();
  await page.keyboard.press("ArrowLeft");
  const back = await focused();
  if (at + 1 < cards.length && next !== cards[at + 1].name) fail(`${path}: the right arrow went from ${first} to ${next}`);
  if (back !== first) fail(`${path}: the left arrow went back to ${back}, not ${first}`);
  await page.keyboard.press(" ");
  const playing = await poll(page, playingOf, first);
  await page.keyboard.press(" ");
  const pausedAgain = await poll(page, pausedOf, first);
  if (!playing) fail(`${path}: space did not play ${first}`);
  if (!pausedAgain) fail(`${path}: space again did not pause ${first}`);
  if (playing && pausedAgain && back === first) say(`${path}: the arrows move between cards, space plays ${first} and pauses it`);
  // The down and up arrows move as the right and left ones do; at either end of the cards they
  // stay; with a filter on they move between the cards it shows alone.
  await page.focus(`[id="${first}"]`);
  await page.keyboard.press("ArrowDown");
  const below = await focused();
  await page.keyboard.press("ArrowUp");
  const above = await focused();
  if (at + 1 < cards.length && below !== cards[at + 1].name) fail(`${path}: the down arrow went from ${first} to ${below}`);
  if (above !== first) fail(`${path}: the up arrow went back to ${above}, not ${first}`);
  const ends = [[cards[0].name, "ArrowUp"], [cards[0].name, "ArrowLeft"], [cards[cards.length - 1].name, "ArrowDown"], [cards[cards.length - 1].name, "ArrowRight"]];
  for (const [name, key] of ends) {
    await page.focus(`[id="${name}"]`);
    await page.keyboard.press(key);
    const stayed = await focused();
    if (stayed !== name) fail(`${path}: ${key} at the end card ${name} went to ${stayed}`);
  }
  const counts = await page.$$eval("a.count", (all) => all.map((count) => ({ mark: count.dataset.mark, number: parseInt(count.textContent, 10) })));
  const some = counts.find((count) => count.number >= 2 && count.number < cards.length);
  if (some) {
    await page.click(`a.count[data-mark="${some.mark}"]`);
    const shown = (await page.evaluate(shownCards)).map((card) => card.name);
    await page.focus(`[id="${shown[0]}"]`);
    await page.keyboard.press("ArrowRight");
    const skipped = await focused();
    await page.click(`a.count[data-mark="${some.mark}"]`);
    if (skipped !== shown[1]) fail(`${path}: with the ${some.mark} cards alone shown, the right arrow went from ${shown[0]} to ${skipped}, not ${shown[1]}`);
    else say(`${path}: the arrows stay at the ends, and with the ${some.mark} cards alone shown go from ${shown[0]} to ${shown[1]}`);
  }
}

// Opens the page (with `scriptOff`, its script turned off), failing on a console error, a script's error or a request that fails (but a
// media element's own abort once it has read what it asked for).
async function openPage(browser, sheet, scriptOff = false) {
  const page = await browser.newPage();
  page.setDefaultTimeout(waitMs);
  if (scriptOff) await page.setJavaScriptEnabled(false);
  await page.setViewport({ width: 1200, height: 900, deviceScaleFactor: 1 });
  const requests = [];
  page.on("console", (message) => {
    if (message.type() === "error") fail(`${sheet.path}: the console says: ${message.text()}`);
  });
  page.on("pageerror", (error) => fail(`${sheet.path}: the page's script failed: ${error}`));
  page.on("request", (request) => requests.push(request.url()));
  page.on("requestfailed", (request) => {
    const why = request.failure()?.errorText;
    if (!(request.resourceType() === "media" && ["net::ERR_ABORTED", "NS_BINDING_ABORTED"].includes(why))) {
      fail(`${sheet.path}: ${request.url()} failed: ${why}`);
    }
  });
  await page.goto(pathToFileURL(sheet.path).href, { waitUntil: "load", timeout: waitMs });
  return { page, requests };
}

async function checkPage(browser, engine, sheet, screenshot) {
  const path = `${engine}: ${sheet.path}`;
  const { page, requests } = await openPage(browser, sheet);

  const cards = await page.$$eval("article.card", (all) => all.map((card) => ({ name: card.id, classes: [...card.classList], svg: card.querySelectorAll(":scope > svg").length })));
  if (cards.length !== cardCount) fail(`${path}: ${cards.length} cards, not ${cardCount}`);
  const bare = cards.filter((card) => card.svg !== 1).map((card) => card.name);
  if (bare.length > 0) fail(`${path}: cards without their one SVG waveform: ${bare.join(" ")}`);

  const audio = await loadAudio(page);
  let played = 0;
  for (const sound of audio) {
    const expected = sound.samples / rate;
    if (sound.why !== "") {
      fail(`${path}: ${sound.name} does not load ${sound.src}: ${sound.why}`);
    } else if (!(Math.abs(sound.duration - expected) <= 0.001)) {
      fail(`${path}: ${sound.name} lasts ${sound.duration} s, not ${sound.samples}/${rate} = ${expected} s`);
    } else if (sheet.through && !decodeURIComponent(new URL(sound.src).pathname).includes(`/${sheet.through}/`)) {
      fail(`${path}: ${sound.name} plays ${sound.src}, not a file in ${sheet.through}`);
    } else if (sheet.beside && new URL(".", sound.src).href !== new URL(".", pathToFileURL(sheet.path)).href) {
      fail(`${path}: ${sound.name} plays ${sound.src}, not a file beside the page`);
    } else {
      played++;
    }
  }
  if (audio.length === 0) fail(`${path}: no audio element`);
  for (const { kind, card } of sheet.marks) {
    const seen = cards.find((each) => each.name === card);
    const sound = audio.find((each) => each.name === card);
    if (!seen || !seen.classes.includes(kind)) fail(`${path}: ${card} is not marked ${kind}: ${seen ? seen.classes.join(" ") : "no card"}`);
    else if (kind === "edit-kept" && !(sound && sound.why === "")) fail(`${path}: ${card}, marked ${kind}, does not play: ${sound ? sound.why : "no player"}`);
    else say(`${path}: ${card} is marked ${kind}${sound ? ", and its player loads" : ""}`);
  }
  say(`${path}: ${cards.length} cards; ${played} of ${audio.length} audio elements load, each as long as its samples` +
      (sheet.through ? `, from ${sheet.through}` : ""));

  // The audio controls' own icons are data: URLs of Chromium's, which leave nothing.
  const inline = requests.filter((request) => request.startsWith("data:"));
  const outside = requests.filter((request) => !request.startsWith("file:") && !request.startsWith("data:"));
  if (outside.length > 0) fail(`${path}: requests beyond file://: ${outside.join(" ")}`);
  say(`${path}: ${requests.length - inline.length} requests, all to file:// ` +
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
  const tableOrder = cards.map((card) => card.name);
  await checkPair(page, path, sheet.pair);
  await checkWidths(page, path);
  await checkMarks(page, { ...sheet, path });
  await checkClicks(page, path);
  await checkSort(page, path, tableOrder);
  await checkFilter(page, path, cards);
  await checkMarkLinks(page, path, cards);
  await checkKeys(page, path, cards);
  await page.close();
  return tableOrder;
}

// With JavaScript off: the cards in the table's order, the players there and loading, and no
// word of what only the script does.
async function checkWithoutScript(browser, engine, sheet, tableOrder) {
  const path = `${engine}, JavaScript off: ${sheet.path}`;
  const { page } = await openPage(browser, sheet, engine === "chromium");
  const seen = await page.evaluate(() => ({
    script: document.body.classList.contains("js"),
    names: [...document.querySelectorAll("article.card")].map((card) => card.id),
    text: document.body.innerText,
    tools: [...document.querySelectorAll("button")].filter((button) => button.checkVisibility()).length,
  }));
  const promises = ["click", "space", "arrow", "sort", "Sort", "filter"].filter((word) => seen.text.includes(word));
  if (seen.script) fail(`${path}: the page's script ran`);
  if (seen.names.join(" ") !== tableOrder.join(" ")) fail(`${path}: the cards are not in the table's order`);
  if (promises.length > 0 || seen.tools > 0) fail(`${path}: without its script the page still speaks of ${promises.join(", ")}${seen.tools > 0 ? ` and shows ${seen.tools} buttons` : ""}`);
  const first = await page.evaluate(() => {
    const audio = document.querySelector("article.card audio");
    audio.preload = "metadata";
    audio.load();
    return audio.closest("article").id;
  });
  const loaded = await poll(page, (name) => document.querySelector(`[id="${name}"] audio`).readyState >= 1, first);
  if (!loaded) fail(`${path}: ${first}'s player does not load its sound`);
  if (!seen.script && promises.length === 0 && seen.tools === 0 && loaded) say(`${path}: ${seen.names.length} cards in the table's order, ${first}'s player loads, no word of keys, clicks or sorting`);
  await page.close();
}

const chromiumArgs = (profile) => {
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--mute-audio", `--user-data-dir=${profile}`];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  return args;
};

// An engine, with pages' script on or (Firefox, whose WebDriver BiDi cannot turn it off for a
// page) off.
async function launch(puppeteer, engine, options, profile, script) {
  if (engine === "chromium") {
    return puppeteer.launch({ executablePath: options.chromium, ignoreDefaultArgs: true, args: chromiumArgs(profile), pipe: true, timeout: waitMs, protocolTimeout: waitMs });
  }
  return puppeteer.launch({
    browser: "firefox",
    executablePath: options.firefox,
    headless: true,
    timeout: waitMs,
    protocolTimeout: waitMs,
    extraPrefsFirefox: { "javascript.enabled": script, "media.volume_scale": "0.0", "media.autoplay.default": 0 },
  });
}

async function checkEngine(puppeteer, engine, options) {
  const profile = mkdtempSync(join(tmpdir(), `batchwav-${engine}-`));
  let browser;
  try {
    browser = await launch(puppeteer, engine, options, profile, true);
    say(`${engine}: ${await browser.version()}`);
    const orders = [];
    for (const [index, sheet] of options.pages.entries()) {
      orders.push(await checkPage(browser, engine, sheet, index === 0 && engine === "chromium" ? options.screenshot : undefined));
    }
    // Chromium turns a page's script off by itself; Firefox only in a profile of its own.
    if (engine === "firefox") {
      await browser.close();
      browser = await launch(puppeteer, engine, options, profile, false);
    }
    for (const [index, sheet] of options.pages.entries()) {
      await checkWithoutScript(browser, engine, sheet, orders[index]);
    }
  } catch (error) {
    fail(`${engine}: ${error.stack || error}`);
  } finally {
    if (browser) await browser.close().catch((error) => fail(`closing ${engine}: ${error}`));
    rmSync(profile, { recursive: true, force: true });
  }
}

async function main() {
  const options = readArguments(process.argv.slice(2));
  const require = createRequire(join(resolve(options.modules), "check_sheet.cjs"));
  const puppeteer = require("puppeteer-core");
  for (const engine of ["chromium", "firefox"]) {
    if (options[engine]) await checkEngine(puppeteer, engine, options);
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
