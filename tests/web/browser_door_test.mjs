// The browser door in a real browser: Debian's chromium, headless, driven by
// playwright-core. A copy of the staged game folder is served by the real
// front end with its web port; the test opens the page, types a name, sees
// the intro's art in the terminal (box and block characters, no replacement
// marks), makes a new player, reaches the main menu, types with Backspace,
// quits, and then finds the player in scores.dat and on the score page.
//
//   node browser_door_test.mjs <staged game folder> <front end program>
//
// Exit 0: passed; 77: skipped (no browser or no page staged, said on one
// line); anything else: failed.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const [stage, program] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const STEP_MS = 15000;

function skip(why) {
  console.log(`SKIPPED: ${why}`);
  process.exit(77);
}

function fail(why) {
  console.error(`FAILED: ${why}`);
  process.exitCode = 1;
  throw new Error(why);
}

function findBrowser() {
  if (process.env.ZEP_CHROMIUM) return process.env.ZEP_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(":")) {
    for (const name of ["chromium", "chromium-browser"]) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  return null;
}

let playwright;
try {
  playwright = require(path.join(process.env.ZEP_WEB_MODULES, "playwright-core"));
} catch {
  skip("playwright-core is not installed (run npm ci in web/)");
}
const browserPath = findBrowser();
if (!browserPath) skip("no chromium on PATH (Debian's chromium package; scripts/setup.sh installs it)");
if (!fs.existsSync(path.join(stage, "web", "xterm.js"))) skip("the page is not staged in gamedir/web");

// A game folder of our own: the staged one's programs and data, no players.
const game = fs.mkdtempSync(path.join(os.tmpdir(), "zep-web-"));
for (const name of fs.readdirSync(stage)) {
  if (/^(scores|mail|bar)\.dat|^zepnews|^zepscore|^zepboard\.|^nodes$|^league/.test(name)) continue;
  fs.cpSync(path.join(stage, name), path.join(game, name), { recursive: true });
}

const server = spawn(program, ["--port", "0", "--web-port", "0", "--game-dir", game], {
  stdio: ["ignore", "pipe", "pipe"],
});
let serverOut = "";
let serverErr = "";
server.stdout.on("data", (d) => (serverOut += d));
server.stderr.on("data", (d) => (serverErr += d));

async function until(what, test, ms = STEP_MS) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v) return v;
    if (Date.now() > end) fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

let browser;
try {
  const webPort = await until("the web port", () => {
    const m = serverOut.match(/browser door on http:\/\/127\.0\.0\.1:(\d+)/);
    return m && Number(m[1]);
  });
  const base = `http://127.0.0.1:${webPort}`;

  browser = await playwright.chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  await page.goto(base + "/");
  await page.waitForFunction(() => window.zepboard && window.zepboard.term);

  // The terminal's screen as text, one line per row.
  const screen = () =>
    page.evaluate(() => {
      const b = window.zepboard.term.buffer.active;
      const rows = [];
      for (let y = 0; y < window.zepboard.term.rows; ++y) {
        const line = b.getLine(b.viewportY + y);
        rows.push(line ? line.translateToString(true) : "");
      }
      return rows.join("\n");
    });
  const see = (text) => until(`"${text}" on the screen`, async () => (await screen()).includes(text));
  const gone = (text) => until(`"${text}" gone`, async () => !(await screen()).includes(text));
  const type = (keys) => page.keyboard.type(keys);
  const press = (key) => page.keyboard.press(key);

  const size = await page.evaluate(() => [window.zepboard.term.cols, window.zepboard.term.rows]);
  if (size[0] !== 80 || size[1] !== 25) fail(`the terminal is ${size[0]} x ${size[1]}`);
  const fontLoaded = await page.evaluate(() => document.fonts.check("16px ZepboardMono"));
  if (!fontLoaded) fail("the page's font did not load");

  await see("Enter your name:");
  await type("Webb Walkerx");
  await press("Backspace");
  // The prompt's own echo, the mistyped letter taken back.
  // (Backspace leaves a blank where the letter stood, as a terminal does.)
  await until("the name echoed", async () => /Enter your name: Webb Walker *$/m.test(await screen()));
  await press("Enter");

  // The intro's art: box and block characters, and not one replacement mark.
  await see("Press Any Key");
  const intro = await screen();
  if (!/[═║╔╗╚╝█▓▒░■]/.test(intro)) fail("no box or block characters in the intro:\n" + intro);
  if (intro.includes("\uFFFD")) fail("replacement marks in the intro:\n" + intro);

  // The prompt itself, not the ranking's "Press Any Key To Abort!" after a
  // quit: a key there would cut the ranking short.
  const pressAnyKey = async () => {
    await see("Press Any Key --");
    await type(" ");
    await gone("Press Any Key --");
  };
  await type(" ");
  await gone("Press Any Key");
  await see("Do you want to set up a Zep-BBS");
  await type("Y");
  await see("Setting up your new BBS");
  // Backspace as the caller's terminal sends it: the mistyped letter goes.
  await type("Browser BBSq");
  await press("Backspace");
  await press("Enter");
  await see("Your name as a sysop");
  await type("Pagella");
  await press("Enter");
  await pressAnyKey();
  await see("ontinue Game");
  await type("C");
  for (let step = 0; ; ++step) {
    if (step > 80) fail("no main menu:\n" + (await screen()));
    const s = await until("a prompt", async () => {
      const t = await screen();
      return ["[Q]uit", "End of message command", "Press Any Key", "-More-"].find((p) => t.includes(p));
    });
    if (s === "[Q]uit") break;
    const before = await screen();
    await type(s === "End of message command" ? "N" : " ");
    await until("the screen to change", async () => (await screen()) !== before).catch(() => {});
  }
  const menu = await screen();
  if (!menu.includes("BBS Name ■ Browser BBS")) fail("the menu's panel:\n" + menu);
  if (!menu.includes("Sysop ■ Pagella")) fail("the menu's panel:\n" + menu);
  if (menu.includes("\uFFFD")) fail("replacement marks on the menu:\n" + menu);

  await type("Q");
  await pressAnyKey();
  await see("The connection has ended");
  const status = await page.textContent("#status");
  if (!status.includes("The connection has ended")) fail(`the status line says "${status}"`);

  // The player is in the game's file, and on the score page.
  await until("the door to end", () => serverErr.includes("node 1: Webb Walker done"));
  const scores = fs.readFileSync(path.join(game, "scores.dat"), "latin1");
  if (!scores.includes("Browser BBS") || !scores.includes("Pagella")) fail("no player in scores.dat");
  await page.goto(base + "/scores");
  const table = await page.textContent("table");
  if (!table.includes("Browser BBS") || !table.includes("Pagella")) fail("the score page:\n" + table);
  if (problems.length) fail("the page reported errors: " + problems.join("; "));
  console.log("PASSED: a session from the page to the main menu and out, and the score page");
} catch (e) {
  if (!process.exitCode) process.exitCode = 1;
  console.error(String(e && e.stack ? e.stack : e));
  console.error("front end's log:\n" + serverErr);
} finally {
  if (browser) await browser.close();
  server.kill("SIGTERM");
  await new Promise((r) => setTimeout(r, 200));
  fs.rmSync(game, { recursive: true, force: true });
}
