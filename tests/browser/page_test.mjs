// The page of rompush --serve in Debian's Chromium, driven by Playwright:
// open it with its token, drop examples/demo.hex, see the map, download to
// vrxsim with the progress bar at 100 %, a NACK in the console's words, the
// reset pulse and the firmware query, and a watched save that downloads
// again. A screenshot of each step goes to the output folder.
//
//   node tests/browser/page_test.mjs BUILD_DIR OUTPUT_DIR
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const project = path.resolve(here, "..", "..");
const build = path.resolve(process.argv[2] || path.join(project, "build"));
const output = path.resolve(process.argv[3] || path.join(build, "browser-test"));
const rompush = path.join(build, "src", "rompush");
const vrxsim = path.join(build, "tools", "vrxsim", "vrxsim");
const demo = path.join(project, "examples", "demo.hex");
const deadline = 20000;

let failures = 0;
const started = [];

function check(condition, what) {
  console.log((condition ? "ok   " : "FAIL ") + what);
  if (!condition) failures++;
}

// A program of the test; its output is collected, waits have a deadline.
function start(program, args) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
  const run = { child, stdout: "", stderr: "", ended: false };
  child.stdout.on("data", (d) => { run.stdout += d; });
  child.stderr.on("data", (d) => { run.stderr += d; });
  child.on("exit", () => { run.ended = true; });
  started.push(run);
  return run;
}

function waitFor(run, stream, pattern) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no " + pattern + " in " + run[stream])), deadline);
    const look = () => {
      const match = run[stream].match(pattern);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      } else if (run.ended) {
        clearTimeout(timer);
        reject(new Error("ended without " + pattern + ": " + run[stream]));
      } else {
        run.child[stream].once("data", look);
      }
    };
    look();
  });
}

function end(run) {
  if (run.ended) return Promise.resolve();
  return new Promise((resolve) => {
    run.child.once("exit", resolve);
    run.child.kill("SIGTERM");
  });
}

async function simulator(save, extra = []) {
  const sim = start(vrxsim, ["--save", save, ...extra]);
  const [line] = await waitFor(sim, "stdout", /^PTS[0-9]+/);
  return { sim, port: line };
}

function chromiumPath() {
  const found = (process.env.PATH || "").split(path.delimiter)
    .map((dir) => path.join(dir, "chromium")).find((file) => existsSync(file));
  if (!found) throw new Error("chromium is not on PATH (bash tools/deps.sh test installs it)");
  return found;
}

async function main() {
  mkdirSync(output, { recursive: true });
  const work = mkdtempSync(path.join(tmpdir(), "rompush-browser-"));
  const root = path.join(work, "root");
  mkdirSync(root);
  writeFileSync(path.join(root, "fw.hex"), readFileSync(demo));
  const server = start(rompush, ["--serve=127.0.0.1:0", "--serve-root", root]);
  const [, address] = await waitFor(server, "stderr", /open (http:\/\/127\.0\.0\.1:[0-9]+\/#token=[0-9a-f]+)/);

  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args });
  const page = await browser.newPage({ viewport: { width: 1100, height: 1500 } });
  const refused = [];
  page.on("console", (message) => { if (message.type() === "error") refused.push(message.text()); });
  const shot = async (name) => page.screenshot({ path: path.join(output, name + ".png"), fullPage: true });
  try {
    await page.goto(address);
    await page.waitForSelector("#version:has-text('rompush')", { timeout: deadline });
    await shot("1-opened");

    // Drop the demo image on the page, as a person drags it from a folder.
    const bytes = readFileSync(demo).toString("base64");
    await page.evaluate(([data]) => {
      const file = new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "demo.hex");
      const transfer = new DataTransfer();
      transfer.items.add(file);
      document.getElementById("drop").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
    }, [bytes]);
    await page.waitForSelector("#map svg rect.run", { timeout: deadline });
    const runs = await page.$$eval("#map svg rect.run", (rects) => rects.map((r) => r.dataset.first + "+" + r.dataset.length));
    const gaps = await page.$$eval("#map svg rect.gap", (rects) => rects.map((r) => r.dataset.first + "+" + r.dataset.length));
    check(JSON.stringify(runs) === JSON.stringify(["0x00000000+4096", "0x00001800+2048"]), "the map shows the two runs: " + runs);
    check(JSON.stringify(gaps) === JSON.stringify(["0x00001000+2048"]), "and the gap between them: " + gaps);
    check(await page.inputValue("#eprom-type") === "3", "the smallest EPROM type is proposed");
    await shot("2-map");

    // Download to the simulator: the bar at 100 %, the image as srec_cat makes it.
    const saved = path.join(work, "saved.bin");
    const good = await simulator(saved);
    await page.fill("#port", good.port);
    await page.click("#download");
    await page.waitForSelector("#percent:has-text('100 %')", { timeout: deadline });
    await page.waitForSelector("#report:has-text('CRC16: 1C7A ok')", { timeout: deadline });
    check(await page.$eval("#progress", (p) => p.value) === 100, "the progress bar reached 100 %");
    await shot("3-downloaded");
    await end(good.sim);
    const expected = path.join(work, "expected.bin");
    execFileSync("srec_cat", [demo, "-intel", "-fill", "0xFF", "0", "0x2000", "-o", expected, "-binary"]);
    check(readFileSync(saved).equals(readFileSync(expected)), "the simulator holds srec_cat's image of the file");

    // A NACK: the report line and the diagnostic, as on the console.
    const nack = await simulator(path.join(work, "nack.bin"), ["--fault", "block=2,nack"]);
    await page.fill("#port", nack.port);
    await page.click("#download");
    await page.waitForSelector("#failure:not([hidden])", { timeout: deadline });
    const failure = await page.textContent("#failure");
    check(failure.includes("Error COMPORT: [0x60200211] - Receive NACK."), "a NACK shows its report line: " + failure);
    check(/\nrompush: \S/.test(failure), "and the first diagnostic as stderr shows it");
    await shot("4-nack");
    await end(nack.sim);

    // The reset pulse and the firmware query.
    const commands = await simulator(path.join(work, "commands.bin"));
    await page.fill("#port", commands.port);
    await page.click("#cmd-firmware");
    await page.waitForSelector("#firmware dd:has-text('VRX2')", { timeout: deadline });
    check(await page.isHidden("#command-failure"), "the firmware query answers");
    await shot("5-firmware");
    await page.click("#cmd-reset");
    await page.waitForSelector("#command-failure:not([hidden])", { timeout: deadline });
    // A pseudo-terminal has no DTR line: the pulse fails as the console says
    // (the page gives the port up first: its session holds it open).
    await page.click("#release");
    await page.waitForSelector("#release-state:has-text('released')", { timeout: deadline });
    const console_ = spawnSync(rompush, [`-C:${commands.port}`, "-Z"], { encoding: "utf8" }).stdout;
    const pulse = await page.textContent("#command-failure");
    check(pulse.split("\n")[0].length > 0 && console_.includes(pulse.split("\n")[0]),
      "the reset pulse's failure has the console's report line: " + pulse);
    await shot("6-reset-pulse");
    await end(commands.sim).catch(() => {});
  } catch (error) {
    failures++;
    console.log("FAIL " + error.message);
    await shot("failed").catch(() => {});
  }
  try {
    // A watched file: its save downloads again.
    const watched = await simulator(path.join(work, "watched.bin"));
    await page.fill("#port", watched.port);
    await page.fill("#watch-path", "fw.hex");
    await page.click("#watch-start");
    await page.waitForSelector("#watch-state:has-text('watching fw.hex')", { timeout: deadline });
    writeFileSync(path.join(root, "fw.hex"), ":0100000055AA\n" + readFileSync(demo, "utf8"));
    await page.waitForSelector("#watch-history tbody tr td:has-text('complete')", { timeout: deadline });
    check(true, "a watched save downloads again");
    await shot("7-watch");
    await page.click("#watch-stop");
  } catch (error) {
    failures++;
    console.log("FAIL " + error.message);
    await shot("failed-watch").catch(() => {});
  }
  check(refused.length === 0, "the page ran within its policy: " + refused.join(" | "));
  await browser.close();
  for (const run of started) await end(run);
  rmSync(work, { recursive: true, force: true });
  console.log(failures === 0 ? "browser test passed; screenshots in " + output : failures + " failures");
  process.exit(failures === 0 ? 0 : 1);
}

main().catch(async (error) => {
  console.log("FAIL " + error.stack);
  for (const run of started) await end(run);
  process.exit(1);
});
